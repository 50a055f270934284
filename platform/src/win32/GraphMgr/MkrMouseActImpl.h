#pragma once
// The member functions of CMouseActMkrPick (graphmgr/MkrSets.h) and what
// the two marker actions' drawing shares. Included only by the sources that
// instantiate them for their manager.
#include "graphmgr/DispSet.h"
#include "graphmgr/DispSetView.h"
#include "graphmgr/MkrSets.h"

namespace GraphUtil {

template <class Mgr, class Marker>
IDispSet* CMouseActMkrPick<Mgr, Marker>::HitTest(UINT, const POINT& pt, CDispSetView* view) {
  m_nDragMode = 0;
  m_iHit = -1;
  const auto& sets = view->GetDrawList();
  for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
    if (!Pickable(*it)) continue;
    const auto order = m_pMgr->GetDrawOrder((*it)->GetTraceMgr()->GetTraceIndex());
    for (auto m = order.rbegin(); m != order.rend(); ++m) {
      const int mode = PickMode(*it, **m, m == order.rbegin(), pt);
      if (mode == 0) continue;
      m_nDragMode = mode;
      m_iHit = (*m)->GetIndex();
      return *it;
    }
  }
  return nullptr;
}

template <class Mgr, class Marker>
void CMouseActMkrPick<Mgr, Marker>::OnLButtonDown(UINT, const POINT&, HWND, IDispSet* disp) {
  if (m_iHit >= 0) m_pMgr->SetActiveMkr(m_iHit, disp->GetTraceMgr()->GetTraceIndex());
}

template <class Mgr, class Marker>
void CMouseActMkrPick<Mgr, Marker>::OnLButtonUp(UINT, const POINT&, HWND, CDispSetView*) {
  m_nDragMode = 0;
  m_iHit = -1;
}

// Saves the device context and sets it up for the markers' labels: text in
// the trace's colour on a transparent background, placed by its top left
// corner. The caller restores it.
inline void BeginMarkerLabels(HDC hdc, COLORREF colour) {
  SaveDC(hdc);
  SetTextColor(hdc, colour);
  SetBkMode(hdc, TRANSPARENT);
  SetTextAlign(hdc, TA_LEFT | TA_TOP);
}

}  // namespace GraphUtil
