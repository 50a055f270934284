/*
 * Puts a thin public front over CGraphMgrImp and also builds and tears down that object. Calls
 * that work on one trace's display set look it up through Set, which reports a bad index and gives
 * null; setters then do nothing and getters return null, zero or an empty value. Drawing, layout
 * and mouse input go to the view manager, which works with mouse actions it does not own.
 * Activation and band marker changes run the other way, from the managers through the
 * implementation object to the owner.
 */
#include "graphmgr/GraphMgr.h"

#include <algorithm>

#include "GraphMgrImp.h"
#include "graphicutil/ViewDivider.h"
#include "graphmgr/MouseAct.h"

namespace GraphMgr {

// A trace count of zero or less is reported and leaves an object without display sets: -3 becomes
// 0 for the band managers, m_vDispP stays empty and GetDispCount gives 0. The owner's m_pImp is
// not set until this constructor returns, so a callback that reached the owner from here could not
// use it.
CGraphMgrImp::CGraphMgrImp(CGraphMgr* owner, int nMaxTrace, int nMkrPerTrace, int nBandMkrPerTrace,
                           GraphUtil::ValueLimits limits)
    : m_views(&m_traces),
      m_yBands(std::max(nMaxTrace, 0), nBandMkrPerTrace, "Y", limits),
      m_xBands(std::max(nMaxTrace, 0), nBandMkrPerTrace, "X", limits),
      m_pOwner(owner) {
  if (STX_VERIFY(nMaxTrace > 0)) {
    m_traces.SetCount(nMaxTrace);
    m_traces.SetActive(0);  // before the hook: the owner is not asked yet
    // Each set is given its own position as trace index, which is what lets m_vDispP be indexed
    // directly by iTrace.
    for (int i = 0; i < nMaxTrace; ++i) m_vDispP.push_back(std::make_unique<CDispSetInst>(i, limits));
  }
  // The marker manager gets the addresses of both band managers, which already exist as members at
  // this point.
  m_pMkrMgr = std::make_unique<GraphUtil::CMkrMgr>(nMkrPerTrace, this, &m_xBands, &m_yBands);
  m_pMkrMgr->SetActivationSink(this);
  // From here on activation and band changes can call back into this object, so the sets and the
  // marker manager are built first.
  m_traces.SetHook(this);
  m_yBands.SetChangeSink(this);
  m_xBands.SetChangeSink(this);
  // SetMouseAction replaces entries by position, so the order of these pushes has to match the
  // kAct indices.
  m_vActions.push_back(std::make_unique<GraphUtil::CMouseActRefPosDef>());
  m_vActions.push_back(std::make_unique<GraphUtil::CMouseActRangeDef>());
  m_vActions.push_back(std::make_unique<GraphUtil::CMouseActMkrDef>(m_pMkrMgr.get()));
  m_vActions.push_back(std::make_unique<GraphUtil::CMouseActTitleDef>());
  // X bands move sideways and get the left-right cursor; the Y bands below get the up-down one.
  m_vActions.push_back(
      std::make_unique<GraphUtil::CMouseActRngMkrDef>(&m_xBands, false, GraphUtil::LoadSystemCursor(IDC_SIZEWE)));
  m_vActions.push_back(
      std::make_unique<GraphUtil::CMouseActRngMkrDef>(&m_yBands, true, GraphUtil::LoadSystemCursor(IDC_SIZENS)));
  // Comes after the last push, because the views are given a list of pointers taken at this
  // moment, not m_vActions itself.
  RebuildActions();
}

CGraphMgrImp::~CGraphMgrImp() {
  // Users go before what they use: the marker action points at the marker manager, which in turn
  // was given pointers to the band members and to this object.
  m_vActions.clear();
  m_pMkrMgr.reset();
  m_vDispP.clear();
}

// The interface's counterpart of Set, with the same range rule: with 4 traces, 0 to 3 are valid,
// and -1 or 4 is reported and gives null.
GraphUtil::IDispSet* CGraphMgrImp::GetDispSet(int iTrace) {
  if (!STX_VERIFY_MSG(iTrace >= 0 && iTrace < GetDispCount(), "iTrace >= 0 && iTrace < (int)m_vDispP.size()"))
    return nullptr;
  return m_vDispP[static_cast<size_t>(iTrace)].get();
}

// CGraphMgr ---------------------------------------------------------------------

CGraphMgr::CGraphMgr(int nMaxTrace, int nMkrPerTrace, int nBandMkrPerTrace, GraphUtil::ValueLimits limits)
    : m_pImp(std::make_unique<CGraphMgrImp>(this, nMaxTrace, nMkrPerTrace, nBandMkrPerTrace, limits)) {}

// Defined here, where CGraphMgrImp is a complete type, because unique_ptr needs that to delete it.
CGraphMgr::~CGraphMgr() = default;

int CGraphMgr::GetDispCount() const { return m_pImp->GetDispCount(); }

void CGraphMgr::SetRect(const RECT& rc) { m_pImp->m_views.SetRect(rc); }
const RECT* CGraphMgr::GetRect() const { return m_pImp->m_views.GetRect(); }
// Only stores the colour. Draw passes it to the views, so a change shows with the next Draw.
void CGraphMgr::SetBkColor(COLORREF col) { m_pImp->m_crBack = col; }
COLORREF CGraphMgr::GetBkColor() const { return m_pImp->m_crBack; }
void CGraphMgr::SetUseAltTitle(bool bAlt) { m_pImp->m_views.SetUseAltTitle(bAlt); }

// The graticule colour is kept by the view manager as its header colour, and GetGratColor reads it
// back from there.
void CGraphMgr::SetGratColor(COLORREF col) {
  m_pImp->m_views.SetHeaderColor(col);
  m_pImp->m_views.Relayout();
}

COLORREF CGraphMgr::GetGratColor() const { return m_pImp->m_views.GetHeaderColor(); }

void CGraphMgr::Draw(HDC hdc, HDC hdcBack, HFONT hFont) { m_pImp->m_views.Draw(hdc, hdcBack, m_pImp->m_crBack, hFont); }

// Traces ---------------------------------------------------------------------------

int CGraphMgr::GetActiveTrace() { return m_pImp->m_traces.GetActive(); }
void CGraphMgr::SetActiveTrace(int iTrace) { m_pImp->m_traces.SetActive(iTrace); }
void CGraphMgr::EnableTrace(int iTrace, bool bEnable) { m_pImp->m_traces.SetEnable(bEnable, iTrace); }
bool CGraphMgr::IsTraceEnabled(int iTrace) { return m_pImp->m_traces.IsEnable(iTrace); }
int CGraphMgr::FindNextTrace(int iTrace, bool bForward) { return m_pImp->m_traces.FindNext(iTrace, bForward); }

// A trace counts as shown when it is enabled and its display set sits in at least one visible
// view. Set checks the index first, so IsTraceEnabled is not asked about a bad one.
bool CGraphMgr::IsTraceShown(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d || !IsTraceEnabled(iTrace)) return false;
  GraphUtil::CDispSetViewMgr& views = m_pImp->m_views;
  for (int i = 0; i < views.GetViewCount(); ++i) {
    GraphUtil::CDispSetView* view = views.GetView(i);
    if (!view->IsVisible()) continue;
    for (int k = 0; k < view->GetDispSetCount(); ++k)
      if (view->GetDispSet(k) == d) return true;
  }
  return false;
}

