#pragma once
// Mouse actions: objects that let the user manipulate one kind of thing in
// a graph view with the left button (the Y reference position, the Y scale,
// a trace by its title line, a marker, a band marker). Each view routes
// hover, press, drag and release to them, and asks them to draw and to add
// annotation text. Hit tests run on hover as well as on press; what a hit
// test remembers holds until the next hit test or button-up. UI thread only.
#include "gdi/gdi.h"

namespace GraphUtil {

class IDispSet;
class CDispSetView;

// A system cursor, or the arrow when that one cannot be loaded.
HCURSOR LoadSystemCursor(const char* name);

class CMouseActBase {
 public:
  explicit CMouseActBase(HCURSOR cursor) : m_hCursor(cursor) {}
  virtual ~CMouseActBase() = default;
  CMouseActBase(const CMouseActBase&) = delete;
  CMouseActBase& operator=(const CMouseActBase&) = delete;

  // The display set of the view that the pointer hits, or null.
  virtual IDispSet* HitTest(UINT flags, const POINT& pt, CDispSetView* view) = 0;
  // After a hit: the press on the display set that was hit.
  virtual void OnLButtonDown(UINT /*flags*/, const POINT& /*pt*/, HWND /*hwnd*/, IDispSet* /*disp*/) {}
  // While the action holds the mouse.
  virtual void OnDrag(UINT /*flags*/, const POINT& /*pt*/, HWND /*hwnd*/, CDispSetView* /*view*/) {}
  virtual void OnLButtonUp(UINT /*flags*/, const POINT& /*pt*/, HWND /*hwnd*/, CDispSetView* /*view*/) {}
  // Draws what the action shows of a display set; hdcBack is the kept
  // off-screen image handed through from the graph's draw (may be null).
  virtual void Draw(HDC /*hdc*/, HDC /*hdcBack*/, IDispSet* /*disp*/) {}
  // Appends read-out text to the display set's annotation texts.
  virtual void AddAnnotation(IDispSet* /*disp*/) {}

  // Draw / AddAnnotation for every display set of a visible view, bottom
  // first, the active trace's set last.
  void DrawAll(HDC hdc, HDC hdcBack, CDispSetView* view);
  void AnnotateAll(CDispSetView* view);

  HCURSOR GetCursor() const { return m_hCursor; }
  void SetCursor(HCURSOR cursor) { m_hCursor = cursor; }

 private:
  HCURSOR m_hCursor;
};

// Drags the reference position of the Y divided axis by its marker left of
// the grid, in whole divisions (division 0 is the bottom line).
class CMouseActRefPosDef : public CMouseActBase {
 public:
  CMouseActRefPosDef();
  IDispSet* HitTest(UINT flags, const POINT& pt, CDispSetView* view) override;
  void OnDrag(UINT flags, const POINT& pt, HWND hwnd, CDispSetView* view) override;
};

// Drags the Y scale by its label column: the value grabbed stays under the
// pointer.
class CMouseActRangeDef : public CMouseActBase {
 public:
  CMouseActRangeDef();
  IDispSet* HitTest(UINT flags, const POINT& pt, CDispSetView* view) override;
  void OnLButtonDown(UINT flags, const POINT& pt, HWND hwnd, IDispSet* disp) override;
  void OnDrag(UINT flags, const POINT& pt, HWND hwnd, CDispSetView* view) override;

 private:
  double m_dGrabbed = 0;
};

// A press on a title line makes that line's trace the active one (the view
// does that for every hit); nothing else.
class CMouseActTitleDef : public CMouseActBase {
 public:
  CMouseActTitleDef();
  IDispSet* HitTest(UINT flags, const POINT& pt, CDispSetView* view) override;
};

}  // namespace GraphUtil
