#pragma once
// A top-level window that hosts an entry window in tests and records the
// notifications it gets; message pumping; a scripted numeric description.
#include <algorithm>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "gdi/controls.h"
#include "gdi/gdi.h"
#include "win/paint_hooks.h"

namespace entrytest {

class HostWindow {
 public:
  HostWindow(int width, int height) {
    torva_gdi::RegisterControlPainters();  // the entries' EDIT controls paint
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "EntryTestHost";
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, "EntryTestHost", "", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr, this);
    SetForegroundWindow(hwnd);
  }
  ~HostWindow() { DestroyWindow(hwnd); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd = nullptr;
  std::vector<UINT> notes;  // WM_NOTIFY codes, in order

 private:
  static LRESULT Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
      SetWindowLongPtr(h, GWLP_USERDATA,
                       reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCT*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtr(h, GWLP_USERDATA));
    if (msg == WM_NOTIFY && self) self->notes.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
    return DefWindowProc(h, msg, wParam, lParam);
  }
};

// Runs what is posted and every pending paint of this thread.
inline void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

inline std::string TextOf(HWND hwnd) {
  char text[256];
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

inline compat_win::EditView ViewOf(HWND edit) {
  compat_win::EditView view;
  compat_win::GetEditView(edit, view);
  return view;
}

// A description with a unit, limits and a step of 1 that records the
// factors of its fine steps and every value set.
class ScriptedInfo : public EntryMgr::INumEntryInfo {
 public:
  void SetValue(double x) override {
    sets.push_back(x);
    value = std::clamp(x, lo, hi);
  }
  double GetValue() override { return value; }
  double StepValue(double x, bool up) override { return x + (up ? 10 : -10); }
  double StepValueEx(double x, bool up, unsigned char factor) override {
    factors.push_back(factor);
    return std::clamp(x + (up ? factor : -factor), lo, hi);
  }
  std::string FormatValue(double x) override {
    std::string text = std::to_string(x);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }
  double ParseValue(const std::string& text) override { return std::stod(text.empty() ? "0" : text); }
  bool IsWideRange() override { return true; }
  std::string GetTitle() override { return title; }
  std::string GetUnit() override { return unit; }
  bool IsSecured() override { return secured; }

  double value = 0;
  double lo = -1e9;
  double hi = 1e9;
  std::string unit = "Hz";
  std::string title;
  bool secured = false;
  std::vector<double> sets;
  std::vector<int> factors;
};

}  // namespace entrytest
