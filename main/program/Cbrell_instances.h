#pragma once
// The instance registry's class: construction (the settings store, the
// analog configuration store, every part, the DSP objects and the windows'
// objects), the initialisation that wires the program together
// (InitInstance), the shutdown in the order the parts depend on each other,
// and the destruction. See brell_instances.h for what it hands out.
//
// Thread: the UI thread.
#include <array>
#include <memory>
#include <string>

#include "anapci/anapci.h"
#include "base/Beeper.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "base/CInstrEvent.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/common/IDspHost.h"
#include "instr/AnlgIntrMgr.h"
#include "base/IDsp.h"
#include "base/MeasFace.h"
#include "program/CApplication.h"
#include "program/MainWnd.h"
#include "program/PartsFactory.h"
#include "program/RemotePorts.h"

class SplashWnd;

namespace BrellScpi {
class ScpiWnd;
}
namespace BrellEvent {
class CUiDispatcher;
}
namespace BrellProgramHost {
class InstalledHost;
}
namespace KelvoSim {
class SimulatedBus;
}
namespace KelvoxSim {
class DownconverterFirmware;
}
namespace AnaHw {
class CDspHostExecution;
class CFaultyDspHost;
}
namespace AnaConfig {
class CStore;
}
namespace AnapciSim {
class SimServer;
}

class Cbrell_instances final : public Ibrell_instances {
 public:
  // hwSimulation: the hardware controllers run on the simulation (the
  // command line's switch, AnaHw::IsSimulationSwitch). The program's parts
  // (BrellParts::MakeProgramParts). serverLock: the automation server's
  // lock count, which every reference to the registry's Application object
  // holds (null: none is counted). listen: where the remote ports listen
  // once EnablePorts makes them.
  explicit Cbrell_instances(bool hwSimulation, brell_com_entries::IServerLock* serverLock = nullptr,
                            const BrellPorts::ListenPorts& listen = {});
  // The parts of a factory that outlives the registry (tests).
  Cbrell_instances(BrellParts::IRegistryParts& parts, bool hwSimulation,
                   brell_com_entries::IServerLock* serverLock = nullptr, const BrellPorts::ListenPorts& listen = {});
  ~Cbrell_instances() override;
  Cbrell_instances(const Cbrell_instances&) = delete;
  Cbrell_instances& operator=(const Cbrell_instances&) = delete;

  // Wires the program together (InitInstance.cpp). splash may be null.
  // dataRoot "D:\." or null (the program folder). Exceptions of the parts
  // pass to the caller.
  void InitInstance(SplashWnd* splash, bool simulation, bool gpibOff, bool usbDeviceOff, const char* dataRoot);
  // Makes the registry the program's (its context's registry, the commands'
  // host, the SCPI executor for the port threads).
  void Publish();
  // Ports, sinks, VBA, windows and hardware released in order; the
  // context's registry is already cleared.
  void Shutdown();

  // The UI-thread dispatcher (null before InitInstance).
  BrellEvent::CUiDispatcher* GetUiDispatcher() { return dispatcher_.get(); }
  BrellParts::IViewTree* GetViewTree() { return views_.get(); }
  BrellParts::IMeasView* GetMeasView() { return measWnd_.get(); }
  // The main window and the automation object model's root: parts of the
  // program that lower ranks never name.
  MyFrame::MainWnd* GetMainWnd() { return &mainWnd_; }
  brell_com_entries::CApplication* GetApplication() { return &application_; }

