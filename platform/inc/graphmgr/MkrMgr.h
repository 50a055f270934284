#pragma once
// The markers of every trace of one graph. Each trace has a set of markers
// (10 in the instrument) with an active marker, markers switched on, a
// reference marker for delta read-outs, and per marker a position and its
// search settings. A position is a fractional point index into the data
// array of the trace's active trace (0 the first point, 2.5 halfway
// between points 2 and 3); stimulus values are assumed ascending.
//
// Marker operations take (value, marker, trace) in that order. Operations
// marked "R" accept marker -1 for the active marker. While coupled, every
// position, state, active-marker, reference and continuous operation acts
// on one shared set whatever trace it names; search settings always stay
// with the trace's own set. UI thread only.
#include <memory>
#include <vector>

#include "graphmgr/GratType.h"
#include "graphmgr/MkrSets.h"
#include "graphmgr/MouseAct.h"

namespace GraphUtil {

class IDispSetMgr;
class CRngMkrMgr;

// Position modes: absolute, relative to the reference marker, or relative
// only while the reference state is on.
constexpr int POS_ABS = 0;
constexpr int POS_REL = 1;
constexpr int POS_AUTO = 2;

// Search types, peak polarities, target transitions and directions.
constexpr int SEARCH_MAX = 0;
constexpr int SEARCH_MIN = 1;
constexpr int SEARCH_PEAK = 2;
constexpr int SEARCH_TARGET = 3;
constexpr int POLARITY_POSITIVE = 0;
constexpr int POLARITY_NEGATIVE = 1;
constexpr int POLARITY_BOTH = 2;
constexpr int TRANSITION_RISING = 0;
constexpr int TRANSITION_FALLING = 1;
constexpr int TRANSITION_EITHER = 2;
// The best candidate, the next one left or right of the marker, the
// nearest one.
constexpr int SEARCH_BEST = 0;
constexpr int SEARCH_LEFT = 1;
constexpr int SEARCH_RIGHT = 2;
constexpr int SEARCH_NEAREST = 3;

// Told when a marker is about to become active (with the marker and trace).
using IMkrActivatorHook = IMkrEventSink;

namespace GraphUtil_private {

struct MkrSearchSettings {
  int type = SEARCH_MAX;
  int polarity = POLARITY_POSITIVE;
  int transition = TRANSITION_RISING;
  double excursion = 0;
  double target = 0;
  bool tracking = false;
  // Limit the search to the X (stimulus) and Y (response) band marker.
  bool domainX = false;
  bool domainY = false;
  int bandX = 0;
  int bandY = 0;
};

class CMkr {
 public:
  virtual ~CMkr() = default;
  int GetIndex() const { return index; }
  MkrSearchSettings search;
  int index = 0;
  double position = 0;
  // Kept only while the manager is stimulus-anchored.
  double stimulus = 0;
};

class CMkrSet;
class CMkrActivatorHook;

}  // namespace GraphUtil_private

class CMkrMgr : public GraphUtil_private::CMkrSets<GraphUtil_private::CMkrSet, GraphUtil_private::CMkr> {
 public:
  // The points of a search range: response values y[first] .. y[last - 1]
  // of the n values starting at y.
  struct SearchRange {
    const double* y = nullptr;
    int first = 0;
    int last = 0;
    bool empty() const { return last <= first; }
  };

  // One set of nMkrPerTrace markers per display set; the band-marker
  // managers limit searches (not owned, may be null).
  CMkrMgr(int nMkrPerTrace, IDispSetMgr* sets, CRngMkrMgr* xBands, CRngMkrMgr* yBands);
  ~CMkrMgr();
  CMkrMgr(const CMkrMgr&) = delete;
  CMkrMgr& operator=(const CMkrMgr&) = delete;

  // Not owned; null for nobody.
  void SetActivationSink(IMkrActivatorHook* sink) { m_pSink = sink; }

  // True (default): a marker stays on its point index when the stimulus
  // values change; false: it keeps its stimulus value instead.
  bool m_bPointAnchored = true;

  // On: the set of iTr becomes shared by all traces. Off: every trace gets
  // a copy of the shared set.
  void SetCouple(bool bOn, int iTr);

  // GetTraceCount, IsCoupled, GetMkrCount, GetMkrState, SetMkrState (R;
  // switching the active marker off activates the next one that is on),
  // GetActiveMkr, SetActiveMkr (switches the marker on and tells the
  // activation sink) and GetDrawOrder come from CMkrSets.
  int GetRefMkr(int iTr);
  void SetRefMkr(int iMkr, int iTr);
  bool GetRefMkrState(int iTr);
  void SetRefMkrState(bool bOn, int iTr);
  bool GetContinuous(int iTr);
  // Turning continuous off moves every marker to its nearest point.
  void SetContinuous(bool bContinuous, int iTr);

