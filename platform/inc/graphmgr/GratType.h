#pragma once
// The graticule of a display set: maps values to pixels and back and draws
// what belongs to the grid (grid lines, frame, Y and X labels, the
// reference-position marker and the traces) on the display set's scales,
// colour table and traces. UI thread only.
#include <string>
#include <vector>

#include "gdi/gdi.h"

namespace GraphUtil {

class IScaleInfo;
class ITraceMgr;
class ITraceInfo;

struct ValuePoint {
  double x;
  double y;
};

// What views, markers and mouse actions may ask of a graticule.
class IGratType {
 public:
  virtual ~IGratType() = default;
  // vCol: the display set's four colours (0 data, 1 memory, 2 frame and
  // labels, 3 grid). An overlay draws only its Y labels.
  virtual void DrawGrid(HDC hdc, IScaleInfo* scale, const std::vector<COLORREF>& vCol, bool bOverlay) = 0;
  virtual void DrawTrace(HDC hdc, IScaleInfo* scale, const std::vector<double>& pts, COLORREF col,
                         int iSweepPos) = 0;
  virtual void DrawTraces(HDC hdc, IScaleInfo* scale, ITraceMgr* traces, const std::vector<COLORREF>& vCol) = 0;
  virtual std::string GetScaleText(IScaleInfo* scale, const std::string& refUnit, const std::string& divUnit) = 0;
  virtual RECT GetRect() = 0;
  virtual RECT GetLabelRect() = 0;
  virtual int GetMargin() = 0;
  virtual ValuePoint PixelToValue(POINT pt, IScaleInfo* scale) = 0;
  virtual POINT ValueToPixel(double x, double y, IScaleInfo* scale, bool bClamp) = 0;
  // X pixel of the point at a fractional point index, and back.
  virtual int PosToPixel(double pos, IScaleInfo* scale, ITraceInfo* trace) = 0;
  virtual double PixelToPos(int x, IScaleInfo* scale, ITraceInfo* trace) = 0;
  // The trace's value at a fractional point index, interpolated in display
  // coordinates (geometrically on a logarithmic axis).
  virtual ValuePoint GetPointAt(double pos, IScaleInfo* scale, ITraceInfo* trace) = 0;
};

class CGratType : public IGratType {
 public:
  CGratType() = default;

  void DrawTrace(HDC hdc, IScaleInfo* scale, const std::vector<double>& pts, COLORREF col, int iSweepPos) override;
  // The visible traces, the active one last (on top), then the reference marker.
  void DrawTraces(HDC hdc, IScaleInfo* scale, ITraceMgr* traces, const std::vector<COLORREF>& vCol) override;
  std::string GetScaleText(IScaleInfo* scale, const std::string& refUnit, const std::string& divUnit) override;
  RECT GetRect() override { return m_rect; }
  int GetMargin() override { return m_nMargin; }
  ValuePoint PixelToValue(POINT pt, IScaleInfo* scale) override;
  POINT ValueToPixel(double x, double y, IScaleInfo* scale, bool bClamp) override;
  int PosToPixel(double pos, IScaleInfo* scale, ITraceInfo* trace) override;
  double PixelToPos(int x, IScaleInfo* scale, ITraceInfo* trace) override;
  ValuePoint GetPointAt(double pos, IScaleInfo* scale, ITraceInfo* trace) override;

  // Y range of the active trace's points within the visible X range.
  virtual void AutoScaleY(IScaleInfo* scale, ITraceMgr* traces);
  // X range of the data trace's first and last points.
  virtual void AutoScaleX(IScaleInfo* scale, ITraceMgr* traces);
  // The per-division value of the scale's Y divided axis, current or not.
  virtual void SetScale(IScaleInfo* scale, double perDiv);
  virtual double GetScale(IScaleInfo* scale);
  // Takes the Y-label column off area (left or right); false and no labels
  // when bShow is false.
  virtual bool LayoutLabels(HDC hdc, RECT& area, int margin, bool bLeft, bool bShow) = 0;
  virtual bool HitTestRefMarker(POINT pt, IScaleInfo* scale);
  virtual bool HitTestLabels(POINT pt) = 0;
  // A filled triangle left of the grid pointing at the reference line of a
  // divided Y axis.
  virtual void DrawRefMarker(HDC hdc, IScaleInfo* scale, ITraceMgr* traces, const std::vector<COLORREF>& vCol);
  // iTraceNo >= 0 writes iTraceNo + 1 after the last point.
  virtual void DrawTraceEx(HDC hdc, IScaleInfo* scale, const std::vector<double>& pts, COLORREF col, int iSweepPos,
                           int iTraceNo);

  // Label digits: 3 .. 15.
  void SetSigDigits(int nSig);
  int GetSigDigits() const { return m_nSig; }
  void SetRect(const RECT& rect) { m_rect = rect; }
  // The grid rectangle itself, for callers that keep a pointer to it.
  const RECT* GetRectPtr() const { return &m_rect; }
  void SetMargin(int margin) { m_nMargin = margin; }

 protected:
  RECT m_rect{};
  int m_nMargin = 0;
  int m_nSig = 4;
};

class CRectGrat : public CGratType {
 public:
  CRectGrat() = default;

  void DrawGrid(HDC hdc, IScaleInfo* scale, const std::vector<COLORREF>& vCol, bool bOverlay) override;
  RECT GetLabelRect() override { return m_rectLabel; }
  bool LayoutLabels(HDC hdc, RECT& area, int margin, bool bLeft, bool bShow) override;
  bool HitTestLabels(POINT pt) override { return PtInRect(&m_rectLabel, pt) != FALSE; }

  // Y labels relative to the reference level, with signs.
  void SetRelativeLabels(bool bRelative) { m_bRelative = bRelative; }
  bool GetRelativeLabels() const { return m_bRelative; }

 private:
  void DrawYLabels(HDC hdc, IScaleInfo* scale, const std::vector<COLORREF>& vCol);
  void DrawDivYLabels(HDC hdc, IScaleInfo* scale, const std::vector<COLORREF>& vCol, int ch);
  void DrawXLabels(HDC hdc, IScaleInfo* scale, const std::vector<COLORREF>& vCol);

  bool m_bRelative = false;
  RECT m_rectLabel{};
  bool m_bLabelLeft = true;
};

}  // namespace GraphUtil
