// The SENSe set-up of the transient (TR) instrument: SENSe:TR<n> with
// averaging, the maximum input level and, for each of its two sub-modes
// (narrow: trace selector 1, wide: 0), the time axis, the point count, the
// advanced set-up switch and the frequency settings.
//
// A time axis is entered as span, reference point (left, centre, right)
// and the time at that point (the offset); the instrument keeps start and
// stop. The offset last applied is kept in the hidden offset_ leaf and
// applied again after every change that moves the axis (span, reference,
// narrow target and range), so the chosen point stays where it was set.
// Those nested sets run inside the outer change's restart guard: the
// measurement restarts once.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiStream.h"
#include "base/BrellGlobals.h"
#include "hw/analog/TrParam.h"
#include "instr/InstrTR.h"
#include "stx/assert.h"
#include "ui/scpi/MeasEntries.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/SizeVarNames.h"
#include "ui/scpi/sens_modes.h"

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
using BrellScpiMeas::ReadInstr;
using BrellScpiMeas::RealLeaf;
using BrellScpiMeas::WithRestart;

constexpr int kNarrow = 1;
constexpr int kWide = 0;
constexpr double kTrDefaultPoints = BrellModes::kModes[inst_TR].defaultPoints;

// The TR instance number of the node the item lies in (1-based).
int TrNumber(const ScpiItem& item) {
  const ModeNode* node = BrellScpiMeas::ModeNodeOf(item);
  return node ? node->GetIndex() : 1;
}

CInstrTR* TrOf(const ScpiItem& leaf) { return dynamic_cast<CInstrTR*>(InstrumentOf(leaf)); }

// A TR setting made inside a restart guard on the instrument.
template <class Change>
void TrChange(ScpiItem& leaf, Change&& change) {
  if (CInstrTR* tr = TrOf(leaf)) WithRestart(leaf, tr, [&] { change(*tr); });
}

// A value that only the instrument holds: query only, never saved, preset
// or changed by one.
constexpr LeafAttr kMonitor{.save = false, .preset = false, .queryOnly = true, .keepOnPreset = true};
constexpr NumRange kMonitorRange{-9.8e37, 9.8e37, 0, 1e-15};

// ---- time axes -------------------------------------------------------------------------------

// What differs between the two axes; the ranges derive from the largest
// span S: offsets from the larger of -0.8 S and the floor up to S + 1.
struct TimeAxisRow {
  int selector;
  double maxSpan;
  double res;
  double offsetFloor;
  double maxResolution;
  bool narrow;
  const char* spanLabel;
  const char* offsetLabel;
  const char* resolutionName;
  const char* resolutionLabel;
  const char* resolutionText;
  const char* displayStartName;
  const char* displayStartLabel;
  const char* displayStartText;
};

constexpr TimeAxisRow kTimeAxes[] = {
    {kNarrow, 1000.07936, 1e-9, -20, 0.100007936, true, "Narrow Span", "Narrow Time Offset", "RESolution",
     "Narrow Time Resolution", "Narrow time resolution (*1)", "DSTart", "Narrow Display Start",
     "Narrow display start value (*1)"},
    {kWide, 10, 1e-8, -1e300, 0.1, false, "Wide Span", "Wide Time Offset", "resolution", "Wide Time Resolution",
     "Wide time resolution (*1)", "dstart", "Wide Display Start", "Wide display start value (*1)"},
};

double OffsetMin(const TimeAxisRow& row) { return std::max(-0.8 * row.maxSpan, row.offsetFloor); }
double OffsetMax(const TimeAxisRow& row) { return row.maxSpan + 1; }

// The reference point's kind: 0 left, 1 centre, 2 right.
int ReferenceKind(ScpiItem& leaf) {
  ScpiEnum reference;
  ScpiLeafOnly("REFerence", leaf.Parent()).Query() >> reference;
  if (reference.str() == "LEFT") return 0;
  return reference.str() == "CENTer" ? 1 : 2;
}

// Applies the offset last set again at the current reference point.
void ReapplyOffset(ScpiItem* time) {
  double offset = 0;
  ScpiLeafOnly("offset_", time).Query() >> offset;
  (ScpiLeafOnly("OFFSet", time) << offset).Command();
}