  // Search settings of marker iMkr (explicit) of the trace's own set.
  void SetSearchType(int type, int iMkr, int iTr);
  int GetSearchType(int iMkr, int iTr);
  void SetPeakPolarity(int polarity, int iMkr, int iTr);
  int GetPeakPolarity(int iMkr, int iTr);
  void SetTargetTransition(int transition, int iMkr, int iTr);
  int GetTargetTransition(int iMkr, int iTr);
  void SetPeakExcursion(double excursion, int iMkr, int iTr);
  double GetPeakExcursion(int iMkr, int iTr);
  void SetTargetValue(double target, int iMkr, int iTr);
  double GetTargetValue(int iMkr, int iTr);
  void SetTracking(bool bOn, int iMkr, int iTr);
  bool GetTracking(int iMkr, int iTr);
  void SetSearchDomainFlag(bool bOn, bool bX, int iMkr, int iTr);
  bool GetSearchDomainFlag(bool bX, int iMkr, int iTr);
  int GetSearchDomainBand(bool bX, int iMkr, int iTr);

  // R. Moves the marker to a fractional point index: rounded to the
  // nearest point when the set is not continuous, never below 0.
  void PlaceMkr(double dIndex, int iMkr, int iTr);
  // R. The marker's fractional point index (0 for no marker).
  double GetMkrIndex(int iMkr, int iTr);
  // R. Places the marker at a stimulus value (the first or last point
  // beyond the trace's ends).
  void SetMkrStimulus(double x, int iMkr, int iTr);
  // R. As SetMkrStimulus; relative modes add the reference marker's stimulus.
  void SetMkrPos(double x, int iMkr, int iTr, int mode);
  // R. Stimulus and response; relative modes subtract the reference marker's.
  ValuePoint GetMkrValue(int iMkr, int iTr, int mode);

  // Moves marker iMkr (explicit) by its search settings; false, and the
  // marker stays, when nothing is found.
  bool Search(int iMkr, int iTr, int direction);
  // Puts the markers that are on onto the highest peaks (by the active
  // marker's settings), the active marker on the best one.
  bool SearchAll(int iTr);
  // Repeats the search of every tracking marker of the trace; false when
  // any of them found nothing (all are still searched).
  bool TrackSearch(int iTr);
  bool TrackSearchAll();
  // The points whose stimulus lies in the marker's X search domain.
  SearchRange GetSearchRange(int iMkr, int iTr);

  // Called by a set's activator when marker iMkr of trace iTr becomes active.
  void OnMkrActivate(int iMkr, int iTr);

 private:
  GraphUtil_private::MkrSearchSettings* Settings(int iMkr, int iTr);
  ValuePoint PointAt(int iTr, double pos);
  const std::vector<double>* TraceData(int iTr);
  bool StimulusToIndex(int iTr, double x, double& index);
  double FindSearchResult(int iMkr, int iTr, int direction, bool& found);

  IDispSetMgr* m_pDispSetMgr;
  CRngMkrMgr* m_pRngMkrMgr[2];
  std::vector<std::unique_ptr<GraphUtil_private::CMkrActivatorHook>> m_vHooks;
  IMkrActivatorHook* m_pSink = nullptr;
};

// Drags a marker along its trace: a press on its symbol or on its foot
// below the graticule picks it (the active marker first), a drag moves the
// trace's active marker to the point under the pointer. Draws the markers
// as numbered triangles on the trace with a foot below the graticule.
// Picking, GetDragMode (1 while a marker is dragged) and GetHitMkr come
// from CMouseActMkrPick.
class CMouseActMkrDef : public CMouseActMkrPick<CMkrMgr, GraphUtil_private::CMkr> {
 public:
  explicit CMouseActMkrDef(CMkrMgr* mgr);
  void OnDrag(UINT flags, const POINT& pt, HWND hwnd, CDispSetView* view) override;
  void Draw(HDC hdc, HDC hdcBack, IDispSet* disp) override;

 protected:
  CMkrMgr* GetMkrMgr() const { return GetMgr(); }

 private:
  // The foot below the graticule, or the symbol (above the trace for the
  // marker drawn last, the active one).
  int PickMode(IDispSet* disp, const GraphUtil_private::CMkr& mkr, bool drawnLast, const POINT& pt) override;
};

}  // namespace GraphUtil
