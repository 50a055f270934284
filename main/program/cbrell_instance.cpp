// The instance registry: construction, the getters, the soft-key trees,
// publication, shutdown and destruction. The initialisation is in
// InitInstance.cpp.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiWnd.h"
#include "base/BrellEvent.h"
#include "base/DebugOut.h"
#include "base/UiDispatch.h"
#include "base/brell_conf.h"
#include "fs/home.h"
#include "hardcopy/hcopy.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a21dsp/DspHostExecution.h"
#include "hw/analog/a21dsp/DspHostFaults.h"
#include "hw/analog/common/DspCmdIf.h"
#include "anapci/sim/a3_firmware.h"
#include "anapci/sim/anapci_sim.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/BoardParts.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "kelvosim/kelvo_sim.h"
#include "kernel/system.h"
#include "program/BoardSimFactory.h"
#include "program/Cbrell_instances.h"
#include "program/PartsFactory.h"
#include "program/ProgramHost.h"
#include "stx/assert.h"
#include "ui/skeymenu/MacroMenus.h"

namespace {

// The analog configuration's switch of the DSP commands' host execution.
constexpr const char* kDspCommandsOnHost = "ANA_DSPCMD_TEST_MODE";

// Runs what other threads have sent to this thread and are waiting for;
// posted messages stay (the filter names no window).
void ServeWaitingSenders() {
  MSG msg;
  PeekMessage(&msg, HWND_MESSAGE, 0, 0, PM_NOREMOVE);
}

// Hands out one more reference to a hardware object (null when absent).
template <class T>
HRESULT HandOut(const CAnapciPtr<T>& object, T** out) {
  if (!out) return E_POINTER;
  *out = object.Get();
  if (*out) (*out)->AddRef();
  return S_OK;
}

}  // namespace

Cbrell_instances::ConfigStores::ConfigStores(BrellContext::ProgramContext& context)
    : anaConfig(std::make_unique<AnaConfig::CStore>(context)) {
  brell_conf_open();
}

Cbrell_instances::ConfigStores::~ConfigStores() { brell_conf_close(); }

// The simulated A3 board starts from the firmware set in its data folder
// (the program folder's "a3", where the A3 controller looks): a home run
// on the simulation gets the simulation's own set unless it has one. The
// simulated boards have no DSP program: their DSP commands run on the host
// unless the home's own ana_cfg.xml says otherwise (the default is set in
// the memory copy only). The dummy controllers of the simulation switch
// stand in for the boards whatever the setting says.
Cbrell_instances::BoardServer::BoardServer(BrellParts::IRegistryParts& parts, bool hwSimulation,
                                           BrellContext::ProgramContext& context, AnaHw::IDspHost& host) {
  if (brell_conf_get_board_sim() && hwSimulation) {
    std::printf("Simulation (-s): the dummy controllers stand in for the analog boards; the setting board_sim=1 "
                "has no effect\n");
    std::fflush(stdout);
  } else if (brell_conf_get_board_sim()) {
    AnaHw::GetAnaConfigValueOrCreate(kDspCommandsOnHost, 1);
    sim = std::make_unique<AnapciSim::SimServer>();
    sim->Board().SetTimeScale(brell_conf_get_board_sim_time_scale() / 100.0);
    AnapciSim::SimCarrier source;
    source.hz = brell_conf_get_board_sim_carrier_hz();
    source.dbm = brell_conf_get_board_sim_carrier_dbm();
    sim->Board().SetSource(source);
    sim->Board().SetReceiverMeasures(brell_conf_get_board_sim_a3_data());
    const std::string failing = brell_conf_get_board_sim_fail_cmd();
    faults = AnaHw::MakeSimulationFaults(host, BrellParts::IsSimulatedDownconverterRead(failing) ? "" : failing,
                                         brell_conf_get_board_sim_short_cmd());
    if (faults) faultsScope = std::make_unique<AnaHw::DspHostScope>(context, *faults);
    SetAnapciServer(sim.get());
    const std::filesystem::path folder = torva_fs::InstrumentHome() / "a3";
    if (!AnapciSim::WriteA3Firmware(folder, AnapciSim::A3KindOf(AnapciSim::kDefaultLayout[0])))
      BrellDebug::OutputDebugText("The simulated A3 board's firmware set could not be written to " + folder.string() +
                                  "\n");
  }
  IAnapciBoard* made = nullptr;
  if (FAILED(AnapciCreateInstance(&made))) return;
  board.Attach(made);
  factory = parts.CreateHwControllerFactory();
  // A simulated downconverter beside the simulated boards waits as they do
  // and converts what reaches their input.
  const std::string failing = sim ? brell_conf_get_board_sim_fail_cmd() : "";
  if (BrellParts::IsSimulatedDownconverterRead(failing) && !brell_conf_get_kelvo_sim())
    std::fprintf(stderr, "board_sim_fail_cmd: %s is an operation of the simulated downconverter, which kelvo_sim=1 plugs "
                 "in: the setting is left out\n", failing.c_str());
  if (sim && brell_conf_get_kelvo_sim()) {
    factory = BrellParts::MakeSimulatedDownconverterFactory(
        std::move(factory), sim->Board().TimeScale(),
        [board = &sim->Board()](AnapciSim::SimConverter converter) { board->SetConverter(std::move(converter)); },
        BrellParts::IsSimulatedDownconverterRead(failing) ? failing : "");
  }
}

