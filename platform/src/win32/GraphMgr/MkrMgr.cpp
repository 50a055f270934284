#include "graphmgr/MkrMgr.h"

#include <cmath>

#include "MkrSet.h"
#include "MkrSetsImpl.h"
#include "graphmgr/DispSet.h"
#include "graphmgr/GraphUtil.h"
#include "stx/assert.h"

namespace GraphUtil {

using GraphUtil_private::CMkr;
using GraphUtil_private::CMkrActivatorHook;
using GraphUtil_private::CMkrSet;
using GraphUtil_private::MkrSearchSettings;

namespace GraphUtil_private {

void CMkrSet::Resize(int count) {
  const int old = GetMkrCount();
  markers.resize(static_cast<size_t>(count < 0 ? 0 : count));
  for (int i = old; i < GetMkrCount(); ++i) markers[static_cast<size_t>(i)].index = i;
  activator.SetCount(GetMkrCount());
  if (activator.GetActive() >= count) activator.SetActive(count - 1);
  if (refMkr >= count) refMkr = count - 1;
}

void CMkrSet::CopyFrom(const CMkrSet& other) {
  refMkr = other.refMkr;
  continuous = other.continuous;
  refState = other.refState;
  markers = other.markers;
  activator.CopyState(other.activator);
}

void CMkrSet::SetMkrIndex(double d, int iMkr) {
  if (iMkr < 0) return;
  if (!continuous) d = std::floor(d + 0.5);
  if (d < 0) d = 0;
  markers[static_cast<size_t>(iMkr)].position = d;
}

}  // namespace GraphUtil_private

namespace {

// Marker indexes: an explicit one, or (resolving) -1 for the active marker.
bool CheckExplicit(const CMkrSet& set, int iMkr) {
  const int count = set.GetMkrCount();
  auto GetMkrCount = [count] { return count; };
  return STX_VERIFY(iMkr >= 0 && iMkr < GetMkrCount());
}

int ResolveMkr(const CMkrSet& set, int iMkr, bool& ok) {
  const int count = set.GetMkrCount();
  auto GetMkrCount = [count] { return count; };
  ok = STX_VERIFY(iMkr < GetMkrCount());
  return iMkr < 0 ? set.activator.GetActive() : iMkr;
}

bool IsRelative(int mode, const CMkrSet& set) { return mode == POS_REL || (mode == POS_AUTO && set.refState); }

bool CheckMode(int mode) {
  return STX_VERIFY_MSG((mode == POS_ABS) || (mode == POS_REL) || (mode == POS_AUTO),
                        "(mode == POS_ABS) || (mode == POS_REL) || (mode==POS_AUTO)");
}

}  // namespace

template class GraphUtil_private::CMkrSets<CMkrSet, CMkr>;

CMkrMgr::CMkrMgr(int nMkrPerTrace, IDispSetMgr* sets, CRngMkrMgr* xBands, CRngMkrMgr* yBands)
    : m_pDispSetMgr(sets), m_pRngMkrMgr{xBands, yBands} {
  const int n = sets ? sets->GetDispCount() : 0;
  for (int i = 0; i < n; ++i) {
    m_vHooks.push_back(std::make_unique<CMkrActivatorHook>(i, this));
    auto set = std::make_unique<CMkrSet>(nMkrPerTrace);
    set->activator.SetHook(m_vHooks.back().get());
    AddSet(std::move(set));
  }
}

CMkrMgr::~CMkrMgr() = default;

MkrSearchSettings* CMkrMgr::Settings(int iMkr, int iTr) {
  CMkrSet* set = OwnSetOf(iTr);
  if (!set || !CheckExplicit(*set, iMkr)) return nullptr;
  return &set->markers[static_cast<size_t>(iMkr)].search;
}

// Coupling ---------------------------------------------------------------------

void CMkrMgr::SetCouple(bool bOn, int iTr) {
  // Every trace hears which marker of the shared set is active.
  if (CMkrSet* shared = Couple(bOn, iTr)) shared->activator.SetActive(shared->activator.GetActive());
}

void CMkrMgr::OnMkrActivate(int iMkr, int iTr) {
  if (m_pSink) ForEachSharing(iTr, [&](int i) { m_pSink->OnActivateMkr(iMkr, i); });
}

// Set-level state ----------------------------------------------------------------

int CMkrMgr::GetRefMkr(int iTr) {
  CMkrSet* set = SetOf(iTr);
  return set ? set->refMkr : -1;
}

void CMkrMgr::SetRefMkr(int iMkr, int iTr) {
  CMkrSet* set = SetOf(iTr);
  if (set && CheckExplicit(*set, iMkr)) set->refMkr = iMkr;
}

bool CMkrMgr::GetRefMkrState(int iTr) {
  CMkrSet* set = SetOf(iTr);
  return set && set->refState;
}

void CMkrMgr::SetRefMkrState(bool bOn, int iTr) {
  if (CMkrSet* set = SetOf(iTr)) set->refState = bOn;
}

bool CMkrMgr::GetContinuous(int iTr) {
  CMkrSet* set = SetOf(iTr);
  return set && set->continuous;
}

void CMkrMgr::SetContinuous(bool bContinuous, int iTr) {
  CMkrSet* set = SetOf(iTr);
  if (!set) return;
  set->continuous = bContinuous;
  if (bContinuous) return;
  for (CMkr& m : set->markers) set->SetMkrIndex(m.position, m.index);
  // Stimulus-anchored markers take the stimulus of their new point.
  for (int i = 0; i < set->GetMkrCount(); ++i) PlaceMkr(GetMkrIndex(i, iTr), i, iTr);
}

// Search settings --------------------------------------------------------------

void CMkrMgr::SetSearchType(int type, int iMkr, int iTr) {
  if (auto* s = Settings(iMkr, iTr)) s->type = type;
}
int CMkrMgr::GetSearchType(int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s ? s->type : 0;
}
void CMkrMgr::SetPeakPolarity(int polarity, int iMkr, int iTr) {
  if (auto* s = Settings(iMkr, iTr)) s->polarity = polarity;
}
int CMkrMgr::GetPeakPolarity(int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s ? s->polarity : 0;
}
void CMkrMgr::SetTargetTransition(int transition, int iMkr, int iTr) {
  if (auto* s = Settings(iMkr, iTr)) s->transition = transition;
}
int CMkrMgr::GetTargetTransition(int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s ? s->transition : 0;
}
void CMkrMgr::SetPeakExcursion(double excursion, int iMkr, int iTr) {
  if (auto* s = Settings(iMkr, iTr)) s->excursion = excursion;
}
double CMkrMgr::GetPeakExcursion(int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s ? s->excursion : 0;
}
void CMkrMgr::SetTargetValue(double target, int iMkr, int iTr) {
  if (auto* s = Settings(iMkr, iTr)) s->target = target;
}
double CMkrMgr::GetTargetValue(int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s ? s->target : 0;
}
void CMkrMgr::SetTracking(bool bOn, int iMkr, int iTr) {
  if (auto* s = Settings(iMkr, iTr)) s->tracking = bOn;
}
bool CMkrMgr::GetTracking(int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s && s->tracking;
}
void CMkrMgr::SetSearchDomainFlag(bool bOn, bool bX, int iMkr, int iTr) {
  if (auto* s = Settings(iMkr, iTr)) (bX ? s->domainX : s->domainY) = bOn;
}
bool CMkrMgr::GetSearchDomainFlag(bool bX, int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s && (bX ? s->domainX : s->domainY);
}
int CMkrMgr::GetSearchDomainBand(bool bX, int iMkr, int iTr) {
  auto* s = Settings(iMkr, iTr);
  return s ? (bX ? s->bandX : s->bandY) : 0;
}

// Positions and values ---------------------------------------------------------

const std::vector<double>* CMkrMgr::TraceData(int iTr) {
  IDispSet* disp = m_pDispSetMgr->GetDispSet(iTr);
  ITraceInfo* info = disp ? disp->GetTraceMgr()->GetTraceInfo(-1) : nullptr;
  return info ? &info->GetData() : nullptr;
}

ValuePoint CMkrMgr::PointAt(int iTr, double pos) {
  IDispSet* disp = m_pDispSetMgr->GetDispSet(iTr);
  ITraceInfo* info = disp ? disp->GetTraceMgr()->GetTraceInfo(-1) : nullptr;
  if (!info) return ValuePoint{0, 0};
  return disp->GetGratType()->GetPointAt(pos, disp->GetScaleInfo(), info);
}

bool CMkrMgr::StimulusToIndex(int iTr, double x, double& index) {
  const std::vector<double>* a = TraceData(iTr);
  const int n = a ? static_cast<int>(a->size() / 2) : 0;
  if (n == 0) return false;
  const double* s = a->data();
  if (x < s[0])
    index = 0;
  else if (x > s[n - 1])
    index = n - 1;
  else
    index = GetFracIndex(x, s, n);
  return true;
}

void CMkrMgr::PlaceMkr(double dIndex, int iMkr, int iTr) {
  CMkrSet* set = SetOf(iTr);
  if (!set) return;
  bool ok = false;
  const int m = ResolveMkr(*set, iMkr, ok);
  if (!ok) return;
  set->SetMkrIndex(dIndex, m);
  if (m_bPointAnchored || m < 0) return;
  CMkr& mkr = set->markers[static_cast<size_t>(m)];
  mkr.stimulus = PointAt(iTr, mkr.position).x;
}

double CMkrMgr::GetMkrIndex(int iMkr, int iTr) {
  CMkrSet* set = SetOf(iTr);
  if (!set) return 0;
  bool ok = false;
  const int m = ResolveMkr(*set, iMkr, ok);
  if (!ok || m < 0) return 0;
  const CMkr& mkr = set->markers[static_cast<size_t>(m)];
  if (m_bPointAnchored) return mkr.position;
  double index = 0;
  return StimulusToIndex(iTr, mkr.stimulus, index) ? index : 0;
}

void CMkrMgr::SetMkrStimulus(double x, int iMkr, int iTr) {
  CMkrSet* set = SetOf(iTr);
  if (!set) return;
  bool ok = false;
  const int m = ResolveMkr(*set, iMkr, ok);
  if (!ok || m < 0) return;
  if (!m_bPointAnchored) {
    set->markers[static_cast<size_t>(m)].stimulus = x;
    return;
  }
  double index = 0;
  if (StimulusToIndex(iTr, x, index)) set->SetMkrIndex(index, m);
}

void CMkrMgr::SetMkrPos(double x, int iMkr, int iTr, int mode) {
  CMkrSet* set = SetOf(iTr);
  if (!set || !CheckMode(mode)) return;
  if (IsRelative(mode, *set) && set->refMkr != iMkr) x += PointAt(iTr, GetMkrIndex(set->refMkr, iTr)).x;
  double index = 0;
  if (StimulusToIndex(iTr, x, index)) PlaceMkr(index, iMkr, iTr);
}

ValuePoint CMkrMgr::GetMkrValue(int iMkr, int iTr, int mode) {
  CMkrSet* set = SetOf(iTr);
  if (!set || !CheckMode(mode)) return ValuePoint{0, 0};
  ValuePoint v = PointAt(iTr, GetMkrIndex(iMkr, iTr));
  if (IsRelative(mode, *set) && set->refMkr != iMkr) {
    const ValuePoint ref = PointAt(iTr, GetMkrIndex(set->refMkr, iTr));
    v.x -= ref.x;
    v.y -= ref.y;
  }
  return v;
}

}  // namespace GraphUtil
