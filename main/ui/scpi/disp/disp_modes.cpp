#include <algorithm>
#include <array>

#include "base/BrellGlobals.h"
#include "base/KeyedRows.h"
#include "ui/scpi/disp/DispModes.h"

namespace BrellDisp {
namespace {

using BrellConst::RangeRec;

constexpr double kFinest = 1e-18;

// PN, SP and AM: one fixed scale per division; the reference value differs.
constexpr RangeRec kPerDiv{10, kFinest, 1e10, kFinest};
constexpr std::array<YScaleRow, 1> kPnScale = {{{kPerDiv, {-20, -5e10, 5e10, kFinest}}}};
constexpr std::array<YScaleRow, 1> kSpScale = {{{kPerDiv, {10, -5e10, 5e10, kFinest}}}};
constexpr std::array<YScaleRow, 1> kAmScale = kPnScale;
constexpr std::array<YScaleRow, 1> kBbScale = {{{kPerDiv, {-80, -5e10, 5e10, kFinest}}}};
constexpr std::array<YScaleRow, 1> kUserScale = {{{kPerDiv, {-40, -5e11, 5e11, kFinest}}}};

// FP and TR: one row per kind of trace.
constexpr RangeRec PerDiv(double def) { return {def, kFinest, 1e10, kFinest}; }
constexpr RangeRec FreqRef(double def) { return {def, -5e11, 5e11, kFinest}; }
constexpr RangeRec LevelRef(double def) { return {def, -5e10, 5e10, kFinest}; }
constexpr std::array<YScaleRow, 3> kFpScale = {{
    {PerDiv(1e8), FreqRef(1.5e9)},   // frequency
    {PerDiv(5), LevelRef(0)},        // power
    {PerDiv(0.01), LevelRef(0.05)},  // current
}};
constexpr std::array<YScaleRow, 4> kTrScale = {{
    {PerDiv(8e7), FreqRef(8e8)},    // wide-band frequency
    {PerDiv(2.56e6), FreqRef(1e9)},  // narrow-band frequency
    {PerDiv(5), LevelRef(0)},       // narrow-band power
    {PerDiv(90), LevelRef(0)},      // narrow-band phase
}};

constexpr std::array<const char*, 1> kPnLabels = {"Phase Noise"};
constexpr std::array<const char*, 1> kSpLabels = {"Spectrum"};
constexpr std::array<const char*, 1> kAmLabels = {"AM Noise"};
constexpr std::array<const char*, 3> kFpLabels = {"Freq", "Power", "Current"};
constexpr std::array<const char*, 4> kTrLabels = {"WB Freq", "NB Freq", "NB Pwr", "NB Ph"};
constexpr std::array<const char*, 1> kBbLabels = {"Baseband"};
constexpr std::array<const char*, 8> kUserLabels = {"Tr1", "Tr2", "Tr3", "Tr4", "Tr5", "Tr6", "Tr7", "Tr8"};

constexpr std::array<WindowTraits, 7> kWindows = {{
    // type, divisions, reference position, marker right, split, Y scale, labels
    {inst_PN, 16, 16, true, false, kPnScale, kPnLabels},
    {inst_SP, 10, 10, false, false, kSpScale, kSpLabels},
    {inst_FP, 10, 5, false, true, kFpScale, kFpLabels},
    {inst_TR, 10, 5, false, false, kTrScale, kTrLabels},
    {inst_AM, 12, 12, true, false, kAmScale, kAmLabels},
    {inst_BB, 12, 12, true, false, kBbScale, kBbLabels},
    {inst_ZZ, 10, 5, false, false, kUserScale, kUserLabels, true},
}};

// Left and right edge records of an axis from its range: the left edge
// stays one gap below the highest value, the right edge one gap above the
// lowest.
struct EdgePair {
  RangeRec left;
  RangeRec right;
};
constexpr EdgePair Edges(double lowest, double highest, double leftGap, double rightGap, double left, double right) {
  return {{left, lowest, highest - leftGap, 0}, {right, lowest + rightGap, highest, 0}};
}

// The spectrum's edges reach 500 GHz.
constexpr double kSpEdgeMaximum = 500e9;
constexpr EdgePair kSpEdges =
    Edges(0, kSpEdgeMaximum, 1, 0.1, BrellConst::kSpCarrierFreqRec.preset - BrellConst::kSpSpanRec.preset * 0.5,
          BrellConst::kSpCarrierFreqRec.preset + BrellConst::kSpSpanRec.preset * 0.5);

// The transient time axes run from 0.8 spans before the trigger to one
// second past the longest span.
EdgePair TrEdges(const RangeRec& span, double lowestFloor) {
  const double lowest = std::max(lowestFloor, -0.8 * span.maximum);
  return Edges(lowest, span.maximum + 1, 1e-8, 1e-8, -span.preset * 0.5, span.preset * 0.5);
}

// The X edge records of each mode's window, a pair per mode: the offset
// modes and USER from their constant records, the others from their axes.
RangeRec PnEdge(int, bool right) {
  RangeRec rec{};
  return right ? BrellConst::GetPnRightLimits(rec) : BrellConst::GetPnLeftLimits(rec);
}
RangeRec AmEdge(int, bool right) {
  RangeRec rec{};
  return right ? BrellConst::GetAmRightLimits(rec) : BrellConst::GetAmLeftLimits(rec);
}
RangeRec BbEdge(int, bool right) {
  RangeRec rec{};
  return right ? BrellConst::GetBbRightLimits(rec) : BrellConst::GetBbLeftLimits(rec);
}
RangeRec UserEdge(int, bool right) { return right ? BrellConst::kUserXAxis.stop : BrellConst::kUserXAxis.start; }
RangeRec SpEdge(int, bool right) { return right ? kSpEdges.right : kSpEdges.left; }
RangeRec FpEdge(int, bool right) {
  const double highest = std::max(35, BrellConst::MaxPoints(inst_FP));
  const EdgePair edges = Edges(-15, highest, 1e-6, 1e-6, 0, 0.0001);
  return right ? edges.right : edges.left;
}
// Trace 1 is the wide band, the others the narrow band.
RangeRec TrEdge(int trace, bool right) {
  const EdgePair edges = trace == 0 ? TrEdges(BrellConst::kTrWideTimeSpanRec, -1e300)
                                    : TrEdges(BrellConst::kTrNarrowTimeSpanRec, -20);
  return right ? edges.right : edges.left;
}

using EdgeFn = RangeRec (*)(int trace, bool right);
constexpr BrellModes::KeyedRow<inst_type, EdgeFn> kXEdgeRows[] = {
    {inst_FP, &FpEdge}, {inst_PN, &PnEdge}, {inst_SP, &SpEdge},   {inst_TR, &TrEdge},
    {inst_AM, &AmEdge}, {inst_BB, &BbEdge}, {inst_ZZ, &UserEdge},
};
static_assert(BrellModes::EveryKeyOnce<inst_type_max>(kXEdgeRows), "every mode has its X edges");
// Indexed by inst_type.
constexpr auto kXEdges = BrellModes::ByKey<inst_type_max>(kXEdgeRows);

}  // namespace

const WindowTraits* FindWindowTraits(inst_type type) {
  for (const WindowTraits& w : kWindows)
    if (w.type == type) return &w;
  return nullptr;
}

RangeRec XEdgeRecord(inst_type type, int trace, bool right) {
  if (type < 0 || type >= inst_type_max) return RangeRec{};
  return kXEdges[type](trace, right);
}

}  // namespace BrellDisp