// The board objects hold the simulated board themselves; only new ones
// must not be made from it.
Cbrell_instances::BoardServer::~BoardServer() {
  if (sim) SetAnapciServer(nullptr);
}

Cbrell_instances::Cbrell_instances(bool hwSimulation, brell_com_entries::IServerLock* serverLock,
                                   const BrellPorts::ListenPorts& listen)
    : Cbrell_instances(BrellParts::MakeProgramParts(), nullptr, hwSimulation, serverLock, listen) {}

Cbrell_instances::Cbrell_instances(BrellParts::IRegistryParts& parts, bool hwSimulation,
                                   brell_com_entries::IServerLock* serverLock, const BrellPorts::ListenPorts& listen)
    : Cbrell_instances(nullptr, &parts, hwSimulation, serverLock, listen) {}

Cbrell_instances::Cbrell_instances(std::unique_ptr<BrellParts::IRegistryParts> ownParts,
                                   BrellParts::IRegistryParts* parts, bool hwSimulation,
                                   brell_com_entries::IServerLock* serverLock, const BrellPorts::ListenPorts& listen)
    : dspHost_(std::make_unique<AnaHw::CDspHostExecution>()),
      dspHostScope_(context_, *dspHost_),
      ownParts_(std::move(ownParts)),
      parts_(parts ? *parts : *ownParts_),
      boardServer_(parts_, hwSimulation, context_, *dspHost_),
      hw_(context_, hwSimulation, boardServer_.Factory()),
      application_(serverLock),
      listenPorts_(listen) {
  CreateParts();
}

// Every part from the factory, in the order the registry's life relies on.
void Cbrell_instances::CreateParts() {
  BrellParts::IRegistryParts& parts = parts_;
  meas_ = parts.CreateMeasObject(*this);
  int channels[inst_type_max] = {};
  for (const BrellModes::ModeTraits& mode : BrellModes::kModes) channels[mode.type] = mode.channels;
  measWnd_ = parts.CreateMeasView(context_, channels);
  skeyWnd_ = parts.CreateSkeyWindow();
  numEntry_ = parts.CreateNumEntryWindow(context_);
  strEntry_ = parts.CreateStrEntryWindow(context_);
  panel_ = parts.CreatePanelHardware(context_);
  boardAccess_ = parts.CreateBoardAccess();
  views_ = parts.CreateViewTree();
  for (BrellModes::DspId id : BrellModes::kDspCreationOrder) dsps_[static_cast<size_t>(id)] = parts.CreateDsp(id);
  vbaWnd_ = parts.CreateVbaWindow();
  fkeyWnd_ = parts.CreateFrontKeyWindow(context_);
  // What a remote set changed is drawn before the next query is answered:
  // the graphs it may have changed, the soft keys when what they show
  // changed, and the status line's indicators, which any set may change.
  scpiWnd_ = std::make_unique<BrellScpi::ScpiWnd>(&ShowScpiErrorText, [this](const char* header) {
    if (const ScpiItem* item = FindScpiNodeByPath(header); item && measWnd_) measWnd_->RefreshAfterSet(*item);
    if (skeyWnd_) skeyWnd_->RedrawIfChanged();
    if (statusWnd_) statusWnd_->Line().Refresh();
  });
  textWnd_ = parts.CreateWindowPart(context_, "echo");
  statusWnd_ = parts.CreateStatusWindow(context_);
  titleWnd_ = parts.CreateWindowPart(context_, "title");
}

