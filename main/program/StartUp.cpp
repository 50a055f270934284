// The start-up sequence: splash window, registration of the automation
// server, the instance registry, and then the instrument driven through
// its start-up SCPI script like any client drives it.
#include <cstdio>
#include <filesystem>

#include "anapci/sim/io24_sim.h"
#include "base/DebugOut.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "base/brell_ver.h"
#include "display/display.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/IgnoreResult.h"
#include "program/Cbrell_instances.h"
#include "program/CevalModule.h"
#include "program/KeyParts.h"
#include "program/ServerRegistration.h"
#include "program/SplashWnd.h"
#include "program/StartupLog.h"
#include "program/StartupScript.h"
#include "ui/filegen/FileGen.h"
#include "ui/scpi/InputLock.h"
#include "ui/skeymenu/SkeyMenus.h"

using BrellStartup::LogAndShowStartupStep;
using BrellStartup::LogStartupStep;

namespace {

// The debugger output of this program is its start-up log.
void WriteDebugOutputToLog(const std::string& text) {
  AnaDbgOut::IAnaDbgOut& log = GetDbgOut("init_log.txt");
  log.Write(text);
  log.Flush();
}

}  // namespace

HRESULT CevalModule::PreMessageLoop(int) {
  BrellDebug::SetDebugOutput(&WriteDebugOutputToLog);
  CDebugTimer timer(BRELL_DEBUG_LABEL("PreMessageLoop"));
  if (!switches_.simulation) SetCursorPos(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - 40);
  SplashWnd splash(switches_.simulation);
  LogAndShowStartupStep(&splash, "Initializing ...");
  BringWindowToForeground(splash.GetHwnd(), true);

  LogStartupStep("Initializing COM...");
  AnaHw::IgnoreResult(BrellServer::RegisterAll(GetModuleFilePath()),
                      AnaHw::Unchecked::kStep);  // as "/REGSERVER" would; the result does not matter
  if (HRESULT hr = RegisterClassObjects(); FAILED(hr)) return hr;

  LogStartupStep("Creating Instances...");
  if (switches_.simulation) {
    handlerSim_ = std::make_unique<AnapciSim::Io24Server>();
    SetAnapciServer(handlerSim_.get());
  }
  registry_ = std::make_unique<Cbrell_instances>(switches_.simulation, this, listenPorts_);
  // The build letter "V" makes every program a Quorvel one.
  registry_->Context().quorvel = switches_.quorvel || std::string(brell_ver_get_revision_letter()) == "V";
  registry_->InitInstance(&splash, switches_.simulation, switches_.gpibOff, switches_.usbDeviceOff,
                          switches_.noDataRoot ? nullptr : "D:\\.");
  registry_->Publish();
  AttachDispatcher(registry_->GetUiDispatcher());

  if (switches_.update) {
    // The derived files of the live tree, then the end: no power-on test.
    // The menu documents read the root page as the page cache holds it
    // (the initialisation built the menu trees).
    LogStartupStep("Generating derived files...");
    // Each file written is named on the standard output as it is written.
    MenuMgr::MenuPage* menuRoot = SkeyMenu::Pages(registry_->Context()).GetPage(SkeyMenu::kRootMenuPage);
    const std::filesystem::path folder = BrellFileGen::DerivedFilesFolder();
    std::printf("Writing the derived files into %s\n", folder.c_str());
    std::fflush(stdout);
    const ScpiGen::GenFailures failures =
        BrellFileGen::GenerateAllFiles(folder, menuRoot, [](const std::filesystem::path& file) {
          std::printf("Wrote %s\n", file.c_str());
          std::fflush(stdout);
        });
    return failures.empty() ? S_OK : S_FALSE;
  }
  RunStartupScript(splash);
  return S_OK;
}

void CevalModule::RunStartupScript(SplashWnd& splash) {
  BrellStartup::RunStartupScript(&splash, switches_, registry_->HardwareOpenRefused());
  MyFrame::MainWnd& main = *registry_->GetMainWnd();
  main.SetWindowTitle();
  main.SetAutoMag(brell_conf_get_display_automag());
  main.SetDisplayMag(brell_conf_get_display_mag());
  ShowMainWindow();
}

void CevalModule::ShowMainWindow() {
  HWND main = registry_->GetMainHwnd();
  // The host's screen first: the window is sized to fit it.
  torva_display::DisplayOptions options;
  options.disabled = headless_;
  options.workArea = workArea_;
  options.discards = [&locks = InputLockHooks::Of(registry_->Context())](UINT message) {
    return locks.Discards(message);
  };
  options.atOnce = BrellParts::MakeKeysTakenAtOnce(registry_->Context());
  display_ = torva_display::OpenDisplay(options);
  if (brell_ver_is_model_rev_b()) {
    registry_->GetMainWnd()->FitToWorkArea();
    ShowWindow(main, SW_SHOWNORMAL);
    if (!switches_.simulation && !switches_.notMaximized) ShowWindow(main, SW_SHOWMAXIMIZED);
  } else if (switches_.simulation) {
    registry_->GetMainWnd()->FitToWorkArea();
    ShowWindow(main, SW_SHOWNORMAL);
  } else {
    // The instrument's own screen: no caption, border, menu or boxes.
    SetWindowLongPtr(main, GWL_STYLE, GetWindowLongPtr(main, GWL_STYLE) & 0xFF34FFFF);
    ShowWindow(main, SW_SHOWMAXIMIZED);
  }
  display_->Show(main);
  registry_->Context().display = display_.get();
  // Where the screen goes, and why when nowhere.
  std::fprintf(stderr, "torva: display: %s\n", display_->Describe().c_str());
}
