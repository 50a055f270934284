// The stand-ins of the registry's parts whose subsystems are not written
// yet. Each keeps to what the registry, the start-up and the main window
// rely on; nothing here pretends to measure or to draw an instrument (the
// instruments make the measurement object and the DSP objects).
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "base/BrellAppEvents.h"
#include "base/BrellMessages.h"
#include "base/BrellModes.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "gdi/gdi.h"
#include "base/IDsp.h"
#include "base/MeasFace.h"
#include "program/PartsFactory.h"
#include "stx/assert.h"
#include "vba/BrellVba.h"
#include "vba/VbaWnd.h"

namespace BrellParts {
namespace {

constexpr const char* kPartClass = "BrellPartWindow";

// A child window that paints its window text on a dark background; the
// title, echo, entry and front-panel key windows and the measurement view.
LRESULT PartWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT rc;
  GetClientRect(hwnd, &rc);
  HBRUSH background = CreateSolidBrush(RGB(0, 0, 48));
  FillRect(dc, &rc, background);
  DeleteObject(background);
  char text[256];
  const int n = GetWindowText(hwnd, text, sizeof text);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, text, n, &rc, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  EndPaint(hwnd, &ps);
  return 0;
}

void RegisterPartClass() {
  static const bool registered = [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &PartWindowProc;
    wc.lpszClassName = kPartClass;
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
}

class CPartWindow : public virtual IChildWindow {
 public:
  explicit CPartWindow(std::string text) : text_(std::move(text)) {}
  ~CPartWindow() override { CPartWindow::Destroy(); }
  HWND Create(HWND parent) override {
    RegisterPartClass();
    hwnd_ = CreateWindowEx(0, kPartClass, text_.c_str(), WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent, nullptr,
                           nullptr, nullptr);
    return hwnd_;
  }
  void Destroy() override {
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  HWND GetHwnd() const override { return hwnd_; }

 private:
  std::string text_;
  HWND hwnd_ = nullptr;
};

// Entry windows that show nothing.
class CNumEntryStandIn final : public CPartWindow, public INumEntryWindow {
 public:
  CNumEntryStandIn() : CPartWindow("num_entry") {}
  void Open(EntryMgr::INumEntryInfo*) override {}
  void Step(bool, int, int) override {}
  bool HasFocus() const override { return false; }
  void Refresh(bool) override {}
};

class CStrEntryStandIn final : public CPartWindow, public IStrEntryWindow {
 public:
  CStrEntryStandIn() : CPartWindow("str_entry") {}
  void ShowEntry(EntryMgr::IStrEntryInfo*) override {}
  bool HasFocus() const override { return false; }
};

class CStatusStandIn final : public CPartWindow, public IStatusWindow, private BrellEvent::CStatusLine {
 public:
  CStatusStandIn() : CPartWindow("") {}
  BrellEvent::IStatusWnd& Line() override { return *this; }

 private:
  // The shown line becomes the window's text and is painted later.
  void Repaint() override {
    if (HWND hwnd = GetHwnd()) {
      SetWindowText(hwnd, GetText().c_str());
      InvalidateRect(hwnd, nullptr, TRUE);
    }
  }
};

class CMeasViewStandIn final : public CPartWindow, public IMeasView {
 public:
  CMeasViewStandIn() : CPartWindow("") {}
  void EnableDisplay(bool on) override { enabled_ = on; }
  void SetZoom(double factor) override { zoom_ = factor; }

 private:
  bool enabled_ = false;
  double zoom_ = 1.0;
};

class CSkeyStandIn final : public CPartWindow, public ISkeyWnd {
 public:
  CSkeyStandIn() : CPartWindow("") {}
  void SetKeyWidth(int width) override { keyWidth_ = width; }
  void SetFontHeight(int height) override { fontHeight_ = height; }
  void SetFullRedraw() override {
    if (HWND hwnd = GetHwnd()) InvalidateRect(hwnd, nullptr, TRUE);
  }
  void BindMenu(IMenuTree* tree) override { menu_ = tree; }
  IMenuTree* BoundMenu() const override { return menu_; }
  bool RegisterImage(const std::string& key, int bitmapId) override {
    return STX_VERIFY_MSG(images_.emplace(key, bitmapId).second, "SkeyWnd::RegisterImage: key registered twice");
  }

 private:
  int keyWidth_ = 30;
  int fontHeight_ = 13;
  IMenuTree* menu_ = nullptr;
  std::map<std::string, int> images_;
};

class CMenuTreeStandIn final : public IMenuTree {
 public:
  explicit CMenuTreeStandIn(int rootPage) : rootPage_(rootPage) {}
  int RootPage() const override { return rootPage_; }
  void Update() override {}
  void GoRoot() override {}
  void SetSelected(int) override {}

 private:
  int rootPage_;
};

class CPanelStandIn final : public IPanelHardware {
 public:
  void ConnectKeys() override {}
  void ReleaseKeys() override {}
  void ConnectExtTrig(IAnapciDsp*) override {}
  void ReleaseExtTrig() override {}
  HRESULT ArmExtTrig() override { return E_ACCESSDENIED; }
  HRESULT DisarmExtTrig() override { return E_ACCESSDENIED; }
  void SetExtTrigSlope(bool) override {}
  void StartPowerButton() override {}
  void StopPowerButton() override {}
  void SetPowerButtonDsp(IAnapciDsp*) override {}
};

class CBoardAccessStandIn final : public IBoardAccess {
 public:
  bool Open(IAnapciIF* analogInterface, IAnapciDsp* dsp) override { return analogInterface && dsp; }
  void Initialize() override {}
  void Close() override {}
  IanaAccess* Access() override { return nullptr; }
};

class CStandInParts final : public IRegistryParts {
 public:
  // The instruments make these (ProgramParts).
  std::unique_ptr<BrellInstr::IMeasurement> CreateMeasObject(Ibrell_instances&) override { return nullptr; }
  std::unique_ptr<IMeasView> CreateMeasView(BrellContext::ProgramContext&, const int (&)[inst_type_max]) override {
    return std::make_unique<CMeasViewStandIn>();
  }
  std::unique_ptr<IStatusWindow> CreateStatusWindow(BrellContext::ProgramContext&) override {
    return std::make_unique<CStatusStandIn>();
  }
  std::unique_ptr<IChildWindow> CreateWindowPart(BrellContext::ProgramContext&, const std::string& name) override {
    return std::make_unique<CPartWindow>(name == "title" ? "" : name);
  }
  std::unique_ptr<INumEntryWindow> CreateNumEntryWindow(BrellContext::ProgramContext&) override {
    return std::make_unique<CNumEntryStandIn>();
  }
  std::unique_ptr<IStrEntryWindow> CreateStrEntryWindow(BrellContext::ProgramContext&) override {
    return std::make_unique<CStrEntryStandIn>();
  }
  std::unique_ptr<IChildWindow> CreateFrontKeyWindow(BrellContext::ProgramContext&) override {
    return std::make_unique<CPartWindow>("front keys");
  }
  std::unique_ptr<ISkeyWnd> CreateSkeyWindow() override { return std::make_unique<CSkeyStandIn>(); }
  std::unique_ptr<IViewTree> CreateViewTree() override { return MakeViewTree(); }
  std::unique_ptr<IMenuTree> CreateMenuTree(BrellContext::ProgramContext&, int rootPage) override {
    return std::make_unique<CMenuTreeStandIn>(rootPage);
  }
  std::unique_ptr<IDsp> CreateDsp(BrellModes::DspId) override { return nullptr; }
  // The macro host and its window are the program's own; without the
  // runtime registered the host has no macros and runs a plain loop.
  IBrellVba* GetVba() override { return &vba_; }
  std::unique_ptr<IVbaWindow> CreateVbaWindow() override { return std::make_unique<brell_vba::VbaWnd>(); }
  std::unique_ptr<IPanelHardware> CreatePanelHardware(BrellContext::ProgramContext&) override {
    return std::make_unique<CPanelStandIn>();
  }
  std::unique_ptr<IBoardAccess> CreateBoardAccess() override { return std::make_unique<CBoardAccessStandIn>(); }

 private:
  brell_vba::BrellVba vba_;
};

}  // namespace

std::unique_ptr<IRegistryParts> MakeStandInParts() { return std::make_unique<CStandInParts>(); }

IViewTree* ViewTree() { return BrellContext::Current().views; }

}  // namespace BrellParts
