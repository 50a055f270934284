// The SENSe root and the set-up of the measurement modes under it: one
// node per instrument (SENSe:PN1 ...), the averaging leaves every mode
// shares, and the phase-noise set-up. The receiver settings all modes
// share are in sens_sub.cpp.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/IMeasCtrl.h"
#include "app/brell_ver.h"
#include "instr/InstrBase.h"
#include "instr/InstrOffset.h"
#include "stx/assert.h"
#include "win/win.h"
#include "ui/scpi/calc/SizeVarNames.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/MeasRoots.h"
#include "ui/scpi/NumEntries.h"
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
    auto& count = avg.Add<IntLeaf>(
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
    count.SetNumEntry(std::make_unique<PlusAndMultiplyEntry>(1, 2));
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
    points.SetVarName(PnPointsSizeName(mode ? mode->GetIndex() : 1));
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

// The wait cursor while the carrier search runs; the previous one comes
// back however the search ends.
class WaitCursorScope {
 public:
  WaitCursorScope() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursorScope() { SetCursor(previous_); }
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;

 private:
  HCURSOR previous_;
};

// The phase-noise instrument of the leaf's node; null without one.
CInstrPN* PnOf(const ScpiItem& leaf) { return dynamic_cast<CInstrPN*>(InstrumentOf(leaf)); }

// Input band codes 0, 1 and 8 are the analyzer's own input; the others the
// downconverter's.
bool PnOwnInput() {
  int band = 0;
  BrellScpiMeas::MeasCtrl().GetDconvBand(&band);
  return band == 0 || band == 1 || band == 8;
}

// BAND1 to BAND4 are the analyzer's own bands, BAND5 and BAND6 the
// downconverter's; a band of the other input selects the nearest one.
void AddPnBand(ModeNode& node) {
  static const std::string labels = brell_ver_is_model_rev_b()
                                        ? "10M - 41MHz|39M - 101MHz|99M - 1.5GHz|250M - 7GHz|3G - 10GHz|9G - 26.5GHz"
                                        : "10M - 41MHz|39M - 101MHz|99M - 1.5GHz|300M - 7GHz|3G - 10GHz|9G - 26.5GHz";
  node.Add<EnumLeaf>(
      "FBANd", LeafAttr{.description = "frequency band (*1)", .restart = true, .priority = 86, .securityMask = 1},
      "BAND1|BAND2|BAND3|BAND4|BAND5|BAND6", "BAND4",
      [](ScpiItem& leaf, const ScpiEnum& value) {
        CInstrPN* pn = PnOf(leaf);
        if (!pn) return;
        const long index = value.index;
        WithRestart(leaf, pn, [&] {
          if (PnOwnInput())
            pn->SetFrequencyBand(static_cast<int>(std::min(index, 3L)));
          else
            pn->SetDownconverterUse(index == 5 ? 1 : 0);
        });
      },
      [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
        CInstrPN* pn = PnOf(leaf);
        if (!pn) return std::nullopt;
        const bool own = PnOwnInput();
        const int band = own ? pn->GetFrequencyBand() : pn->GetDownconverterUse();
        if (!STX_VERIFY_MSG(band >= 0 && band <= (own ? 3 : 1), "0")) return std::nullopt;
        return ScpiEnum("BAND" + std::to_string(own ? band + 1 : band + 5));
      },
      labels);
}

void AddPnReceiver(ModeNode& node) {
  node.Add<FnNode>("CORRelation", [](ScpiNode& corr) {
    auto& count = corr.Add<IntLeaf>(
        "COUNt", LeafAttr{.description = "correlation count", .restart = true, .label = "Correlation"},
        NumRange{1, 10000, 1, 1},
        [](ScpiItem& leaf, const long& n) {
          if (CInstrPN* pn = PnOf(leaf)) WithRestart(leaf, pn, [&] { pn->SetCorrelationCount(static_cast<int>(n)); });
        },
        [](ScpiItem& leaf) -> std::optional<long> {
          CInstrPN* pn = PnOf(leaf);
          if (!pn) return std::nullopt;
          return pn->GetCorrelationCount();
        });
    count.SetNumEntry(std::make_unique<PlusAndMultiplyEntry>(1, 2));
  });
  node.Add<PllBandwidthLink>("PLLBandwidth");
  node.Add<EnumLeaf>(
      "LOBandwidth",
      LeafAttr{.description = "set/get Phase noise Local bandwidth optimization.\n"
                              "NARRow: L(f) for>150kHz\n"
                              "WIDE: L(f) for<150kHz",
               .restart = true,
               .securityMask = 1},
      "NARRow|WIDE", "WIDE",
      [](ScpiItem& leaf, const ScpiEnum& value) {
        if (CInstrPN* pn = PnOf(leaf))
          WithRestart(leaf, pn, [&] { pn->SetLoBandwidth(value.str() == "NARRow" ? 1 : 0); });
      },
      nullptr, "L(f) for > 150kHz|L(f) for < 150kHz");
  auto& ifGain = node.Add<RealLeaf>(
      "IFGain", LeafAttr{.description = "set/get IF IFGain 10dB Step", .restart = true, .label = "IF Gain"},
      NumRange{0, 50, 20, 10, "dB"},
      [](ScpiItem& leaf, const double& dB) {
        if (CInstrPN* pn = PnOf(leaf)) WithRestart(leaf, pn, [&] { pn->SetIfGain(static_cast<int>(dB)); });
      },
      [](ScpiItem& leaf) -> std::optional<double> {
        CInstrPN* pn = PnOf(leaf);
        if (!pn) return std::nullopt;
        return pn->GetIfGain();
      });
  ifGain.SetNumEntry(std::make_unique<ArithmeticalEntry>(10, 10));
  // SEGTable alone reaches the quality.
  node.Add<FnNode>("SEGTable", [](ScpiNode& seg) {
    seg.Add<FnNode>(
        "MEASurement",
        [](ScpiNode& meas) {
          auto& quality = meas.Add<EnumLeaf>(
              "QUALity", LeafAttr{.description = "specify which segment table to use.", .restart = true},
              "NORMal|FAST", "NORMal",
              [](ScpiItem& leaf, const ScpiEnum& value) {
                if (CInstrPN* pn = PnOf(leaf))
                  WithRestart(leaf, pn, [&] { pn->SetSegmentQuality(value.str() == "FAST" ? 1 : 0); });
              },
              nullptr);
          quality.SetOptional();
        },
        true);
  });
}

// The downconverter's nominal input frequency and the carrier search
// around it.
void AddPnDownconverter(ModeNode& node) {
  node.Add<FnNode>("DCONverter", [](ScpiNode& dcon) {
    dcon.Add<RealLeaf>(
        "FREQuency",
        LeafAttr{.description = "Downconverter input frequency (carrier nominal frequency) (*1)",
                 .restart = true,
                 .securityMask = 1,
                 .label = "Nominal Frequency"},
        NumRange{3e9, 26.5e9, 3e9, 0.1, "Hz"},
        [](ScpiItem& leaf, const double& hz) {
          if (CInstrPN* pn = PnOf(leaf)) WithRestart(leaf, pn, [&] { pn->SetDownconverterFrequency(hz); });
        },
        [](ScpiItem& leaf) -> std::optional<double> {
          CInstrPN* pn = PnOf(leaf);
          if (!pn) return std::nullopt;
          return pn->GetDownconverterFrequency();
        });
    dcon.Add<FnNode>("SSEarch", [](ScpiNode& search) {
      search.Add<ActionLeaf>(
          "EXECute", LeafAttr{.description = "Search carrier signal", .restart = true},
          [](ScpiItem& leaf) {
            CInstrPN* pn = PnOf(leaf);
            if (!pn) return;
            WaitCursorScope wait;
            bool found = false;
            WithRestart(leaf, nullptr, [&] { found = pn->ExecuteSignalSearch() == 0; });
            if (!found) ThrowScpiError(111, &leaf);
          },
          std::vector<int>{111});
    });
  });
}

void AddPnCaptureRange(ModeNode& node) {
  node.Add<EnumLeaf>(
      "CRANge", LeafAttr{.description = "Capture range", .restart = true, .priority = 87}, "NORMal|WIDE", "NORMal",
      [](ScpiItem& leaf, const ScpiEnum& value) {
        if (CInstrPN* pn = PnOf(leaf)) WithRestart(leaf, pn, [&] { pn->SetCarrierRange(value.str() != "NORMal"); });
      },
      [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
        CInstrPN* pn = PnOf(leaf);
        if (!pn) return std::nullopt;
        return ScpiEnum(pn->GetCarrierRange() ? "WIDE" : "NORMal");
      });
}

void BuildSensePn(ModeNode& node) {
  AddAverage(node);
  AddPnFrequency(node);
  AddPnPoints(node);
  AddPnBand(node);
  AddPnReceiver(node);
  AddPnDownconverter(node);
  AddPnPrescaler(node);
  AddPnCaptureRange(node);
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