void AddTimeRange(ScpiNode& time, const TimeAxisRow& row) {
  const int sel = row.selector;
  const int instr = TrNumber(time) - 1;
  auto& span = time.Add<RealLeaf>(
      "SPAN", LeafAttr{.description = "time span (*1)", .restart = true, .priority = 79, .label = row.spanLabel},
      NumRange{0, row.maxSpan, 0.1, row.res, "s"},
      [sel](ScpiItem& leaf, const double& s) {
        TrChange(leaf, [&](CInstrTR& tr) {
          tr.SetSpan(s, sel);
          ReapplyOffset(leaf.Parent());
          BrellScpiMeas::SetRangeEnds(leaf, false);
        });
      },
      ReadInstr<CInstrTR>([sel](CInstrTR& tr) { return tr.GetSpan(sel); }));
  if (row.narrow)
    span.SetNumEntry(std::make_unique<TRSpanEntry>(instr, row.res));
  else
    span.SetNumEntry(std::make_unique<SpinAsStepEntry>());
  BrellScpiMeas::AddRangeEnds(time, false);
  time.Add<EnumLeaf>(
      "REFerence", LeafAttr{.description = "reference position for span", .restart = true, .priority = 78},
      "LEFT|CENTer|RIGHt", "CENTer",
      [sel](ScpiItem& leaf, const ScpiEnum& value) {
        TrChange(leaf, [&](CInstrTR& tr) {
          tr.SetTimeReference(static_cast<int>(value.index), sel);
          ReapplyOffset(leaf.Parent());
          BrellScpiMeas::SetRangeEnds(leaf, false);
        });
      },
      nullptr);
  const NumRange offsets{OffsetMin(row), OffsetMax(row), 0, row.res, "s"};
  auto& offset = time.Add<RealLeaf>(
      "OFFSet",
      LeafAttr{.description = "offset for reference point (*1)", .restart = true, .priority = 77, .label = row.offsetLabel},
      offsets,
      [sel](ScpiItem& leaf, const double& s) {
        TrChange(leaf, [&](CInstrTR& tr) {
          // The instrument may limit or round the point; keep what it took.
          double taken = s;
          switch (ReferenceKind(leaf)) {
            case 0: tr.SetStart(s, sel); taken = tr.GetStart(sel); break;
            case 1: tr.SetCenter(s, sel); taken = tr.GetCenter(sel); break;
            default: tr.SetStop(s, sel); taken = tr.GetStop(sel); break;
          }
          (ScpiLeafOnly("offset_", leaf.Parent()) << taken).Command();
          BrellScpiMeas::SetRangeEnds(leaf, false);
        });
      },
      [sel](ScpiItem& leaf) -> std::optional<double> {
        CInstrTR* tr = TrOf(leaf);
        if (!tr) return std::nullopt;
        switch (ReferenceKind(leaf)) {
          case 0: return tr->GetStart(sel);
          case 1: return tr->GetCenter(sel);
          default: return tr->GetStop(sel);
        }
      });
  if (row.narrow)
    offset.SetNumEntry(std::make_unique<TROffsetEntry>());
  else
    offset.SetNumEntry(std::make_unique<SpinAsStepEntry>());
  time.Add<RealLeaf>("offset_", LeafAttr{}, offsets, nullptr, nullptr);
}

void AddTimeDisplay(ScpiNode& time, const TimeAxisRow& row) {
  const bool narrow = row.narrow;
  const int instr = TrNumber(time) - 1;
  // The wide axis's resolution and display start are not part of a state.
  auto& resolution = time.Add<RealLeaf>(
      row.resolutionName,
      LeafAttr{.description = row.resolutionText,
               .restart = true,
               .priority = 80,
               .save = narrow,
               .preset = narrow,
               .label = row.resolutionLabel},
      NumRange{8e-9, row.maxResolution, 0.0001, 1e-15, "s"},
      [narrow](ScpiItem& leaf, const double& s) {
        TrChange(leaf, [&](CInstrTR& tr) {
          if (narrow)
            tr.SetNarrowTimeResolution(s);
          else
            tr.SetWideTimeResolution(s);
        });
      },
      ReadInstr<CInstrTR>([narrow](CInstrTR& tr) { return narrow ? tr.GetNarrowTimeResolution() : tr.GetWideTimeResolution(); }));
  if (narrow)
    resolution.SetNumEntry(std::make_unique<TRTimeResEntry>(instr, false));
  else
    resolution.SetNumEntry(std::make_unique<SpinAsStepEntry>());
  // Moving the window shows another part of the record: no restart.
  auto& start = time.Add<RealLeaf>(
      row.displayStartName,
      LeafAttr{.description = row.displayStartText,
               .priority = 76,
               .save = narrow,
               .preset = narrow,
               .label = row.displayStartLabel},
      NumRange{OffsetMin(row), OffsetMax(row) - 1e-8, -0.05, 1e-15, "s"},
      [narrow](ScpiItem& leaf, const double& s) {
        if (CInstrTR* tr = TrOf(leaf)) narrow ? tr->SetNarrowDisplayStart(s) : tr->SetWideDisplayStart(s);
      },
      ReadInstr<CInstrTR>([narrow](CInstrTR& tr) { return narrow ? tr.GetNarrowDisplayStart() : tr.GetWideDisplayStart(); }));
  start.SetNumEntry(std::make_unique<TRDispPosEntry>(instr, !narrow));
  if (!narrow) return;
  time.Add<BoolLeaf>(
      "ZOUT", LeafAttr{.description = "Narrow display zoom out", .priority = 76}, false,
      [](ScpiItem& leaf, const bool& on) {
        if (CInstrTR* tr = TrOf(leaf)) tr->SetNarrowZoomOut(on);
      },
      ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.IsNarrowZoomOut(); }));
  time.Add<BoolLeaf>(
      "reproc_valid",
      LeafAttr{.description = "Narrow display data reprocess valid", .save = false, .preset = false, .queryOnly = true},
      false, nullptr, ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.IsReprocessValid(); }));
}

