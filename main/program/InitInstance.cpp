// The instance registry's initialisation: the program wired together once,
// in the order in which its parts rely on each other.
#include <algorithm>
#include <cctype>
#include <string>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiWnd.h"
#include "anapci/sim/sim_home.h"
#include "base/BrellEvent.h"
#include "base/DebugOut.h"
#include "base/UiDispatch.h"
#include "base/brell_conf.h"
#include "base/brell_ver.h"
#include "fs/home.h"
#include "graphmgr/Axis.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "hardcopy/hcopy.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/InstrOffset.h"
#include "instr/InstrZZ.h"
#include "instr/StartupDefaults.h"
#include "kelvosim/kelvo_sim.h"
#include "print/print.h"
#include "program/Cbrell_instances.h"
#include "program/EntryWindows.h"
#include "program/PartsFactory.h"
#include "program/ProgramIcon.h"
#include "program/RemotePorts.h"
#include "program/SplashWnd.h"
#include "program/StandInCommands.h"
#include "program/StartupLog.h"
#include "ui/roots/BrellStaticReg.h"
#include "ui/skeymenu/LayoutPictures.h"

using BrellStartup::LogAndShowStartupStep;
using BrellStartup::LogStartupStep;

namespace {

// The windows' views: name, parent ("" for the root), exclusive, layout
// side and size; the window is the registry's part of that name.
struct ViewRow {
  const char* name;
  const char* parent;
  bool exclusive;
  int side;
  int size;
};
constexpr ViewRow kViews[] = {
    {"root", "", false, 0, 0},        {"front_key", "root", false, 4, 350}, {"title", "root", false, 1, 20},
    {"status", "root", false, 3, 20}, {"soft_key", "root", false, 2, 120},  {"entry", "root", true, 0, 0},
    {"echo", "root", false, 3, 120},  {"num_entry", "entry", false, 1, 22}, {"str_entry", "entry", false, 1, 80},
};

std::wstring Wide(const std::filesystem::path& path) { return path.wstring(); }

IMeasCtrl& MeasCtrl() {
  IMeasCtrl* ctrl = nullptr;
  AnaHw::IgnoreResult(GetMeasCtrl(&ctrl), AnaHw::Unchecked::kAlwaysOk);
  return *ctrl;
}

// A modal warning box of the status messages.
void ShowWarningMessageBox(const std::string& caption, const std::string& text) {
  MessageBox(nullptr, text.c_str(), caption.c_str(), MB_ICONWARNING);
}

}  // namespace

void Cbrell_instances::InitInstance(SplashWnd* splash, bool simulation, bool gpibOff, bool usbDeviceOff,
                                    const char* dataRoot) {
  // The program's SCPI roots, root node and start-up self tests come first:
  // from here on any part may run a command.
  BrellStaticReg::RegisterAll(context_);
  BrellStaticReg::RunSelfTests();
  simulation_ = simulation;
  uiThreadId_ = GetCurrentThreadId();
  dispatcher_ = std::make_unique<BrellEvent::CUiDispatcher>();
  dispatcher_->Create();
  context_.dispatcher = dispatcher_.get();
  context_.warningBox = &ShowWarningMessageBox;

  LogAndShowStartupStep(splash, "Initializing analog controller board...");
  OpenBoardObjects();
  SetFolders(dataRoot);
  OpenBoard();

  LogStartupStep("Creating main window...");
  CreateMainWindow();

  LogStartupStep("Initializing VBA...");
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): VBA Initialization"));
    InitVba();
  }
  LogStartupStep("Initializing front keys...");
  {
    CDebugTimer timer(
        BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): fkeymgr, ExtTrigMgr, FPwrMgr, DspEventHandler"));
    InitFrontKeys(splash);
  }
  LogStartupStep("Initializing SCPI manager...");
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): SCPI manager Initialization"));
    BrellStaticReg::RegisterStandInScpiRoots();
    if (!ScpiMgr::IsInitialized()) InitScpiTree();
  }
  LogStartupStep("Initializing display windows...");
  InitDisplayWindows();
  LogStartupStep("Enabling GPIB & network...");
  {
    CDebugTimer timer("Enabling GPIB/LAN");
    EnablePorts(gpibOff, usbDeviceOff);
  }
  // The accessory is on the bus before the analog hardware opens, so the
  // downconverter control finds it at its start-up.
  if (brell_conf_get_kelvo_sim()) PlugSimulatedDownconverter();
  LogAndShowStartupStep(splash, "Initializing analog hardware...");
  InitAnalogHardware();
  if (kelvoSim_) kelvoSim_->SetDeviceChangeSink([hwnd = mainWnd_.GetHwnd()] {
    PostMessage(hwnd, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  });
  LogStartupStep("Initializing sweep threads...");
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): sweep thread"));
    CreateSweepThreads();
  }
  SetInstrumentDefaults();
}

