// The dialogs the window code makes itself, and the message box drawn on
// the screen: caption, icon, text and the buttons of its type.
#include <algorithm>
#include <string>
#include <vector>

#include "queue_internal.h"
#include "win/paint_hooks.h"

namespace compat_win {
namespace {

// The window text of a dialog and the estimate of its size: the window
// code does not measure text, so a box is laid out for Tahoma's average
// width with room to spare.
constexpr int kCharWidth = 7;
// ModalMessageBox sizes the box with these numbers and Build places the controls with them, so a
// change of a height or gap has to keep both sums in step.
constexpr int kLineHeight = 14;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kGap = 10;
constexpr int kIconSize = 32;

// Null until RunOwnDialog or CreateOwnDialog has stored the pointer, which happens after
// CreateWindowEx returns; messages sent during creation therefore find no handler.
ModalDialog* HandlerOf(HWND hwnd) { return reinterpret_cast<ModalDialog*>(GetWindowLongPtr(hwnd, GWLP_USERDATA)); }

struct BoxButton {
  int id;
  const char* label;
};

// The order is the order on screen from left to right, and also what the MB_DEFBUTTON index
// counts. A type without a case of its own, such as MB_RETRYCANCEL, gets a single OK.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_YESNOCANCEL: return {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "&Yes"}, {IDNO, "&No"}};
    default: return {{IDOK, "OK"}};
  }
}

// Null means no icon. Build and ModalMessageBox both ask here, so the room reserved for the icon
// agrees with the control that is made.
const char* IconMark(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: return "x";
    case MB_ICONQUESTION: return "?";
    case MB_ICONWARNING: return "!";
    case MB_ICONINFORMATION: return "i";
    default: return nullptr;
  }
}