void AddTimeAxis(ScpiNode& sub, const TimeAxisRow& row) {
  sub.Add<FnNode>("TIME", [&row](ScpiNode& time) {
    AddTimeRange(time, row);
    AddTimeDisplay(time, row);
  });
}

// ---- point counts and advanced set-up -------------------------------------------------------------

void AddTrPoints(ScpiNode& sub, bool narrow) {
  sub.Add<FnNode>("SWEep", [narrow](ScpiNode& sweep) {
    const int sel = narrow ? kNarrow : kWide;
    auto& points = sweep.Add<IntLeaf>(
        "POINts", LeafAttr{.description = "# of points", .save = false, .preset = false, .queryOnly = true},
        narrow ? NumRange{626, CInstrTR::kNarrowMaxPoints, kTrDefaultPoints, 1}
               : NumRange{801, CInstrTR::kWideMaxPoints, kTrDefaultPoints, 1},
        nullptr, ReadInstr<CInstrTR>([sel](CInstrTR& tr) { return static_cast<long>(tr.GetPoints(sel)); }));
    const ModeNode* node = BrellScpiMeas::ModeNodeOf(sweep);
    const int n = node ? node->GetIndex() : 1;
    points.AddVarName(narrow ? TrNarrowPointsSizeName(n) : TrWidePointsSizeName(n));
    if (narrow) points.AddVarName(TrNarrowPointsSizeNameX3(n));
  });
}

void AddAdvancedMode(ScpiNode& sub, bool narrow) {
  sub.Add<BoolLeaf>(
      narrow ? "AMODe" : "amode",
      LeafAttr{.description = narrow ? "Narrow advanced setup mode" : "Wide advanced setup mode",
               .restart = true,
               .priority = narrow ? 86 : ScpiItem::kDefaultPriority,
               .save = narrow,
               .preset = narrow},
      false,
      [narrow](ScpiItem& leaf, const bool& on) {
        TrChange(leaf, [&](CInstrTR& tr) { narrow ? tr.SetNarrowAutoMode(on) : tr.SetWideAutoMode(on); });
      },
      ReadInstr<CInstrTR>([narrow](CInstrTR& tr) { return narrow ? tr.GetNarrowAutoMode() : tr.GetWideAutoMode(); }));
}

// ---- frequency settings -------------------------------------------------------------------------

// The display scaling of the sub-mode's frequency traces: to the measured
// range (auto) or to the full range.
void AddFrequencyScaling(ScpiNode& freq, bool narrow) {
  for (const bool full : {false, true}) {
    freq.Add<ActionLeaf>(
        full ? "scalefull" : "scaleauto",
        LeafAttr{.description = full ? "set display range to meas full range" : "set display range with meas range"},
        [narrow, full](ScpiItem& leaf) {
          CInstrTR* tr = TrOf(leaf);
          if (!tr) return;
          if (narrow)
            tr->AutoScaleNarrowFrequency(full);
          else
            tr->AutoScaleWideFrequency(full);
        });
  }
}

// The narrow ranges' mnemonics in the order of the instrument's indices.
constexpr const char* kNarrowRanges = "R80|R25_6|R1_6|R0_2|R25K|R3K";
constexpr int kNarrowRangeCount = 6;

