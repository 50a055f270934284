#pragma once
// The graph of one measurement channel: every instrument owns one. For each
// trace it holds a display set (data and memory point arrays of n X values
// followed by n Y values, colours, texts, scales and graticule); it lays
// the display sets of the enabled traces out in a grid of views inside the
// graph rectangle, owns the marker manager, the X and Y band-marker
// managers and the table of mouse actions, and keeps the active trace.
//
// A trace index runs from 0 to nMaxTrace - 1 and names a trace and its
// display set for the life of the manager; an index outside that range is
// a programming error (reported, and the call does nothing). Operations
// that change what the grid shows mark the display set changed, so that
// the next Draw redraws its view's grid; setters that leave a range or flag
// as it was leave the mark alone. UI thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gdi/gdi.h"
#include "graphmgr/ValueLimits.h"

namespace GraphUtil {
class CAxis;
class CMkrMgr;
class CRngMkrMgr;
class CMouseActBase;
}  // namespace GraphUtil

namespace GraphMgr {

class CGraphMgrImp;

class CGraphMgr {
 public:
  // Mouse-action table entries.
  static constexpr int kActRefPos = 0;
  static constexpr int kActRange = 1;
  static constexpr int kActMarker = 2;
  static constexpr int kActTitle = 3;
  static constexpr int kActBandX = 4;
  static constexpr int kActBandY = 5;
  static constexpr int kActCount = 6;

  // Trace 0 is active and enabled, the others disabled; every axis range
  // and band marker is held within limits (the owner's value range).
  CGraphMgr(int nMaxTrace, int nMkrPerTrace, int nBandMkrPerTrace, GraphUtil::ValueLimits limits = {});
  virtual ~CGraphMgr();
  CGraphMgr(const CGraphMgr&) = delete;
  CGraphMgr& operator=(const CGraphMgr&) = delete;

  // Hooks for the instrument's graph manager.
  // The trace index that really becomes active.
  virtual int OnActivateTrace(int iTrace) { return iTrace; }
  // Translates the stored active trace whenever it is read.
  virtual int MapActiveTrace(int iTrace) { return iTrace; }
  // After the active marker of a trace changed; the result is not used.
  virtual int OnActivateMkr(int iMkr, int /*iTrace*/) { return iMkr; }
  // After a band marker of a trace changed; the result is not used.
  virtual int OnRngMkrChanged(int iMkr, int /*iTrace*/) { return iMkr; }

  // Geometry and drawing ------------------------------------------------------
  // The graph rectangle in client pixels.
  void SetRect(const RECT& rc);
  const RECT* GetRect() const;
  void SetBkColor(COLORREF col);
  COLORREF GetBkColor() const;
  // Which annotation text of a display set the views show: true (default)
  // the second, false the first.
  void SetUseAltTitle(bool bAlt);
  // The graticule and annotation header colour.
  void SetGratColor(COLORREF col);
  COLORREF GetGratColor() const;
  // Draws the graph area into hdc. hdcBack (same coordinates) keeps the grid
  // images between draws; null draws everything directly. hFont, when given,
  // is used for the annotation boxes.
  void Draw(HDC hdc, HDC hdcBack, HFONT hFont);

  // Traces ---------------------------------------------------------------------
  int GetActiveTrace();
  void SetActiveTrace(int iTrace);
  // Re-distributes the shown display sets over the views.
  void EnableTrace(int iTrace, bool bEnable);
  bool IsTraceEnabled(int iTrace);
  int FindNextTrace(int iTrace, bool bForward);
  // Enabled and placed in a visible view (as of the last draw).
  bool IsTraceShown(int iTrace);
  bool IsTraceVisible(int iTrace, bool bData);
  bool IsDataTraceActive(int iTrace);
  GraphUtil::CMkrMgr* GetMkrMgr();
  GraphUtil::CRngMkrMgr* GetRngMkrMgr(bool bX);

  // Views and mouse --------------------------------------------------------------
  // Grid and merges take effect with UpdateViews.
  void SetViewGrid(int nCol, int nRow);
  void MergeViews(int x1, int y1, int x2, int y2);
  void UpdateViews();
  // The first view takes the whole area and shows the active trace alone.
  void SetMaximize(bool bMaximize);
  bool IsMaximize();
  // iView < 0: every view; an index beyond the views throws std::out_of_range.
  void InvalidateView(int iView);
  // The views that show the trace's display set are redrawn in full, which
  // drops its persisted traces; iTrace < 0: every view.
  void InvalidateTrace(int iTrace);
  // One Y-label column per view, or one per display set left and right.
  void SetSharedYLabels(bool bShared);
  // Per visible view that shows something: the trace of its topmost set.
  std::vector<int> GetViewOrder();
  // Replaces a table entry; the manager owns the action and destroys the one
  // it replaces. An index outside the table, or a null action (reported),
  // is refused: false, and the action is destroyed.
  bool SetMouseAction(int index, std::unique_ptr<GraphUtil::CMouseActBase> action);
  bool OnLButtonDown(UINT nFlags, const POINT& pt, HWND hWnd);
  void OnMouseMove(UINT nFlags, const POINT& pt, HWND hWnd);
  void OnLButtonUp(UINT nFlags, const POINT& pt, HWND hWnd);
  // Inside the graph rectangle of a graph with several views (or one
  // maximised): toggles the maximize flag, invalidates hWnd and returns
  // true; otherwise false (the window's own double click).
  bool OnLButtonDblClk(UINT nFlags, const POINT& pt, HWND hWnd);

