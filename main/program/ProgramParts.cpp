// The program's parts: what the written subsystems make, the stand-ins for
// the rest. Each subsystem that lands takes its parts over here.
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "hw/analog/BoardControllerFactory.h"
#include "hw/analog/common/BoardParts.h"
#include "hw/analog/meas/MeasFactory.h"
#include "instr/Dsp.h"
#include "base/IDsp.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "program/EntryWindows.h"
#include "program/KeyParts.h"
#include "program/PartsFactory.h"
#include "ui/GraphWnd.h"
#include "ui/MeasWnd.h"
#include "ui/StatusWnd.h"
#include "ui/TextWnd.h"
#include "ui/TitleWnd.h"
#include "ui/scpi/disp/DispParts.h"
#include "ui/skeymenu/SkeyMenus.h"

namespace BrellParts {
namespace {

// Names a window in the DISPlay commands' screen parts of the registry's
// context for its own life.
template <class Window>
class ScreenSlot {
 public:
  using Slot = Window* BrellDisp::ScreenParts::*;
  ScreenSlot(BrellContext::ProgramContext& context, Slot slot, Window& window)
      : screen_(BrellDisp::Screen(context)), slot_(slot), window_(&window) {
    screen_.*slot_ = window_;
  }
  ~ScreenSlot() {
    if (screen_.*slot_ == window_) screen_.*slot_ = nullptr;
  }
  ScreenSlot(const ScreenSlot&) = delete;
  ScreenSlot& operator=(const ScreenSlot&) = delete;

 private:
  BrellDisp::ScreenParts& screen_;
  Slot slot_;
  Window* window_;
};

// The status line as the registry's status window; it reads the running
// registry's measurement object and simulation flag.
class CStatusWindow final : public IStatusWindow {
 public:
  explicit CStatusWindow(BrellContext::ProgramContext& context)
      : wnd_(BrellUi::MakeProgramStatusSource(
            [&context] {
              Ibrell_instances* registry = context.registry;
              return registry ? registry->get_meas_instance() : nullptr;
            },
            [&context] {
              Ibrell_instances* registry = context.registry;
              return registry && registry->IsSimulation();
            })),
        named_(context, &BrellDisp::ScreenParts::status, wnd_) {}
  HWND Create(HWND parent) override { return wnd_.Create(parent); }
  void Destroy() override { wnd_.Destroy(); }
  HWND GetHwnd() const override { return wnd_.GetHwnd(); }
  BrellEvent::IStatusWnd& Line() override { return wnd_; }

 private:
  CStatusWnd wnd_;
  ScreenSlot<CStatusWnd> named_;
};

// The measurement view as the registry's part: it binds the instruments of
// the registry's measurement object when it is created, and its close
// stops the DSP objects in the registry's order.
class CMeasView final : public IMeasView {
 public:
  CMeasView(BrellContext::ProgramContext& context, const int (&channels)[inst_type_max])
      : view_(Counts(channels)), named_(context, &BrellDisp::ScreenParts::view, view_) {
    view_.SetStopHook([&context] {
      Ibrell_instances* registry = context.registry;
      if (!registry) return;
      using BrellModes::DspId;
      for (DspId id : {DspId::PN, DspId::SP, DspId::FP, DspId::NTR, DspId::WTR, DspId::AM, DspId::BB, DspId::ZZ})
        if (IDsp* dsp = registry->GetDsp(id)) dsp->Destroy();
    });
  }
  void SetMeas(BrellInstr::IMeasurement* meas) override { view_.SetMeas(meas); }
  HWND Create(HWND parent) override { return view_.Create(parent); }
  void Destroy() override { view_.Destroy(); }
  HWND GetHwnd() const override { return view_.GetHwnd(); }
  void EnableDisplay(bool on) override { view_.EnableDisplay(on); }
  void SetZoom(double factor) override { view_.SetZoom(factor); }
  BrellInstr::IInstrument* ActiveWindowInstrument() const override {
    CGraphWnd* active = view_.GetActiveWindow();
    return active ? active->GetInstrument() : nullptr;
  }
  void RefreshGraphs() override { view_.RefreshGraphs(); }
  void RefreshAfterSet(const ScpiItem& item) override { view_.RefreshAfterSet(item); }

 private:
  static std::array<int, inst_type_max> Counts(const int (&channels)[inst_type_max]) {
    std::array<int, inst_type_max> counts{};
    for (int i = 0; i < inst_type_max; ++i) counts[static_cast<size_t>(i)] = channels[i];
    return counts;
  }
  MeasWnd view_;
  ScreenSlot<MeasWnd> named_;
};

// The echo window, which the DISPlay commands reach as well.
class CEchoWindow final : public IChildWindow {
 public:
  explicit CEchoWindow(BrellContext::ProgramContext& context)
      : named_(context, &BrellDisp::ScreenParts::echo, window_) {}
  HWND Create(HWND parent) override { return window_.Create(parent); }
  void Destroy() override { window_.Destroy(); }
  HWND GetHwnd() const override { return window_.GetHwnd(); }

