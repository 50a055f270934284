#include "program/MainWnd.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <string>

#include "base/BrellEvent.h"
#include "base/BrellMessages.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "base/brell_ver.h"
#include "fs/home.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/IMeasCtrl.h"
#include "base/MeasFace.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/InstrBase.h"
#include "program/AppLifetime.h"
#include "program/PartsFactory.h"
#include "ui/UiUtil.h"

namespace MyFrame {
namespace {

constexpr const char* kMainClass = "BrellMainWnd";
constexpr int kHelpHotKey = 1;

// The instrument's own screen, the image at 100 %.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

// Rounds half up, as the magnification rules do.
int RoundHalfUp(double value) { return static_cast<int>(std::floor(value + 0.5)); }

// The floating-point exception flags are cleared around every message, so
// none left by a handler reaches the next one.
class FpScope {
 public:
  FpScope() { std::feclearexcept(FE_ALL_EXCEPT); }
  ~FpScope() { std::feclearexcept(FE_ALL_EXCEPT); }
  FpScope(const FpScope&) = delete;
  FpScope& operator=(const FpScope&) = delete;
};

}  // namespace

MainWnd::MainWnd() : helpViewer_(&UiUtil::OpenWithDesktop) {}

MainWnd::~MainWnd() { Destroy(); }

HWND MainWnd::Create(const RECT& place) {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &MainWnd::WndProc;
    wc.lpszClassName = kMainClass;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
  hwnd_ = CreateWindowEx(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, kMainClass, "",
                         WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, place.left, place.top,
                         place.right - place.left, place.bottom - place.top, nullptr, nullptr, nullptr, this);
  return hwnd_;
}

void MainWnd::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

void MainWnd::SetScaledParts(BrellParts::IMeasView* measView, BrellParts::ISkeyWnd* skeyWnd) {
  measView_ = measView;
  skeyWnd_ = skeyWnd;
}

LRESULT MainWnd::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  FpScope fp;
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    static_cast<MainWnd*>(cs->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = reinterpret_cast<MainWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    self->hwnd_ = nullptr;
    // The window's last message: the message loop ends.
    PostQuitMessage(0);
    return 0;
  }
  return self->OnMessage(msg, wParam, lParam);
}

LRESULT MainWnd::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  Ibrell_instances* registry = BrellContext::Registry();
  BrellParts::IBrellVba* vba = registry ? registry->GetVba() : nullptr;
  BrellParts::IViewTree* views = BrellParts::ViewTree();
  switch (msg) {
    case WM_COMMAND:
      if (LOWORD(wParam) == LOWORD(BrellMessages().mainCloseCommand)) {
        PostMessage(hwnd_, WM_CLOSE, 0, 0);
        return 0;
      }
      return ForwardToChildren(msg, wParam, lParam);
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SIZE:
      OnSize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case WM_ACTIVATE:
      if (vba) vba->OnActivate(wParam);
      if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hwnd_);
      return 1;
    case WM_SETFOCUS:
      if (views) views->SetDefaultFocus();
      return 0;
    case WM_ENABLE:
      if (vba) vba->OnEnable(wParam);
      return 0;
    case WM_PAINT:
      return ForwardToChildren(msg, wParam, lParam);
    case WM_CLOSE:
      return OnClose(wParam, lParam);
    case WM_ENDSESSION:
      if (registry && registry->get_meas_instance()) registry->get_meas_instance()->SourceVoltagesOff();
      return DefWindowProc(hwnd_, msg, wParam, lParam);
    case WM_ACTIVATEAPP:
      if (views) views->Update("title");
      return 1;
    case WM_WINDOWPOSCHANGING:
      // The instrument's own screen: the window covers it exactly.
      if (!simulation_ && !brell_ver_is_model_rev_b()) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        pos->x = -5;
        pos->y = -5;
        pos->cx = 650;
        pos->cy = 491;
      }
      return 0;
    case WM_KEYDOWN:
      // The marker keys (Enter, Up, Down) act only on an active marker of
      // the active trace; until the instrument windows exist there is none.
      return DefWindowProc(hwnd_, msg, wParam, lParam);
    case WM_DEVICECHANGE:
      OnDeviceChange(wParam);
      return DefWindowProc(hwnd_, msg, wParam, lParam);
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETWORKAREA) OnWorkAreaChange();
      return 0;
    case WM_HOTKEY:
      if (HIWORD(static_cast<uintptr_t>(lParam)) == VK_F1) ShowHelpFile();
      return DefWindowProc(hwnd_, msg, wParam, lParam);
    default:
      break;
  }
  if (msg == BrellMessages().mainResetSoftkeys) {
    if (registry) registry->ResetSoftkeyTrees();
    return 0;
  }
  return DefWindowProc(hwnd_, msg, wParam, lParam);
}