// Counts lines for the layout: the result has at least one element, even for empty text, and
// trailing empty lines are dropped so that they add no height. "a\r\nb\n\n" gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else if (c != '\r') {
      lines.back() += c;
    }
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// The answer of a box that nobody answered (the loop ended by a quit).
int Declined(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

class MessageBoxDialog final : public ModalDialog {
 public:
  explicit MessageBoxDialog(UINT type) : type_(type), buttons_(ButtonsOf(type)) {
    // MB_DEFBUTTON2 is 0x100, so the shift gives index 1. An index past the last button falls back
    // to the first: MB_DEFBUTTON3 gives 2, which a Yes/No box of two buttons does not have.
    const size_t wanted = ((type & MB_DEFMASK) >> 8);
    default_ = wanted < buttons_.size() ? wanted : 0;
  }
  // Runs once the window exists, with the width and height ModalMessageBox computed from the same
  // text; the button row is placed from the bottom edge up, the rest from the caption down.
  void Build(HWND dialog, const std::string& text, int width, int height) {
    const std::vector<std::string> lines = Lines(text);
    int x = kGap + 4;
    const int top = kDialogCaptionHeight + kGap + 4;
    if (const char* mark = IconMark(type_)) {
      AddControl(dialog, "STATIC", mark, SS_ICON, RECT{x, top, x + kIconSize, top + kIconSize}, -1);
      x += kIconSize + kGap;
    }
    const int textHeight = static_cast<int>(lines.size()) * kLineHeight;
    // Centres a short text against the icon's height: one line of 14 starts (32 - 14) / 2 = 9
    // pixels lower. From three lines (42) on the difference is negative and the text starts at
    // top.
    const int textTop = top + std::max(0, (kIconSize - textHeight) / 2);
    AddControl(dialog, "STATIC", text.c_str(), SS_LEFT, RECT{x, textTop, width - kGap, textTop + textHeight}, -1);
    const int n = static_cast<int>(buttons_.size());
    // Centres the row of buttons: three take 3 * 75 + 2 * 10 = 245 pixels, so a box 275 wide
    // starts them at 15.
    int bx = (width - n * kButtonWidth - (n - 1) * kGap) / 2;
    const int by = height - kGap - kButtonHeight;
    for (size_t i = 0; i < buttons_.size(); ++i) {
      const DWORD style = WS_TABSTOP | (i == default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      // Pushed in the order of buttons_, so default_ is a valid index into both vectors.
      handles_.push_back(AddControl(dialog, "BUTTON", buttons_[i].label, style,
                                    RECT{bx, by, bx + kButtonWidth, by + kButtonHeight}, buttons_[i].id));
      bx += kButtonWidth + kGap;
    }
  }
  // A command with a control comes from a button, whose id is the answer. Without one, IDOK stands
  // for the default button, so a Yes/No box ends with IDYES or IDNO and not with an id it does not
  // show.
  void OnCommand(HWND dialog, int id, WORD, HWND control) override {
    if (control) {
      EndDialog(dialog, id);
      return;
    }
    if (id == IDOK) EndDialog(dialog, buttons_[default_].id);
    // A Yes/No box has no cancel answer (CancelId gives 0), so closing it does nothing and it
    // stays open until a button is chosen.
    if (id == IDCANCEL && CancelId() != 0) EndDialog(dialog, CancelId());
  }
  HWND FirstFocus(HWND) override { return handles_.empty() ? nullptr : handles_[default_]; }

 private:
  // Escape's answer: Cancel when the box has it, OK for a box of OK only.
  int CancelId() const {
    for (const BoxButton& b : buttons_)
      if (b.id == IDCANCEL) return IDCANCEL;
    return buttons_.size() == 1 ? IDOK : 0;
  }

  UINT type_;
  std::vector<BoxButton> buttons_;
  size_t default_ = 0;
  std::vector<HWND> handles_;
};

}  // namespace

bool IsDialogClass(const std::string& className) { return className == kDialogClass; }

LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ModalDialog* handler = HandlerOf(hwnd);
  switch (msg) {
    case WM_PAINT: return PaintDialogFrame(hwnd, msg, wParam, lParam);
    case WM_COMMAND:
      if (handler)
        handler->OnCommand(hwnd, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_SETFOCUS:
      // Passes the focus on to a child control; when the handler names none, the dialog itself
      // keeps it.
      if (HWND first = handler ? handler->FirstFocus(hwnd) : nullptr) SetFocus(first);
      return 0;
    case WM_CLOSE:
      // A modal loop turns a posted WM_CLOSE into IDCANCEL before it is
      // dispatched; a dialog that is not modal (or a sent one) gets the same.
      if (!handler) return DefWindowProc(hwnd, msg, wParam, lParam);
      handler->OnCommand(hwnd, IDCANCEL, 0, nullptr);
      return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// Takes the place as edges and hands CreateWindowEx a size. For a child window the menu argument
// carries the control's id; the int is widened to pointer size first, so -1 keeps its sign.
HWND AddControl(HWND dialog, const char* className, const char* text, DWORD style, RECT place, int id) {
  return CreateWindowEx(0, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, dialog,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

// The order matters: the handler is stored before build runs, so commands from the new controls
// already reach it, and the modal loop starts once the controls exist. Returns -1 when the window
// could not be made.
INT_PTR RunOwnDialog(ModalDialog& dialog, HWND owner, const char* caption, int width, int height,
                     const std::function<void(HWND)>& build) {
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (top) GetWindowRect(top, &over);
  // Centred over the owner's top-level window, or over the screen without one. A dialog wider than
  // that area starts at its left edge: an owner from 100 to 500 puts a box of 200 at x = 200, one
  // of 600 at x = 100.
  const int x = over.left + std::max(0, static_cast<int>((over.right - over.left - width) / 2));
  const int y = over.top + std::max(0, static_cast<int>((over.bottom - over.top - height) / 2));
  HWND hwnd = CreateWindowEx(0, kDialogClass, caption, WS_POPUP | WS_CAPTION, x, y, width, height, nullptr, nullptr,
                             nullptr, nullptr);
  if (!hwnd) return -1;
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog));
  build(hwnd);
  // An owner of another thread is not disabled: that would wait on its
  // thread, which may be waiting on this one.
  if (top && GetWindowThreadProcessId(top, nullptr) != GetCurrentThreadId()) top = nullptr;
  return RunModalDialog(hwnd, top);
}

// Makes the window without running a loop and returns at once, so the caller must keep dialog
// alive for as long as the window can still receive messages.
HWND CreateOwnDialog(ModalDialog& dialog, const char* caption, RECT place, const std::function<void(HWND)>& build) {
  HWND hwnd = CreateWindowEx(0, kDialogClass, caption, WS_POPUP | WS_CAPTION, place.left, place.top,
                             place.right - place.left, place.bottom - place.top, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialog));
  build(hwnd);
  return hwnd;
}

int ModalMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  const std::string body = text ? text : "";
  const std::string title = caption ? caption : "Error";
  const std::vector<std::string> lines = Lines(body);
  // Starts from the caption so that a long title widens the box too. Lengths are in bytes.
  size_t longest = title.size();
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  MessageBoxDialog box(type);
  const int buttons = static_cast<int>(ButtonsOf(type).size());
  const int iconRoom = IconMark(type) ? kIconSize + kGap : 0;
  const int screen = GetSystemMetrics(SM_CXSCREEN);
  // The wider of text and button row wins: 40 characters beside an icon need 280 + 42 + 30 = 352,
  // OK and Cancel 190. The upper bound is itself held at 160 or more because std::clamp requires
  // that it is not below the lower one.
  const int width = std::clamp(std::max(static_cast<int>(longest) * kCharWidth + iconRoom + 3 * kGap,
                                        buttons * (kButtonWidth + kGap) + 2 * kGap),
                               160, std::max(160, screen - 2 * kGap));
  const int body_height = std::max(static_cast<int>(lines.size()) * kLineHeight, IconMark(type) ? kIconSize : 0);
  // With an icon and two lines this is 18 + 20 + 8 + 32 + 10 + 23 = 111. Build then puts the
  // buttons at 111 - 10 - 23 = 78, below the icon, which ends at 18 + 14 + 32 = 64.
  const int height = kDialogCaptionHeight + 2 * kGap + 8 + body_height + kGap + kButtonHeight;
  const INT_PTR result = RunOwnDialog(box, owner, title.c_str(), width, height,
                                      [&](HWND dialog) { box.Build(dialog, body, width, height); });
  // Button ids are positive, so a negative result means that no button answered, which includes a
  // window that could not be created.
  return result < 0 ? Declined(type) : static_cast<int>(result);
}

}  // namespace compat_win
