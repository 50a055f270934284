#pragma once
// The string entry window: a one-line edit with the value's title at its
// left and a close button at its right, and below it an on-screen keyboard
// of 48 character keys and the keys "BS", "Shift" and "Enter", laid out as
// a grid whose shape follows the window's proportions. Keys are clicked
// with the mouse or reached with the arrow keys (the grid focus manager).
// What the text is, its length limit and where it is stored is asked from
// an entry description (EntryMgr::IStrEntryInfo).
//
// What other parts call: ShowEntry (bind a description and show), Refresh,
// HasFocus. Keys reach the window as WM_KEYDOWN / WM_CHAR to GetEditHwnd():
// Enter commits (or clicks the key made hot by the arrows), Escape closes,
// F6 shifts the keyboard, F8 commits (the on-screen "Enter").
//
// Thread: the UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "BtnMgr/BtnMgr.h"
#include "gdi/gdi.h"
#include "graphicutil/g_util_win32.h"

namespace EntryMgr {
class IStrEntryInfo;
}

namespace EntryWnd {

constexpr int kStrEditId = 3100;

// Steers the hot button of a button manager over a grid of cells with the
// arrow keys. Row -1 is the text line above the grid (the start); a null
// cell is a gap; a button over two cells stands in both.
class CBtnFocusMgr {
 public:
  explicit CBtnFocusMgr(BtnMgr::CBtnMgr& mgr);
  virtual ~CBtnFocusMgr() = default;

  void SetGrid(int cols, int rows);
  void SetCell(int index, BtnMgr::CBtnItem* button);
  // No hot button, back on the text line.
  void Reset();
  bool IsHotInGrid() const;
  // One step left/right (horizontal) or up/down. Gaps are skipped; moving
  // off either end of a column stops once on the text line; a row or
  // column of gaps only stops after one lap, with no hot button.
  void Move(bool horizontal, bool forward);

 private:
  void ClearHot();
  BtnMgr::CBtnMgr& mgr_;
  std::vector<BtnMgr::CBtnItem*> m_vBtnP;
  int cols_ = 0;
  int rows_ = 0;
  int col_ = 0;
  int row_ = -1;
};

class CStrEntryWnd {
 public:
  CStrEntryWnd();
  virtual ~CStrEntryWnd();
  CStrEntryWnd(const CStrEntryWnd&) = delete;
  CStrEntryWnd& operator=(const CStrEntryWnd&) = delete;

  // The window (hidden until ShowEntry) as a child of parent.
  HWND Create(HWND parent, int id);
  void Destroy();
  HWND GetHwnd() const { return hwnd_; }
  HWND GetEditHwnd() const { return edit_; }

  virtual void Show();
  virtual void Hide();
  virtual void ReturnFocus();
  // The edit's text to the description (a refusal it raises goes to the
  // caller), then hide when asked to at ShowEntry, and the focus back.
  virtual void Commit();
  virtual void Draw(HDC hdc);

  // Binds the description (borrowed) and shows the entry with its text.
  void ShowEntry(EntryMgr::IStrEntryInfo* info, bool closeOnCommit);
  // Reads the text again unless the user is typing (force: anyway).
  void Refresh(bool force);
  void ToggleShift();
  bool IsShifted() const { return shifted_; }
  bool HasFocus() const;

  // The keyboard's layout: rows (the text line included) and columns.
  int GetRows() const { return rows_; }
  int GetCols() const { return cols_; }
  // Character key i (0..47) or a special key: 0 "Enter", 1 "Shift", 2 "BS".
  BtnMgr::CBtnItem& CharKey(int i);
  BtnMgr::CBtnItem& SpecialKey(int i);
  BtnMgr::CBtnItem& CloseKey();
  std::string KeyLabel(int i) const;
  BtnMgr::CBtnMgr& Buttons() { return buttons_; }
  CBtnFocusMgr& Grid() { return grid_; }

  class CCharBtn;

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnEditMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void LayoutKeys();
  void OnPaint();

  HWND hwnd_ = nullptr;
  HWND edit_ = nullptr;
  WNDPROC editBase_ = nullptr;
  HFONT font_ = nullptr;
  EntryMgr::IStrEntryInfo* info_ = nullptr;
  bool closeOnCommit_ = false;
  std::vector<CCharBtn*> chars_;
  std::vector<CCharBtn*> specials_;
  BtnMgr::CBtnMgr buttons_;
  CBtnFocusMgr grid_;
  BtnMgr::CBtnItem* close_ = nullptr;
  bool shifted_ = true;  // the toggle at creation makes it unshifted
  int rows_ = 0;
  int cols_ = 0;
  GraphicUtil::CPalMemDC buffers_;  // the window's back buffer
};

}  // namespace EntryWnd
