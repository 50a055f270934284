// The instrument's side of the trace analysis: the analysis range of a
// trace, the data a function runs over (PN's integrated noise without its
// spurs, whose power is added back), and the analysis box of the graph.
#include <algorithm>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "analysis/AnlyFunc.h"
#include "base/UiSecurity.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "instr/DataProcChain.h"
#include "instr/InstrBase.h"
#include "instr/InstrOffset.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"

namespace {

// What the display security hides, for the analysis box.
class DisplaySecurity final : public AnlyMgr::IAnlySecurity {
 public:
  bool IsSecured(int mask) const override { return UiUtil::IsMasked(mask); }
  // The unit is first turned into its mask code, so this ends in the same IsMasked test as
  // IsSecured and the two cannot disagree.
  bool IsUnitSecured(std::string_view unit) const override {
    return UiUtil::IsMasked(UiUtil::SecurityMaskOfUnit(unit));
  }
};

// The mask code of frequency values. It decides whether the analysis box hides its range words,
// whatever unit the trace has.
constexpr int kFrequencyMask = 1;

// x inside [lo, hi], each bound compared with x rounded to 13 significant
// digits within half a step.
bool InsideRange(double x, double lo, double hi) {
  return MathUtil::DblLessEqual()(lo, x) && MathUtil::DblGreaterEqual()(hi, x);
}

// The spur-flagged points leave X and Y; those inside the range add their
// power (linear) and their FM term 2 x^2 p to the parameters.
void TakeOutSpurs(const std::vector<std::uint8_t>& spurs, const CInstrBase::AnalysisRange& range,
                  std::vector<double>& x, std::vector<double>& y, double& power, double& fm) {
  // Unequal counts leave x, y, power and fm untouched, so the caller goes on with the full trace
  // and no spur power.
  if (!STX_VERIFY_MSG(spurs.size() == x.size(), "spur flags and X values differ in count") ||
      !STX_VERIFY_MSG(spurs.size() == y.size(), "spur flags and Y values differ in count"))
    return;
  std::vector<double> keptX;
  std::vector<double> keptY;
  for (size_t i = 0; i < spurs.size(); ++i) {
    if (spurs[i] == 0) {
      keptX.push_back(x[i]);
      keptY.push_back(y[i]);
      continue;
    }
    // A flagged point outside the range is still dropped but adds nothing. Inside it, y counts as
    // dB: y = -30 at x = 1000 gives p = 0.001, so power grows by 0.001 and fm by 2 * 1000^2 *
    // 0.001 = 2000.
    if (InsideRange(x[i], range.xMin, range.xMax) && InsideRange(y[i], range.yMin, range.yMax)) {
      const double p = std::pow(10.0, y[i] / 10);
      power += p;
      fm += 2 * x[i] * x[i] * p;
    }
  }
  // Swapped only after the loop, because spurs[i], x[i] and y[i] must belong to the same point
  // while it runs.
  x.swap(keptX);
  y.swap(keptY);
}

}  // namespace

// Needs a real trace index: the domain getters use at(), so a negative or too large one throws
// std::out_of_range. An axis whose domain is not 1 keeps the struct's limits, which exclude no
// finite value.
CInstrBase::AnalysisRange CInstrBase::GetAnalysisRange(int trace) {
  AnalysisRange range;
  range.xDomain = GetAnalysisDomainX(trace);
  range.yDomain = GetAnalysisDomainY(trace);
  if (range.xDomain == 1) {
    GraphUtil::CRngMkrMgr& bands = *m_pGraphMgr->GetRngMkrMgr(true);
    range.xMin = bands.GetStart(0, trace);
    range.xMax = bands.GetStop(0, trace);
  }
  if (range.yDomain == 1) {
    GraphUtil::CRngMkrMgr& bands = *m_pGraphMgr->GetRngMkrMgr(false);
    range.yMin = bands.GetStart(0, trace);
    range.yMax = bands.GetStop(0, trace);
  }
  return range;
}

