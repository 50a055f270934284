// The hidden root "instr" keeps the bare mnemonics of the SCPI roots in
// step with the screen: instr:active:link points every root's bare mode
// mnemonic (CALC:PN ...) at the instrument of the active window, and
// instr:<mode><n>:link points the bare TRACe of one instrument's nodes at
// one trace. The window code runs them when the active window or trace
// changes.
#include <string>

#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "base/BrellConst.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "base/CommonHost.h"
#include "base/MeasFace.h"
#include "stx/string.h"
#include "ui/scpi/CommonRoots.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace {

// The roots whose bare mode mnemonic follows the active instrument, and
// those whose per-instrument nodes have a bare TRACe, in the order they are
// set.
constexpr const char* kModeRoots[] = {"CALC", "DISP", "INIT", "TRIG", "SENS", "SOUR", "MMEM"};
constexpr const char* kTraceRoots[] = {"DISP", "CALC", "MMEM"};

// Sets a selection item with a leaf-only command. A root whose commands
// do not exist in this build yet (none, or a stand-in without the mode's
// selection) is skipped; any other failure reaches the caller.
void SetSelection(const char* root, const std::string& item, long value) {
  const std::string path = std::string(root) + ":" + item;
  if (!FindScpiNodeByPath(root) || !FindScpiNodeByPath(path)) return;
  (ScpiLeafOnly(path) << value).Command();
}

class InstrActiveLink : public ScpiMethod {
 public:
  void Apply() override;
};

// Its preset re-points the roots, so that a reset follows the screen.
class InstrActive : public ScpiNode {
 public:
  void Init() override {
    Add<InstrActiveLink>("link");
    SetNoSave();
  }
  void PostInit() override {
    ScpiNode::PostInit();
    RegisterScpiItemPriority(GetPriority(), this);
  }
  void Preset() override { ScpiLeafOnly("link", this).Command(); }
};

void InstrActiveLink::Apply() {
  using BrellScpiHost::CommonHost;
  if (!BrellScpiHost::HasCommonHost()) return;
  CommonHost().CloseEntry();
  BrellInstr::IMeasurement* meas = CommonHost().GetMeas();
  BrellInstr::IInstrument* instr = meas ? meas->WindowInstrument() : nullptr;
  if (!instr) return;
  const std::string name = instr->GetInstrName();
  CommonHost().SelectSoftkeyTree(name);
  if (BrellEvent::IEventHost* host = BrellEvent::GetEventHost()) host->InvalidateView("soft_key");
  const size_t digits = name.find_last_not_of("0123456789") + 1;
  const std::string mode = name.substr(0, digits);
  const long n = digits < name.size() ? std::stol(name.substr(digits)) : 1;
  for (const char* root : kModeRoots) SetSelection(root, "#" + mode, n);
}

// The trace of one instrument's nodes that their bare TRACe stands for.
class InstrTraceLink : public brell_ScpiVar<ScpiVar_INT> {
 public:
  explicit InstrTraceLink(int type) : type_(type) {}
  void Init() override {
    min_ = 1;
    max_ = BrellConst::TraceCount(type_);
    clip_ = true;
    value_ = default_ = 1;
    SetNoPreset();
    SetNoSave();
  }
  void Apply() override {
    const std::string item = Parent()->GetKey() + ":#TRAC";
    for (const char* root : kTraceRoots) SetSelection(root, item, value_);
  }

 private:
  int type_;
};

class InstrNode : public ScpiNode {
 public:
  explicit InstrNode(int type) : type_(type) {}
  void Init() override { Add<InstrTraceLink>("link", type_); }

 private:
  int type_;
};

}  // namespace

class SCPI_instr : public ScpiNode {
 public:
  void Init() override {
    SetHidden();
    Add<InstrActive>("active");
    for (int type : BrellModes::kMenuOrder) {
      const int n = BrellConst::GetMaxNumOfChan(type);
      for (int i = 1; i <= n; ++i) AddIndexed<InstrNode>(BrellConst::InstTypeStr(type), i, n, type);
    }
  }
};

std::unique_ptr<ScpiItem> CreateScpiRoot_instr() {
  return ScpiMgr::MakeScpiRoot<SCPI_instr>("ui\\scpi\\instr", "instr");
}
