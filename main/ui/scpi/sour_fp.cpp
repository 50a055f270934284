// SOURce:FP: the stimulus of the frequency-and-power measurement, which
// sweeps one of the two DC outputs (control voltage or power voltage):
// which one, the number of points, and start, stop, centre and span of
// each voltage's sweep. A change to the voltage that is not swept is kept
// without pausing the measurement.
#include <memory>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiStream.h"
#include "base/BrellConst.h"
#include "instr/InstrFP.h"
#include "ui/scpi/MeasEntries.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/SizeVarNames.h"
#include "ui/scpi/sens_modes.h"
#include "ui/scpi/sour_sub.h"

namespace {

using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::InstrumentOf;
using BrellScpiMeas::IntLeaf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::ModeNode;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;
using BrellScpiMeas::WithRestart;

CInstrFP* SweptFp(const ScpiItem& leaf) { return dynamic_cast<CInstrFP*>(InstrumentOf(leaf)); }

// One voltage's sweep; centre and span derive from start and stop: the
// centre resolution is half theirs, the span reaches the width of their
// range.
struct VoltageRow {
  const char* node;
  int parameter;  // the sweep parameter that sweeps this voltage
  double min;
  double max;
  double res;
  const char* startText;
  const char* stopText;
  const char* centerText;
  const char* spanText;
};

constexpr VoltageRow kVoltages[] = {
    {"CONTrol", 0, -15, 35, 1e-4, "Vcontrol start", "Vcontrol stop", "Vcontrol center (*1)", "Vcontrol span (*1)"},
    {"POWer", 1, 0, 16, 0.001, "Vpower start", "Vpower stop", "Vpower center (*1)", "Vpower span (*1)"},
};

enum class VoltageEnd { kStart, kStop, kCenter, kSpan };

CStimulusFP& StimulusOf(CInstrFP& fp, int parameter) {
  return parameter == 0 ? fp.GetControlVoltageStimulus() : fp.GetPowerVoltageStimulus();
}

void AddVoltageEnd(ScpiNode& voltage, const VoltageRow& row, const char* name, const char* text, VoltageEnd end) {
  const bool range = end == VoltageEnd::kStart || end == VoltageEnd::kStop;
  const double startDefault = 0 > row.min ? 0 : row.min;
  const double stopDefault = startDefault + row.res;
  NumRange limits{row.min, row.max, end == VoltageEnd::kStart ? startDefault : stopDefault, row.res, "V"};
  if (end == VoltageEnd::kCenter) limits = {row.min, row.max, (startDefault + stopDefault) / 2, row.res / 2, "V"};
  if (end == VoltageEnd::kSpan) limits = {0, row.max - row.min, stopDefault - startDefault, row.res, "V"};
  const int parameter = row.parameter;
  auto& endLeaf = voltage.Add<RealLeaf>(
      name,
      LeafAttr{.description = text,
               .restart = true,
               .priority = range ? 76 : ScpiItem::kDefaultPriority,
               .save = range,
               .preset = range},
      limits,
      [parameter, end, range](ScpiItem& leaf, const double& volts) {
        CInstrFP* fp = SweptFp(leaf);
        if (!fp) return;
        auto change = [&] {
          CStimulusFP& stim = StimulusOf(*fp, parameter);
          switch (end) {
            case VoltageEnd::kStart: stim.SetStart(volts); break;
            case VoltageEnd::kStop: stim.SetStop(volts); break;
            case VoltageEnd::kCenter: stim.SetCenter(volts); break;
            case VoltageEnd::kSpan: stim.SetSpan(volts); break;
          }
          BrellScpiMeas::SetRangeEnds(leaf, range);
        };
        if (fp->GetSweepParameter() == parameter)
          WithRestart(leaf, fp, change);
        else
          change();
      },
      [parameter, end](ScpiItem& leaf) -> std::optional<double> {
        CInstrFP* fp = SweptFp(leaf);
        if (!fp) return std::nullopt;
        const CStimulusFP& stim = StimulusOf(*fp, parameter);
        switch (end) {
          case VoltageEnd::kStart: return stim.GetStart();
          case VoltageEnd::kStop: return stim.GetStop();
          case VoltageEnd::kCenter: return stim.GetCenter();
          case VoltageEnd::kSpan: return stim.GetSpan();
        }
        return std::nullopt;
      });
  // Centre and span step by their resolution's step on the knob, by 0.1 V
  // on the keys.
  if (!range) endLeaf.SetNumEntry(std::make_unique<ArithmeticalEntry>(2 * limits.res, 0.1));
}

void BuildVoltageSweeps(ScpiNode& voltage) {
  for (const VoltageRow& row : kVoltages) {
    voltage.Add<FnNode>(row.node, [&row](ScpiNode& node) {
      AddVoltageEnd(node, row, "STARt", row.startText, VoltageEnd::kStart);
      AddVoltageEnd(node, row, "STOP", row.stopText, VoltageEnd::kStop);
      AddVoltageEnd(node, row, "CENTer", row.centerText, VoltageEnd::kCenter);
      AddVoltageEnd(node, row, "SPAN", row.spanText, VoltageEnd::kSpan);
      BrellScpiMeas::AddRangeEnds(node, true);
    });
  }
}

void BuildStimulusSweep(ScpiNode& sweep) {
  sweep.Add<EnumLeaf>(
      "PARameter", LeafAttr{.description = "sweep parameter", .restart = true, .priority = 76}, "CONTrol|POWer",
      "CONTrol",
      [](ScpiItem& leaf, const ScpiEnum& value) {
        if (CInstrFP* fp = SweptFp(leaf))
          WithRestart(leaf, fp, [&] { fp->SetSweepParameter(static_cast<int>(value.index)); });
      },
      nullptr, "Control Voltage|Power Voltage");
  auto& points = sweep.Add<IntLeaf>(
      "POINts", LeafAttr{.description = "# of points", .restart = true, .priority = 76},
      NumRange{2, static_cast<double>(BrellConst::MaxPoints(inst_FP)),
               static_cast<double>(BrellConst::DefaultPoints(inst_FP)), 1},
      [](ScpiItem& leaf, const long& n) {
        if (CInstrFP* fp = SweptFp(leaf)) WithRestart(leaf, fp, [&] { fp->SetSweepPoints(static_cast<int>(n)); });
      },
      [](ScpiItem& leaf) -> std::optional<long> {
        CInstrFP* fp = SweptFp(leaf);
        if (!fp) return std::nullopt;
        return fp->GetPoints(-1);
      });
  points.SetNumEntry(std::make_unique<FPNopEntry>());
  const ModeNode* node = BrellScpiMeas::ModeNodeOf(sweep);
  const int n = node ? node->GetIndex() : 1;
  points.AddVarName(FpPointsSizeName(n));
  points.AddVarName(FpPointsSizeNameX3(n));
}

// stim: the voltage node of the voltage being swept.
class SweptVoltageLink final : public ScpiLink {
 public:
  ScpiItem* LinkTarget() override {
    ScpiEnum parameter;
    ScpiLeafOnly("SWE:PAR", Parent()).Query() >> parameter;
    return FindScpiNodeByPath(parameter.str() == "CONTrol" ? "VOLTage:CONTrol" : "VOLTage:POWer", Parent());
  }
};

}  // namespace

namespace BrellScpiMeas {

void BuildSourceFp(ModeNode& node) {
  node.Add<FnNode>("VOLTage", &BuildVoltageSweeps);
  node.Add<FnNode>("SWEep", &BuildStimulusSweep);
  node.Add<SweptVoltageLink>("stim");
}

}  // namespace BrellScpiMeas
