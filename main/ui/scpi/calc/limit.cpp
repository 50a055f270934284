// CALCulate:<mode>:TRACe<t>:LIMit: the trace's limit test, the same items
// under every trace of every mode. The truth is the trace's limit record
// in the instrument's limit manager; the leaves read it back at every
// query.
//
//   LIMit[:STATe]              the test on or off; off clears the verdict
//   LIMit:UPPer|LOWer:SEGMent  the lines as segments (x1, y1, x2, y2), a
//                              counted table (CountedTable.h)
//   LIMit:UPPer|LOWer:LDATa    the lines at the trace's points; a line
//                              written here holds until the segments or
//                              the X axis change
//   LIMit:FAIL?                the verdict of the last evaluation
//   LIMit:REPort[:DATA]?       per point 0 passed, 1 above, -1 below
//
// Where the X axis is logarithmic (the instrument says so per trace) the
// record interpolates the segments on log10 X. In FP's tester mode the
// record holds one point, and the lines and the report one value.
#include <optional>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "instr/InstrBase.h"
#include "instr/TraceLimit.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"
#include "ui/scpi/calc/CountedTable.h"

namespace BrellCalc {
namespace {

using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::LeafAttr;
using Values = std::vector<double>;

CTraceLimit& RecordOf(CInstrBase& instr, int trace) { return instr.GetLimitMgr()->GetTrace(trace); }

// The trace is shown again and every point tested against the lines.
void Retest(CInstrBase& instr, int trace) { instr.UpdateTrace(trace); }

// ---- the segment tables -------------------------------------------------------------------

constexpr double kNone = CTraceLimit::kNoLimit;

Values UpperSegments(CInstrBase& i, int t) { return RecordOf(i, t).GetUpperSegments(); }
Values LowerSegments(CInstrBase& i, int t) { return RecordOf(i, t).GetLowerSegments(); }
void SetUpperSegments(CInstrBase& i, int t, const Values& v) { RecordOf(i, t).SetUpperSegments(v); }
void SetLowerSegments(CInstrBase& i, int t, const Values& v) { RecordOf(i, t).SetLowerSegments(v); }

// A neutral segment is no limit at all: it is what CLEar leaves and what
// a growing count appends.
constexpr CountedTableRow kUpperSegments = {
    "# of upper limit segments", "Set/Get upper limit line data", "Clear upper limit line", kLimitSegmentValues,
    kMaxLimitSegments,
    "LIM_UPP_SEGM_COUN", "_x4", {0, kNone, 0, kNone}, {0, kNone, 0, kNone}, false,
    &UpperSegments, &SetUpperSegments, &Retest};
constexpr CountedTableRow kLowerSegments = {
    "# of lower limit segments", "Set/Get lower limit line data", "Clear lower limit line", kLimitSegmentValues,
    kMaxLimitSegments,
    "LIM_LOW_SEGM_COUN", "_x4", {0, -kNone, 0, -kNone}, {0, -kNone, 0, -kNone}, false,
    &LowerSegments, &SetLowerSegments, &Retest};

// ---- the per-point arrays ------------------------------------------------------------------

struct PointArrayRow {
  const char* help;
  bool settable;
  // The record's list; stores a line and answers false for one of
  // another length than the record's stimulus.
  const Values& (*get)(const CTraceLimit& record);
  bool (*set)(CTraceLimit& record, const Values& values);
};

const Values& UpperLine(const CTraceLimit& r) { return r.GetUpperLimit(); }
const Values& LowerLine(const CTraceLimit& r) { return r.GetLowerLimit(); }
const Values& Marks(const CTraceLimit& r) { return r.GetPointResults(); }
bool SetUpperLine(CTraceLimit& r, const Values& v) { return r.SetUpperLine(v); }
bool SetLowerLine(CTraceLimit& r, const Values& v) { return r.SetLowerLine(v); }

constexpr PointArrayRow kUpperLine = {"Set/Get expanded upper limit line", true, &UpperLine, &SetUpperLine};
constexpr PointArrayRow kLowerLine = {"Set/Get expanded lower limit line", true, &LowerLine, &SetLowerLine};
constexpr PointArrayRow kReport = {"Get pass/fail list", false, &Marks, nullptr};

// One value per point of the trace (one in the tester mode); never
// saved or preset. A query answers the record's list as it is.
class PointArray : public brell_ScpiVar<ScpiVar_ARRAY> {
 public:
  PointArray(const PointArrayRow& row, inst_type type, std::string sizeVar, int room)
      : row_(row), type_(type), sizeVar_(std::move(sizeVar)), room_(room) {}
  void Init() override {
    SetDescription(row_.help);
    if (!row_.settable) SetQueryOnly();
    SetNoSave();
    SetNoPreset();
    SetSize(room_);
  }
  void Apply() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    if (!instr || !row_.set) return;
    const int trace = TraceIndex(*this);
    // The points and the record's stimulus disagree: refuse rather than
    // keep a line the test cannot use.
    if (!row_.set(RecordOf(*instr, trace), Elements())) throw ScpiException(ScpiMgr::kScpiExecutionError);
    Retest(*instr, trace);
  }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, type_)) {
      const Values& values = row_.get(RecordOf(*instr, TraceIndex(*this)));
      Elements().assign(values.begin(), values.end());
    }
  }

 protected:
  int CurrentCount() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    if (instr && instr->IsTesterMode()) return 1;
    return ArrayCount(sizeVar_, instr, TraceIndex(*this), 1);
  }

 private:
  const PointArrayRow& row_;
  inst_type type_;
  std::string sizeVar_;
  int room_;
};