void Cbrell_instances::OpenBoardObjects() {
  // An object the board server cannot make stays empty; nothing is said.
  auto make = [](auto& ptr) {
    using T = std::remove_pointer_t<decltype(ptr.Get())>;
    T* object = nullptr;
    if (SUCCEEDED(AnapciCreateInstance(&object))) ptr.Attach(object);
  };
  board_ = std::move(boardServer_.board);  // made when the registry was
  make(dsp_);
  make(analogIf_);
  make(lcd_);
  make(beep_);
  make(io24_);
}

void Cbrell_instances::SetFolders(const char* dataRoot) {
  const std::filesystem::path program = torva_fs::InstrumentHome();
  if (dsp_) AnaHw::IgnoreResult(dsp_->SetDataFolder(Wide(program / "a21").c_str()), AnaHw::Unchecked::kStep);
  std::filesystem::path data = program;
  if (dataRoot) {
    const torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(dataRoot);
    if (mapped) data = mapped.path;
  }
  // A home on the simulated boards takes their factory data where it has
  // none of its own.
  if (boardServer_.sim) {
    std::string problems;
    AnapciSim::FillMissingFiles(AnapciSim::FactorySetFolder(GetModuleFilePath().parent_path()), data, problems);
    if (!problems.empty()) BrellDebug::OutputDebugText("The simulated boards' factory data: " + problems);
  }
  // The start goes on whatever the controller answers here and at its
  // Open: a board that does not start reports itself (its boxes, the
  // power-on test), and every sweep on it ends as failed.
  if (FAILED(MeasCtrl().Init(Wide(program).c_str(), Wide(data).c_str(), Wide(program / "config").c_str())))
    BrellDebug::OutputDebugText("The measurement controller's set-up failed\n");
  configStores_.anaConfig->SetBoardFolders(data / "syscal", program / "config");
  // The data drive F:\ is where the instrument's files go by default.
  std::error_code error;
  std::filesystem::create_directories(program / "F", error);
  // The default printer: the spool folder the settings name, inside the
  // home; none without one.
  const std::string spool = brell_conf_get_printer();
  const torva_fs::MappedPath printer = torva_fs::MapInstrumentPath(spool);
  torva_print::SetDefaultPrinter(!spool.empty() && printer ? printer.path : std::filesystem::path());
}