// The narrow time axis again at its offset: the target and the range
// rescale it.
void ReapplyNarrowOffset(ScpiItem& freqLeaf) {
  ReapplyOffset(FindScpiNodeByPath("TIME", freqLeaf.Parent()->Parent()));
}

void AddNarrowTargetAndRange(ScpiNode& freq) {
  auto& target = freq.Add<RealLeaf>(
      "TARGet",
      LeafAttr{.description = "target frequency (*1)",
               .restart = true,
               .priority = 87,
               .securityMask = 1,
               .label = "Target Freq"},
      BrellScpiMeas::RangeOf(BrellConst::kTrNarrowTargetFreqRec, "Hz", 1e-15),
      [](ScpiItem& leaf, const double& hz) {
        TrChange(leaf, [&](CInstrTR& tr) {
          tr.SetNarrowTargetFrequency(hz);
          ReapplyNarrowOffset(leaf);
        });
      },
      ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetNarrowTargetFrequency(); }));
  target.SetNumEntry(std::make_unique<NtrFTargetEntry>(TrNumber(freq)));
  freq.Add<EnumLeaf>(
      "RANGe", LeafAttr{.description = "frequency span (*1)", .restart = true, .priority = 86, .securityMask = 1},
      kNarrowRanges, "R25_6",
      [](ScpiItem& leaf, const ScpiEnum& value) {
        TrChange(leaf, [&](CInstrTR& tr) {
          tr.SetNarrowFrequencyRange(static_cast<int>(value.index));
          ReapplyNarrowOffset(leaf);
        });
      },
      [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
        CInstrTR* tr = TrOf(leaf);
        if (!tr) return std::nullopt;
        const int index = tr->GetNarrowFrequencyRange();
        if (!STX_VERIFY(index >= 0 && index < kNarrowRangeCount)) return std::nullopt;
        return dynamic_cast<ScpiVar_ENUM&>(leaf).GetChoices()[static_cast<size_t>(index)];
      },
      "80MHz|25.6MHz|1.6MHz|200kHz|25kHz|3.125kHz");
  freq.Add<RealLeaf>("range", kMonitor, kMonitorRange, nullptr,
                     ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetNarrowFrequencyRangeValue(); }));
  freq.Add<BoolLeaf>("enable_widespan", kMonitor, false, nullptr,
                     ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.IsWideSpanEnabled(); }));
  freq.Add<BoolLeaf>("enable_80Mspan", kMonitor, false, nullptr,
                     ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.Is80MSpanEnabled(); }));
}

// The narrow frequency resolution as a block length: R1 256 down to R4 32.
long ResolutionIndex(int count) {
  if (count >= 192) return 0;
  if (count >= 96) return 1;
  if (count >= 48) return 2;
  return 3;
}

void AddNarrowFrequency(ScpiNode& sub) {
  sub.Add<FnNode>("FREQuency", [](ScpiNode& freq) {
    AddNarrowTargetAndRange(freq);
    auto& reference = freq.Add<RealLeaf>(
        "PREFerence",
        LeafAttr{.description = "phase reference freuency (*1)",
                 .restart = true,
                 .securityMask = 1,
                 .label = "Phase Reference"},
        BrellScpiMeas::RangeOf(BrellConst::kTrNarrowPreferredFreqRec, "Hz", 1e-15),
        [](ScpiItem& leaf, const double& hz) {
          TrChange(leaf, [&](CInstrTR& tr) { tr.SetNarrowFrequencyReference(hz); });
        },
        ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetNarrowFrequencyReference(); }));
    reference.SetNumEntry(std::make_unique<TRFreqEntry>(TrNumber(freq) - 1, false));
    AddFrequencyScaling(freq, true);
    freq.Add<EnumLeaf>(
        "RESolution", LeafAttr{.description = "Frequency resolution)", .restart = true, .securityMask = 1},
        "R1|R2|R3|R4", "R1",
        [](ScpiItem& leaf, const ScpiEnum& value) {
          TrChange(leaf, [&](CInstrTR& tr) { tr.SetNarrowFrequencyResolution(256 >> value.index); });
        },
        [](ScpiItem& leaf) -> std::optional<ScpiEnum> {
          CInstrTR* tr = TrOf(leaf);
          if (!tr) return std::nullopt;
          return dynamic_cast<ScpiVar_ENUM&>(leaf).GetChoices()[static_cast<size_t>(
              ResolutionIndex(tr->GetNarrowFrequencyResolution()))];
        });
  });
}

