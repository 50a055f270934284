// CALCulate:<mode>:TRACe<n>:FUNCtion: the analysis of a trace. TYPE picks
// the function whose results the trace's graph shows in its analysis box,
// DOMain:X and DOMain:Y pick the range it runs over (the whole trace or the
// band of the trace's band marker on that axis), and the query methods
// compute a function afresh on the data or the memory trace, whatever TYPE
// is, over the range DOMain selects.
//
// One set of classes serves every mode; a mode's row of kAnalysisModes says
// which functions it offers beyond the statistics.
//
// Results answer within +-9.9e37: a value beyond (an infinite mean, a
// peak-to-peak of two huge values of opposite sign) answers the nearer
// bound instead of failing the query, the same for every function.
#include <array>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/InstrOffset.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"

namespace BrellCalc {
namespace {

using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;

// What a mode offers beyond the statistics, by inst_type.
struct AnalysisModeRow {
  bool integral;    // integrated noise and the Allan variance
  bool regression;  // the linear regression
};
constexpr AnalysisModeRow kAnalysisModes[inst_type_max] = {
    /* FP */ {false, true},  /* PN */ {true, false},  /* SP */ {false, false},  /* TR */ {false, true},
    /* AM */ {false, false}, /* BB */ {false, false}, /* USER */ {false, false}};

// A choice of TYPE and the name of the instrument's analysis function it
// selects.
struct FunctionChoice {
  const char* mnemonic;
  const char* function;
};
constexpr FunctionChoice kFunctionChoices[] = {
    {"OFF", "OFF"}, {"STATistics", "statistics"}, {"INTegral", "integ_noise"}, {"LREGression", "linear_reg"}};

std::string TypeChoices(const AnalysisModeRow& row) {
  std::string choices = "OFF|STATistics";
  if (row.integral) choices += "|INTegral";
  if (row.regression) choices += "|LREGression";
  return choices;
}

// Runs fn on the leaf's instrument and trace index, then rebuilds the
// trace's two analysis boxes (data, memory) so the graph shows the change
// at once.
template <class Fn>
void ChangeAnalysis(ScpiItem& leaf, inst_type type, Fn fn) {
  CInstrBase* instr = ModeInstrument(leaf, type);
  if (!instr) return;
  const int t = TraceIndex(leaf);
  fn(*instr, t);
  instr->UpdateAnalysisAnnotation(t, 1);
  instr->UpdateAnalysisAnnotation(t, 0);
}

void ApplyType(ScpiItem& leaf, inst_type type, const ScpiEnum& choice) {
  for (const FunctionChoice& c : kFunctionChoices)
    if (choice.mnemonic == c.mnemonic)
      ChangeAnalysis(leaf, type, [&c](CInstrBase& instr, int t) { instr.SetAnalysisFunction(t, c.function); });
}

// 1 for BDMarker, 0 for FRANge.
void ApplyDomain(ScpiItem& leaf, inst_type type, bool x, const ScpiEnum& choice) {
  const int domain = choice.index == 1 ? 1 : 0;
  ChangeAnalysis(leaf, type, [x, domain](CInstrBase& instr, int t) {
    if (x)
      instr.SetAnalysisDomainX(t, domain);
    else
      instr.SetAnalysisDomainY(t, domain);
  });
}

// ---- the queries -------------------------------------------------------------------------------

constexpr NumRange kResultRange{-9.9e37, 9.9e37, 0, 1e-15};
constexpr NumRange kAverageTimeRange{1e-9, 1000, 0, 1e-15};
constexpr NumRange kCutoffRange{0, 1e9, 0, 1e-15};

// A function node: the analysis function it runs (null: the Allan
// variance, which is the PN instrument's own computation), the
// descriptions of its two methods and the names of its results in order.
struct AnalysisQueryRow {
  const char* node;
  const char* function;
  const char* dataHelp;
  const char* memoryHelp;
  std::array<const char*, 6> results;  // null after the last
};
constexpr AnalysisQueryRow kStatistics = {
    "STATistics", "statistics", "trace data statistics", "memory data statistics", {"mean", "std_dev", "peak_to_peak"}};
constexpr AnalysisQueryRow kIntegral = {"INTegral",
                                        "integ_noise",
                                        "trace data noise",
                                        "memory data noise",
                                        {"integ_noise", "freq_range", "rms_rad", "rms_deg", "jitter", "residual_fm"}};
constexpr AnalysisQueryRow kAllanVariance = {
    "AVARiance", nullptr, "Allan Variance (data trace)", "Allan Variance (memory trace)", {"allan_var", "jitter"}};
constexpr AnalysisQueryRow kRegression = {
    "LREGression", "linear_reg", "trace data linear regression", "memory data linear regression", {"a", "b"}};

// A result or an input: kept on preset, never saved.
void AddValue(ScpiNode& method, const char* name, const NumRange& range) {
  method.Add<RealLeaf>(name, LeafAttr{.keepOnPreset = true}, range, nullptr, nullptr);
}

// DATA? or MEMory?: the inputs from the query's arguments (Allan variance:
// averaging time and cut-off frequency, clipped to their ranges), then the
// results of the function on the data or memory trace.
class AnalysisQuery final : public ScpiMethod {
 public:
  AnalysisQuery(inst_type type, const AnalysisQueryRow& row, bool data) : type_(type), row_(row), data_(data) {}
  void Init() override {
    SetDescription(data_ ? row_.dataHelp : row_.memoryHelp);
    SetNoPreset();
    SetNoSave();
    SetQueryOnly();
    if (!row_.function) {
      AddValue(*this, "avg_time", kAverageTimeRange);
      AddValue(*this, "fcutoff", kCutoffRange);
      MarkParametersSetOnly();
    }
    for (const char* name : row_.results)
      if (name) AddValue(*this, name, kResultRange);
  }
  void Update() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    if (!instr) return;
    const int t = TraceIndex(*this);
    if (row_.function)
      SetResults(instr->ExecuteAnalysis(t, data_, row_.function));
    else
      SetResults(AllanVariance(*instr, t));
  }