std::vector<double> CInstrBase::ExecuteAnalysis(int trace, bool data, const std::string& name) {
  if (!STX_VERIFY_MSG(!IsInBulk(), "analysis run during a bulk change")) return {};
  // Both vectors are local copies, so taking the spurs out below leaves the chain's trace whole.
  std::vector<double> x = GetXData(trace);
  std::vector<double> y = data ? GetDataChain(trace)->GetOutData(trace) : GetDataChain(trace)->GetOutMemo(trace);
  const int nop = GetPoints(trace);
  // Checked before the spurs leave, since afterwards x and y may rightly be shorter than the point
  // count.
  if (!STX_VERIFY_MSG(x.size() == y.size(), "analysed trace's X and Y differ in count") ||
      !STX_VERIFY_MSG(static_cast<int>(x.size()) == nop, "analysed trace's values differ from its point count"))
    return {};
  const AnalysisRange range = GetAnalysisRange(trace);
  const std::string function = name.empty() ? GetAnalysisFunction(trace) : name;
  std::vector<double> params;
  if (function == "integ_noise") {
    auto* pn = dynamic_cast<CInstrPN*>(this);
    if (!STX_VERIFY_MSG(pn, "integrated noise asked of an instrument that is not PN")) return {};
    double power = 0;
    double fm = 0;
    CProcChainNoise& chain = pn->NoiseChain();
    if (data ? chain.IsSpurPowerMode(trace) : chain.IsMemoSpurPowerMode(trace))
      TakeOutSpurs(data ? chain.GetSpurResult(trace) : chain.GetMemoSpurResult(trace), range, x, y, power, fm);
    // The order is carrier, spur power, FM term. With the spur power mode off the last two are
    // passed as 0 and the points stay in the trace.
    params = {pn->GetCarrierFrequency(), power, fm};
  }
  std::vector<double> results;
  AnlyMgr::GetAnlyFunc(function).Execute(x, y, range.xMin, range.xMax, IsTraceXLog(trace), range.yMin, range.yMax,
                                         params, &results);
  return results;
}

void CInstrBase::UpdateAnalysisAnnotation(int trace, int variant) {
  // Returning here also keeps ExecuteAnalysis from running in a bulk update, which it would report
  // as a broken invariant.
  if (IsInBulk()) return;
  const bool data = variant != 0;
  const AnlyMgr::CAnlyFunc& function = AnlyMgr::GetAnlyFunc(GetAnalysisFunction(trace));
  std::string title = function.GetDisplayName();
  if (title == "OFF") {
    // The empty list replaces the lines an earlier function left for this trace.
    m_pGraphMgr->SetTraceTextLines(trace, {}, data);
    return;
  }
  std::replace(title.begin(), title.end(), '\n', ' ');
  std::replace(title.begin(), title.end(), '\r', ' ');
  const AnalysisRange range = GetAnalysisRange(trace);
  const bool masked = UiUtil::IsMasked(kFrequencyMask);
  auto rangeWord = [masked](int domain) {
    const std::string word = domain == 1 ? "Band Marker" : "Full Range";
    // Masking keeps the length: "Full Range" becomes ten asterisks, "Band Marker" eleven.
    return masked ? std::string(word.size(), '*') : word;
  };
  std::vector<std::string> lines = {"=== " + title + " ===", "Analysis Range X: " + rangeWord(range.xDomain),
                                    "Analysis Range Y: " + rangeWord(range.yDomain)};
  // The empty name selects the trace's own function, the same one that formats the results below.
  const std::vector<double> results = ExecuteAnalysis(trace, data, "");
  // No results: the trace could not be analysed (reported already).
  if (!results.empty())
    function.FormatResults(results, GetTraceXUnit(trace), GetTraceXDeltaUnit(trace), GetTraceYUnit(trace),
                           GetTraceYDeltaUnit(trace), DisplaySecurity(), &lines);
  m_pGraphMgr->SetTraceTextLines(trace, lines, data);
}
