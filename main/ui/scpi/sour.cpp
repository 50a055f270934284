// The SOURce root: the two DC source outputs for the device under test
// (output 0 the control voltage, output 1 the power voltage) with their
// levels, states, limits and settling delays, the drift correction of the
// control voltage and its automatic frequency control (sour_sub.cpp). The
// values live once for all instruments in the measurement object's global
// parameters, which drive the outputs.
#include <functional>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiStream.h"
#include "instr/InstrBase.h"
#include "instr/InstrGlobalParam.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/MeasRoots.h"
#include "ui/scpi/sour_sub.h"

namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::ChangeGlobalParams;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RaiseIfRefused;
using BrellScpiMeas::ReadGlobalParams;
using BrellScpiMeas::RealLeaf;
using BrellScpiMeas::WithRestart;

// Sets output a's value through a setter of the global parameters
// (nothing without a measurement object). The value stays stored when
// the hardware refuses it; the leaf then raises the System error.
template <class T>
void SetOutput(const ScpiItem& leaf, AnaHw::Status (CInstrGlobalParam::*set)(int, T), int a, T value) {
  ChangeGlobalParams([&](CInstrGlobalParam& p) { RaiseIfRefused((p.*set)(a, value), leaf); });
}

// Output a's value as a leaf's answer.
template <class T>
std::optional<T> ReadOutput(T (CInstrGlobalParam::*get)(int), int a) {
  return ReadGlobalParams([&](CInstrGlobalParam& p) { return (p.*get)(a); });
}

// What differs between the two outputs.
struct OutputRow {
  const char* node;
  int output;
  NumRange level;
  double lowLimit;
  double highLimit;
  int statePriority;
  const char* levelLabel;
  const char* levelText;
  const char* stateText;
  const char* highText;
  const char* lowText;
  const char* delayText;
};

constexpr OutputRow kOutputs[] = {
    {"CONTrol", 0, {-15, 35, 0, 1e-4, "V"}, -15, 35, 98, "V Control", "fixed Vcontrol value at Vpower sweep",
     "fixed Vcontrol On/Off at Vpower sweep", "fixed Vcontrol high limit, Resolution 0.1mV",
     "fixed Vcontrol low limit, Resolution 0.1mdV", "Src Control setting delay(sec)"},
    {"POWer", 1, {0, 16, 0, 0.001, "V"}, 0, 16, 99, "V Power", "fixed Vpower value at Vcontrol sweep",
     "fixed Vpower On/Off at Vcontrol sweep", "fixed Vpower high limit, Resolution 1mV",
     "fixed Vpower low limit, Resolution 1mdV", "Src Power setting delay(sec)"},
};

// The output's own level and state pause the active instrument, except
// FP's, whose sweep drives the outputs itself.
template <class Change>
void LevelChange(ScpiItem& leaf, Change&& change) {
  CInstrBase* active = BrellScpiMeas::ActiveInstr();
  if (active && active->GetInstType() != inst_FP)
    WithRestart(leaf, active, change);
  else
    change();
}

void AddLevel(ScpiNode& out, const OutputRow& row) {
  out.Add<FnNode>("LEVel", [&row](ScpiNode& level) {
    const int a = row.output;
    level.Add<RealLeaf>(
        "AMPLitude", LeafAttr{.description = row.levelText, .restart = true, .label = row.levelLabel, .hardware = true},
        row.level,
        [a](ScpiItem& leaf, const double& volts) {
          LevelChange(leaf, [&] { SetOutput(leaf, &CInstrGlobalParam::SetSourceVoltageLevel, a, volts); });
        },
        [a](ScpiItem&) { return ReadOutput(&CInstrGlobalParam::GetSourceVoltageLevel, a); });
    level.Add<BoolLeaf>(
        "STATe",
        LeafAttr{.description = row.stateText,
                 .restart = true,
                 .priority = row.statePriority,
                 .save = false,
                 .hardware = true},
        false,
        [a](ScpiItem& leaf, const bool& on) {
          LevelChange(leaf, [&] { SetOutput(leaf, &CInstrGlobalParam::SetSourceVoltageState, a, on); });
        },
        [a](ScpiItem&) { return ReadOutput(&CInstrGlobalParam::GetSourceVoltageState, a); });
  });
}

