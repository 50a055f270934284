#pragma once
// Drives a modal dialog from inside its own loop: the steps run one per
// tick of a window timer on the calling thread, so they run inside
// whatever modal loop that thread enters next (a message box, a file
// dialog), after the paints and input the previous step caused. A step
// runs only while a dialog of the window code lies on top. A script
// belongs to the dialog its first step acted on: once that dialog is
// gone, the steps left (a guard that closes a dialog a click did not
// reach) are dropped, so they never act on a dialog shown later. Steps
// find the dialog (`Dialog()`: the top-most visible top-level window),
// type keys and click its controls as a user does. Link
// torva_compat_win (header only).
//
// Thread: the thread that runs the dialog.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "win/paint_hooks.h"
#include "win/win.h"

namespace torva::test {

class UiScript {
 public:
  using Step = std::function<void()>;
  explicit UiScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &UiScript::Proc;
    wc.lpszClassName = "TorvaTestUiScript";
    RegisterClass(&wc);  // a second registration fails harmlessly
    hwnd_ = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(hwnd_, 1, 1, nullptr);
  }
  ~UiScript() { DestroyWindow(hwnd_); }
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  // Every step ran.
  bool Done() const { return next_ == steps_.size(); }

  // The top-most visible top-level window (the dialog a step acts on).
  static HWND Dialog() {
    const std::vector<HWND> tops = compat_win::VisibleTopLevelWindows();
    return tops.empty() ? nullptr : tops.back();
  }
  // A key pressed and released (into the focus window, as the keyboard).
  static void Key(BYTE vk) {
    keybd_event(vk, 0, 0, 0);
    keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
  }
  // A left click at (x, y) of the window's client area; double: a double click.
  static void Click(HWND hwnd, int x, int y, bool twice = false) {
    PostMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    if (!twice) return;
    PostMessage(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  // A click in the middle of the dialog's control of that id.
  static void ClickItem(int id) {
    HWND item = GetDlgItem(Dialog(), id);
    RECT rc{};
    GetClientRect(item, &rc);
    Click(item, rc.right / 2, rc.bottom / 2);
  }

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<UiScript*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (msg != WM_TIMER || !self) return DefWindowProc(hwnd, msg, wParam, lParam);
    if (self->Done() || (self->first_ && !IsWindow(self->first_))) {
      KillTimer(hwnd, 1);
      return 0;
    }
    compat_win::ControlView view;
    HWND dialog = Dialog();
    if (!compat_win::GetControlView(dialog, view) || view.kind != compat_win::ControlKind::Dialog) return 0;
    if (!self->first_) self->first_ = dialog;
    self->steps_[self->next_++]();
    return 0;
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  HWND hwnd_ = nullptr;
  HWND first_ = nullptr;  // the dialog the first step acted on
};

}  // namespace torva::test