  // Ibrell_instances
  BrellContext::ProgramContext& Context() override { return context_; }
  HRESULT GetAnaBoard(IAnapciBoard** out) override;
  HRESULT GetAnaDsp(IAnapciDsp** out) override;
  HRESULT GetAnaIF(IAnapciIF** out) override;
  HRESULT GetLcd(IAnapciLcd** out) override;
  HRESULT GetIo24(IAnapciIo24** out) override;
  BrellParts::IBrellVba* GetVba() override { return vba_; }
  BrellParts::IVbaWindow* GetVbaWnd() override { return vbaWnd_.get(); }
  BrellInstr::IMeasurement* get_meas_instance() override { return meas_.get(); }
  HWND GetMainHwnd() override { return mainWnd_.GetHwnd(); }
  BrellParts::INumEntryWindow* GetNumEntryWnd() override { return numEntry_.get(); }
  BrellParts::IStrEntryWindow* GetStrEntryWnd() override { return strEntry_.get(); }
  BrellParts::ISkeyWnd* GetSkeyWnd() override { return skeyWnd_.get(); }
  BrellParts::IStatusWindow* GetStatusWnd() override { return statusWnd_.get(); }
  BrellParts::IChildWindow* GetTitleWnd() override { return titleWnd_.get(); }
  BrellParts::IChildWindow* GetTextWnd() override { return textWnd_.get(); }
  BrellParts::IChildWindow* GetFKeyWnd() override { return fkeyWnd_.get(); }
  HWND GetScpiHwnd() override;
  BrellParts::IPanelHardware* GetFpKeySink() override { return panel_.get(); }
  BrellParts::IPanelHardware* GetExtTrig() override { return panel_.get(); }
  CTrigOutput* GetTrigOutput() override { return &trigOutput_; }
  CBeeper* GetBeeper() override { return &beeper_; }
  IDsp* GetDsp(BrellModes::DspId id) override;
  BrellParts::IMenuTree* GetSoftkeyTree() override { return currentTree_; }
  void SelectSoftkeyTree(const char* name) override;
  void ResetSoftkeyTrees() override;
  IInstrEvent* GetInstrEvent() override { return &instrEvent_; }
  BrellStringParser* GetStringParser() override { return ports_ ? ports_->StringPort() : nullptr; }
  int GetFrontPanelWidth() override { return 350; }
  bool IsSimulation() override { return simulation_; }
  // The measurement controller's opening of the analog hardware failed
  // (the start reports it with its own refusals).
  bool HardwareOpenRefused() const { return openRefused_; }
  // The firmware of the simulated downconverter the settings plugged in
  // (what it holds set, for tests that compare it); null without one.
  KelvoxSim::DownconverterFirmware* SimulatedDownconverter() const { return kelvoFirmware_.get(); }
  DWORD GetUiThreadId() override { return uiThreadId_; }
  bool IsExitRequested() override { return exitRequested_; }
  void RequestExit() override { exitRequested_ = true; }

 private:
  // Opens the two configuration stores first and closes them last.
  struct ConfigStores {
    explicit ConfigStores(BrellContext::ProgramContext& context);
    ~ConfigStores();
    std::unique_ptr<AnaConfig::CStore> anaConfig;
    ConfigStores(const ConfigStores&) = delete;
    ConfigStores& operator=(const ConfigStores&) = delete;
  };

  // The simulated board server when the settings ask for it (board_sim)
  // and the dummy controllers do not stand in (hwSimulation: the start
  // says so), installed before anything asks the board server for an
  // object and withdrawn at the end; the board object, when a server makes
  // one, which OpenBoardObjects takes over; and the factory of the hardware
  // controllers, made only when a server answers with the board (else the
  // dummies stand in and say so) by the parts. Made after the settings
  // are open, before the controllers' set. A fault the simulation's
  // settings name (board_sim_fail_cmd, board_sim_short_cmd) puts a faulty
  // host execution in front of host, published in context while the
  // server lives.
  struct BoardServer {
    BoardServer(BrellParts::IRegistryParts& parts, bool hwSimulation, BrellContext::ProgramContext& context,
                AnaHw::IDspHost& host);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;
    AnaHw::IHwControllerFactory* Factory() { return factory.get(); }
    std::unique_ptr<AnapciSim::SimServer> sim;
    CAnapciPtr<IAnapciBoard> board;
    std::unique_ptr<AnaHw::IHwControllerFactory> factory;
    std::unique_ptr<AnaHw::CFaultyDspHost> faults;
    std::unique_ptr<AnaHw::DspHostScope> faultsScope;
  };

  // The registry as the application events see it.
  class EventHost final : public BrellEvent::IEventHost {
   public:
    explicit EventHost(Cbrell_instances& owner) : owner_(owner) {}
    BrellEvent::IStatusWnd* GetStatusWnd() override;
    BrellEvent::IApplicationEvents* GetApplication() override { return &owner_.application_; }
    BrellEvent::IVbaHost* GetVba() override { return owner_.vba_; }
    BrellEvent::IVbaEventWnd* GetVbaWnd() override { return owner_.vbaWnd_.get(); }
    void InvalidateView(const char* name) override;
    void UpdateView(const char* name) override;

   private:
    Cbrell_instances& owner_;
  };

  // The downconverter controller's reference mode and oven status, as the
  // reference-PLL report reads them.
  class KelvoStatus final : public BrellEvent::IKelvoStatus {
   public:
    int GetReferenceModeValue(int& mode) override;
    int KelvoCtrlOp106(int& flags, bool refresh) override;
  };

  // The VBA project's request to save itself.
  class vba_callback final : public BrellParts::IVbaProjectCallback {
   public:
    HRESULT SaveProject() override;
  };

  Cbrell_instances(std::unique_ptr<BrellParts::IRegistryParts> ownParts, BrellParts::IRegistryParts* parts,
                   bool hwSimulation, brell_com_entries::IServerLock* serverLock,
                   const BrellPorts::ListenPorts& listen);
  void CreateParts();