 private:
  std::vector<double> AllanVariance(CInstrBase& instr, int t) {
    auto* pn = dynamic_cast<CInstrPN*>(&instr);
    if (!pn) return {};
    double tau = 0;
    double cutoff = 0;
    ScpiLeafOnly("avg_time", this).Query() >> tau;
    ScpiLeafOnly("fcutoff", this).Query() >> cutoff;
    const double variance = pn->ComputeAllanVariance(t, data_, tau, cutoff);
    return {variance, variance * tau};
  }
  // Each result through its leaf, which clips it to its range. A count
  // other than the function's means the instrument could not analyse the
  // trace (it has reported why): the query fails rather than answer the
  // last results again.
  void SetResults(const std::vector<double>& values) {
    size_t count = 0;
    while (count < row_.results.size() && row_.results[count]) ++count;
    if (values.size() != count) throw ScpiException(ScpiMgr::kScpiExecutionError);
    for (size_t k = 0; k < count; ++k) (ScpiLeafOnly(row_.results[k], this) << values[k]).Command();
  }

  inst_type type_;
  const AnalysisQueryRow& row_;
  bool data_;
};

void AddQueries(ScpiNode& function, inst_type type, const AnalysisQueryRow& row) {
  function.Add<BuildNode>(row.node, [type, &row](ScpiNode& node) {
    node.Add<AnalysisQuery>("DATA", type, row, true);
    node.Add<AnalysisQuery>("MEMory", type, row, false);
  });
}

}  // namespace

void AddTraceFunction(ScpiNode& trace, inst_type type) {
  trace.Add<BuildNode>("FUNCtion", [type](ScpiNode& function) {
    const AnalysisModeRow& row = kAnalysisModes[type];
    function.Add<BuildNode>("DOMain", [type](ScpiNode& domain) {
      for (const bool x : {true, false})
        domain.Add<EnumLeaf>(
            x ? "X" : "Y", LeafAttr{.description = x ? "X analysis range source" : "Y analysis range source"},
            "FRANge|BDMarker", "BDMarker",
            [type, x](ScpiItem& leaf, const ScpiEnum& v) { ApplyDomain(leaf, type, x, v); }, nullptr,
            "Full Range|Band Marker");
    });
    AddQueries(function, type, kStatistics);
    if (row.integral) {
      AddQueries(function, type, kIntegral);
      AddQueries(function, type, kAllanVariance);
    }
    if (row.regression) AddQueries(function, type, kRegression);
    function.Add<EnumLeaf>(
        "TYPE", LeafAttr{.description = "Analysis type"}, TypeChoices(row), "OFF",
        [type](ScpiItem& leaf, const ScpiEnum& v) { ApplyType(leaf, type, v); }, nullptr,
        row.regression ? "OFF|Statistics|Linear Regression" : "");
  });
}

}  // namespace BrellCalc