void Cbrell_instances::OpenBoard() {
  if (!board_) return;
  HRESULT hr = board_->Open(0);
  if (FAILED(hr)) {
    BrellDebug::OutputDebugText(StrFormat("Anapci Open Failed. hr=%08X\n", static_cast<unsigned>(hr)));
    Sleep(1000);
    hr = board_->Open(0);
    BrellDebug::OutputDebugText(StrFormat("Anapci Open Retry. hr=%08X\n", static_cast<unsigned>(hr)));
  }
  if (FAILED(hr)) return;  // the program goes on without board access
  if (dsp_) AnaHw::IgnoreResult(dsp_->AttachBoard(board_.Get(), 0), AnaHw::Unchecked::kStep);
  if (analogIf_) AnaHw::IgnoreResult(analogIf_->Attach(board_.Get(), dsp_.Get(), 0), AnaHw::Unchecked::kStep);
  if (boardAccess_->Open(analogIf_.Get(), dsp_.Get())) {
    AnaHw::IgnoreResult(MeasCtrl().SetAnaAccess(boardAccess_->Access()), AnaHw::Unchecked::kAlwaysOk);
    // The service commands read and write the boards' registers through it.
    PublishAnaAccess(boardAccess_->Access());
  }
  if (lcd_) AnaHw::IgnoreResult(lcd_->AttachBoard(board_.Get(), 0), AnaHw::Unchecked::kStep);
  if (beep_) AnaHw::IgnoreResult(beep_->AttachBoard(board_.Get(), 0), AnaHw::Unchecked::kStep);
  if (io24_) AnaHw::IgnoreResult(io24_->AttachBoard(board_.Get(), 0), AnaHw::Unchecked::kStep);
  if (lcd_) AnaHw::IgnoreResult(lcd_->SetMode(-1), AnaHw::Unchecked::kStep);
}

void Cbrell_instances::CreateMainWindow() {
  mainWnd_.SetSimulation(simulation_);
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  const int width = std::min<int>(work.right - work.left, 640);
  const int height = std::min<int>(work.bottom - work.top, 480);
  const int left = work.left + (work.right - work.left - width) / 2;
  const int top = work.top + (work.bottom - work.top - height) / 2;
  mainWnd_.Create(RECT{left, top, left + width, top + height});
  mainWnd_.SetScaledParts(measWnd_.get(), skeyWnd_.get());
  // Screen images and prints show the main window; the instrument's jobs
  // left by its last run go from the printer.
  context_.hardcopy = std::make_shared<HCopy>();
  context_.hardcopy->SetWindow(mainWnd_.GetHwnd());
  context_.hardcopy->Abort();
}

void Cbrell_instances::InitVba() {
  vba_ = parts_.GetVba();
  if (!vba_) return;
  IDispatch* app = nullptr;
  AnaHw::IgnoreResult(application_.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&app)),
                      AnaHw::Unchecked::kAlwaysOk);
  const HRESULT hr = vba_->Init(mainWnd_.GetHwnd(), app);
  if (app) app->Release();
  if (FAILED(hr)) return;  // the program runs without macros
  vba_->SetApplicationPicture(BrellProgram::CreateProgramIconBitmap(), BrellProgram::kIconMaskColour, true);
  vba_->SetProjectCallback(&vbaCallback_);
  vba_->SetHostCallback(vbaWnd_.get());
}

void Cbrell_instances::InitFrontKeys(SplashWnd* splash) {
  panel_->ConnectKeys();
  // The simulated board has no trigger input: the trigger keeps the path
  // of a program without the board.
  panel_->ConnectExtTrig(boardServer_.sim ? nullptr : dsp_.Get());
  if (dsp_) AnaHw::IgnoreResult(trigOutput_.SetHardware(dsp_.Get()), AnaHw::Unchecked::kStep);
  AnaHw::IgnoreResult(beeper_.Init(beep_.Get(), simulation_), AnaHw::Unchecked::kStep);
  panel_->StartPowerButton();
  AnaHw::IgnoreResult(GetDsp(BrellModes::DspId::Base)->Create(board_.Get(), dsp_.Get()), AnaHw::Unchecked::kStep);
  brell_ver_read_id_block(dsp_.Get());
  if (splash) splash->SetSerialText(brell_ver_get_serial_number());
}