  // InitInstance's blocks (InitInstance.cpp).
  void OpenBoardObjects();
  void SetFolders(const char* dataRoot);
  void OpenBoard();
  void CreateMainWindow();
  void InitVba();
  void InitFrontKeys(SplashWnd* splash);
  void InitDisplayWindows();
  void EnablePorts(bool gpibOff, bool usbDeviceOff);
  void DisablePorts();
  void InitAnalogHardware();
  void PlugSimulatedDownconverter();
  void CreateSweepThreads();
  void SetInstrumentDefaults();
  // Every trigger held and aborted, the monitor threads ended.
  void StopMeasuring();

  // The program context, published from the registry's construction to
  // the end of its destruction: every part below may reach it.
  BrellContext::ProgramContext context_;
  BrellContext::ContextScope contextScope_{context_};
  // The host execution of the DSP commands, published in context_ until
  // the end of the registry's destruction: every part below may run
  // commands on the host while it goes.
  std::unique_ptr<AnaHw::CDspHostExecution> dspHost_;
  AnaHw::DspHostScope dspHostScope_;
  // The factory of the parts: the program's own (owned) or a test's.
  std::unique_ptr<BrellParts::IRegistryParts> ownParts_;
  BrellParts::IRegistryParts& parts_;
  ConfigStores configStores_{context_};
  BoardServer boardServer_;
  // The hardware controllers, published in context_ while they live.
  AnaHw::HwControllersScope hw_;
  std::unique_ptr<BrellInstr::IMeasurement> meas_;
  CInstrEvent instrEvent_;
  std::unique_ptr<BrellParts::IMeasView> measWnd_;
  std::unique_ptr<BrellParts::ISkeyWnd> skeyWnd_;
  std::unique_ptr<BrellParts::INumEntryWindow> numEntry_;
  std::unique_ptr<BrellParts::IStrEntryWindow> strEntry_;
  MyFrame::MainWnd mainWnd_;
  std::unique_ptr<BrellParts::IStatusWindow> statusWnd_;
  std::unique_ptr<BrellParts::IChildWindow> titleWnd_;
  std::unique_ptr<BrellParts::IChildWindow> textWnd_;
  BrellParts::IBrellVba* vba_ = nullptr;
  std::unique_ptr<BrellParts::IVbaWindow> vbaWnd_;
  vba_callback vbaCallback_;
  std::unique_ptr<BrellParts::IChildWindow> fkeyWnd_;
  std::unique_ptr<BrellScpi::ScpiWnd> scpiWnd_;
  std::unique_ptr<BrellParts::IPanelHardware> panel_;
  CTrigOutput trigOutput_;
  CAnlgIntrMgr anlgIntrMgr_{&instrEvent_};
  CBeeper beeper_;
  BrellParts::IMenuTree* currentTree_ = nullptr;
  // The soft-key trees by inst_type, the DSP objects by DspId.
  std::array<std::unique_ptr<BrellParts::IMenuTree>, inst_type_max> trees_;
  std::array<std::unique_ptr<IDsp>, BrellModes::kDspCount> dsps_;
  CAnapciPtr<IAnapciBoard> board_;
  CAnapciPtr<IAnapciDsp> dsp_;
  CAnapciPtr<IAnapciIF> analogIf_;
  CAnapciPtr<IAnapciLcd> lcd_;
  CAnapciPtr<IAnapciBeep> beep_;
  CAnapciPtr<IAnapciIo24> io24_;
  brell_com_entries::CApplication application_;
  std::unique_ptr<BrellParts::IBoardAccess> boardAccess_;
  // The remote ports, from EnablePorts to the end of Shutdown: the parts
  // closed before may still post status happenings and gate states.
  const BrellPorts::ListenPorts listenPorts_;
  std::unique_ptr<BrellPorts::RemotePorts> ports_;
  bool simulation_ = true;
  bool openRefused_ = false;
  DWORD uiThreadId_ = 0;
  bool exitRequested_ = false;

  std::unique_ptr<BrellParts::IViewTree> views_;
  std::unique_ptr<BrellEvent::CUiDispatcher> dispatcher_;
  EventHost eventHost_{*this};
  KelvoStatus kelvoStatus_;
  std::unique_ptr<BrellProgramHost::InstalledHost> programHost_;  // from Publish to Shutdown
  // The downconverter on a simulated USB bus, when the settings ask for it.
  std::unique_ptr<KelvoSim::SimulatedBus> kelvoSim_;
  std::shared_ptr<KelvoxSim::DownconverterFirmware> kelvoFirmware_;
  bool published_ = false;
};
