#pragma once
// The per-trace marker sets of a marker manager: one set per trace, each
// with its markers and the activator that knows the active marker and
// which markers are on, and the coupling that lets every trace use one
// shared set. The marker manager and the band-marker managers both build
// on it and add what their markers do. UI thread only.
//
// Set is the manager's set of one trace: GetMkrCount(), CopyFrom(const
// Set&) (taking the markers and the activator state, keeping its own
// hooks), a vector `markers` of Marker and a CActivator `activator`. The
// member functions are defined in the graph manager's sources, which
// instantiate them for their sets.
#include <memory>
#include <vector>

#include "graphmgr/MouseAct.h"

namespace GraphUtil {

// Told about the markers of a graph's traces: marker iMkr of trace iTr is
// about to become active (the marker manager), or band marker iMkr of
// trace iTr changed its interval (the band-marker managers). The graph's
// owner implements it once for all its managers.
class IMkrEventSink {
 public:
  virtual int OnActivateMkr(int iMkr, int /*iTr*/) { return iMkr; }
  virtual int OnRngMkrChanged(int iMkr, int /*iTr*/) { return iMkr; }

 protected:
  ~IMkrEventSink() = default;
};

}  // namespace GraphUtil

namespace GraphUtil::GraphUtil_private {

template <class Set, class Marker>
class CMkrSets {
 public:
  int GetTraceCount() const { return static_cast<int>(m_vSets.size()); }
  bool IsCoupled() const { return m_pCoupled != nullptr; }

  // The state of the set trace iTr uses: its own, or the shared one while
  // coupled. A bad trace is a broken invariant: getters answer 0, false
  // or -1, setters do nothing.
  int GetMkrCount(int iTr);
  // On/off and activation follow the activator's rules (-1: the active one).
  bool GetMkrState(int iMkr, int iTr);
  void SetMkrState(bool bOn, int iMkr, int iTr);
  int GetActiveMkr(int iTr);
  void SetActiveMkr(int iMkr, int iTr);
  // The markers that are on, from the highest index down, the active one
  // last (drawn on top).
  std::vector<Marker*> GetDrawOrder(int iTr);

 protected:
  CMkrSets();
  ~CMkrSets();
  CMkrSets(const CMkrSets&) = delete;
  CMkrSets& operator=(const CMkrSets&) = delete;

  // Appends the set of the next trace.
  void AddSet(std::unique_ptr<Set> set);
  // The set trace iTr uses, or null for a bad trace.
  Set* SetOf(int iTr);
  // Trace iTr's own set even while coupled, or null for a bad trace.
  Set* OwnSetOf(int iTr);
  // On: trace iTr's own set becomes the shared one unless one already is;
  // answers the shared set. Off: every other trace takes a copy of the
  // shared set and nothing is shared any more; answers null. A bad trace
  // changes nothing and answers null.
  Set* Couple(bool bOn, int iTr);
  // Calls notify(trace) for every trace that sees a change of trace iTr's
  // set: iTr alone, or every trace while coupled.
  template <class Notify>
  void ForEachSharing(int iTr, Notify notify) const {
    if (!m_pCoupled) {
      notify(iTr);
      return;
    }
    for (int i = 0; i < GetTraceCount(); ++i) notify(i);
  }

 private:
  std::vector<std::unique_ptr<Set>> m_vSets;
  Set* m_pCoupled = nullptr;
};

}  // namespace GraphUtil::GraphUtil_private

namespace GraphUtil {

// What the marker and band-marker mouse actions share: a press picks the
// topmost marker under the pointer (display sets from the top of the
// view's draw list, within a set the marker drawn last first), makes it
// the active marker of its trace and keeps its drag mode until the
// release. Mgr is the marker manager, Marker its marker type (GetIndex()).
// Defined in the graph manager's sources like CMkrSets.
template <class Mgr, class Marker>
class CMouseActMkrPick : public CMouseActBase {
 public:
  IDispSet* HitTest(UINT flags, const POINT& pt, CDispSetView* view) override;
  void OnLButtonDown(UINT flags, const POINT& pt, HWND hwnd, IDispSet* disp) override;
  void OnLButtonUp(UINT flags, const POINT& pt, HWND hwnd, CDispSetView* view) override;

  // The drag mode of the marker picked (0: none) and its index (-1: none).
  int GetDragMode() const { return m_nDragMode; }
  int GetHitMkr() const { return m_iHit; }

 protected:
  CMouseActMkrPick(Mgr* mgr, HCURSOR cursor) : CMouseActBase(cursor), m_pMgr(mgr) {}
  Mgr* GetMgr() const { return m_pMgr; }
  // The drag mode the pointer picks on marker mkr of a display set, 0 for
  // a miss; drawnLast: mkr is drawn over the others of its set.
  virtual int PickMode(IDispSet* disp, const Marker& mkr, bool drawnLast, const POINT& pt) = 0;
  // False for a display set whose markers cannot be picked.
  virtual bool Pickable(IDispSet* /*disp*/) { return true; }

 private:
  Mgr* m_pMgr;
  int m_nDragMode = 0;
  int m_iHit = -1;
};

}  // namespace GraphUtil
