#include "program/SplashWnd.h"

#include <algorithm>
#include <cfenv>
#include <utility>

#include "base/brell_ver.h"
#include "gdi/gdi.h"

namespace {

constexpr const char* kSplashClass = "BrellSplashWnd";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The splash picture is not part of this platform's program: its height,
// which places the texts, is 0.
constexpr int kPictureHeight = 0;
constexpr int kTabChars = 8;

// Tabs become blanks up to the next stop (every 8 characters).
std::string ExpandTabs(const std::string& text) {
  std::string out;
  size_t column = 0;
  for (char c : text) {
    if (c == '\t') {
      const size_t blanks = kTabChars - column % kTabChars;
      out.append(blanks, ' ');
      column += blanks;
    } else {
      out += c;
      column = c == '\n' ? 0 : column + 1;
    }
  }
  return out;
}

// Draws the text at the top of rc and returns the rectangle it took.
RECT DrawBlock(HDC dc, const std::string& text, const RECT& rc) {
  const std::string expanded = ExpandTabs(text);
  RECT area = rc;
  DrawText(dc, expanded.c_str(), static_cast<int>(expanded.size()), &area, DT_LEFT | DT_NOPREFIX | DT_CALCRECT);
  area.right = rc.right;
  DrawText(dc, expanded.c_str(), static_cast<int>(expanded.size()), &area, DT_LEFT | DT_NOPREFIX);
  return area;
}

}  // namespace

SplashWnd::SplashWnd(bool simulation) : simulation_(simulation) {
  product_ = std::string("\n") + brell_ver_get_model() + " " + brell_ver_get_product_description() + "\n\n" +
             "\tRevision: " + brell_ver_get_firmware_revision() + "\n" + "\tBuild: " + brell_ver_get_build_date() +
             " " + brell_ver_get_build_time();
  copyright_ = std::string("\n\t") + brell_ver_get_copyright() + "\n\t" + brell_ver_get_copyright2() + "\n\t";
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &SplashWnd::WndProc;
    wc.lpszClassName = kSplashClass;
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  font_ = CreateFont(13, 0, 0, 0, 400, 0, 0, 0, 161, 0, 0, 0, 0, "Tahoma");
  hwnd_ = CreateWindowEx(0, kSplashClass, "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                         this);
  if (!hwnd_) return;
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  MoveWindow(hwnd_, work.left + (work.right - work.left - kWidth) / 2,
             work.top + (work.bottom - work.top - kHeight) / 2, kWidth, kHeight, FALSE);
  UpdateWindow(hwnd_);
}

SplashWnd::~SplashWnd() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  if (font_) DeleteObject(font_);
}

void SplashWnd::SetSerialText(const std::string& serial) {
  serial_ = serial;
  if (!hwnd_) return;
  InvalidateRect(hwnd_, &serialArea_, TRUE);
  UpdateWindow(hwnd_);
}

SplashWnd::LineBuffer::int_type SplashWnd::LineBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (traits_type::to_char_type(c) == '\n')
    owner_.EndLine();
  else
    owner_.line_ += traits_type::to_char_type(c);
  return c;
}

void SplashWnd::EndLine() {
  status_ = std::exchange(line_, std::string());
  if (!hwnd_) return;
  InvalidateRect(hwnd_, &statusArea_, TRUE);
  UpdateWindow(hwnd_);
}

LRESULT SplashWnd::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (msg == WM_NCCREATE)
    SetWindowLongPtr(hwnd, GWLP_USERDATA,
                     reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
  auto* self = reinterpret_cast<SplashWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (msg == WM_PAINT && self) {
    self->OnPaint();
  } else {
    result = DefWindowProc(hwnd, msg, wParam, lParam);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
  return result;
}

void SplashWnd::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT client;
  GetClientRect(hwnd_, &client);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  FillRect(dc, &client, black);
  SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT rc{client.left + 70 + kPictureHeight, client.top + 70 + kPictureHeight, client.right - kPictureHeight,
          client.bottom - kPictureHeight};
  RECT text{rc.left + kPictureHeight, rc.top + kPictureHeight, rc.right, rc.bottom};
  text.top = DrawBlock(dc, product_, text).bottom;
  serialArea_ = DrawBlock(dc, "\tSerial: " + serial_ + "\n", text);
  text.top = serialArea_.bottom;
  text.top = DrawBlock(dc, copyright_, text).bottom;
  if (simulation_) {
    SetTextColor(dc, RGB(255, 255, 0));
    text.top = DrawBlock(dc, "\n\tSimulator mode", text).bottom;
    SetTextColor(dc, RGB(255, 255, 255));
  }
  text.top += kPictureHeight;
  statusArea_ = DrawBlock(dc, status_, text);
  // An empty status line still owns its line, so the next one repaints.
  statusArea_.bottom = std::max(statusArea_.bottom, statusArea_.top + 16);
  statusArea_.right = text.right;
  EndPaint(hwnd_, &ps);
}

void BringWindowToForeground(HWND hwnd, bool attach) {
  HWND foreground = GetForegroundWindow();
  if (!hwnd || !foreground || hwnd == foreground) return;
  const DWORD mine = GetWindowThreadProcessId(hwnd, nullptr);
  const DWORD theirs = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const bool joined = attach && theirs && theirs != mine && AttachThreadInput(mine, theirs, TRUE);
  if (GetForegroundWindow() != hwnd) SetForegroundWindow(hwnd);
  if (joined) AttachThreadInput(mine, theirs, FALSE);
}
