#pragma once
// Band markers: intervals [start, stop] along one axis of a trace's graph.
// A graph has two managers, "X" for stimulus intervals (two vertical lines)
// and "Y" for response intervals (two horizontal lines). Each keeps per
// trace a set of band markers with an active one and on/off states, can
// couple all traces to one shared set, and tells its owner when an interval
// changed. Values are never refused: they are held within the graph's value
// limits, and an end set across the other drags the other along. UI thread
// only.
#include <memory>
#include <string>
#include <vector>

#include "graphmgr/MkrSets.h"
#include "graphmgr/MouseAct.h"
#include "graphmgr/ValueLimits.h"

namespace GraphUtil {

// Told after band marker iMkr of trace iTr changed its interval.
using IRngMkrMgrHook = IMkrEventSink;

namespace GraphUtil_private {

class IRngMkrHook {
 public:
  virtual void Changed(int iMkr) = 0;

 protected:
  ~IRngMkrHook() = default;
};

// One band marker. Nested setters report one change, after the outermost
// one, and only when an end moved.
class CRngMkr {
 public:
  explicit CRngMkr(int index = 0, IRngMkrHook* hook = nullptr, ValueLimits limits = {})
      : m_nIndex(index), m_pHook(hook), m_limits(limits) {}
  virtual ~CRngMkr() = default;

  void SetStart(double x);
  void SetStop(double x);
  // Keeps the centre where the limits allow.
  void SetSpan(double s);
  // Keeps the span where the limits allow; near a limit the band narrows.
  void SetCenter(double mid);
  double GetStart() const { return m_dStart; }
  double GetStop() const { return m_dStop; }
  double GetCenter() const { return (m_dStart + m_dStop) / 2; }
  // stop - start without the digits below the resolution of the ends.
  double GetSpan() const;
  int GetIndex() const { return m_nIndex; }
  void SetHook(IRngMkrHook* hook) { m_pHook = hook; }

 private:
  void BeginChange();
  void EndChange();

  int m_nIndex;
  double m_dStart = 0;
  double m_dStop = 0;
  double m_dSavedStart = 0;
  double m_dSavedStop = 0;
  int m_nDepth = 0;
  IRngMkrHook* m_pHook;
  ValueLimits m_limits;
};

class CRngMkrSet;
class CRngMkrHook;

}  // namespace GraphUtil_private

class CRngMkrMgr : public GraphUtil_private::CMkrSets<GraphUtil_private::CRngMkrSet, GraphUtil_private::CRngMkr> {
 public:
  // Every band marker holds its ends within limits.
  CRngMkrMgr(int nTraces, int nMkrPerTrace, const std::string& name, ValueLimits limits = {});
  ~CRngMkrMgr();
  CRngMkrMgr(const CRngMkrMgr&) = delete;
  CRngMkrMgr& operator=(const CRngMkrMgr&) = delete;

  const ValueLimits& GetLimits() const { return m_limits; }

  // "X" or "Y"; the band-marker read-out prints it.
  std::string m_sName;

  // Not owned; null for nobody.
  void SetChangeSink(IRngMkrMgrHook* sink) { m_pSink = sink; }

  // GetTraceCount, IsCoupled, GetMkrCount, GetMkrState, SetMkrState,
  // GetActiveMkr, SetActiveMkr and GetDrawOrder come from CMkrSets.

  void SetStart(double x, int iMkr, int iTr);
  void SetStop(double x, int iMkr, int iTr);
  void SetCenter(double x, int iMkr, int iTr);
  void SetSpan(double x, int iMkr, int iTr);
  double GetStart(int iMkr, int iTr);
  double GetStop(int iMkr, int iTr);
  double GetCenter(int iMkr, int iTr);
  double GetSpan(int iMkr, int iTr);

  // On: the set of iTr becomes shared by all traces (the other traces are
  // told about every band). Off: every trace gets a copy of the shared set.
  void SetCouple(bool bOn, int iTr);

  // Called by a set's hook when band marker iMkr of trace iTr changed.
  void OnChanged(int iMkr, int iTr);

 private:
  GraphUtil_private::CRngMkr* MkrOf(int iMkr, int iTr);

  std::vector<std::unique_ptr<GraphUtil_private::CRngMkrHook>> m_vHooks;
  IRngMkrMgrHook* m_pSink = nullptr;
  ValueLimits m_limits;
};

// Drags a band marker: its centre knob moves the band, a line moves that
// end, the start or stop knob widens or narrows the band about its centre.
// Draws the bands as two lines with three knobs and number labels. The
// vertical flag is set for Y bands (horizontal lines dragged up and down).
class CMouseActRngMkrDef : public CMouseActMkrPick<CRngMkrMgr, GraphUtil_private::CRngMkr> {
 public:
  // Drag modes.
  static constexpr int kNone = 0;
  static constexpr int kCenter = 1;
  static constexpr int kStart = 2;
  static constexpr int kStop = 3;
  static constexpr int kSpan = 4;

  // Picking, GetDragMode and GetHitMkr come from CMouseActMkrPick.
  CMouseActRngMkrDef(CRngMkrMgr* mgr, bool bVertical, HCURSOR cursor);
  void OnDrag(UINT flags, const POINT& pt, HWND hwnd, CDispSetView* view) override;
  void Draw(HDC hdc, HDC hdcBack, IDispSet* disp) override;

 protected:
  CRngMkrMgr* GetRngMkrMgr() const { return GetMgr(); }
  bool IsVertical() const { return m_bVertical; }

 private:
  // Bands are picked only on rectangular graticules.
  bool Pickable(IDispSet* disp) override;
  int PickMode(IDispSet* disp, const GraphUtil_private::CRngMkr& band, bool drawnLast, const POINT& pt) override;

  bool m_bVertical;
};

}  // namespace GraphUtil