// Needs both the set's own flag for the data or the other trace, and a visible view that holds the
// set.
bool CGraphMgr::IsTraceVisible(int iTrace, bool bData) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d && d->IsTraceVisible(bData) && IsTraceShown(iTrace);
}

// Index 0 in the trace manager is the data trace, matching the bData ? 0 : 1 mapping used for
// trace infos and colours.
bool CGraphMgr::IsDataTraceActive(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d && d->GetTraceMgrInst()->GetActive() == 0;
}

GraphUtil::CMkrMgr* CGraphMgr::GetMkrMgr() { return m_pImp->m_pMkrMgr.get(); }
GraphUtil::CRngMkrMgr* CGraphMgr::GetRngMkrMgr(bool bX) { return bX ? &m_pImp->m_xBands : &m_pImp->m_yBands; }

// Views and mouse ---------------------------------------------------------------------

void CGraphMgr::SetViewGrid(int nCol, int nRow) { m_pImp->m_views.GetDivider().SetDivision(nCol, nRow); }
// Changes the divider only, like SetViewGrid. UpdateViews is the call that runs the layout update.
void CGraphMgr::MergeViews(int x1, int y1, int x2, int y2) { m_pImp->m_views.GetDivider().Merge(x1, y1, x2, y2); }
void CGraphMgr::UpdateViews() { m_pImp->m_views.UpdateLayout(); }
void CGraphMgr::SetMaximize(bool bMaximize) { m_pImp->m_views.SetMaximize(bMaximize); }
bool CGraphMgr::IsMaximize() { return m_pImp->m_views.IsMaximize(); }
void CGraphMgr::InvalidateView(int iView) { m_pImp->m_views.SetDirty(iView); }