Cbrell_instances::~Cbrell_instances() {
  context_.registry = nullptr;
  context_.views = nullptr;
  ports_.reset();  // without a Shutdown: the ports go while the executor window is there
  statusWnd_.reset();
  titleWnd_.reset();
  textWnd_.reset();
  scpiWnd_.reset();
  fkeyWnd_.reset();
  vbaWnd_.reset();
  for (auto& tree : trees_) tree.reset();
  currentTree_ = nullptr;
  for (auto& dsp : dsps_) dsp.reset();
  boardAccess_.reset();
  application_.DestroyConnectionPoints();
  io24_.Reset();
  beep_.Reset();
  lcd_.Reset();
  analogIf_.Reset();
  dsp_.Reset();
  board_.Reset();
  panel_.reset();
  beeper_.Shutdown();
  trigOutput_.Release();
  ScpiEntry::SetEntryCtrl(nullptr);  // before the windows it opens
  if (context_.hardcopy) context_.hardcopy->SetWindow(nullptr);
  mainWnd_.Destroy();
  strEntry_.reset();
  numEntry_.reset();
  skeyWnd_.reset();
  measWnd_.reset();
  meas_.reset();
  views_.reset();
  // The settings and the analog configuration close with configStores_;
  // the factory goes after every part it made.
}

HRESULT Cbrell_instances::GetAnaBoard(IAnapciBoard** out) { return HandOut(board_, out); }
HRESULT Cbrell_instances::GetAnaDsp(IAnapciDsp** out) { return HandOut(dsp_, out); }
HRESULT Cbrell_instances::GetAnaIF(IAnapciIF** out) { return HandOut(analogIf_, out); }
HRESULT Cbrell_instances::GetLcd(IAnapciLcd** out) { return HandOut(lcd_, out); }
HRESULT Cbrell_instances::GetIo24(IAnapciIo24** out) { return HandOut(io24_, out); }

HWND Cbrell_instances::GetScpiHwnd() { return scpiWnd_ ? scpiWnd_->GetHwnd() : nullptr; }

IDsp* Cbrell_instances::GetDsp(BrellModes::DspId id) {
  const auto index = static_cast<size_t>(id);
  return index < dsps_.size() ? dsps_[index].get() : nullptr;
}

void Cbrell_instances::SelectSoftkeyTree(const char* name) {
  std::string_view type = name ? name : "";
  while (!type.empty() && std::isdigit(static_cast<unsigned char>(type.back()))) type.remove_suffix(1);
  const BrellModes::ModeTraits* mode = BrellModes::FindMode(type);
  BrellParts::IMenuTree* chosen = mode ? trees_[mode->type].get() : currentTree_;
  if (chosen == currentTree_ || !skeyWnd_) return;
  skeyWnd_->SetFullRedraw();
  skeyWnd_->BindMenu(chosen);
  currentTree_ = chosen;
}

void Cbrell_instances::ResetSoftkeyTrees() {
  for (inst_type type : BrellModes::kMenuOrder) {
    BrellParts::IMenuTree* tree = trees_[type].get();
    if (!tree) continue;
    tree->Update();
    tree->GoRoot();
    tree->Update();
    tree->SetSelected(0);
  }
  if (!skeyWnd_) return;
  skeyWnd_->SetFullRedraw();
  skeyWnd_->BindMenu(currentTree_);
}

BrellEvent::IStatusWnd* Cbrell_instances::EventHost::GetStatusWnd() {
  return owner_.statusWnd_ ? &owner_.statusWnd_->Line() : nullptr;
}

int Cbrell_instances::KelvoStatus::GetReferenceModeValue(int& mode) {
  IKelvoCtrl* kelvo = nullptr;
  mode = 0;
  if (FAILED(GetKelvoCtrl(&kelvo)) || !kelvo) return 0;
  return kelvo->GetReferenceModeValue(mode);
}