// ---- the switch and the verdict -----------------------------------------------------------

void SetLimitState(ScpiItem& leaf, inst_type type, bool on) {
  CInstrBase* instr = ModeInstrument(leaf, type);
  if (!instr) return;
  const int trace = TraceIndex(leaf);
  RecordOf(*instr, trace).SetEnable(on);  // off also clears the verdict and the marks
  Retest(*instr, trace);
}

template <class Fn>
std::optional<bool> ReadRecord(ScpiItem& leaf, inst_type type, Fn fn) {
  if (CInstrBase* instr = ModeInstrument(leaf, type)) return fn(RecordOf(*instr, TraceIndex(leaf)));
  return std::nullopt;
}

void AddLimitLine(ScpiNode& side, inst_type type, const CountedTableRow& table, const PointArrayRow& line,
                  const TracePoints& points) {
  side.Add<FnNode>("SEGMent", [type, &table](ScpiNode& segment) { AddCountedTable(segment, type, table); });
  side.Add<PointArray>("LDATa", line, type, points.name, points.room);
}

}  // namespace

void AddLimit(ScpiNode& trace, inst_type type, int t) {
  trace.Add<FnNode>("LIMit", [type, t](ScpiNode& limit) {
    const TracePoints points = PointsOfTrace(limit, type, t);
    auto& state = limit.Add<BoolLeaf>(
        "STATe", LeafAttr{.description = "limit test on/off"}, false,
        [type](ScpiItem& leaf, bool on) { SetLimitState(leaf, type, on); },
        [type](ScpiItem& leaf) { return ReadRecord(leaf, type, [](CTraceLimit& r) { return r.IsEnable(); }); });
    state.SetOptional();
    limit.Add<FnNode>("UPPer", [=](ScpiNode& upper) {
      AddLimitLine(upper, type, kUpperSegments, kUpperLine, points);
    });
    limit.Add<FnNode>("LOWer", [=](ScpiNode& lower) {
      AddLimitLine(lower, type, kLowerSegments, kLowerLine, points);
    });
    limit.Add<BoolLeaf>(
        "FAIL",
        LeafAttr{.description = "get limit test pass/fail", .save = false, .preset = false, .queryOnly = true,
                 .keepOnPreset = true},
        false, nullptr,
        [type](ScpiItem& leaf) { return ReadRecord(leaf, type, [](CTraceLimit& r) { return !r.IsPass(); }); });
    limit.Add<FnNode>("REPort", [=](ScpiNode& report) {
      report.Add<PointArray>("DATA", kReport, type, points.name, points.room).SetOptional();
    });
  });
}

}  // namespace BrellCalc