// Marks each view that holds the trace, including views that are not visible at the moment. A
// negative index is passed on as -1 instead of a view number.
void CGraphMgr::InvalidateTrace(int iTrace) {
  GraphUtil::CDispSetViewMgr& views = m_pImp->m_views;
  if (iTrace < 0) {
    views.SetDirty(-1);
    return;
  }
  for (int i = 0; i < views.GetViewCount(); ++i) {
    GraphUtil::CDispSetView* view = views.GetView(i);
    for (int k = 0; k < view->GetDispSetCount(); ++k)
      if (view->GetDispSet(k)->GetTraceMgr()->GetTraceIndex() == iTrace) {
        views.SetDirty(i);
        // Leaves the inner loop only: one match is enough for this view, but the same trace may
        // also be in a later one.
        break;
      }
  }
}

void CGraphMgr::SetSharedYLabels(bool bShared) {
  m_pImp->m_views.SetLabelMode(bShared ? GraphUtil::CDispSetView::kSharedLabels
                                       : GraphUtil::CDispSetView::kAlternateLabels);
}

// Returns the trace index of the top display set of each visible view, in view order. Views
// without a top set are left out, so the list can be shorter than the view count and a position in
// it is not a view index.
std::vector<int> CGraphMgr::GetViewOrder() {
  std::vector<int> order;
  GraphUtil::CDispSetViewMgr& views = m_pImp->m_views;
  for (int i = 0; i < views.GetViewCount(); ++i) {
    GraphUtil::CDispSetView* view = views.GetView(i);
    if (!view->IsVisible()) continue;
    if (GraphUtil::CDispSetBase* top = view->GetDispSet(-1)) order.push_back(top->GetTraceMgr()->GetTraceIndex());
  }
  return order;
}

// Takes ownership of the action. A null action or an index outside 0 to kActCount - 1 returns
// false and leaves the current actions in place; the rejected action is destroyed with the
// parameter.
bool CGraphMgr::SetMouseAction(int index, std::unique_ptr<CMouseActBase> action) {
  if (!STX_VERIFY(action)) return false;
  if (index < 0 || index >= kActCount) return false;
  m_pImp->m_vActions[static_cast<size_t>(index)] = std::move(action);
  // The assignment has just destroyed the old action, and the views still have its raw pointer
  // until the list is rebuilt.
  m_pImp->RebuildActions();
  return true;
}

bool CGraphMgr::OnLButtonDown(UINT nFlags, const POINT& pt, HWND hWnd) {
  return m_pImp->m_views.OnLButtonDown(nFlags, pt, hWnd);
}
void CGraphMgr::OnMouseMove(UINT nFlags, const POINT& pt, HWND hWnd) { m_pImp->m_views.OnMouseMove(nFlags, pt, hWnd); }
void CGraphMgr::OnLButtonUp(UINT nFlags, const POINT& pt, HWND hWnd) { m_pImp->m_views.OnLButtonUp(nFlags, pt, hWnd); }