// The selectable wide maxima: the upper frequencies of the wide division
// table's rows, ascending.
std::vector<double> WideMaxima(double& current) {
  MeasTRCtrl::CWTRParam param;
  current = param.GetMaxFrequency();
  CWtrDivTable table;
  std::vector<double> maxima;
  for (int i = 0; i <= table.GetLastRow(); ++i) maxima.push_back(table.GetRow(i).upper);
  return maxima;
}

void AddWideFrequency(ScpiNode& sub) {
  sub.Add<FnNode>("FREQuency", [](ScpiNode& freq) {
    auto readMax = ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetWideMaxFrequency(); });
    auto& maximum = freq.Add<RealLeaf>(
        "MAXimum",
        LeafAttr{.description = "max frequency (*1)",
                 .restart = true,
                 .priority = 87,
                 .securityMask = 1,
                 .label = "Maximum Frequency"},
        BrellScpiMeas::RangeOf(BrellConst::kTrWideMaxFreqRec, "Hz", 1e-15),
        [](ScpiItem& leaf, const double& hz) { TrChange(leaf, [&](CInstrTR& tr) { tr.SetWideMaxFrequency(hz); }); },
        readMax);
    maximum.SetNumEntry(std::make_unique<WtrFMaxEntry>(TrNumber(freq)));
    double current = 0;
    std::vector<double> maxima = WideMaxima(current);
    freq.Add<RealLeaf>(
        "maxlist",
        LeafAttr{.description = "max frequency and scaling", .restart = true, .securityMask = 1, .save = false,
                 .preset = false},
        std::move(maxima), current, "Hz",
        [](ScpiItem& leaf, const double& hz) {
          TrChange(leaf, [&](CInstrTR& tr) {
            tr.SetWideMaxFrequency(hz);
            tr.AutoScaleWideFrequency(false);
          });
        },
        readMax);
    freq.Add<RealLeaf>("minimum", kMonitor, kMonitorRange, nullptr,
                       ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetWideMinFrequency(); }));
    for (const bool up : {true, false}) {
      LeafAttr neighbour = kMonitor;
      neighbour.description = up ? "up max frequency -- for entry" : "down max frequency -- for entry";
      freq.Add<RealLeaf>(up ? "max_up" : "max_down", neighbour, kMonitorRange, nullptr,
                         ReadInstr<CInstrTR>([up](CInstrTR& tr) { return tr.StepWideMaxFrequency(up); }));
    }
    AddFrequencyScaling(freq, false);
    freq.Add<IntLeaf>(
        "fftnop",
        LeafAttr{.description = "FFT Nop (frequency resolution)", .restart = true, .save = false, .preset = false},
        std::vector<long>{32, 64, 128, 256}, 256,
        [](ScpiItem& leaf, const long& n) {
          TrChange(leaf, [&](CInstrTR& tr) { tr.SetWideFftPoints(static_cast<int>(n)); });
        },
        ReadInstr<CInstrTR>([](CInstrTR& tr) { return static_cast<long>(tr.GetWideFftPoints()); }));
  });
}

}  // namespace

namespace BrellScpiMeas {

void BuildSenseTr(ModeNode& node) {
  AddAverage(node);
  node.Add<FnNode>("NARRow", [](ScpiNode& narrow) {
    AddTimeAxis(narrow, kTimeAxes[0]);
    AddTrPoints(narrow, true);
    AddNarrowFrequency(narrow);
    AddAdvancedMode(narrow, true);
  });
  node.Add<FnNode>("WIDE", [](ScpiNode& wide) {
    AddTimeAxis(wide, kTimeAxes[1]);
    AddTrPoints(wide, false);
    AddWideFrequency(wide);
    AddAdvancedMode(wide, false);
  });
  node.Add<FnNode>("POWer", [](ScpiNode& power) {
    power.Add<FnNode>("INPut", [](ScpiNode& input) {
      input.Add<FnNode>("LEVel", [](ScpiNode& level) {
        auto& maximum = level.Add<RealLeaf>(
            "MAXimum", LeafAttr{.description = "Max Input Level", .restart = true, .label = "Max Input Level"},
            NumRange{-45, 30, 0, 0.1, "dBm"},
            [](ScpiItem& leaf, const double& dBm) { TrChange(leaf, [&](CInstrTR& tr) { tr.SetMaxInputLevel(dBm); }); },
            ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetMaxInputLevel(); }));
        maximum.SetNumEntry(std::make_unique<ArithmeticalEntry>(1, 10));
      });
    });
  });
}

}  // namespace BrellScpiMeas
