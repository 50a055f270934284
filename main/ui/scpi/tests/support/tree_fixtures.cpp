#include "tree_fixtures.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiVar.h"
#include "app/BrellStaticReg.h"

namespace common_test {
namespace {

std::atomic<bool> g_faultArmed{false};

class StandInTrace : public ScpiVar_INT {
  void Init() override {}
};

// An instrument's node with its four traces.
class StandInInstr : public ScpiNode {
 public:
  void Init() override {
    for (int t = 1; t <= 4; ++t) AddIndexed<StandInTrace>("TRACe", t, 4);
  }
};

class StandInEnable : public ScpiVar_BOOL {
  void Init() override { SetDiscrete(true); }
};

// A root with one node per instrument: FP1 and FP2, and instrument 1 of
// every other mode (each family with its "#<mode>" selection).
template <bool Display>
class StandInRoot : public ScpiNode {
  void Init() override {
    for (int i = 1; i <= 2; ++i) AddIndexed<StandInInstr>("FP", i, 2);
    for (const char* mode : {"PN", "SP", "TR", "AM", "BB", "USER"}) AddIndexed<StandInInstr>(mode, 1, 1);
    if (Display) Add<StandInEnable>("ENABle");
  }
};

class FaultLeaf : public ScpiVar_INT {
  void Init() override { AddErrorNumber(-200); }
  void Preset() override {
    if (g_faultArmed) ThrowScpiError(-200, this);
  }
};

class FaultRoot : public ScpiNode {
  void Init() override { Add<FaultLeaf>("VALue"); }
};

bool Missing(const char* name) {
  const std::vector<std::string> missing = BrellStaticReg::MissingScpiRoots();
  return std::find(missing.begin(), missing.end(), name) != missing.end();
}

}  // namespace

bool HaveStandInRoots() { return Missing("DISPlay") && Missing("MMEMory"); }

void RegisterTestRoots() {
  RegisterScpiRootFactory("TESTfault", 0, &ScpiMgr::CreateScpiItem<FaultRoot>);
  if (!HaveStandInRoots()) return;
  RegisterScpiRootFactory("DISPlay", 0, &ScpiMgr::CreateScpiItem<StandInRoot<true>>);
  RegisterScpiRootFactory("MMEMory", 0, &ScpiMgr::CreateScpiItem<StandInRoot<false>>);
}

const std::vector<double>& TestArray() {
  static const std::vector<double> values{1.5, -2.25, 1e-3};
  return values;
}

void ArmPresetFault(bool armed) { g_faultArmed = armed; }

}  // namespace common_test
