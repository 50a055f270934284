#include "program/StandInCommands.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/DebugOut.h"
#include "hw/analog/DummyNoise.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/IMeasCtrl.h"
#include "ui/roots/BrellStaticReg.h"

namespace {

// A command without values that runs an action.
class ActionItem final : public ScpiMethod {
 public:
  explicit ActionItem(std::function<void(ScpiItem&)> action) : action_(std::move(action)) {}
  void Apply() override { action_(*this); }

 private:
  std::function<void(ScpiItem&)> action_;
};

// A boolean that a command hands to an action and a query reads from a
// source; either side may be missing (set-only or query-only).
class BoolItem final : public ScpiVar_BOOL {
 public:
  BoolItem(std::function<void(ScpiItem&, bool)> set, std::function<bool()> get)
      : set_(std::move(set)), get_(std::move(get)) {}
  void Init() override {
    SetNoPreset();
    SetNoSave();
    if (!get_) SetSetOnly();
    if (!set_) SetQueryOnly();
  }
  void Apply() override {
    if (set_) set_(*this, value_);
  }
  void Update() override {
    if (get_) value_ = get_();
  }

 private:
  std::function<void(ScpiItem&, bool)> set_;
  std::function<bool()> get_;
};

// A node whose children are given as a list of names and items.
class StandInNode final : public ScpiNode {
 public:
  using Children = std::vector<std::pair<std::string, std::unique_ptr<ScpiItem>>>;
  explicit StandInNode(Children children) : children_(std::move(children)) {}
  void Init() override {
    for (auto& [name, item] : children_) AddChild(std::move(item), name);
    children_.clear();
  }

 private:
  Children children_;
};

// One named child of a stand-in node.
std::pair<std::string, std::unique_ptr<ScpiItem>> Child(std::string name, std::unique_ptr<ScpiItem> item) {
  return {std::move(name), std::move(item)};
}

// A list of children: a braced list cannot move its elements out.
template <class... Children>
std::unique_ptr<ScpiItem> Node(Children&&... children) {
  StandInNode::Children list;
  (list.push_back(std::forward<Children>(children)), ...);
  return std::make_unique<StandInNode>(std::move(list));
}

IMeasCtrl& StandInMeasCtrl() {
  IMeasCtrl* ctrl = nullptr;
  GetMeasCtrl(&ctrl);
  return *ctrl;
}

bool DownconverterConnected() {
  IKelvoCtrl* kelvo = nullptr;
  GetKelvoCtrl(&kelvo);
  return kelvo->IsConnected();
}

// The simulator's random term of the measured data: off at start, kept
// by a preset, not part of a saved state.
class DummyNoiseState final : public ScpiVar_BOOL {
 public:
  void Init() override {
    SetDescription("Simulated measurement noise");
    SetKeepOnPreset(true);
    SetNoSave();
  }
  void Apply() override {
    if (AnaHw::CHwControllers* hw = AnaHw::PublishedControllers()) hw->Noise().SetState(value_);
  }
  void Update() override {
    if (AnaHw::CHwControllers* hw = AnaHw::PublishedControllers()) value_ = hw->Noise().GetState();
  }
};

// The SP baseband input switch of the service settings: a stored value,
// OFF at start, not part of a saved state. The SP Start/Center page reads
// it.
class SpBaseband final : public ScpiVar_BOOL {
 public:
  void Init() override {
    SetDescription("SP baseband input");
    SetNoSave();
  }
};

std::unique_ptr<ScpiItem> MakeDiagnostic() {
  auto selfTest = std::make_unique<ActionItem>([](ScpiItem& item) {
    bool passed = false;
    StandInMeasCtrl().ExecSelfTest(&passed);
    if (!passed) ThrowScpiError(scpi_errors::kInternalTestFailed, &item);
  });
  selfTest->AddErrorNumber(scpi_errors::kInternalTestFailed);
  auto kelvoTest = std::make_unique<ActionItem>([](ScpiItem& item) {
    if (!DownconverterConnected()) ThrowScpiError(scpi_errors::kInternalTestFailed, &item);
  });
  kelvoTest->AddErrorNumber(scpi_errors::kInternalTestFailed);
  // The downconverter's calibration data and test limits come with its
  // control; until then there are none to be valid.
  auto noData = [] { return std::make_unique<BoolItem>(nullptr, [] { return false; }); };
  return Node(
      Child("SERVice", Node(Child("TEST", Node(Child("EXECute", std::move(selfTest)))),
                            Child("SP", Node(Child("BASeband", std::make_unique<SpBaseband>()))),
                            Child("KELVO", Node(Child("CORRection", Node(Child("data_valid", noData()))),
                                                Child("TEST", Node(Child("LIMit", Node(Child("data_valid", noData()))),
                                                                   Child("EXECute", std::move(kelvoTest)))))))),
      Child("DUMMy", Node(Child("NOISe", Node(Child("STATe", std::make_unique<DummyNoiseState>()))))));
}

struct StandInRoot {
  const char* name;
  ScpiMgr::ScpiItemCreator creator;
};
constexpr StandInRoot kStandInRoots[] = {
    {"DIAGnostic", &MakeDiagnostic},
};

// Whether the SCPI manager holds a creator of the root (its registration
// table is the one record of what is registered).
bool IsRegistered(const char* name) {
  const std::vector<std::pair<std::string, int>> roots = ScpiMgr::RegisteredScpiRoots();
  return std::find(roots.begin(), roots.end(), std::pair<std::string, int>(name, 0)) != roots.end();
}

// The stand-in roots whose row in the root table has no creator.
std::vector<const StandInRoot*> NeededStandIns() {
  const std::vector<std::string> missing = BrellStaticReg::MissingScpiRoots();
  std::vector<const StandInRoot*> needed;
  for (const StandInRoot& root : kStandInRoots)
    if (std::find(missing.begin(), missing.end(), root.name) != missing.end()) needed.push_back(&root);
  return needed;
}

}  // namespace

void BrellStaticReg::RegisterStandInScpiRoots() {
  for (const StandInRoot* root : NeededStandIns())
    if (!IsRegistered(root->name)) RegisterScpiRootFactory(root->name, 0, root->creator);
}

std::vector<std::string> BrellStaticReg::StandInScpiRoots() {
  std::vector<std::string> names;
  for (const StandInRoot* root : NeededStandIns())
    if (IsRegistered(root->name)) names.emplace_back(root->name);
  return names;
}