// Toggles between one maximised view and the grid; false means the click was not used. The
// maximised state is tested before the cell count, so a maximised view can be restored even if the
// divider has only one cell.
bool CGraphMgr::OnLButtonDblClk(UINT, const POINT& pt, HWND hWnd) {
  if (!PtInRect(GetRect(), pt)) return false;
  // One view has nothing to maximise into: the click is the window's.
  if (!IsMaximize() && m_pImp->m_views.GetDivider().GetRectCount() < 2) return false;
  SetMaximize(!IsMaximize());
  InvalidateRect(hWnd, nullptr, TRUE);
  return true;
}

// Point arrays and texts ------------------------------------------------------------

void CGraphMgr::ResizeTraceData(int iTrace, int nPoints, bool bData) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->ResizeTrace(nPoints, bData);
}

void CGraphMgr::SetTracePoint(int iTrace, int index, double x, double y, bool bData, bool bSweepPos) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetTracePoint(index, x, y, bData, bSweepPos);
}

std::vector<double>* CGraphMgr::GetTraceData(int iTrace, bool bData) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetTraceArray(bData) : nullptr;
}

// Despite the general name, this sets the sweep position of the data trace.
void CGraphMgr::SetTraceInfoParam(int iTrace, int pos) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetDataSweepPos(pos);
}

void CGraphMgr::SetTraceTextLines(int iTrace, const std::vector<std::string>& lines, bool bData) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetTextLines(lines, bData);
}

std::vector<std::string> CGraphMgr::GetTraceTextLines(int iTrace, bool bData) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) return d->GetTextLines(bData);
  return {};
}

void CGraphMgr::SetTraceVisible(int iTrace, bool bVisible, bool bData) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetTraceVisible(bVisible, bData);
}

void CGraphMgr::SetTracePersistence(int iTrace, bool bOn) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetPersistence(bOn);
}

bool CGraphMgr::GetTracePersistence(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d && d->GetPersistence();
}

// Converts with the clamp flag set, where GetValuePixel leaves it off. A bad trace index gives the
// point (0, 0).
POINT CGraphMgr::GetValuePixelClamped(int iTrace, double x, double y) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetGratType()->ValueToPixel(x, y, d->GetScaleInfo(), true) : POINT{};
}

POINT CGraphMgr::GetValuePixel(int iTrace, double x, double y) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetGratType()->ValueToPixel(x, y, d->GetScaleInfo(), false) : POINT{};
}

// Works in two steps: the graticule turns the position along the trace into an x/y value, using
// trace info 0 for data or 1 otherwise, and then turns that value into a clamped pixel.
POINT CGraphMgr::GetPosPixelClamped(int iTrace, double pos, bool bData) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return POINT{};
  const GraphUtil::ValuePoint v =
      d->GetGratType()->GetPointAt(pos, d->GetScaleInfo(), d->GetTraceMgr()->GetTraceInfo(bData ? 0 : 1));
  return d->GetGratType()->ValueToPixel(v.x, v.y, d->GetScaleInfo(), true);
}

POINT CGraphMgr::GetPosPixel(int iTrace, double pos, bool bData) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return POINT{};
  const GraphUtil::ValuePoint v =
      d->GetGratType()->GetPointAt(pos, d->GetScaleInfo(), d->GetTraceMgr()->GetTraceInfo(bData ? 0 : 1));
  return d->GetGratType()->ValueToPixel(v.x, v.y, d->GetScaleInfo(), false);
}

void CGraphMgr::DrawPointArray(HDC hdc, int iTrace, const std::vector<double>& pts, COLORREF col, int iSweepPos) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->GetGratType()->DrawTrace(hdc, d->GetScaleInfo(), pts, col, iSweepPos);
}