LRESULT MainWnd::ForwardToChildren(UINT msg, WPARAM wParam, LPARAM lParam) {
  for (HWND child : children_)
    if (LRESULT r = SendMessage(child, msg, wParam, lParam)) return r;
  return DefWindowProc(hwnd_, msg, wParam, lParam);
}

void MainWnd::OnCreate() {
  // No program icon exists on this platform; the close box and F1 remain.
  if (!simulation_ && !BrellEvent::IsQuorvelMode())
    SetClassLongPtr(hwnd_, GCL_STYLE, GetClassLongPtr(hwnd_, GCL_STYLE) | CS_NOCLOSE);
  RegisterHotKey(hwnd_, kHelpHotKey, 0, static_cast<UINT>(VK_F1));
}

LRESULT MainWnd::OnClose(WPARAM wParam, LPARAM lParam) {
  Ibrell_instances* registry = BrellContext::Registry();
  if (!registry || !(registry->IsExitRequested() || simulation_ || BrellEvent::IsQuorvelMode())) return 0;
  if (BrellParts::IBrellVba* vba = registry->GetVba(); vba && !inQueryClose_) {
    bool yes = true;
    inQueryClose_ = true;
    AnaHw::IgnoreResult(vba->QueryClose(yes), AnaHw::Unchecked::kReadBack);
    inQueryClose_ = false;
    if (!yes) return 0;
  }
  for (HWND child : children_) SendMessage(child, WM_CLOSE, 0, 0);
  UnregisterHotKey(hwnd_, kHelpHotKey);
  return DefWindowProc(hwnd_, WM_CLOSE, wParam, lParam);
}

void MainWnd::OnSize(int width, int height) {
  if (BrellParts::IViewTree* views = BrellParts::ViewTree()) views->Resize(width, height);
  if (autoMag_) SetDisplayMag(mag_);
}

void MainWnd::SetAutoMag(bool on) {
  autoMag_ = on;
  SetDisplayMag(mag_);
}

int MainWnd::PanelWidth() const {
  BrellParts::IViewTree* views = BrellParts::ViewTree();
  Ibrell_instances* registry = BrellContext::Registry();
  return views && registry && views->IsShown("front_key") ? registry->GetFrontPanelWidth() : 0;
}

void MainWnd::SetDisplayMag(int percent) {
  RECT client{};
  GetClientRect(hwnd_, &client);
  const bool minimised = hwnd_ && IsIconic(hwnd_);
  if (autoMag_) {
    if (minimised) return;
    // The key panel keeps its size: only the graph area scales.
    const double scale = std::min(static_cast<double>(client.right - PanelWidth()) / kScreenWidth,
                                  static_cast<double>(client.bottom) / kScreenHeight);
    percent = RoundHalfUp(scale * 100);
  }
  mag_ = std::clamp(percent, 100, 200);
  const double factor = mag_ * 0.01;
  if (skeyWnd_) {
    skeyWnd_->SetFontHeight(RoundHalfUp(13 * factor));
    skeyWnd_->SetKeyWidth(RoundHalfUp(30 * factor));
  }
  if (measView_) measView_->SetZoom(factor);
  BrellParts::IViewTree* views = BrellParts::ViewTree();
  if (views) views->SetZoom(factor);
  if (views && !minimised) views->Resize(client.right, client.bottom);
}

