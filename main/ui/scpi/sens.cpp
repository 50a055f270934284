// The SENSe root and the set-up of the measurement modes under it: one
// node per instrument (SENSe:PN1 ...), the averaging leaves every mode
// shares, and the phase-noise set-up. The receiver settings all modes
// share are in sens_sub.cpp.
#include <cstdio>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrBase.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/MeasRoots.h"
#include "ui/scpi/sens_sub.h"

namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::InstrumentOf;
using BrellScpiMeas::IntLeaf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::ModeNode;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;
using BrellScpiMeas::WithRestart;

// ---- averaging (every mode) ---------------------------------------------------------------

void AddAverage(ScpiNode& node) {
  node.Add<FnNode>("AVERage", [](ScpiNode& avg) {
    // With averaging off there is nothing to restart, and nothing pauses.
    avg.Add<ActionLeaf>("CLEar", LeafAttr{.description = "average clear", .restart = true}, [](ScpiItem& leaf) {
      CInstrBase* instr = InstrumentOf(leaf);
      if (!instr || !instr->GetAveraging()) return;
      WithRestart(leaf, instr, [&] { instr->ClearAveraging(); });
    });
    avg.Add<BoolLeaf>(
        "STATe", LeafAttr{.description = "average ON/OFF", .restart = true}, false,
        [](ScpiItem& leaf, const bool& on) {
          CInstrBase* instr = InstrumentOf(leaf);
          if (!instr) return;
          WithRestart(leaf, instr, [&] {
            instr->SetAveraging(on);
            if (instr->GetAverageTrigger()) instr->GetTrigSys().SetAverageState(on);
          });
        },
        nullptr);
    avg.Add<IntLeaf>(
        "COUNt", LeafAttr{.description = "average count", .restart = true, .label = "Averaging Factor"},
        NumRange{1, 999, 16, 1},
        [](ScpiItem& leaf, const long& n) {
          CInstrBase* instr = InstrumentOf(leaf);
          if (!instr) return;
          auto change = [&] {
            instr->SetAveragingCount(static_cast<int>(n));
            instr->GetTrigSys().SetAverageCount(static_cast<int>(n));
          };
          if (instr->GetAveraging())
            WithRestart(leaf, instr, change);
          else
            change();
        },
        nullptr);
    avg.Add<IntLeaf>(
        "curcount", LeafAttr{.description = "average current count", .save = false, .preset = false, .queryOnly = true},
        NumRange{0, 2147483647, 0, 1}, nullptr, [](ScpiItem& leaf) -> std::optional<long> {
          CInstrBase* instr = InstrumentOf(leaf);
          if (!instr) return std::nullopt;
          return instr->GetAveragingCurrent();
        });
  });
}

// ---- PN ---------------------------------------------------------------------------------------

// The offset range's ends: the listed offsets; every set makes the
// annotation show start and stop.
void AddOffsetEnd(ScpiNode& freq, const char* name, const char* description, std::vector<double> list, double initial,
                  bool start) {
  auto apply = [start](ScpiItem& leaf, const double& hz) {
    CInstrBase* instr = InstrumentOf(leaf);
    if (!instr) return;
    WithRestart(leaf, instr, [&] {
      if (start)
        instr->SetStart(hz, -1);
      else
        instr->SetStop(hz, -1);
      (ScpiLeafOnly("ends", leaf.Parent()) << true).Command();
    });
  };
  auto update = [start](ScpiItem& leaf) -> std::optional<double> {
    CInstrBase* instr = InstrumentOf(leaf);
    if (!instr) return std::nullopt;
    return start ? instr->GetStart(-1) : instr->GetStop(-1);
  };
  freq.Add<RealLeaf>(name, LeafAttr{.description = description, .restart = true, .priority = 76, .securityMask = 1},
                     std::move(list), initial, "Hz", apply, update);
}

void AddPnFrequency(ScpiNode& node) {
  node.Add<FnNode>("FREQuency", [](ScpiNode& freq) {
    AddOffsetEnd(freq, "STARt", "start frequency", {1, 10, 100, 1000}, 1000, true);
    AddOffsetEnd(freq, "STOP", "stop frequency (*1)", {100e3, 1e6, 5e6, 10e6, 20e6, 40e6, 100e6}, 10e6, false);
    freq.Add<BoolLeaf>(
        "ends", LeafAttr{}, true,
        [](ScpiItem& leaf, const bool& on) {
          if (CInstrBase* instr = InstrumentOf(leaf)) instr->SetStartStopAnnotation(on);
        },
        nullptr);
  });
}

