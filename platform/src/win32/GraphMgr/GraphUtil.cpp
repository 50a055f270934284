#include "graphmgr/GraphUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "graphmgr/Axis.h"
#include "stx/assert.h"

namespace GraphUtil {
namespace {

// An opaque fill in the DC's background colour.
void FillBackground(HDC hdc, const RECT& r) { ExtTextOut(hdc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr); }

int Outcode(int v, int low, int high) { return v < low ? -1 : (v >= high ? 1 : 0); }

// x where the line through A and B meets row y, truncated.
int XAtRow(int64_t xA, int64_t yA, int64_t xB, int64_t yB, int64_t y) {
  if (!STX_VERIFY_MSG(yA != yB, "row crossing of a horizontal line")) return static_cast<int>(xA);
  return static_cast<int>(((xA - xB) * y + xB * yA - yB * xA) / (yA - yB));
}

// y where the line through A and B meets column x, truncated.
int YAtColumn(int64_t xA, int64_t yA, int64_t xB, int64_t yB, int64_t x) {
  if (!STX_VERIFY_MSG(xA != xB, "column crossing of a vertical line")) return static_cast<int>(yA);
  return static_cast<int>(((yA - yB) * x + yB * xA - xB * yA) / (xA - xB));
}

bool StrictlyBetween(int v, int a, int b) { return std::min(a, b) < v && v < std::max(a, b); }

}  // namespace

int FractionToPixel(const RECT& rect, double t, bool bY) {
  if (bY) return static_cast<int>((rect.bottom - 1) - t * (rect.bottom - rect.top - 1));
  return static_cast<int>(rect.left + t * (rect.right - rect.left - 1));
}

int ValueToPixel(const RECT& rect, double value, const CAxis& axis, bool bY, bool bClamp) {
  if (bClamp) value = axis.ClampToRange(value);
  return FractionToPixel(rect, axis.GetRatio(value), bY);
}

POINT ValueToPoint(const RECT& rect, double x, double y, const CAxis& xAxis, const CAxis& yAxis, bool bClamp) {
  return POINT{ValueToPixel(rect, x, xAxis, false, bClamp), ValueToPixel(rect, y, yAxis, true, bClamp)};
}

void DrawGridLines(HDC hdc, const RECT& rect, const std::vector<double>& fractions, bool bVertical) {
  for (double f : fractions) {
    const int p = FractionToPixel(rect, f, !bVertical);
    FillBackground(hdc, bVertical ? RECT{p, rect.top, p + 1, rect.bottom} : RECT{rect.left, p, rect.right, p + 1});
  }
}

void DrawGridFrame(HDC hdc, const RECT& r) {
  FillBackground(hdc, RECT{r.left, r.top, r.right, r.top + 1});
  FillBackground(hdc, RECT{r.left, r.bottom - 1, r.right, r.bottom});
  FillBackground(hdc, RECT{r.left, r.top, r.left + 1, r.bottom});
  FillBackground(hdc, RECT{r.right - 1, r.top, r.right, r.bottom});
}

void DrawSweepArrow(HDC hdc, int x, int y, int size, HPEN pen) {
  HGDIOBJ old = SelectObject(hdc, pen);
  const POINT ends[] = {{x, y + size}, {x - size / 3, y + size}, {x + size / 3, y + size}};
  for (const POINT& e : ends) {
    MoveToEx(hdc, x, y, nullptr);
    LineTo(hdc, e.x, e.y);
  }
  SelectObject(hdc, old);
}

void ClampedLineTo(HDC hdc, const RECT& rect, int x, int y) {
  LineTo(hdc, std::clamp(x, static_cast<int>(rect.left), static_cast<int>(rect.right - 1)),
         std::clamp(y, static_cast<int>(rect.top), static_cast<int>(rect.bottom - 1)));
}

void ClipLine(HDC hdc, const RECT& rect, int x1, int y1, int x0, int y0) {
  const int cx0 = Outcode(x0, rect.left, rect.right);
  const int cy0 = Outcode(y0, rect.top, rect.bottom);
  const int cx1 = Outcode(x1, rect.left, rect.right);
  const int cy1 = Outcode(y1, rect.top, rect.bottom);
  const bool inside = cx0 == 0 && cy0 == 0 && cx1 == 0 && cy1 == 0;
  const bool sameSide = (cx0 != 0 && cx0 == cx1) || (cy0 != 0 && cy0 == cy1);
  if (inside || sameSide) {
    ClampedLineTo(hdc, rect, x1, y1);
    return;
  }
  // The projection bends where the segment crosses an edge line; visit the
  // crossings in the order met from (x0, y0).
  struct Break {
    double t;
    POINT at;
  };
  Break breaks[4];
  int n = 0;
  for (const int x : {static_cast<int>(rect.left), static_cast<int>(rect.right - 1)})
    if (StrictlyBetween(x, x0, x1))
      breaks[n++] = {static_cast<double>(x - x0) / (x1 - x0), POINT{x, YAtColumn(x1, y1, x0, y0, x)}};
  for (const int y : {static_cast<int>(rect.top), static_cast<int>(rect.bottom - 1)})
    if (StrictlyBetween(y, y0, y1))
      breaks[n++] = {static_cast<double>(y - y0) / (y1 - y0), POINT{XAtRow(x1, y1, x0, y0, y), y}};
  for (int i = 1; i < n; ++i)  // at most four: insertion sort
    for (int j = i; j > 0 && breaks[j].t < breaks[j - 1].t; --j) std::swap(breaks[j], breaks[j - 1]);
  for (int i = 0; i < n; ++i) ClampedLineTo(hdc, rect, breaks[i].at.x, breaks[i].at.y);
  ClampedLineTo(hdc, rect, x1, y1);
}

void DrawPolyline(HDC hdc, const RECT& rect, const std::vector<double>& pts, const CAxis& xAxis, const CAxis& yAxis,
                  HPEN pen) {
  const size_t n = pts.size() / 2;
  if (n < 2) return;
  HGDIOBJ old = SelectObject(hdc, pen);
  POINT prev = ValueToPoint(rect, pts[0], pts[n], xAxis, yAxis, false);
  MoveToEx(hdc, std::clamp(static_cast<int>(prev.x), static_cast<int>(rect.left), static_cast<int>(rect.right - 1)),
           std::clamp(static_cast<int>(prev.y), static_cast<int>(rect.top), static_cast<int>(rect.bottom - 1)),
           nullptr);
  for (size_t k = 1; k < n; ++k) {
    const POINT p = ValueToPoint(rect, pts[k], pts[n + k], xAxis, yAxis, false);
    ClipLine(hdc, rect, p.x, p.y, prev.x, prev.y);
    prev = p;
  }
  SelectObject(hdc, old);
}

double GetFracIndex(double x, const double* s, int n) {
  if (n <= 0) return -1;
  const double xe = x - std::fabs(std::numeric_limits<double>::epsilon() * x);
  if (xe < s[0]) return 0;
  const double* found = std::lower_bound(s + 1, s + n, xe);
  if (found == s + n) return n - 1;
  const int k = static_cast<int>(found - s);
  if (s[k] == s[k - 1]) return k - 1;
  if (x == s[k]) return k;
  return (k - 1) + (x - s[k - 1]) / (s[k] - s[k - 1]);
}

}  // namespace GraphUtil