void Cbrell_instances::InitDisplayWindows() {
  const HWND main = mainWnd_.GetHwnd();
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): meas window"));
    meas_->SetMeasWnd(measWnd_.get());
    measWnd_->SetMeas(meas_.get());
    mainWnd_.AddChild(measWnd_->Create(main));
    measWnd_->EnableDisplay(true);
    // The macro editor takes the measurement windows' place, beside the
    // soft keys and the panel.
    if (vba_) vba_->SetEditorArea(measWnd_->GetHwnd());
  }
  mainWnd_.AddChild(statusWnd_->Create(main));
  context_.events = &eventHost_;  // the status line is there from now on
  context_.kelvo = &kelvoStatus_;
  mainWnd_.AddChild(titleWnd_->Create(main));
  fkeyWnd_->Create(main);
  scpiWnd_->Create(main);
  vbaWnd_->Create(main);
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): softkey mgr"));
    for (inst_type type : BrellModes::kMenuOrder)
      trees_[type] = parts_.CreateMenuTree(context_, BrellModes::kModes[type].softkeyPage);
    currentTree_ = trees_[BrellModes::kMenuOrder[0]].get();
  }
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): softkey window"));
    skeyWnd_->Create(main);
    skeyWnd_->SetKeyWidth(30);
    skeyWnd_->SetFullRedraw();
    skeyWnd_->BindMenu(currentTree_);
    for (const SkeyMenu::LayoutImage& image : SkeyMenu::LayoutImages())
      skeyWnd_->RegisterImage(image.key, image.bitmap);
  }
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): entry"));
    numEntry_->Create(main);
    strEntry_->Create(main);
    SetWindowText(textWnd_->Create(main), "Echo Window");
  }
  CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): ViewMgr"));
  const std::pair<const char*, BrellParts::IChildWindow*> windows[] = {
      {"root", measWnd_.get()},       {"front_key", fkeyWnd_.get()},  {"title", titleWnd_.get()},
      {"status", statusWnd_.get()},   {"soft_key", skeyWnd_.get()},   {"echo", textWnd_.get()},
      {"num_entry", numEntry_.get()}, {"str_entry", strEntry_.get()},
  };
  for (const ViewRow& row : kViews) {
    HWND window = nullptr;
    for (const auto& [name, part] : windows)
      if (std::string(name) == row.name) window = part->GetHwnd();
    views_->AddView(row.name, row.parent, row.exclusive, row.side, row.size, window);
  }
  views_->AddFocusView("soft_key");
  views_->AddFocusView("entry");
  context_.views = views_.get();
  ScpiEntry::SetEntryCtrl(BrellParts::MakeEntryCtrl(*this));
  if (!simulation_ && !brell_ver_is_model_rev_b()) views_->Show("title", false);
  views_->Show("status", true);
  views_->Show("soft_key", true);
}

void Cbrell_instances::InitAnalogHardware() {
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): open anaaccess"));
    boardAccess_->Initialize();
    if (io24_) AnaHw::IgnoreResult(io24_->Initialize(), AnaHw::Unchecked::kStep);
  }
  {
    CDebugTimer timer(BRELL_DEBUG_LABEL("Cbrell_instances::InitInstance(): open IMeasCtrl"));
    openRefused_ = FAILED(MeasCtrl().Open(&instrEvent_));
    if (openRefused_) BrellDebug::OutputDebugText("The measurement controller did not open its boards\n");
  }
  AnaHw::IgnoreResult(anlgIntrMgr_.Connect(dsp_.Get(), meas_.get()), AnaHw::Unchecked::kStep);
  panel_->SetPowerButtonDsp(dsp_.Get());
}

// The downconverter accessory on a simulated USB bus: its drivers load its
// firmware and make "\\.\Kelvo-0" for the downconverter control to open.
// The drivers' debugger output joins the program's. Later arrivals and
// removals reach the main window as device changes.
void Cbrell_instances::PlugSimulatedDownconverter() {
  LogStartupStep("Plugging in the simulated downconverter...");
  kelvoSim_ = std::make_unique<KelvoSim::SimulatedBus>();
  kelvoSim_->System().SetDebugSink([](const std::string& line) { BrellDebug::OutputDebugText(line + "\n"); });
  kelvoFirmware_ = kelvoSim_->Plug().firmware;
  kelvoSim_->WaitIdle();
  for (const std::string& name : kelvoSim_->DeviceNames()) LogStartupStep("Downconverter device " + name);
}

