#pragma once
// A bevelled bar of short text items: the status line, the title and label
// bars of the graph windows, frame lines. A derived class adds the current
// items on every layout (AddItems), so the bar always shows current state.
// The area takes its strip off a rectangle its window hands in (rows at the
// top or bottom, a column at the left or right) or is placed with SetRect,
// then paints frame, bevel rings and items in one pass. Colours come from
// the 20-step grey table shifted by the colour offset of the paint.
//
// Items belong to group 0 (start: left in a row, top in a column), 1 (end:
// right, bottom) or 2 (centre).
//
// Thread: the UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "StatArea/StatItem.h"
#include "gdi/gdi.h"

namespace StatArea {

class CStatAreaBase {
 public:
  // AddItem's alignment codes: 0 left, 1 right, any other value centre.
  static constexpr int kAlignLeft = 0;
  static constexpr int kAlignRight = 1;
  static constexpr int kAlignCentre = 2;

  // nEdge: bevel rings (0 or more). justify spreads the spare room between
  // the items; hideWhenEmpty makes an area without items take no room.
  CStatAreaBase(int nEdge, bool justify, bool hideWhenEmpty);
  virtual ~CStatAreaBase();
  CStatAreaBase(const CStatAreaBase&) = delete;
  CStatAreaBase& operator=(const CStatAreaBase&) = delete;

  // width -1: measured from the text.
  void AddItem(int group, const std::string& text, bool framed, int width, int align);
  void AddColorItem(int group, const std::string& text, bool framed, int width, int align, COLORREF textColour,
                    COLORREF backColour);

  // "Tahoma" of that height (Greek character set); rebuilt only on a change unless forced.
  void SetFontHeight(int height, bool force);
  int GetFontHeight() const { return m_nFontHeight; }

  // A fixed place with rows rows; with rows > 0 the font is fitted to them.
  void SetRect(const RECT& rect, int rows);
  // Rows taking a strip off the top or bottom of rect (changed in place);
  // maxRows below 0: as many as the items need.
  void LayoutRows(HDC hdc, RECT& rect, bool atTop, int maxRows);
  // A column taking a strip off the left or right of rect; width below 0:
  // the widest item's.
  void LayoutColumn(HDC hdc, RECT& rect, bool atLeft, int width);
  // open*: the start or end side joins a neighbouring area.
  void Paint(HDC hdc, int colourOffset, bool openStart, bool openEnd);
  void LayoutRowsAndPaint(HDC hdc, RECT& rect, bool atTop, int colourOffset, int maxRows, bool openStart,
                          bool openEnd);
  void LayoutColumnAndPaint(HDC hdc, RECT& rect, bool atLeft, int colourOffset, int width, bool openStart,
                            bool openEnd);
  // For an area placed with SetRect: fresh items, then Paint.
  void Draw(HDC hdc, int colourOffset, bool openStart, bool openEnd);

  const RECT& GetRect() const { return m_rect; }
  // Rows of the last row layout; -1 after a column layout.
  int GetRowCount() const { return m_nRow; }

 protected:
  virtual void AddItems() = 0;

 private:
  struct Row;
  void Reset();
  int CountRows(HDC hdc, int availableWidth, int maxRows) const;
  int MaxItemWidth(HDC hdc, int limit) const;
  int ItemWidth(HDC hdc, const CStatItem& item) const;
  int ItemHeight(HDC hdc, const CStatItem& item) const;
  void PaintOpenSide(HDC hdc, const RECT& work, bool startSide, int e, int offset) const;
  void PaintColumn(HDC hdc, RECT work, int offset) const;
  void PaintRows(HDC hdc, const RECT& work, int offset) const;
  void DrawItem(HDC hdc, const CStatItem& item, RECT q, int offset) const;

  HFONT m_hFont = nullptr;  // owned
  std::string m_sFace = "Tahoma";
  int m_nFontHeight = 13;
  RECT m_rect{};
  int m_nRow = 0;
  std::vector<std::unique_ptr<CStatItem>> m_groups[3];
  int m_nEdge;
  bool m_bJustify;
  bool m_bHideWhenEmpty;
};

}  // namespace StatArea
