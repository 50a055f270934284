#pragma once
// A graph window shows one instrument: its graph (drawn by the
// instrument's graph manager), a label strip with the mode name and the
// sweep, averaging, limit and AFC indicators and the stimulus annotation,
// the measurement annotation, the transient mode's time-scroll bar, and
// below the graph an optional table pane listing each shown trace's table
// text. The measurement view owns the graph windows, places them and tells
// each whether it is the active one; mouse input in the graph reaches the
// graph manager from here.
//
// Thread: the UI thread only.
#include <memory>
#include <string>

#include "StatArea/StatArea.h"
#include "TextView/TextView.h"
#include "gdi/gdi.h"
#include "instr/InstrBase.h"

class MeasWnd;

namespace TextWnd {
class CFrameLine;
}

// The bottom label strip: mode name and indicators, stimulus annotation.
class CLabelArea : public StatArea::CStatAreaBase {
 public:
  CLabelArea() : CStatAreaBase(1, false, false) {}
  CInstrBase* instr = nullptr;
  double zoom = 1.0;
  // The measurement object's active instrument is this one.
  bool isActiveInstr = false;

 protected:
  void AddItems() override;
};

// The measurement annotation above the label strip; no room without items.
class CSubLabelArea : public StatArea::CStatAreaBase {
 public:
  CSubLabelArea() : CStatAreaBase(1, true, true) {}
  CInstrBase* instr = nullptr;

 protected:
  void AddItems() override;
};

class CTitleArea : public StatArea::CStatAreaBase {
 public:
  CTitleArea() : CStatAreaBase(1, false, false) {}
  std::string title;

 protected:
  void AddItems() override;
};

// The transient mode's time scrolling under the graph.
class CGraphScrollBar {
 public:
  static constexpr int kHeight = 7;
  virtual ~CGraphScrollBar() = default;
  HWND hwnd = nullptr;
  CInstrBase* instr = nullptr;
  RECT rect{};

  // Takes the bar's strip off the bottom of rect when the instrument can scroll.
  void Layout(RECT& rect);
  void Update();
  void OnScroll(int code, int pos);
};

class CGraphWnd : public BrellInstr::IGraphWnd {
 public:
  static constexpr const char* kClassName = "MaxtrelZQACGraphWindow";
  static constexpr int kTablePercent = 30;

  CGraphWnd(int index, MeasWnd* owner);
  virtual ~CGraphWnd();
  CGraphWnd(const CGraphWnd&) = delete;
  CGraphWnd& operator=(const CGraphWnd&) = delete;

  HWND Create(HWND parent);
  HWND GetHwnd() const { return hwnd_; }
  int GetIndex() const { return index_; }

  // Binds the window to its instrument (not owned; null refused).
  void SetInstrument(CInstrBase* instr);
  CInstrBase* GetInstrument() const { return instr_; }
  GraphMgr::CGraphMgr* GetGraphMgr() const;
  std::string GetInstrName() const;

  void SetActive(bool active);
  bool IsActive() const { return active_; }
  // Makes this window the measurement view's active one.
  void Activate();

  // BrellInstr::IGraphWnd: only while the display is enabled.
  void Refresh() override;
  void UpdateScrollBar() override;

  void SetTableState(bool shown);
  // The table flag, never in tester mode.
  bool IsTableShown() const;
  void SetZoom(double z);
  double GetZoom() const { return zoom_; }
  void EnableDisplay(bool on) { displayEnabled_ = on; }
  bool IsDisplayEnabled() const { return displayEnabled_; }
  void InvalidateTable();

  // The graph's rectangle within a client rectangle: all of it, or the top
  // 70 % while the table is shown.
  RECT GraphRect(const RECT& client) const;
  // Draws the whole window into dc over the client rectangle (a paint).
  void PaintTo(HDC dc, const RECT& client, bool focused);
  // The table pane's text, rebuilt at every paint while the table shows.
  const TextView::CTextView& GetTextView() const { return textView_; }

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void LayoutAreas(HDC dc, RECT& rect, bool paint);
  void RebuildTable();
  void RecreateFonts();

  int index_;
  MeasWnd* owner_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;       // owned
  HFONT tableFont_ = nullptr;  // owned
  CInstrBase* instr_ = nullptr;
  CLabelArea labelArea_;
  CSubLabelArea subLabelArea_;
  std::unique_ptr<TextWnd::CFrameLine> frameLine_;
  CTitleArea titleArea_;
  CGraphScrollBar scrollBar_;
  bool active_ = false;
  HWND tableScrollBar_ = nullptr;
  bool tableShown_ = false;
  HBITMAP persistBitmap_ = nullptr;  // owned
  HBRUSH scrollBrush_ = nullptr;     // owned
  bool displayEnabled_ = true;
  double zoom_ = 1.0;
  // The table pane: read-outs too wide for it go on as further lines.
  TextView::CTextView textView_{TextView::Overflow::kWrapKeepingValues};
};
