// TRACe<t>:DATA:COPY u of every mode: trace t becomes USER trace u (its X
// values, its formatted data as the USER trace's raw data, the X scale
// type, the units and, from PN and AM, the annotation). One body serves
// every mode; the steps run as SCPI through the tree, each passing the
// target leaf's own checks, as a client's commands would.
//
// The X values are checked before anything changes, and the destination's
// limit test, switched off while the trace is rewritten, is switched back
// on whichever way the copy ends. The USER window and the destination
// trace are shown, and the Y scale goes through the DISPlay leaves of both
// windows.
#include <algorithm>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/InstrZZ.h"
#include "stx/string.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"

namespace BrellCalc {
namespace {

constexpr const char* kUser = "USER";

template <class T>
T QueryPath(const std::string& path, ScpiItem* start = nullptr) {
  T value{};
  ScpiLeafOnly(path, start).Query() >> value;
  return value;
}
template <class T>
void SetPath(const std::string& path, const T& value) {
  (ScpiLeafOnly(path) << value).Command();
}

// X values a USER trace takes: 2 to its most points, strictly increasing.
void CheckUserAxis(const ScpiArray& x) {
  if (x.size() < 2) throw ScpiException(ScpiMgr::kScpiMissingParameter);
  if (x.size() > static_cast<size_t>(BrellModes::kModes[inst_ZZ].maxPoints))
    throw ScpiException(ScpiMgr::kScpiParameterNotAllowed);
  if (std::adjacent_find(x.begin(), x.end(), [](double a, double b) { return b <= a; }) != x.end())
    throw ScpiException(ScpiMgr::kScpiIllegalParameter);
}

// Switches the destination's limit test off for its lifetime and back on
// at the end when it was on.
class LimitTestPause {
 public:
  explicit LimitTestPause(std::string path) : path_(std::move(path)) {
    wasOn_ = QueryPath<bool>(path_);
    if (wasOn_) SetPath(path_, false);
  }
  ~LimitTestPause() {
    if (!wasOn_) return;
    try {
      SetPath(path_, true);
    } catch (const ScpiException&) {
      // The stream has logged the failure; the copy's own outcome stands
      // (a destructor must not throw).
    }
  }
  LimitTestPause(const LimitTestPause&) = delete;
  LimitTestPause& operator=(const LimitTestPause&) = delete;

 private:
  std::string path_;
  bool wasOn_ = false;
};

// The Y scale of source trace t of mode m (instance n) onto USER trace u:
// the USER window never loses divisions, and the reference position moves
// by half of the divisions it has beyond the source's.
void CopyScale(const char* m, int n, int t, int u) {
  const std::string srcDiv = stx::format("DISP:%s%d:Y:SCAL:DIV", m, n);
  const std::string dstDiv = stx::format("DISP:%s%d:Y:SCAL:DIV", kUser, n);
  const long s = QueryPath<long>(srcDiv);
  long d = QueryPath<long>(dstDiv);
  if (s > d) {
    SetPath(dstDiv, s);
    d = s;
  }
  for (const char* leaf : {"PDIV", "RLEV"}) {
    const std::string from = stx::format("DISP:%s%d:TRAC%d:Y:SCAL:%s", m, n, t, leaf);
    const std::string to = stx::format("DISP:%s%d:TRAC%d:Y:SCAL:%s", kUser, n, u, leaf);
    SetPath(to, QueryPath<double>(from));
  }
  const std::string from = stx::format("DISP:%s%d:TRAC%d:Y:SCAL:RPOS", m, n, t);
  const std::string to = stx::format("DISP:%s%d:TRAC%d:Y:SCAL:RPOS", kUser, n, u);
  SetPath(to, QueryPath<long>(from) + (d - s) / 2);
}

void CopyTrace(ScpiItem& leaf, inst_type type, long destination) {
  const char* m = BrellModes::kModes[type].name;
  const int n = leaf.AncestorIndex(m);
  CInstrBase* source = InstrumentOf(type, n);
  auto* user = dynamic_cast<CInstrZZ*>(InstrumentOf(inst_ZZ, n));
  if (!source || !user) return;
  const int t = TraceIndex(leaf) + 1;
  const int u = static_cast<int>(destination);
  if (type == inst_ZZ && t == u) return;  // a USER trace onto itself

  const std::string userTrace = stx::format("CALC:%s%d:TRAC%d:", kUser, n, u);
  ScpiArray x;
  if (type == inst_ZZ) {
    x = QueryPath<ScpiArray>(stx::format("CALC:%s%d:TRAC%d:DATA:XDAT", kUser, n, t));
  } else {
    const std::vector<double> values = source->GetXData(t - 1);
    x.assign(values.begin(), values.end());
  }
  CheckUserAxis(x);
  const auto data = QueryPath<ScpiArray>("FDATa", leaf.Parent());

  LimitTestPause pause(userTrace + "LIM:STAT");
  SetPath(userTrace + "DATA:XDATa", x);
  SetPath(userTrace + "DATA:RDATa", data);
  SetPath(stx::format("DISP:%s%d:STAT", kUser, n), true);
  SetPath(stx::format("DISP:%s%d:TRAC%d:STAT", kUser, n, u), true);
  user->SetTraceXLog(u - 1, source->IsTraceXLog(t - 1));
  CopyScale(m, n, t, u);
  user->SetTraceXUnit(u - 1, source->GetTraceXUnit(t - 1));
  user->SetTraceYUnit(u - 1, source->GetTraceYUnit(t - 1));
  if (type == inst_PN || type == inst_AM) user->SetTraceAnnotation(u - 1, source->GetTraceAnnotation(t - 1));
}

}  // namespace

void AddTraceCopy(ScpiNode& data, inst_type type) {
  const BrellModes::ModeTraits& user = BrellModes::kModes[inst_ZZ];
  auto& copy = data.Add<BrellScpiMeas::IntLeaf>(
      "COPY", BrellScpiMeas::LeafAttr{.description = "copy to user trace", .save = false, .preset = false},
      BrellScpiMeas::NumRange{1, static_cast<double>(user.traces), 0, 1, nullptr, false},
      [type](ScpiItem& leaf, long u) { CopyTrace(leaf, type, u); }, nullptr);
  copy.SetSetOnly();
}

}  // namespace BrellCalc
