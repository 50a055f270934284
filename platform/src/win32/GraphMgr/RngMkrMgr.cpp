/*
 * Keeps start and stop values of band markers per trace, holds them within limits and reports
 * changes. The manager resolves a trace and marker index to a CRngMkr, whose setters may call one
 * another; a depth counter folds such nested calls into one change. The outermost call then
 * notifies the hook, which adds its trace index and calls the manager's OnChanged. From there the
 * sink hears of the traces that share the set.
 */
#include "graphmgr/RngMkrMgr.h"

#include <algorithm>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "MkrSetsImpl.h"
#include "graphmgr/Activator.h"
#include "stx/assert.h"

namespace GraphUtil {
namespace GraphUtil_private {

class CRngMkrSet {
 public:
  CRngMkrSet(int count, IRngMkrHook* hook, ValueLimits limits) : m_pHook(hook), m_limits(limits) { Resize(count); }
  virtual ~CRngMkrSet() = default;

  // A negative count is taken as 0. The loop does the growing because new markers need their
  // index, hook and limits; the resize after it can only shrink.
  void Resize(int count) {
    const int old = GetMkrCount();
    count = count < 0 ? 0 : count;
    for (int i = old; i < count; ++i) markers.emplace_back(i, m_pHook, m_limits);
    markers.resize(static_cast<size_t>(count));
    activator.SetCount(count);
    // An active marker beyond the new end moves to the last one, or to -1 when none are left.
    if (activator.GetActive() >= count) activator.SetActive(count - 1);
  }
  int GetMkrCount() const { return static_cast<int>(markers.size()); }
  // Takes the other set's band markers and activator state; keeps its hook.
  void CopyFrom(const CRngMkrSet& other) {
    markers = other.markers;
    activator.CopyState(other.activator);
    // The copied markers still carry the other trace's hook and would report their changes under
    // its index.
    for (CRngMkr& m : markers) m.SetHook(m_pHook);
  }

  std::vector<CRngMkr> markers;
  CActivator activator;

 private:
  IRngMkrHook* m_pHook;
  ValueLimits m_limits;
};

class CRngMkrHook : public IRngMkrHook {
 public:
  CRngMkrHook(int iTr, CRngMkrMgr* mgr) : m_nTrace(iTr), m_pMgr(mgr) {}
  void Changed(int iMkr) override { m_pMgr->OnChanged(iMkr, m_nTrace); }

