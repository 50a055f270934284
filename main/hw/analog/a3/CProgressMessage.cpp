#include "hw/analog/a3/CProgressMessage.h"

namespace {

constexpr const char* kClass = "CProgressMessage";
constexpr int kWidth = 300;
constexpr int kHeight = 100;
constexpr int kInset = 20;

// The class is registered by the first window; a second registration of
// the same name is refused and harmless.
void RegisterWindowClass() {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = kClass;
  RegisterClass(&wc);
}

}  // namespace

CProgressMessage::CProgressMessage(const std::string& title) {
  RegisterWindowClass();
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  window_ = CreateWindowEx(0, kClass, title.c_str(), WS_POPUP | WS_CAPTION, x, y, kWidth, kHeight, nullptr, nullptr,
                           nullptr, nullptr);
  if (!window_) return;
  RECT client{};
  GetClientRect(window_, &client);
  bar_ = CreateWindowEx(0, PROGRESS_CLASS, "", WS_CHILD | WS_VISIBLE, kInset, kInset, client.right - 2 * kInset,
                        client.bottom - 2 * kInset, window_, nullptr, nullptr, nullptr);
  SendMessage(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendMessage(bar_, PBM_SETSTEP, 10, 0);
  ShowWindow(window_, SW_SHOW);
}

CProgressMessage::~CProgressMessage() {
  if (window_) DestroyWindow(window_);
}

void CProgressMessage::SetPos(int percent) {
  if (bar_) SendMessage(bar_, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

int CProgressMessage::Pos() const { return bar_ ? static_cast<int>(SendMessage(bar_, PBM_GETPOS, 0, 0)) : 0; }