void AddPnPoints(ModeNode& node) {
  node.Add<FnNode>("SWEep", [](ScpiNode& sweep) {
    auto& points = sweep.Add<IntLeaf>(
        "POINts", LeafAttr{.description = "# of points", .save = false, .preset = false, .queryOnly = true},
        NumRange{2, 1601, 517, 1}, nullptr, [](ScpiItem& leaf) -> std::optional<long> {
          CInstrBase* instr = InstrumentOf(leaf);
          if (!instr) return std::nullopt;
          return instr->GetPoints(-1);
        });
    // The size of the mode's trace arrays.
    const ModeNode* mode = BrellScpiMeas::ModeNodeOf(sweep);
    char name[32];
    std::snprintf(name, sizeof name, "SENS_%s%d_SWE_POIN", "PN", mode ? mode->GetIndex() : 1);
    points.SetVarName(name);
  });
}

void AddPnPrescaler(ScpiNode& node) {
  node.Add<FnNode>("EPRescaler", [](ScpiNode& pre) {
    pre.Add<IntLeaf>(
        "DIVision",
        LeafAttr{.description = "External prescaler division", .restart = true, .label = "Prescaler Division"},
        std::vector<long>{1, 2, 4, 8, 16, 32, 64, 128, 256}, 1,
        [](ScpiItem& leaf, const long& n) {
          WithRestart(leaf, InstrumentOf(leaf),
                      [&] { BrellScpiMeas::MeasCtrl().SetPnPrescalerDiv(static_cast<int>(n)); });
        },
        nullptr);
    pre.Add<RealLeaf>(
        "POWer",
        LeafAttr{.description = "External prescaler output power (input power of RF1/RF2 of Torva)",
                 .restart = true,
                 .label = "Prescaler Power"},
        NumRange{-15, 0, 0, 0.0001, "dBm"},
        [](ScpiItem& leaf, const double& dBm) {
          WithRestart(leaf, InstrumentOf(leaf), [&] { BrellScpiMeas::MeasCtrl().SetPnPrescalerPower(dBm); });
        },
        nullptr);
  });
}

// REFerence<r>:SOURce: reference input r of the measurement controller.
class PnReference final : public ScpiNode {
 public:
  void Init() override {
    Add<EnumLeaf>(
        "SOURce", LeafAttr{.description = "Source of reference oscillator", .restart = true}, "INTernal|EXTernal",
        "INTernal",
        [](ScpiItem& leaf, const ScpiEnum& value) {
          const bool external = value.str() != "INTernal";
          const int r = leaf.AncestorIndex("REFerence");
          WithRestart(leaf, nullptr, [&] {
            if (r == 1)
              BrellScpiMeas::MeasCtrl().SetRef1External(external);
            else
              BrellScpiMeas::MeasCtrl().SetRef2External(external);
          });
        },
        [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
          int external = 0;
          if (leaf.AncestorIndex("REFerence") == 1)
            BrellScpiMeas::MeasCtrl().GetRef1External(&external);
          else
            BrellScpiMeas::MeasCtrl().GetRef2External(&external);
          return ScpiEnum(external ? "EXTernal" : "INTernal");
        });
  }
};

void AddPnReference(ScpiNode& node) {
  node.Add<FnNode>("ROSCillator", [](ScpiNode& rosc) {
    for (int r = 1; r <= 2; ++r) rosc.AddIndexed<PnReference>("REFerence", r, 2);
    rosc.Add<EnumLeaf>(
        "BANDwidth", LeafAttr{.description = "Bandwidth of reference oscillator", .restart = true}, "NARRow|WIDE",
        "NARRow",
        [](ScpiItem& leaf, const ScpiEnum& value) {
          WithRestart(leaf, InstrumentOf(leaf),
                      [&] { BrellScpiMeas::MeasCtrl().SetPllBandwidth(9, value.str() == "NARRow" ? 60.0 : 0.0); });
        },
        nullptr);
  });
}

// Another way to the PLL bandwidth of the PN service commands.
class PllBandwidthLink final : public ScpiLink {
 public:
  void Init() override { SetHidden(); }
  ScpiItem* LinkTarget() override { return FindScpiNodeByPath("DIAG:SERV:PN:PLL:BAND"); }
};

void BuildSensePn(ModeNode& node) {
  AddAverage(node);
  AddPnFrequency(node);
  AddPnPoints(node);
  node.Add<PllBandwidthLink>("PLLBandwidth");
  AddPnPrescaler(node);
  AddPnReference(node);
}

constexpr BrellScpiMeas::ModeBuilders kSenseModes = [] {
  BrellScpiMeas::ModeBuilders b{};
  b[inst_PN] = &BuildSensePn;
  return b;
}();

class SCPI_SENSe final : public ScpiNode {
 public:
  void Init() override {
    BrellScpiMeas::AddSenseAttenuation(*this);
    BrellScpiMeas::AddModeNodes(*this, kSenseModes);
    BrellScpiMeas::AddSenseReceiver(*this);
    Add<BrellScpiMeas::ActiveInstrLink>("instr");
  }
};

}  // namespace

std::unique_ptr<ScpiItem> CreateScpiRoot_SENSe() {
  return ScpiMgr::MakeScpiRoot<SCPI_SENSe>("ui\\scpi\\sens", "SENSe");
}