void Cbrell_instances::CreateSweepThreads() {
  // An object whose thread could not start has said so; its measurement
  // kind cannot sweep, the rest of the instrument runs.
  for (BrellModes::DspId id : BrellModes::kDspCreationOrder)
    if (id != BrellModes::DspId::Base)
      AnaHw::IgnoreResult(GetDsp(id)->Create(nullptr, nullptr), AnaHw::Unchecked::kStep);
}

// The defaults every instrument starts with: USER's X data 0, 10, ...
// 100 (its preset 11 points) on every trace, PN's PLL bandwidth AUTO;
// whatever the mode, averaging type 0 (SP 1), band markers coupled on X
// and not on Y, every trace shown (USER only its first); then the
// defaults of the instrument's mode (FP and TR traces and views).
void Cbrell_instances::SetInstrumentDefaults() {
  if (!meas_) return;
  for (BrellInstr::IInstrument* instr : meas_->Instruments()) {
    if (auto* user = dynamic_cast<CInstrZZ*>(instr)) {
      const int n = BrellConst::DefaultPoints(inst_ZZ);
      std::vector<double> x(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = 100.0 * i / (n - 1);
      for (int t = 0; t < user->GetMaxTrace(); ++t) user->SetTraceXData(x, t);
    }
    if (auto* pn = dynamic_cast<CInstrPN*>(instr)) pn->SetPllBandwidth(-1);
  }
  for (BrellInstr::IInstrument* instr : meas_->Instruments()) {
    std::string mode = instr->GetInstrName();
    while (!mode.empty() && std::isdigit(static_cast<unsigned char>(mode.back()))) mode.pop_back();
    instr->SetAveragingType(mode == BrellModes::kModes[inst_SP].name ? 1 : 0);
    if (GraphMgr::CGraphMgr* graph = instr->GetGraphMgr()) {
      graph->GetRngMkrMgr(true)->SetCouple(true, 0);
      graph->GetRngMkrMgr(false)->SetCouple(false, 0);
    }
    const bool user = mode == BrellModes::kModes[inst_ZZ].name;
    for (int t = 0; t < instr->GetTraceCount(); ++t) instr->SetTraceDisplay(t, !user || t == 0);
    BrellInstr::ApplyModeStartupDefaults(*instr);
  }
}

void Cbrell_instances::EnablePorts(bool gpibOff, bool usbDeviceOff) {
  ports_ = std::make_unique<BrellPorts::RemotePorts>(context_, listenPorts_);
  // As the System menu would: through the SYSTem COMMunicate commands,
  // with the stored settings.
  (Scpi("SYST:COMM:GPIB:SELF:address") << static_cast<long>(brell_conf_get_gpib_addr())).Command();
  (Scpi("SYST:COMM:GPIB:SELF:enable") << !gpibOff).Command();
  (Scpi("SYST:COMM:dusb:SELF:enable") << !usbDeviceOff).Command();
  const bool telnet = brell_conf_get_telnet_stat();
  const bool socket = brell_conf_get_socket_stat();
  (Scpi("SYST:COMM:telnet:SELF:enable") << telnet).Command();
  (Scpi("SYST:COMM:socket:SELF:enable") << socket).Command();
  if (brell_conf_get_vxi11_stat()) {
    ports_->SetVxi11Address(brell_conf_get_vxi11_addr());
    ports_->EnableVxi11(true);
    if (!ports_->IsVxi11Enabled()) ports_->EnableVxi11(false);
  }
  ports_->AnnounceAtStart();
  ports_->OpenStringPort();
}

void Cbrell_instances::DisablePorts() {
  if (!ports_) return;
  ports_->CloseStringPort();
  ports_->DisableAll();
}
