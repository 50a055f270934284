/*
 * Builds the TESTfault root with its one VALue leaf, whose preset throws while a flag is set, and
 * supplies the numbers that kTestArraySet writes.
 */
#include "tree_fixtures.h"

#include <atomic>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiVar.h"

namespace common_test {
namespace {

// Atomic, so arming it on one thread while a preset reads it on another is no data race.
std::atomic<bool> g_faultArmed{false};

class FaultLeaf : public ScpiVar_INT {
  void Init() override { AddErrorNumber(scpi_errors::kExecutionError); }
  void Preset() override {
    if (g_faultArmed) ThrowScpiError(scpi_errors::kExecutionError, this);
  }
};

class FaultRoot : public ScpiNode {
  void Init() override { Add<FaultLeaf>("VALue"); }
};

}  // namespace

void RegisterTestRoots() { RegisterScpiRootFactory("TESTfault", 0, &ScpiMgr::CreateScpiItem<FaultRoot>); }

const std::vector<double>& TestArray() {
  static const std::vector<double> values{1.5, -2.25, 1e-3};
  return values;
}

void ArmPresetFault(bool armed) { g_faultArmed = armed; }

}  // namespace common_test
