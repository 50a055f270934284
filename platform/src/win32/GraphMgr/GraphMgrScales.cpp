// The graph manager's scale operations: ranges, axis kinds, the Y divided
// axis, resolution and the graticule's label settings.
#include "GraphMgrImp.h"
#include "MathUtil/DblTraits.h"
#include "graphmgr/Axis.h"
#include "graphmgr/ScaleInfo.h"

namespace GraphMgr {
namespace {

// Returns the axis in use for the direction, whatever its kind, while DivYOf goes to the divided Y
// axis.
GraphUtil::CAxis* AxisOf(CDispSetInst& d, bool bX) {
  return bX ? d.GetScaleInfo()->GetXAxis() : d.GetScaleInfo()->GetYAxis();
}

GraphUtil::CDivAxis* DivYOf(CDispSetInst& d) { return d.GetScale().GetDivAxis(false); }

}  // namespace

// Compares the range the axis holds before and after the call, not the arguments. On an axis at 0
// to 10, setting 0 to 10 again puts the old changed flag back, while 0 to 20 leaves the set marked
// as changed.
void CGraphMgr::SetScale(int iTrace, double min, double max, bool bX) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return;
  GraphUtil::CAxis* axis = AxisOf(*d, bX);
  const double oldMin = axis->GetMin();
  const double oldMax = axis->GetMax();
  // Read before SetChanged overwrites it. Restoring this value rather than false keeps a redraw
  // that was already pending.
  const bool wasChanged = d->IsChanged();
  d->SetChanged();
  axis->SetRange(min, max);
  // A sweep that sets the same range every time costs no grid redraw.
  if (axis->GetMin() == oldMin && axis->GetMax() == oldMax) d->SetChanged(wasChanged);
}

void CGraphMgr::SetScaleAuto(int iTrace, bool bX) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetScaleAuto(bX);
}

// Returns the axis that SetAxisType gives back, or null for a bad trace index.
GraphUtil::CAxis* CGraphMgr::SetAxisType(int iTrace, int type, bool bX) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return nullptr;
  d->SetChanged();
  return d->GetScale().SetAxisType(type, bX);
}

void CGraphMgr::SetScalePerDiv(int iTrace, double perDiv) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetScalePerDiv(perDiv);
}

// The current graticule works out the value from the scale, so its meaning depends on the
// graticule in use.
double CGraphMgr::GetScaleSetting(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetCurrentGrat()->GetScale(d->GetScaleInfo()) : 0;
}

void CGraphMgr::SetRefPosition(int iTrace, int pos) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return;
  d->SetChanged();
  DivYOf(*d)->SetRefPos(pos);
}

int CGraphMgr::GetRefPosition(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? static_cast<int>(DivYOf(*d)->GetRefPos()) : 0;
}

void CGraphMgr::SetRefLevel(int iTrace, double level) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return;
  d->SetChanged();
  DivYOf(*d)->SetRefLevel(level);
}

double CGraphMgr::GetRefLevel(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? DivYOf(*d)->GetRefLevel() : 0;
}

// Applies to all display sets and returns how many there are, not the number of divisions.
int CGraphMgr::SetDivisions(int nDiv) {
  for (auto& d : m_pImp->m_vDispP) {
    DivYOf(*d)->SetDivisions(nDiv);
    d->SetChanged();
  }
  return GetDispCount();
}

// SetDivisions gives all sets the same value, so the first one answers for the rest. Without
// display sets the result is 0.
int CGraphMgr::GetMaxRefPos() {
  return m_pImp->m_vDispP.empty() ? 0 : DivYOf(*m_pImp->m_vDispP.front())->GetDivisions();
}

double CGraphMgr::GetAxisStep(int iTrace, bool bX) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetAxisStep(bX) : 0;
}

void CGraphMgr::SetScaleResolution(int iTrace, double res, bool bX) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetAxisResolution(res, bX);
}

// The resolution is read from the number traits of the axis.
double CGraphMgr::GetScaleResolution(int iTrace, bool bX) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return 0;
  GraphUtil::CScaleInfo& scale = d->GetScale();
  return (bX ? scale.GetXAxis() : scale.GetYAxis())->GetTraits().GetRes();
}

void CGraphMgr::SetScaleMaxAbs(int iTrace, double maxAbs, bool bX) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetAxisMaxAbs(maxAbs, bX);
}

void CGraphMgr::SetAxisInvalid(int iTrace, bool bX, bool bInvalid) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return;
  GraphUtil::CAxis* axis = AxisOf(*d, bX);
  // Setting the same state again must not mark the set as changed, as that would cost a grid
  // redraw.
  if (axis->IsInvalid() == bInvalid) return;
  axis->SetInvalid(bInvalid);
  d->SetChanged();
}

// Affects the rectangular graticule's labels; a negative iTrace means all sets.
void CGraphMgr::SetGratAxisRelative(bool bRelative, int iTrace) {
  m_pImp->ForSets(iTrace, [bRelative](CDispSetInst& d) {
    d.GetRectGrat().SetRelativeLabels(bRelative);
    d.SetChanged();
  });
}

void CGraphMgr::SetGratAxisState(bool bShow, int iTrace) {
  m_pImp->ForSets(iTrace, [bShow](CDispSetInst& d) { d.SetYLabels(bShow); });
  // Runs whichever sets were chosen, passing -1 instead of a single view's index.
  m_pImp->m_views.SetDirty(-1);
}

// Sets the significant digits on the rectangular graticule of all sets, and marks each set so that
// its grid is redrawn with the new labels.
void CGraphMgr::SetLabelDigits(int nSig) {
  for (auto& d : m_pImp->m_vDispP) {
    d->GetRectGrat().SetSigDigits(nSig);
    d->SetChanged();
  }
}

}  // namespace GraphMgr