 private:
  TextWnd::CTextWnd window_;
  ScreenSlot<TextWnd::CTextWnd> named_;
};

// A window of the instrument's screen as a registry part.
template <class Window>
class CWindowPart final : public IChildWindow {
 public:
  HWND Create(HWND parent) override { return window_.Create(parent); }
  void Destroy() override { window_.Destroy(); }
  HWND GetHwnd() const override { return window_.GetHwnd(); }

 private:
  Window window_;
};

class CProgramParts final : public IRegistryParts {
 public:
  CProgramParts() : standIns_(MakeStandInParts()) {}

  std::unique_ptr<BrellInstr::IMeasurement> CreateMeasObject(Ibrell_instances& registry) override {
    return std::make_unique<CMeas>(registry);
  }
  std::unique_ptr<IDsp> CreateDsp(BrellModes::DspId id) override { return ::CreateDsp(static_cast<int>(id)); }

  std::unique_ptr<IMeasView> CreateMeasView(BrellContext::ProgramContext& context,
                                            const int (&channels)[inst_type_max]) override {
    return std::make_unique<CMeasView>(context, channels);
  }
  std::unique_ptr<IStatusWindow> CreateStatusWindow(BrellContext::ProgramContext& context) override {
    return std::make_unique<CStatusWindow>(context);
  }
  std::unique_ptr<IChildWindow> CreateWindowPart(BrellContext::ProgramContext& context,
                                                 const std::string& name) override {
    if (name == "echo") return std::make_unique<CEchoWindow>(context);
    if (name == "title") return std::make_unique<CWindowPart<CTitleWnd>>();
    return standIns_->CreateWindowPart(context, name);
  }
  std::unique_ptr<INumEntryWindow> CreateNumEntryWindow(BrellContext::ProgramContext& context) override {
    return MakeNumEntryWindow(context);
  }
  std::unique_ptr<IStrEntryWindow> CreateStrEntryWindow(BrellContext::ProgramContext& context) override {
    return MakeStrEntryWindow(context);
  }
  std::unique_ptr<IChildWindow> CreateFrontKeyWindow(BrellContext::ProgramContext& context) override {
    return MakeFrontKeyWindow(context);
  }
  std::unique_ptr<ISkeyWnd> CreateSkeyWindow() override { return MakeSkeyWindow(); }
  std::unique_ptr<IViewTree> CreateViewTree() override { return MakeViewTree(); }
  // The first tree builds the menus once, in the context of the registry
  // that asks; the trees borrow their roots, and the menus outlive them.
  std::unique_ptr<IMenuTree> CreateMenuTree(BrellContext::ProgramContext& context, int rootPage) override {
    if (!menus_) {
      menus_ = std::make_unique<SkeyMenu::CMenuTrees>(
          context, [](int code) { ShowErrorMessage(code); }, [&context] { ShowChangesOfAnInput(context); });
    }
    return menus_->CreateTree(rootPage);
  }
  IBrellVba* GetVba() override { return standIns_->GetVba(); }
  std::unique_ptr<IVbaWindow> CreateVbaWindow() override { return standIns_->CreateVbaWindow(); }
  std::unique_ptr<IPanelHardware> CreatePanelHardware(BrellContext::ProgramContext& context) override {
    return MakePanelHardware(context);
  }
  std::unique_ptr<IBoardAccess> CreateBoardAccess() override { return std::make_unique<AnaHw::CBoardAccessPart>(); }
  // The boards' controllers and the measurement controller.
  std::unique_ptr<AnaHw::IHwControllerFactory> CreateHwControllerFactory() override {
    return std::make_unique<AnaHw::CMeasBoardFactory>();
  }

 private:
  // The parts whose subsystems are not written yet, with the VBA host they
  // own.
  std::unique_ptr<IRegistryParts> standIns_;
  std::unique_ptr<SkeyMenu::CMenuTrees> menus_;
};

}  // namespace

std::unique_ptr<AnaHw::IHwControllerFactory> IRegistryParts::CreateHwControllerFactory() {
  return std::make_unique<AnaHw::CBoardControllerFactory>();
}

std::unique_ptr<IRegistryParts> MakeProgramParts() { return std::make_unique<CProgramParts>(); }

void ShowChangesOfAnInput(BrellContext::ProgramContext& context) {
  Ibrell_instances* registry = context.registry;
  if (!registry) return;
  if (MeasWnd* view = BrellDisp::Screen(context).view) view->RefreshGraphs();
  if (IStatusWindow* status = registry->GetStatusWnd()) status->Line().Refresh();
  if (ISkeyWnd* keys = registry->GetSkeyWnd(); keys && keys->GetHwnd()) InvalidateRect(keys->GetHwnd(), nullptr, FALSE);
}

}  // namespace BrellParts