 private:
  int m_nTrace;
  CRngMkrMgr* m_pMgr;
};

// CRngMkr ---------------------------------------------------------------------

void CRngMkr::BeginChange() {
  // Only the outermost call saves the ends; nested calls must not overwrite them with intermediate
  // values.
  if (m_nDepth++ == 0) {
    m_dSavedStart = m_dStart;
    m_dSavedStop = m_dStop;
  }
}

void CRngMkr::EndChange() {
  if (--m_nDepth != 0) return;
  // Compares with the ends before the outermost call, so a change that cancels itself out or is
  // clamped away is not reported.
  if ((m_dStart != m_dSavedStart || m_dStop != m_dSavedStop) && m_pHook) m_pHook->Changed(m_nIndex);
}

// A start beyond the stop pushes the stop along. With limits 0 to 6 and a band 2 to 5, SetStart(7)
// calls SetStop(7), which clamps to 6 and pulls the start back to 6. The mutual calls end because
// the lower limit is not above the upper one.
void CRngMkr::SetStart(double x) {
  BeginChange();
  m_dStart = std::max(x, m_limits.lower);
  if (m_dStop < m_dStart) SetStop(m_dStart);
  EndChange();
}

void CRngMkr::SetStop(double x) {
  BeginChange();
  m_dStop = std::min(x, m_limits.upper);
  if (m_dStart > m_dStop) SetStart(m_dStop);
  EndChange();
}

// Keeps the width by shifting the centre away from a limit: with limits 0 to 10 and a band 7 to 9,
// a span of 6 gives 4 to 10. A span wider than the limits ends up clamped at both.
void CRngMkr::SetSpan(double s) {
  BeginChange();
  const double h = s / 2;
  double mid = GetCenter();
  if (mid + h > m_limits.upper)
    mid = m_limits.upper - h;
  else if (mid - h < m_limits.lower)
    mid = m_limits.lower + h;
  SetStart(mid - h);
  SetStop(mid + h);
  EndChange();
}

// Here the centre wins and the width gives way: with limits 0 to 10, moving a band 4 to 8 to
// centre 9 leaves h = 1, so 8 to 10.
void CRngMkr::SetCenter(double mid) {
  BeginChange();
  double h = GetSpan() / 2;
  h = std::min({h, std::fabs(m_limits.upper - mid), std::fabs(mid - m_limits.lower)});
  SetStart(mid - h);
  SetStop(mid + h);
  EndChange();
}

double CRngMkr::GetSpan() const {
  const double span = m_dStop - m_dStart;
  const double m = std::max(std::fabs(m_dStart), std::fabs(m_dStop));
  // The logarithm of 0 is not finite and could not be converted to int.
  if (m == 0 || span == 0) return span;
  // Counts the leading digits lost in the subtraction. For 1000000.1 to 1000000.3 the exponents
  // are 6 and -1, so d is 7 and the span is normalised to 8 digits.
  const int d = static_cast<int>(std::floor(std::log10(m)) - std::floor(std::log10(std::fabs(span))));
  // The ends carry 15 digits: the difference has d fewer that mean anything.
  if (d <= 0) return span;
  // At most 13 digits; where the ends leave none, 13 as well.
  const int digits = 15 - d <= 0 ? 13 : std::min(15 - d, 13);
  return MathUtil::NormSig(span, digits);
}

}  // namespace GraphUtil_private

using GraphUtil_private::CRngMkr;
using GraphUtil_private::CRngMkrHook;
using GraphUtil_private::CRngMkrSet;

// CRngMkrMgr --------------------------------------------------------------------

template class GraphUtil_private::CMkrSets<CRngMkrSet, CRngMkr>;

CRngMkrMgr::CRngMkrMgr(int nTraces, int nMkrPerTrace, const std::string& name, ValueLimits limits)
    : m_sName(name), m_limits(limits) {
  for (int i = 0; i < nTraces; ++i) {
    // The hook has to exist before its set, which hands the pointer to its markers. Being held by
    // unique_ptr, it keeps its address while the vector grows.
    m_vHooks.push_back(std::make_unique<CRngMkrHook>(i, this));
    AddSet(std::make_unique<CRngMkrSet>(nMkrPerTrace, m_vHooks.back().get(), limits));
  }
}

CRngMkrMgr::~CRngMkrMgr() = default;

// While coupled this yields the shared set's marker for whichever trace is asked. On null the
// setters do nothing and the getters return 0, which looks the same as a band end at 0.
CRngMkr* CRngMkrMgr::MkrOf(int iMkr, int iTr) {
  CRngMkrSet* set = SetOf(iTr);
  if (!set) return nullptr;
  const int count = set->GetMkrCount();
  auto GetMkrCount = [count] { return count; };
  if (!STX_VERIFY(iMkr >= 0 && iMkr < GetMkrCount())) return nullptr;
  return &set->markers[static_cast<size_t>(iMkr)];
}

void CRngMkrMgr::SetStart(double x, int iMkr, int iTr) {
  if (CRngMkr* m = MkrOf(iMkr, iTr)) m->SetStart(x);
}
void CRngMkrMgr::SetStop(double x, int iMkr, int iTr) {
  if (CRngMkr* m = MkrOf(iMkr, iTr)) m->SetStop(x);
}
void CRngMkrMgr::SetCenter(double x, int iMkr, int iTr) {
  if (CRngMkr* m = MkrOf(iMkr, iTr)) m->SetCenter(x);
}
void CRngMkrMgr::SetSpan(double x, int iMkr, int iTr) {
  if (CRngMkr* m = MkrOf(iMkr, iTr)) m->SetSpan(x);
}
double CRngMkrMgr::GetStart(int iMkr, int iTr) {
  CRngMkr* m = MkrOf(iMkr, iTr);
  return m ? m->GetStart() : 0;
}
double CRngMkrMgr::GetStop(int iMkr, int iTr) {
  CRngMkr* m = MkrOf(iMkr, iTr);
  return m ? m->GetStop() : 0;
}
double CRngMkrMgr::GetCenter(int iMkr, int iTr) {
  CRngMkr* m = MkrOf(iMkr, iTr);
  return m ? m->GetCenter() : 0;
}
double CRngMkrMgr::GetSpan(int iMkr, int iTr) {
  CRngMkr* m = MkrOf(iMkr, iTr);
  return m ? m->GetSpan() : 0;
}

void CRngMkrMgr::SetCouple(bool bOn, int iTr) {
  CRngMkrSet* shared = Couple(bOn, iTr);
  // Couple returns null after uncoupling, so that sends no notifications.
  if (!shared || !m_pSink) return;
  // The other traces redraw with the shared bands.
  for (int j = 0; j < shared->GetMkrCount(); ++j)
    for (int i = 0; i < GetTraceCount(); ++i)
      if (i != iTr) m_pSink->OnRngMkrChanged(j, i);
}

// iTr names the trace that owns the changed set; ForEachSharing widens the report to the traces
// that use it.
void CRngMkrMgr::OnChanged(int iMkr, int iTr) {
  if (m_pSink) ForEachSharing(iTr, [&](int i) { m_pSink->OnRngMkrChanged(iMkr, i); });
}

}  // namespace GraphUtil