// refresh: the oven of both channels is measured first.
int Cbrell_instances::KelvoStatus::KelvoCtrlOp106(int& flags, bool refresh) {
  IKelvoCtrl* kelvo = nullptr;
  flags = 0;
  if (FAILED(GetKelvoCtrl(&kelvo)) || !kelvo) return 0;
  return kelvo->GetOvenStatus(flags, refresh);
}

void Cbrell_instances::EventHost::InvalidateView(const char* name) {
  if (owner_.views_ && name) owner_.views_->Invalidate(name);
}

void Cbrell_instances::EventHost::UpdateView(const char* name) {
  if (owner_.views_ && name) owner_.views_->Update(name);
}

void Cbrell_instances::Publish() {
  context_.registry = this;
  published_ = true;
  programHost_ = std::make_unique<BrellProgramHost::InstalledHost>(*this, &mainWnd_);
  BrellScpi::PublishExecutor(GetScpiHwnd());
}

void Cbrell_instances::Shutdown() {
  // From here on nothing queued or posted may reach the parts. Commands
  // that port threads had already sent still run, so no port waits for a
  // window that is about to go; later ones fail at once.
  if (published_) BrellScpi::WithdrawExecutor();
  ServeWaitingSenders();
  StopMeasuring();
  programHost_.reset();
  context_.events = nullptr;
  context_.kelvo = nullptr;
  if (dispatcher_) {
    context_.dispatcher = nullptr;
    dispatcher_->Destroy();
  }
  DisablePorts();
  if (analogIf_) AnaHw::IgnoreResult(analogIf_->Stop(), AnaHw::Unchecked::kRestore);
  panel_->ReleaseKeys();
  panel_->StopPowerButton();
  panel_->ReleaseExtTrig();
  trigOutput_.Release();
  beeper_.Shutdown();
  anlgIntrMgr_.Disconnect();
  GetDsp(BrellModes::DspId::Base)->Destroy();
  if (vba_) vba_->Close();
  if (context_.hardcopy) context_.hardcopy->SetWindow(nullptr);
  mainWnd_.Destroy();
  IMeasCtrl* measCtrl = nullptr;
  AnaHw::IgnoreResult(GetMeasCtrl(&measCtrl), AnaHw::Unchecked::kAlwaysOk);
  AnaHw::IgnoreResult(measCtrl->Close(), AnaHw::Unchecked::kRestore);
  PublishAnaAccess(nullptr);
  boardAccess_->Close();
  // The downconverter control lets go of the accessory's device before
  // the bus and its drivers go.
  if (kelvoSim_) kelvoSim_->SetDeviceChangeSink(nullptr);
  IKelvoCtrl* kelvo = nullptr;
  if (GetKelvoCtrl(&kelvo) >= 0 && kelvo) AnaHw::IgnoreResult(kelvo->Disconnect(), AnaHw::Unchecked::kRestore);
  if (kelvoSim_) {
    kelvoSim_.reset();  // after the parts that may use the downconverter
    kelvoFirmware_.reset();
    STX_VERIFY_MSG(!kelvo || !kelvo->IsConnected(), "the downconverter's device is closed before its bus goes");
    STX_VERIFY_MSG(KernelSim::IrpsInUse() == 0 && KernelSim::PoolBlocksInUse() == 0,
                   "no request or pool block outlives the simulated bus");
  }
  lcd_.Reset();
  beep_.Reset();
  analogIf_.Reset();
  io24_.Reset();
  dsp_.Reset();
  board_.Reset();
  // Last: the parts closed above may still post status happenings and gate
  // states to the port manager.
  ports_.reset();
}

void Cbrell_instances::StopMeasuring() {
  // No sweep may start or report from here on: the windows, the
  // measurement controller and the instruments go next.
  if (meas_) meas_->SuspendTriggers(true);
  for (BrellModes::DspId id : BrellModes::kDspCreationOrder)
    if (id != BrellModes::DspId::Base) GetDsp(id)->Destroy();
}

// The macro editor's save: to the project's file, asked for only when the
// project was never saved.
HRESULT Cbrell_instances::vba_callback::SaveProject() { return SkeyMenu::MacroSaveAs(false) ? S_OK : E_FAIL; }
