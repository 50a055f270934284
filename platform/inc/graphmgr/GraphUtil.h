#pragma once
// Drawing functions of the graticule, also used by instruments for limit
// lines and similar curves.
//
// Pixel rules: a grid rectangle has right and bottom exclusive; fraction t
// of an axis lies at X pixel trunc(left + t (right - left - 1)) and at Y
// pixel trunc((bottom - 1) - t (bottom - top - 1)). Everything is exact
// integer drawing through the DC. UI thread only.
#include <vector>

#include "gdi/gdi.h"

namespace GraphUtil {

class CAxis;

// Pixel of a value along one axis (Y when bY); with bClamp the value is
// first held within the axis range. Values far outside are limited to
// -100 .. 100 fractions.
int ValueToPixel(const RECT& rect, double value, const CAxis& axis, bool bY, bool bClamp);
POINT ValueToPoint(const RECT& rect, double x, double y, const CAxis& xAxis, const CAxis& yAxis, bool bClamp);
// Pixel of a fraction along one axis.
int FractionToPixel(const RECT& rect, double t, bool bY);

// One-pixel lines over the whole grid at the fractions (vertical lines at
// their X pixels, else horizontal at their Y pixels), filled in the DC's
// background colour.
void DrawGridLines(HDC hdc, const RECT& rect, const std::vector<double>& fractions, bool bVertical);
// The four one-pixel edges just inside the rectangle, in the background colour.
void DrawGridFrame(HDC hdc, const RECT& rect);
// An arrow pointing up at (x, y): a stem of size pixels and two strokes.
void DrawSweepArrow(HDC hdc, int x, int y, int size, HPEN pen);
// LineTo with the end held inside the rectangle.
void ClampedLineTo(HDC hdc, const RECT& rect, int x, int y);
// Draws, from the current position (the previous point x0, y0), the
// segment to (x1, y1) pulled into the rectangle: a trace that leaves the
// scale runs along the grid edge instead of disappearing.
void ClipLine(HDC hdc, const RECT& rect, int x1, int y1, int x0, int y0);
// The point array (n X values, then n Y values) as a polyline clipped to
// the rectangle; nothing for fewer than 2 points.
void DrawPolyline(HDC hdc, const RECT& rect, const std::vector<double>& pts, const CAxis& xAxis, const CAxis& yAxis,
                  HPEN pen);

// Fractional index of stimulus x among the n ascending values s: 0 below
// the first, n - 1 beyond the last, interpolated between neighbours; -1
// when there are none.
double GetFracIndex(double x, const double* s, int n);

}  // namespace GraphUtil