void MainWnd::FitToWorkArea() {
  if (!hwnd_) return;
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  const int panel = PanelWidth();
  const int roomWidth = work.right - work.left - panel;
  const int roomHeight = work.bottom - work.top;
  const int room = std::min(roomWidth * 100 / kScreenWidth, roomHeight * 100 / kScreenHeight);
  const int mag = std::clamp(std::min(mag_, room), 100, 200);
  const int width = RoundHalfUp(kScreenWidth * mag / 100.0) + panel;
  const int height = RoundHalfUp(kScreenHeight * mag / 100.0);
  const int left = work.left + std::max(0, (static_cast<int>(work.right - work.left) - width) / 2);
  const int top = work.top + std::max(0, (static_cast<int>(work.bottom - work.top) - height) / 2);
  MoveWindow(hwnd_, left, top, width, height, TRUE);
  if (!autoMag_ && mag != mag_) SetDisplayMag(mag);
}

// A maximised window already fills the new work area; a window larger
// than it is fitted to it again, as the start-up fits it (where a window
// stands is the host's window manager's to say).
void MainWnd::OnWorkAreaChange() {
  if (!hwnd_ || IsZoomed(hwnd_) || IsIconic(hwnd_)) return;
  RECT work{}, place{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(hwnd_, &place);
  if (place.right - place.left > work.right - work.left || place.bottom - place.top > work.bottom - work.top)
    FitToWorkArea();
}

void MainWnd::SetWindowTitle() {
  std::string title = std::string("Maxtrel ") + brell_ver_get_model() + " " + brell_ver_get_product_description();
  IKelvoCtrl* kelvo = nullptr;
  // The downconverter's model text comes with its control; its product
  // name is fixed. Without published controllers there is none.
  if (SUCCEEDED(GetKelvoCtrl(&kelvo)) && kelvo && kelvo->IsConnected()) title += " & Microwave Downconverter";
  if (simulation_) title += std::string(" ") + brell_ver_get_firmware_revision();
  SetWindowText(hwnd_, title.c_str());
}

// Outside a registry's life (a change queued while the program shuts down)
// no controllers are published: there is no downconverter to follow.
void MainWnd::OnDeviceChange(WPARAM event) {
  if (event != DBT_DEVNODES_CHANGED) return;
  IKelvoCtrl* kelvo = nullptr;
  if (FAILED(GetKelvoCtrl(&kelvo)) || !kelvo) return;
  const bool wasConnected = kelvo->IsConnected();
  // Re-initialises an accessory that changed or came; one that refused is
  // the System error, as a refused setting of the arrival below is.
  bool unchanged = false;
  const bool refused = FAILED(kelvo->CheckConnection(&unchanged));
  const bool connected = kelvo->IsConnected();
  if (BrellParts::IViewTree* views = BrellParts::ViewTree()) views->Invalidate("title");
  if (HWND keys = skeyWnd_ ? skeyWnd_->GetHwnd() : nullptr) {
    InvalidateRect(keys, nullptr, TRUE);
    UpdateWindow(keys);
  }
  IMeasCtrl* meas = nullptr;
  const bool measFound = SUCCEEDED(GetMeasCtrl(&meas)) && meas;
  if (wasConnected && !connected) {
    bool inUse = false;
    if (measFound && SUCCEEDED(meas->GetDconvState(&inUse)) && inUse) ErrorNoDownconverter();
  } else if (!wasConnected && connected) {
    if (refused || !measFound || FAILED(meas->ApplyDconvSettings())) BrellInstr::ReportHardwareFailure();
  } else if (refused) {
    BrellInstr::ReportHardwareFailure();
  }
  SetWindowTitle();
}

void MainWnd::ShowHelpFile() {
  const std::filesystem::path candidates[] = {
      torva_fs::MapInstrumentPath("F:\\Maxtrel\\Help\\ZQA_Help.chm").path,
      torva_fs::InstrumentHome() / "Help" / "ZQA_Help.chm",
  };
  for (const std::filesystem::path& file : candidates) {
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) continue;
    if (!helpViewer_(file)) WarnHelpFileUnreadable();
    return;
  }
  WarnHelpFileNotFound();
}

void MainWnd::SetHelpViewer(HelpViewer viewer) { helpViewer_ = viewer ? viewer : &UiUtil::OpenWithDesktop; }

}  // namespace MyFrame
