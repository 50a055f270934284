/*
 * Holds the state behind the graph manager and links its parts. It owns the display sets, marker
 * managers and mouse actions, and passes events from the activator and the markers to the owner,
 * whose return values go back unchanged. The order of the data members matters, because some are
 * built with the address of an earlier one.
 */
#pragma once
// The graph manager's implementation object (private to the graph manager).
#include <memory>
#include <vector>

#include "graphmgr/Activator.h"
#include "graphmgr/DispSet.h"
#include "graphmgr/DispSetView.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "stx/assert.h"

namespace GraphMgr {

using GraphUtil::CDispSetInst;
using GraphUtil::CMouseActBase;

class CGraphMgrImp : public GraphUtil::IDispSetMgr,
                     public GraphUtil::IActivatorHook,
                     public GraphUtil::IMkrEventSink {
 public:
  CGraphMgrImp(CGraphMgr* owner, int nMaxTrace, int nMkrPerTrace, int nBandMkrPerTrace,
               GraphUtil::ValueLimits limits);
  ~CGraphMgrImp() override;

  GraphUtil::IDispSet* GetDispSet(int iTrace) override;
  int GetDispCount() override { return static_cast<int>(m_vDispP.size()); }

  // The owner decides: its result is handed back to the activator as it is.
  int OnActivate(int index) override { return m_pOwner->OnActivateTrace(index); }
  int MapActive(int stored) override { return m_pOwner->MapActiveTrace(stored); }
  // Ignores which trace changed and rebuilds the shown sets of all views from the full list.
  void Enabled(bool, int) override { m_views.RebuildShownSets(m_vDispP); }
  int OnActivateMkr(int iMkr, int iTr) override { return m_pOwner->OnActivateMkr(iMkr, iTr); }
  int OnRngMkrChanged(int iMkr, int iTr) override { return m_pOwner->OnRngMkrChanged(iMkr, iTr); }

  // The display set of a trace; an index outside them is reported (null).
  CDispSetInst* Set(int iTrace) {
    const int n = GetDispCount();
    auto GetDispCount = [n] { return n; };
    if (!STX_VERIFY(iTrace >= 0 && iTrace < static_cast<int>(GetDispCount()))) return nullptr;
    return m_vDispP[static_cast<size_t>(iTrace)].get();
  }
  // iTrace < 0: every display set.
  template <typename F>
  void ForSets(int iTrace, F f) {
    // With 4 sets, 2 visits one set, -1 visits all four, and 4 is reported and visits none.
    if (iTrace >= 0) {
      if (!STX_VERIFY_MSG(iTrace < GetDispCount(), "iTrace < (int)m_vDispP.size()")) return;
      f(*m_vDispP[static_cast<size_t>(iTrace)]);
      return;
    }
    for (auto& d : m_vDispP) f(*d);
  }
  // Gives the views borrowed pointers in m_vActions order. Call it again after any change to
  // m_vActions.
  void RebuildActions() {
    std::vector<CMouseActBase*> actions;
    for (const auto& action : m_vActions) actions.push_back(action.get());
    m_views.RebuildActions(actions);
  }

  // Declared before m_views, which is constructed with its address.
  GraphUtil::CActivator m_traces;
  GraphUtil::CDispSetViewMgr m_views;
  // The position in the vector is the trace index.
  std::vector<std::unique_ptr<CDispSetInst>> m_vDispP;
  GraphUtil::CRngMkrMgr m_yBands;
  GraphUtil::CRngMkrMgr m_xBands;
  std::unique_ptr<GraphUtil::CMkrMgr> m_pMkrMgr;
  // Not owned; the owner holds this object through its m_pImp.
  CGraphMgr* m_pOwner;
  std::vector<std::unique_ptr<CMouseActBase>> m_vActions;  // one per CGraphMgr::kAct... entry
  // PALETTERGB sets a flag in the high byte, so this black does not compare equal to RGB(0, 0, 0).
  COLORREF m_crBack = PALETTERGB(0, 0, 0);
};

}  // namespace GraphMgr
