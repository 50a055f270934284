// The MMEMory root: the instrument's file commands. The groups of commands
// are built by the functions of MmemTree.h; the root and its LOAD and STORe
// nodes are here.
#include <memory>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/WaitCursor.h"
#include "ui/scpi/mmem/MmemLeaves.h"
#include "ui/scpi/mmem/MmemRoot.h"
#include "ui/scpi/mmem/MmemTree.h"

void MMEM::MmemFileLeaf::Init() {
  SetDescription(help_);
  for (int number : errors_) AddErrorNumber(number);
  SetSetOnly();
  SetNoPreset();
  SetNoSave();
  SetValue(std::string());
  if (flags_ & kHidden) SetHidden();
  bMeasRestart = (flags_ & kMeasRestart) != 0;
}

void MMEM::MmemFileLeaf::CheckedBody() {
  if (!CheckMmemPath(value_)) ThrowScpiError(scpi_errors::kFileNameError, this);
  body_(*this, value_);
}

void MMEM::MmemFileLeaf::Apply() {
  if (flags_ & kNoWaitCursor) return CheckedBody();
  BrellScpiCommon::WaitCursor wait;
  CheckedBody();
}

namespace {

class SCPI_MMEMory final : public ScpiNode {
 public:
  class SCPI_LOAD final : public ScpiNode {
   public:
    void Init() override {}
  };
  class SCPI_STORe final : public ScpiNode {
   public:
    void Init() override {}
  };

  // Every child of the root, in one place.
  void Init() override {
    auto& load = Add<SCPI_LOAD>("LOAD");
    auto& store = Add<SCPI_STORe>("STORe");
    MMEM::AddFileCommands(*this, load);
    MMEM::AddImageAndProgramCommands(load, store);
    MMEM::AddStateCommands(load, store);
    MMEM::AddAutoCommands(*this);
    MMEM::AddTraceCommands(*this);
  }
};

}  // namespace

std::unique_ptr<ScpiItem> CreateScpiRoot_MMEMory() {
  return ScpiMgr::MakeScpiRoot<SCPI_MMEMory>("ui\\scpi\\mmem", "MMEMory");
}