  // Point arrays and texts ------------------------------------------------------
  void ResizeTraceData(int iTrace, int nPoints, bool bData);
  // 0 <= index < size / 2; an index outside the sized array is refused.
  void SetTracePoint(int iTrace, int index, double x, double y, bool bData, bool bSweepPos);
  // The array itself; the caller may read and write it.
  std::vector<double>* GetTraceData(int iTrace, bool bData);
  // Sweep position of the data trace (-1: no sweep arrow).
  void SetTraceInfoParam(int iTrace, int pos);
  void SetTraceTextLines(int iTrace, const std::vector<std::string>& lines, bool bData);
  // The lines of the trace's data or memory box; none for a trace without
  // a display set.
  std::vector<std::string> GetTraceTextLines(int iTrace, bool bData);
  void SetTraceVisible(int iTrace, bool bVisible, bool bData);
  void SetTracePersistence(int iTrace, bool bOn);
  bool GetTracePersistence(int iTrace);
  POINT GetValuePixelClamped(int iTrace, double x, double y);
  POINT GetValuePixel(int iTrace, double x, double y);
  POINT GetPosPixelClamped(int iTrace, double pos, bool bData);
  POINT GetPosPixel(int iTrace, double pos, bool bData);
  // A polyline in the display set's graticule and scales (limit lines);
  // iSweepPos >= 0 adds the sweep arrow there.
  void DrawPointArray(HDC hdc, int iTrace, const std::vector<double>& pts, COLORREF col, int iSweepPos);
  // Valid after a layout.
  const RECT* GetGratRect(int iTrace);
  // The part of the trace's title line its title leaves free, in the
  // graph's font selected into hdc (CDispSetView::TitleRoom); empty when
  // the trace is not shown or its title fills the line.
  RECT GetTitleRoom(HDC hdc, int iTrace);
  std::pair<double, double> GetStimulusRange(int iTrace, bool bX);

  // Scales -----------------------------------------------------------------------
  void SetScale(int iTrace, double min, double max, bool bX);
  void SetScaleAuto(int iTrace, bool bX);
  // 0 linear, 1 logarithmic, 2 divided.
  GraphUtil::CAxis* SetAxisType(int iTrace, int type, bool bX);
  // The Y divided axis, shown or not.
  void SetScalePerDiv(int iTrace, double perDiv);
  double GetScaleSetting(int iTrace);
  void SetRefPosition(int iTrace, int pos);
  int GetRefPosition(int iTrace);
  void SetRefLevel(int iTrace, double level);
  double GetRefLevel(int iTrace);
  // Every display set's Y divided axis; returns the display-set count.
  int SetDivisions(int nDiv);
  int GetMaxRefPos();
  double GetAxisStep(int iTrace, bool bX);
  void SetScaleResolution(int iTrace, double res, bool bX);
  // The smallest step of the axis' values (0 for no display set).
  double GetScaleResolution(int iTrace, bool bX);
  void SetScaleMaxAbs(int iTrace, double maxAbs, bool bX);
  void SetAxisInvalid(int iTrace, bool bX, bool bInvalid);
  // iTrace < 0: every display set.
  void SetGratAxisRelative(bool bRelative, int iTrace);
  void SetGratAxisState(bool bShow, int iTrace);
  void SetLabelDigits(int nSig);

  // Colours and texts ---------------------------------------------------------------
  // Ignores an index beyond the display sets.
  void SetTraceColor(int iTrace, COLORREF col, bool bData);
  COLORREF GetTraceColor(int iTrace, bool bData);
  // Frame and labels (bFrame) or grid lines.
  void SetTraceColor2(int iTrace, COLORREF col, bool bFrame);
  COLORREF GetTraceColor2(int iTrace, bool bFrame);
  void SetTraceTitle(int iTrace, const std::string& title);
  std::string* GetTraceTitleRef(int iTrace);
  std::string GetAnnotationText(int iTrace);
  void SetTraceUnit(int iTrace, const std::string& unit);
  void SetTraceUnit2(int iTrace, const std::string& unit);
  void SetStatusText(int iTrace, const std::string& text);
  void SetBottomTexts(int iTrace, const std::string& left, const std::string& centre, const std::string& right);
  // Whether the trace number is written at the end of the trace; iTrace < 0: all.
  void SetDispSetFlag(bool bShow, int iTrace);
  // Top-left corner of the annotation box in percent of the graticule.
  void SetMkrAnnotPos(int iTrace, int x, int y);

  // The display-set count.
  int GetDispCount() const;

 private:
  std::unique_ptr<CGraphMgrImp> m_pImp;
};

}  // namespace GraphMgr