void AddLimits(ScpiNode& out, const OutputRow& row) {
  out.Add<FnNode>("LIMit", [&row](ScpiNode& limit) {
    const int a = row.output;
    NumRange high = row.level;
    high.def = row.highLimit;
    NumRange low = row.level;
    low.def = row.lowLimit;
    limit.Add<RealLeaf>(
        "HIGH", LeafAttr{.description = row.highText, .restart = true, .label = "Max Voltage", .hardware = true}, high,
        [a](ScpiItem& leaf, const double& v) {
          WithRestart(leaf, nullptr, [&] { SetOutput(leaf, &CInstrGlobalParam::SetSourceVoltageHighLimit, a, v); });
        },
        [a](ScpiItem&) { return ReadOutput(&CInstrGlobalParam::GetSourceVoltageHighLimit, a); });
    limit.Add<RealLeaf>(
        "LOW", LeafAttr{.description = row.lowText, .restart = true, .label = "Min Voltage", .hardware = true}, low,
        [a](ScpiItem& leaf, const double& v) {
          WithRestart(leaf, nullptr, [&] { SetOutput(leaf, &CInstrGlobalParam::SetSourceVoltageLowLimit, a, v); });
        },
        [a](ScpiItem&) { return ReadOutput(&CInstrGlobalParam::GetSourceVoltageLowLimit, a); });
  });
}

void AddDelay(ScpiNode& out, const OutputRow& row) {
  const int a = row.output;
  out.Add<RealLeaf>(
      "DELay", LeafAttr{.description = row.delayText, .restart = true, .hardware = true},
      NumRange{0, 1, 0.1, 0.001, "s"},
      [a](ScpiItem& leaf, const double& s) {
        WithRestart(leaf, nullptr, [&] { SetOutput(leaf, &CInstrGlobalParam::SetSourceVoltageDelay, a, s); });
      },
      [a](ScpiItem&) { return ReadOutput(&CInstrGlobalParam::GetSourceVoltageDelay, a); });
}

// The control voltage's drift correction; switching it on measures it
// first when that has not been done.
void AddDriftCorrection(ScpiNode& control) {
  control.Add<FnNode>("CORRection", [](ScpiNode& corr) {
    corr.Add<FnNode>("COLLect", [](ScpiNode& collect) {
      collect.Add<ActionLeaf>("ACQuire",
                              LeafAttr{.description = "Execute DC CTRL DRIFT CAL", .restart = true, .hardware = true},
                              [](ScpiItem& leaf) {
                                WithRestart(leaf, nullptr, [&] {
                                  ChangeGlobalParams([&](CInstrGlobalParam& p) {
                                    RaiseIfRefused(p.AcquireAndApplyControlVoltageCorrection(), leaf);
                                  });
                                });
                              });
    });
    auto& state = corr.Add<BoolLeaf>(
        "STATe", LeafAttr{.description = "DC CTRL DRIFT CAL state", .restart = true, .save = false, .hardware = true},
        false,
        [](ScpiItem& leaf, const bool& on) {
          WithRestart(leaf, nullptr, [&] {
            bool measured = false;
            ScpiLeafOnly("measured", leaf.Parent()).Query() >> measured;
            ChangeGlobalParams([&](CInstrGlobalParam& p) {
              if (on && !measured) RaiseIfRefused(p.AcquireControlVoltageCorrection(), leaf);
              RaiseIfRefused(p.SetControlVoltageCorrection(on), leaf);
            });
          });
        },
        [](ScpiItem&) { return ReadGlobalParams(std::mem_fn(&CInstrGlobalParam::GetControlVoltageCorrection)); });
    state.SetOptional();
    corr.Add<BoolLeaf>("measured",
                       LeafAttr{.description = "Is DC CTRL DRIFT CAL measured",
                                .save = false,
                                .preset = false,
                                .queryOnly = true},
                       false, nullptr, [](ScpiItem&) {
                         return ReadGlobalParams(std::mem_fn(&CInstrGlobalParam::IsControlVoltageCorrectionMeasured));
                       });
  });
}

void BuildVoltage(ScpiNode& voltage) {
  for (const OutputRow& row : kOutputs) {
    voltage.Add<FnNode>(row.node, [&row](ScpiNode& out) {
      AddLevel(out, row);
      AddLimits(out, row);
      AddDelay(out, row);
      if (row.output == 0) {
        AddDriftCorrection(out);
        BrellScpiMeas::AddAutomaticFrequencyControl(out);
      }
    });
  }
}

class SCPI_SOURce final : public ScpiNode {
 public:
  void Init() override {
    Add<FnNode>("VOLTage", &BuildVoltage);
    // FP sweeps the outputs; every other mode's node stays empty.
    BrellScpiMeas::ModeBuilders modes{};
    modes[inst_FP] = &BrellScpiMeas::BuildSourceFp;
    BrellScpiMeas::AddModeNodes(*this, modes);
    Add<BrellScpiMeas::ActiveInstrLink>("instr");
  }
};

}  // namespace

std::unique_ptr<ScpiItem> CreateScpiRoot_SOURce() {
  return ScpiMgr::MakeScpiRoot<SCPI_SOURce>("ui\\scpi\\sour", "SOURce");
}