// Asks the graticule currently in use, so the answer can change with the graticule. Null for a bad
// index.
const RECT* CGraphMgr::GetGratRect(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetCurrentGrat()->GetRectPtr() : nullptr;
}

// The first visible view with a non-empty rectangle that reports room for this set wins. If none
// does, the result is an empty rectangle, which callers can test with IsRectEmpty.
RECT CGraphMgr::GetTitleRoom(HDC hdc, int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return RECT{};
  GraphUtil::CDispSetViewMgr& views = m_pImp->m_views;
  for (int i = 0; i < views.GetViewCount(); ++i) {
    GraphUtil::CDispSetView& view = *views.GetView(i);
    if (!view.IsVisible() || IsRectEmpty(&view.GetRect())) continue;
    const RECT room = view.TitleRoom(hdc, d);
    if (!IsRectEmpty(&room)) return room;
  }
  return RECT{};
}

// Gives {min, max} of either axis, since bX = false selects Y. A bad index gives {0, 0}.
std::pair<double, double> CGraphMgr::GetStimulusRange(int iTrace, bool bX) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  if (!d) return {0, 0};
  const GraphUtil::CAxis* axis = bX ? d->GetScaleInfo()->GetXAxis() : d->GetScaleInfo()->GetYAxis();
  return {axis->GetMin(), axis->GetMax()};
}

// Colours and texts -------------------------------------------------------------------

void CGraphMgr::SetTraceColor(int iTrace, COLORREF col, bool bData) {
  // An index past the end is ignored without a report here; a negative one still reaches Set and
  // is reported.
  if (iTrace >= GetDispCount()) return;
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetColor(col, bData ? 0 : 1);
}

COLORREF CGraphMgr::GetTraceColor(int iTrace, bool bData) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetColor(bData ? 0 : 1) : 0;
}

// Uses the colour slots after the trace colours: 0 is data, 1 the other trace, 2 the frame and 3
// the remaining one.
void CGraphMgr::SetTraceColor2(int iTrace, COLORREF col, bool bFrame) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetColor(col, bFrame ? 2 : 3);
}

COLORREF CGraphMgr::GetTraceColor2(int iTrace, bool bFrame) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetColor(bFrame ? 2 : 3) : 0;
}

void CGraphMgr::SetTraceTitle(int iTrace, const std::string& title) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->GetTraceMgrInst()->SetTitle(title);
}

// Null for a bad index, so check the pointer before using it.
std::string* CGraphMgr::GetTraceTitleRef(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetTraceMgrInst()->GetTitleRef() : nullptr;
}

std::string CGraphMgr::GetAnnotationText(int iTrace) {
  CDispSetInst* d = m_pImp->Set(iTrace);
  return d ? d->GetAnnotText(true) : std::string();
}

// This unit belongs to the reference level; SetTraceUnit2 sets the one for the value per division.
void CGraphMgr::SetTraceUnit(int iTrace, const std::string& unit) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->GetTraceMgrInst()->SetRefLevelUnit(unit);
}

void CGraphMgr::SetTraceUnit2(int iTrace, const std::string& unit) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->GetTraceMgrInst()->SetPerDivUnit(unit);
}

void CGraphMgr::SetStatusText(int iTrace, const std::string& text) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->GetTraceMgrInst()->SetStatusText(text);
}

void CGraphMgr::SetBottomTexts(int iTrace, const std::string& left, const std::string& centre,
                               const std::string& right) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->GetTraceMgrInst()->SetLabels(left, centre, right);
}

// A negative iTrace applies the flag to all display sets, through ForSets.
void CGraphMgr::SetDispSetFlag(bool bShow, int iTrace) {
  m_pImp->ForSets(iTrace, [bShow](CDispSetInst& d) { d.GetTraceMgrInst()->SetFlag2(bShow); });
}

void CGraphMgr::SetMkrAnnotPos(int iTrace, int x, int y) {
  if (CDispSetInst* d = m_pImp->Set(iTrace)) d->SetAnnotPos(x, y);
}

}  // namespace GraphMgr
