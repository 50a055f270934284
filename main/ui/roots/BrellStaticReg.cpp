#include "ui/roots/BrellStaticReg.h"

#include <memory>
#include <mutex>
#include <optional>

#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "analysis/AnlyFunc.h"
#include "csv/csv_filter.h"
#include "gdi/controls.h"
#include "base/ProgramContext.h"
#include "stx/assert.h"
#include "ui/scpi/CommonRoots.h"
#include "ui/scpi/MeasRoots.h"
#include "ui/scpi/calc/CalcRoot.h"
#include "ui/scpi/cont.h"
#include "ui/scpi/diag/DiagRoot.h"
#include "ui/scpi/disp/DispRoot.h"
#include "ui/scpi/hcop.h"
#include "ui/scpi/mmem/MmemRoot.h"
#include "ui/scpi/prog.h"
#include "ui/filegen/FileGenMenu.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "ui/skeymenu/service/ServicePages.h"

namespace BrellStaticReg {
namespace {

constexpr RootRow kRootRows[] = {
    {"CALCulate", &CreateScpiRoot_CALCulate},
    {"CONTrol", &CreateScpiRoot_CONTrol},
    {"DISPlay", &CreateScpiRoot_DISPlay},
    {"FORMat", &CreateScpiRoot_FORMat},
    {"HCOPy", &CreateScpiRoot_HCOPy},
    {"IEEE4882", &CreateScpiRoot_IEEE4882},
    {"instr", &CreateScpiRoot_instr},
    {"MMEMory", &CreateScpiRoot_MMEMory},
    {"PROGram", &CreateScpiRoot_PROGram},
    {nullptr, nullptr},
    {"SENSe", &CreateScpiRoot_SENSe},
    {"SOURce", &CreateScpiRoot_SOURce},
    {"STATus", &CreateScpiRoot_STATus},
    {"SYSTem", &CreateScpiRoot_SYSTem},
    {"ABORt", &CreateScpiRoot_ABORt},
    {"INITiate", &CreateScpiRoot_INITiate},
    {"TRIGger", &CreateScpiRoot_TRIGger},
    {"DIAGnostic", &CreateScpiRoot_DIAGnostic},
};

constexpr SelfTestRow kSelfTestRows[] = {
    {"CsvFilterSelfTest", &CsvFilterSelfTest},
    {"TestMathUtil", &MathUtil::TestMathUtil},
    {"TestAnlyMgr", &AnlyMgr::TestAnlyMgr},
};

// What the registrations leave behind, once per process like the SCPI tree
// they fill: the tree's root node, whether the registrations ran and the
// self tests' result (unset until they ran).
struct RegistrationState {
  std::once_flag registered;
  std::unique_ptr<ScpiNode> root;
  std::optional<bool> selfTests;
};

RegistrationState& Registrations() {
  static RegistrationState state;
  return state;
}

void InstallRootNode() {
  auto& root = Registrations().root;
  if (!STX_VERIFY_MSG(!root, "root node not installed yet")) return;
  root = CreateScpiRoot_SCPI();
  ScpiMgr::SetRoot(root.get());
}

bool RunEverySelfTest() {
  bool passed = true;
  for (const SelfTestRow& row : kSelfTestRows) {
    if (row.run && !row.run()) {
      STX_ASSERT_MSG(false, row.name);
      passed = false;
    }
  }
  return passed;
}

}  // namespace

std::span<const RootRow> RootTable() { return kRootRows; }

void RegisterAll(BrellContext::ProgramContext& context) {
  std::call_once(Registrations().registered, [] {
    torva_gdi::RegisterControlPainters();
    RegisterScpiRoots(kRootRows);
  });
  SkeyMenu::RegisterPageTable(context);
  // The service tree's Generator Menu is the file generator's page.
  SkeyMenu::Pages(context)
      .Register(SkeyMenu::Service::kGeneratorMenuPage, &BrellFileGen::CreateFileGenMenu);
}

void RegisterScpiRoots(std::span<const RootRow> rows) {
  for (const RootRow& row : rows) {
    if (!row.name)
      InstallRootNode();
    else if (row.creator)
      RegisterScpiRootFactory(row.name, 0, row.creator);
  }
}

std::vector<std::string> MissingScpiRoots() {
  std::vector<std::string> missing;
  for (const RootRow& row : kRootRows)
    if (row.name && !row.creator) missing.emplace_back(row.name);
  return missing;
}

ScpiNode* RootNode() { return Registrations().root.get(); }

std::span<const SelfTestRow> SelfTestTable() { return kSelfTestRows; }
bool RunSelfTests() {
  std::optional<bool>& result = Registrations().selfTests;
  if (!result) result = RunEverySelfTest();
  return *result;
}

bool SelfTestsPassed() { return Registrations().selfTests.value_or(false); }

std::vector<std::string> MissingSelfTests() {
  std::vector<std::string> missing;
  for (const SelfTestRow& row : kSelfTestRows)
    if (!row.run) missing.emplace_back(row.name);
  return missing;
}

}  // namespace BrellStaticReg
