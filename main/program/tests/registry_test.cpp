// The instance registry in the test process: what its initialisation wires
// up, the order of its shutdown, the soft-key trees, and the main window's
// rules that depend on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "base/CommonHost.h"
#include "base/DebugOut.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "gdi/image.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrOffset.h"
#include "instr/InstrTR.h"
#include "instr/InstrZZ.h"
#include "instr/Meas.h"
#include "kpx/shr_catalogue.h"
#include "program/AppLifetime.h"
#include "program/MainWnd.h"
#include "testing/asserts.h"
#include "testing/fresh_process.h"
#include "win/dialog.h"
#include "program/ProgramHost.h"
#include "program/SplashWnd.h"
#include "program/StandInCommands.h"
#include "support/null_registry.h"
#include "support/registry_fixture.h"
#include "ui/roots/BrellStaticReg.h"
#include "ui/scpi/disp/DispParts.h"

namespace {

using apptest::CallLog;
using apptest::CallsStartingWith;
using apptest::RegistryFixture;

// The entries of the log that name one of the prefixes, in order.
std::vector<std::string> Filtered(const std::vector<std::string>& prefixes) {
  std::vector<std::string> out;
  for (const std::string& e : CallLog())
    if (std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return e.starts_with(p); }))
      out.push_back(e);
  return out;
}

// The calls of the eight monitor objects (dsp1 ... dsp8) that end so.
std::vector<std::string> MonitorCalls(const std::string& operation) {
  std::vector<std::string> out;
  for (const std::string& e : CallLog())
    if (e.size() > 4 && e.starts_with("dsp") && e[3] >= '1' && e[3] <= '8' && e.ends_with(operation))
      out.push_back(e);
  return out;
}

TEST(Registry, InitialisationWiresTheBoardServersObjectsInOrder) {
  RegistryFixture f;
  EXPECT_EQ(Filtered({"board", "dsp ", "anaIF", "access", "lcd", "beep", "io24"}),
            (std::vector<std::string>{"dsp SetDataFolder", "board Open", "dsp AttachBoard", "anaIF Attach",
                                      "access Open", "lcd AttachBoard", "beep AttachBoard", "io24 AttachBoard",
                                      "lcd SetMode -1", "dsp ReadIdBlock", "access Initialize", "io24 Initialize",
                                      "dsp ArmInterrupt"}));
  // The DSP objects: the base one connected to the board, the eight
  // measurement ones with their monitor threads in mode order.
  EXPECT_EQ(CallsStartingWith("dsp0"), (std::vector<std::string>{"dsp0 Create"}));
  EXPECT_EQ(MonitorCalls(" Create"), (std::vector<std::string>{"dsp5 Create", "dsp2 Create", "dsp1 Create",
                                                                 "dsp3 Create", "dsp4 Create", "dsp6 Create",
                                                                 "dsp7 Create", "dsp8 Create"}));
  EXPECT_EQ(CallsStartingWith("vba"), (std::vector<std::string>{"vba Init", "vba SetApplicationPicture",
                                                                "vba SetProjectCallback", "vba SetHostCallback"}));

  // The hardware getters hand out a reference of their own.
  IAnapciIo24* io24 = nullptr;
  ASSERT_EQ(f.Registry().GetIo24(&io24), S_OK);
  ASSERT_NE(io24, nullptr);
  io24->Release();
  EXPECT_EQ(f.Registry().GetAnaBoard(nullptr), E_POINTER);
  EXPECT_EQ(BrellContext::Registry(), &f.Registry());
  EXPECT_NE(f.Registry().GetScpiHwnd(), nullptr);
  EXPECT_EQ(f.Registry().GetUiThreadId(), GetCurrentThreadId());
}

// The registrations happen in the initialisation, not before the program
// runs: the self tests' result, the root node and the subtrees of the root
// table and of the stand-ins are there once it ran.
TEST(Registry, InitialisationRegistersTheRootsAndRunsTheSelfTests) {
  // They are made once per process: the check runs in a fresh process,
  // where no registry was initialised before.
  torva::test::ExpectInFreshProcess([] {
    EXPECT_FALSE(BrellStaticReg::SelfTestsPassed());
    EXPECT_EQ(BrellStaticReg::RootNode(), nullptr);
    RegistryFixture f;
    EXPECT_TRUE(BrellStaticReg::SelfTestsPassed());
    ASSERT_NE(BrellStaticReg::RootNode(), nullptr);
    EXPECT_EQ(ScpiMgr::GetRoot(), BrellStaticReg::RootNode());
    EXPECT_TRUE(ScpiMgr::IsInitialized());
    for (const char* path :
         {"SYSTem:ERRor:NEXT", "IEEE4882:IDN", "DIAGnostic:SERVice:TEST:EXECute", "INITiate:contoff"}) {
      SCOPED_TRACE(path);
      EXPECT_NE(FindScpiNodeByPath(path), nullptr);
    }
    // Every root start-up runs has its own subtree: none runs on stand-ins.
    EXPECT_EQ(BrellStaticReg::StandInScpiRoots(), std::vector<std::string>{});
  });
}

// The commands reach the program through the host the registry installs
// when it is published and takes away when it shuts down.
TEST(Registry, ThePublishedRegistryIsTheCommandsHostUntilItShutsDown) {
  EXPECT_FALSE(BrellScpiHost::HasCommonHost());
  RegistryFixture f;
  ASSERT_TRUE(BrellScpiHost::HasCommonHost());
  EXPECT_EQ(BrellScpiHost::CommonHost().GetMainHwnd(), f.Registry().GetMainHwnd());
  EXPECT_EQ(BrellScpiHost::CommonHost().GetTrigOutput(), f.Registry().GetTrigOutput());
  BrellScpiHost::CommonHost().SetTriggerSlope(true);
  EXPECT_EQ(CallsStartingWith("panel Slope"), std::vector<std::string>{"panel Slope positive"});
  f.End();
  EXPECT_FALSE(BrellScpiHost::HasCommonHost());
}

// Each registry's host lives in its own context: a host made for another
// context leaves the published one alone, and ending it takes nothing
// away from the registry.
TEST(Registry, AHostBelongsToItsRegistrysContext) {
  RegistryFixture f;
  BrellScpiHost::ICommonHost* const published = &BrellScpiHost::CommonHost();
  BrellContext::ProgramContext otherContext;
  struct OtherRegistry : apptest::NullRegistry {
    BrellContext::ProgramContext* context;
    BrellContext::ProgramContext& Context() override { return *context; }
  } otherRegistry;
  otherRegistry.context = &otherContext;
  {
    BrellProgramHost::InstalledHost otherHost(otherRegistry, nullptr);
    EXPECT_NE(otherContext.host, nullptr);
    EXPECT_EQ(&BrellScpiHost::CommonHost(), published);
  }
  EXPECT_EQ(otherContext.host, nullptr);
  EXPECT_EQ(&BrellScpiHost::CommonHost(), published);
}

// Every registry publishes a context of its own for its life: the screen
// parts, the application state and the error log one registry leaves there
// go with it, and the next registry in the process starts afresh.
TEST(Registry, EachRegistryKeepsItsStateInAContextOfItsOwn) {
  BrellContext::ProgramContext& outside = BrellContext::Current();
  {
    RegistryFixture first(true, 0, true, true);
    EXPECT_EQ(&BrellContext::Current(), &first.Registry().Context());
    EXPECT_EQ(BrellContext::Registry(), &first.Registry());
    EXPECT_NE(BrellDisp::MeasView(), nullptr);
    BrellEvent::SetServiceMode(true);
    ShowErrorText("left by the first registry", false, false);
    ASSERT_FALSE(BrellEvent::GetErrorLog().Lines().empty());
  }
  EXPECT_EQ(&BrellContext::Current(), &outside);
  EXPECT_EQ(BrellContext::Registry(), nullptr);
  EXPECT_EQ(BrellDisp::MeasView(), nullptr);
  RegistryFixture second(true, 0, true, true);
  EXPECT_NE(BrellDisp::MeasView(), nullptr);
  EXPECT_FALSE(BrellEvent::IsServiceMode());
  for (const std::string& line : BrellEvent::GetErrorLog().Lines())
    EXPECT_EQ(line.find("left by the first registry"), std::string::npos) << line;
}

TEST(Registry, ABoardThatDoesNotOpenIsTriedOnceMoreAndThenLeftAlone) {
  std::mutex mutex;
  std::string debugOutput;
  BrellDebug::SetDebugOutput([&](const std::string& text) {
    std::scoped_lock lock(mutex);
    debugOutput += text;
  });
  RegistryFixture f(true, 2);
  BrellDebug::SetDebugOutput(nullptr);
  EXPECT_EQ(CallsStartingWith("board Open").size(), 2u);
  EXPECT_NE(debugOutput.find("Anapci Open Failed. hr=80004005\nAnapci Open Retry. hr=80004005\n"), std::string::npos)
      << debugOutput;
  // No object is handed the board that did not open.
  EXPECT_TRUE(CallsStartingWith("dsp AttachBoard").empty());
  EXPECT_TRUE(CallsStartingWith("anaIF Attach").empty());
  EXPECT_TRUE(CallsStartingWith("access Open").empty());
  EXPECT_TRUE(CallsStartingWith("lcd").empty());
}

TEST(Registry, WithoutTheBoardServerEveryHardwareObjectIsMissing) {
  RegistryFixture f(true, 0, false);
  IAnapciIo24* io24 = reinterpret_cast<IAnapciIo24*>(1);
  EXPECT_EQ(f.Registry().GetIo24(&io24), S_OK);
  EXPECT_EQ(io24, nullptr);
  IAnapciBoard* board = reinterpret_cast<IAnapciBoard*>(1);
  EXPECT_EQ(f.Registry().GetAnaBoard(&board), S_OK);
  EXPECT_EQ(board, nullptr);
  EXPECT_TRUE(CallsStartingWith("board").empty());
  EXPECT_TRUE(CallsStartingWith("access Open").empty());
}

TEST(Registry, ShutdownReleasesThePartsInTheOrderTheyDependOnEachOther) {
  RegistryFixture f;
  CallLog().clear();
  f.End();
  EXPECT_EQ(BrellContext::Registry(), nullptr);
  // Measuring stops first: every trigger held and aborted, then the
  // monitor threads end, before any window or hardware goes.
  const std::vector<std::string> stopped{"meas SuspendTriggers reset", "dsp5 Destroy", "dsp2 Destroy",
                                         "dsp1 Destroy", "dsp3 Destroy", "dsp4 Destroy", "dsp6 Destroy",
                                         "dsp7 Destroy", "dsp8 Destroy"};
  std::vector<std::string> first = CallLog();
  first.resize(std::min(first.size(), stopped.size()));
  EXPECT_EQ(first, stopped);
  EXPECT_EQ(Filtered({"anaIF", "panel", "dsp0", "vba", "access", "lcd", "beep", "io24", "dsp ", "board"}),
            (std::vector<std::string>{"anaIF Stop", "panel ReleaseKeys", "panel StopPowerButton",
                                      "panel ReleaseExtTrig", "dsp StopInterrupt", "dsp0 Destroy",
                                      "vba Close", "access Close", "lcd released", "beep released", "anaIF released",
                                      "io24 released", "dsp released", "board released"}));
}

TEST(Registry, SoftkeyTreesFollowTheModeNameWithoutItsChannel) {
  RegistryFixture f;
  Ibrell_instances& r = f.Registry();
  ASSERT_NE(r.GetSoftkeyTree(), nullptr);
  EXPECT_EQ(r.GetSoftkeyTree()->RootPage(), 84);  // PN at first
  struct Case {
    const char* name;
    int page;
    bool redrawn;
  };
  const Case cases[] = {
      {"TR2", 87, true},  {"TR", 87, false}, {"XYZ", 87, false}, {"TRACE1", 87, false}, {"USER", 90, true},
      {"SP12", 85, true}, {"PN1", 84, true}, {"", 84, false},    {nullptr, 84, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "null");
    CallLog().clear();
    r.SelectSoftkeyTree(c.name);
    EXPECT_EQ(r.GetSoftkeyTree()->RootPage(), c.page);
    if (c.redrawn) {
      EXPECT_EQ(CallLog(), (std::vector<std::string>{"skey SetFullRedraw", "skey BindMenu " + std::to_string(c.page)}));
    } else {
      EXPECT_TRUE(CallLog().empty());
    }
  }

  CallLog().clear();
  r.ResetSoftkeyTrees();
  std::vector<std::string> expected;
  for (int page = 84; page <= 90; ++page)
    for (const char* op : {" Update", " GoRoot", " Update", " SetSelected 0"})
      expected.push_back("tree " + std::to_string(page) + op);
  expected.push_back("skey SetFullRedraw");
  expected.push_back("skey BindMenu 84");
  EXPECT_EQ(CallLog(), expected);
}

// One getter hands out the DSP objects by their id: each the object made
// for that id, none twice, nothing for an id outside the nine.
TEST(Registry, EachDspIdHandsOutTheObjectMadeForIt) {
  RegistryFixture f;
  Ibrell_instances& r = f.Registry();
  using BrellModes::DspId;
  std::vector<IDsp*> seen;
  for (DspId id : {DspId::Base, DspId::FP, DspId::SP, DspId::NTR, DspId::WTR, DspId::PN, DspId::AM, DspId::BB,
                   DspId::ZZ}) {
    SCOPED_TRACE(static_cast<int>(id));
    IDsp* dsp = r.GetDsp(id);
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(apptest::RecordedDspId(dsp), id);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), dsp), 0);
    seen.push_back(dsp);
  }
  EXPECT_EQ(r.GetDsp(static_cast<DspId>(9)), nullptr);
  EXPECT_EQ(r.GetDsp(static_cast<DspId>(-1)), nullptr);
}

// The macro window hands a sweep end on with the mode's own name and fires
// it; a name of no mode is a broken invariant and is dropped.
TEST(Registry, TheMacroWindowFiresEachModesSweepEndByItsName) {
  struct Clients final : BrellEvent::IEventHost, BrellEvent::IApplicationEvents {
    BrellEvent::IStatusWnd* GetStatusWnd() override { return nullptr; }
    BrellEvent::IApplicationEvents* GetApplication() override { return this; }
    BrellEvent::IVbaHost* GetVba() override { return nullptr; }
    BrellEvent::IVbaEventWnd* GetVbaWnd() override { return nullptr; }
    void InvalidateView(const char*) override {}
    void UpdateView(const char*) override {}
    HRESULT FireOnEvent(const std::string& reason, const std::string& option) override {
      fired.push_back(reason + " " + option);
      return S_OK;
    }
    std::vector<std::string> fired;
  } clients;
  RegistryFixture f;
  BrellContext::Current().events = &clients;
  BrellEvent::SetEventEnable(true);
  const std::vector<std::string> modes = {"USER", "TR", "FP", "NTR", "PN", "tr", "SP", "AM", "BB"};
  torva::test::ExpectAsserts asserts;
  for (const std::string& mode : modes) f.Registry().GetVbaWnd()->PostSweepEnd(mode);
  EXPECT_EQ(asserts.Conditions(), (std::vector<std::string>{"instr_", "instr_"}));
  RegistryFixture::Pump();
  BrellContext::Current().events = nullptr;
  EXPECT_EQ(clients.fired, (std::vector<std::string>{"SweepEnd USER", "SweepEnd TR", "SweepEnd FP", "SweepEnd PN",
                                                      "SweepEnd SP", "SweepEnd AM", "SweepEnd BB"}));
}

// Sends WM_CLOSE and says whether the main window is still there.
bool SurvivesClose(Ibrell_instances& r) {
  HWND main = r.GetMainHwnd();
  SendMessage(main, WM_CLOSE, 0, 0);
  return IsWindow(main);
}

TEST(MainWindow, OnTheInstrumentOnlyAnExitRequestClosesIt) {
  RegistryFixture f(false);
  EXPECT_TRUE(SurvivesClose(f.Registry()));
  EXPECT_TRUE(CallsStartingWith("vba QueryClose").empty());

  f.parts.vbaAllowsClose = false;  // the macro host keeps it open
  f.Registry().RequestExit();
  EXPECT_TRUE(SurvivesClose(f.Registry()));
  f.parts.vbaAllowsClose = true;
  EXPECT_FALSE(SurvivesClose(f.Registry()));
  EXPECT_EQ(CallsStartingWith("vba QueryClose").size(), 2u);
  // Its end ends the message loop.
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST(MainWindow, InSimulationAndInQuorvelModeItClosesWithoutARequest) {
  {
    RegistryFixture f(true);
    EXPECT_FALSE(SurvivesClose(f.Registry()));
  }
  RegistryFixture f(false);
  f.Registry().Context().quorvel = true;
  EXPECT_FALSE(SurvivesClose(f.Registry()));
}

TEST(MainWindow, TheShutdownCommandClosesIt) {
  RegistryFixture f(false);
  HWND main = f.Registry().GetMainHwnd();
  EXPECT_FALSE(f.Registry().Context().restartRequested);
  ASSERT_TRUE(BrellStartup::RequestProgramExit(true));
  RegistryFixture::Pump();
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(f.Registry().Context().restartRequested);
}

std::filesystem::path g_shownHelp;
bool RecordHelp(const std::filesystem::path& file) {
  g_shownHelp = file;
  return file.filename() == "ZQA_Help.chm";
}

std::string StatusLineText(Ibrell_instances& r) {
  char text[256] = {};
  GetWindowText(r.GetStatusWnd()->GetHwnd(), text, sizeof text);
  return text;
}

TEST(MainWindow, F1OpensTheHelpFileOnTheDataDriveElseInTheProgramFolder) {
  RegistryFixture f;
  f.Registry().GetMainWnd()->SetHelpViewer(&RecordHelp);
  HWND main = f.Registry().GetMainHwnd();
  auto pressF1 = [&] { SendMessage(main, WM_HOTKEY, 1, MAKELPARAM(0, VK_F1)); };

  pressF1();
  EXPECT_NE(StatusLineText(f.Registry()).find("Unable to find help file"), std::string::npos);

  const auto programHelp = f.home / "Help" / "ZQA_Help.chm";
  std::filesystem::create_directories(programHelp.parent_path());
  std::ofstream(programHelp) << "help";
  pressF1();
  EXPECT_EQ(g_shownHelp, programHelp);

  const auto driveHelp = f.home / "F" / "Maxtrel" / "Help" / "ZQA_Help.chm";
  std::filesystem::create_directories(driveHelp.parent_path());
  std::ofstream(driveHelp) << "help";
  pressF1();
  EXPECT_EQ(g_shownHelp, driveHelp);
}

TEST(MainWindow, MagnificationFollowsTheWindowOrTheSettingWithinItsLimits) {
  apptest::RecordingParts parts;
  auto skey = parts.CreateSkeyWindow();
  MyFrame::MainWnd window;
  ASSERT_NE(window.Create(RECT{0, 0, 640, 480}), nullptr);
  window.SetScaledParts(nullptr, skey.get());
  struct Case {
    int width;
    int height;
    int percent;
    int font;
    int keyWidth;
  };
  const Case automatic[] = {
      {1280, 960, 200, 26, 60},
      {1000, 700, 146, 19, 44},
      {600, 400, 100, 13, 30},
      {640, 1000, 100, 13, 30},
  };
  window.SetAutoMag(true);
  for (const Case& c : automatic) {
    SCOPED_TRACE(c.width);
    CallLog().clear();
    MoveWindow(window.GetHwnd(), 0, 0, c.width, c.height, FALSE);
    EXPECT_EQ(window.GetDisplayMag(), c.percent);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"skey SetFontHeight " + std::to_string(c.font),
                                                   "skey SetKeyWidth " + std::to_string(c.keyWidth)}));
  }
  // A minimised window keeps its magnification.
  MoveWindow(window.GetHwnd(), 0, 0, 1280, 960, FALSE);
  ShowWindow(window.GetHwnd(), SW_MINIMIZE);
  CallLog().clear();
  window.SetDisplayMag(100);
  EXPECT_EQ(window.GetDisplayMag(), 200);
  EXPECT_TRUE(CallLog().empty());

  window.SetAutoMag(false);
  for (auto [setting, stored] : {std::pair{250, 200}, std::pair{90, 100}, std::pair{125, 125}}) {
    window.SetDisplayMag(setting);
    EXPECT_EQ(window.GetDisplayMag(), stored);
  }
  window.Destroy();
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// The downconverter's plugging is followed only while controllers are
// published: a change that reaches the window outside a registry's life
// (one queued as the program shuts down) leaves it as it was, one inside
// it sets the title again.
TEST(MainWindow, ADeviceChangeIsFollowedOnlyWhileControllersArePublished) {
  {
    MyFrame::MainWnd window;
    ASSERT_NE(window.Create(RECT{0, 0, 640, 480}), nullptr);
    SetWindowText(window.GetHwnd(), "before");
    SendMessage(window.GetHwnd(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(compat_win::WindowText(window.GetHwnd()), "before");
    window.Destroy();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  RegistryFixture f(true);
  HWND main = f.Registry().GetMainHwnd();
  SetWindowText(main, "before");
  SendMessage(main, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_TRUE(compat_win::WindowText(main).starts_with("Maxtrel "));
}

}  // namespace

namespace {

// The registry's remote ports are the program context's from its
// initialisation to the end of its shutdown: the status happenings the
// application posts reach the sessions (here the STRING port's registers),
// TRIGger:SOPC is the port manager's sync flag, and the program's SYSTem
// COMMunicate commands drive its own GPIB port.
TEST(Registry, ItsRemotePortsAreTheContextsUntilItShutsDown) {
  RegistryFixture f;
  BrellContext::ProgramContext& context = f.Registry().Context();
  ASSERT_NE(context.sessions.load(), nullptr);
  EXPECT_NE(context.telnet, nullptr);
  EXPECT_NE(context.socket, nullptr);
  EXPECT_EQ(&BrellScpiHost::GpibPort(), context.gpib);
  EXPECT_EQ(&BrellScpiHost::UsbPort(), context.usb);
  brell_com_entries::CApplication& app = *f.Registry().GetApplication();
  compat_com::CBstr response;
  const auto ask = [&](const char* text) {
    EXPECT_EQ(app.Parse(compat_com::CBstr(text).Get(), response.Receive()), S_OK) << text;
    return response.Utf8();
  };
  BrellEvent::PostStatusHappening(shr_hapOperationSet + 4);
  EXPECT_EQ(ask("STAT:OPER:COND?"), "+16\n");
  BrellEvent::PostStatusHappening(shr_hapOperationClear + 4);
  EXPECT_EQ(ask("STAT:OPER:COND?"), "+0\n");
  BrellEvent::SetSessionSync(true);
  EXPECT_EQ(ask("TRIG:SOPC?"), "1\n");
  EXPECT_EQ(ask("TRIG:SOPC OFF;SOPC?"), "0\n");
  EXPECT_FALSE(BrellEvent::SessionSyncEnabled());
  (Scpi("SYST:COMM:GPIB:SELF:address") << 9L).Command();  // the program's own command
  EXPECT_EQ(context.gpib->GetAddress(), 9);
  f.End();
  EXPECT_EQ(BrellContext::Current().sessions.load(), nullptr);
  EXPECT_EQ(BrellContext::Current().telnet, nullptr);
  BrellEvent::SetSessionSync(true);  // no sessions: nothing to set
  EXPECT_FALSE(BrellEvent::SessionSyncEnabled());
}

// The registry's Application object runs text through the real STRING port
// and its parser, down to the tree.
TEST(Registry, TheApplicationsParseRunsTextThroughTheStringPort) {
  std::mutex mutex;
  std::string debugOutput;
  BrellDebug::SetDebugOutput([&](const std::string& text) {
    std::scoped_lock lock(mutex);
    debugOutput += text;
  });
  RegistryFixture f;
  ASSERT_NE(f.Registry().GetStringParser(), nullptr);
  brell_com_entries::CApplication& app = *f.Registry().GetApplication();
  compat_com::CBstr response("before");
  EXPECT_EQ(app.Parse(compat_com::CBstr("*RST").Get(), response.Receive()), S_OK);
  EXPECT_EQ(response.Get(), nullptr);  // a command has no answer
  EXPECT_NE(debugOutput.find("*RST: ScpiMgr::Preset : time"), std::string::npos) << debugOutput;
  BrellDebug::SetDebugOutput(nullptr);
  // A query's answer comes back as the response text.
  for (auto [text, answer] :
       {std::pair{"SYST:BEEP:WARN:STAT OFF;STAT?", "0\n"}, std::pair{":SYST:BEEP:WARN:STAT ON;STAT?", "1\n"}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(app.Parse(compat_com::CBstr(text).Get(), response.Receive()), S_OK);
    EXPECT_EQ(response.Utf8(), answer);
  }
  // The program's own commands come through no port: they act on the
  // STRING port's registers.
  long events = -1;
  Scpi("IEEE4882:ESR").Query() >> events;  // takes the power-on event away
  Scpi("IEEE4882:OPC").Command();
  Scpi("IEEE4882:ESR").Query() >> events;
  EXPECT_EQ(events, 1);
  EXPECT_EQ(app.Parse(compat_com::CBstr("*OPC;*ESR?").Get(), response.Receive()), S_OK);
  EXPECT_EQ(response.Utf8(), "+1\n");
  // A reset holds the triggers and the DC source outputs for one bulk
  // update; power off switches the outputs off before the program ends.
  apptest::CallLog().clear();
  EXPECT_EQ(app.Parse(compat_com::CBstr("*RST;:SYST:POFF").Get(), response.Receive()), S_OK);
  EXPECT_EQ(CallsStartingWith("meas"),
            (std::vector<std::string>{"meas SuspendTriggers reset", "meas BeginSourceUpdate", "meas EndSourceUpdate",
                                      "meas ResumeTriggers", "meas SourceVoltagesOff"}));
  f.End();
}

}  // namespace

namespace {

// The splash stream shows complete lines only; the serial number and, in
// simulation, the simulator line are painted.
TEST(Splash, ShowsWhatTheStartUpWritesLineByLine) {
  for (bool simulation : {false, true}) {
    SCOPED_TRACE(simulation);
    SplashWnd splash(simulation);
    ASSERT_NE(splash.GetHwnd(), nullptr);
    splash.Status() << "Initializing ";
    EXPECT_EQ(splash.GetStatusText(), "");
    splash.Status() << "...\nCreating";
    EXPECT_EQ(splash.GetStatusText(), "Initializing ...");
    splash.SetSerialText("DE1234");
    EXPECT_EQ(splash.GetSerialText(), "DE1234");
    RECT rc;
    GetWindowRect(splash.GetHwnd(), &rc);
    EXPECT_EQ(rc.right - rc.left, 640);
    const torva_gdi::Image image = torva_gdi::CaptureWindow(splash.GetHwnd());
    const bool yellow = std::any_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return p == 0xFFFF00; });
    const bool white = std::any_of(image.pixels.begin(), image.pixels.end(), [](uint32_t p) { return p == 0xFFFFFF; });
    EXPECT_TRUE(white);
    EXPECT_EQ(yellow, simulation);
  }
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace

namespace {

// The program's own parts: the measurement object holds the seven
// instruments, the start-up defaults are set, the stand-in commands act on
// them, and the shutdown ends their monitors.
TEST(Registry, TheProgramsPartsMeasureAndTheStandInCommandsActOnThem) {
  RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  ASSERT_EQ(meas->GetInstrList().size(), 7u);
  // Every trace shown, but only the first of USER.
  for (CInstrBase* instr : meas->GetInstrList())
    for (int t = 0; t < instr->GetMaxTrace(); ++t)
      EXPECT_EQ(instr->IsTraceDisplayed(t), instr->GetModeName() != "USER" || t == 0)
          << instr->GetInstrName() << " " << t;
  // USER's traces have its preset 11 points from 0 to 100; PN's PLL
  // bandwidth is AUTO.
  auto* user = dynamic_cast<CInstrZZ*>(meas->FindInstr("USER1"));
  ASSERT_NE(user, nullptr);
  for (int t = 0; t < user->GetMaxTrace(); ++t)
    EXPECT_EQ(user->GetXValues(t), (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << t;
  auto* pn = dynamic_cast<CInstrPN*>(meas->FindInstr("PN1"));
  ASSERT_NE(pn, nullptr);
  EXPECT_EQ(pn->GetPllBandwidth(), -1);
  // FP and TR: their traces' parameters by index, four views; SP averages
  // in the log type.
  auto* fp = dynamic_cast<CInstrFP*>(meas->FindInstr("FP1"));
  auto* tr = dynamic_cast<CInstrTR*>(meas->FindInstr("TR1"));
  ASSERT_NE(fp, nullptr);
  ASSERT_NE(tr, nullptr);
  EXPECT_EQ(fp->GetTraceYUnit(1), "dBm");
  EXPECT_EQ(fp->GetTraceYUnit(2), "A");
  EXPECT_EQ(tr->GetTraceParameter(3), 2);
  EXPECT_EQ(tr->GetNarrowTraceFormat(3), 7);
  EXPECT_FALSE(fp->GetGraphMgr()->IsMaximize());
  EXPECT_EQ(meas->FindInstr("SP1")->GetAveragingType(), 1);

  (Scpi("TRIG:MODE") << ScpiEnum("SP1")).Command();
  EXPECT_EQ(meas->ActiveInstrument()->GetInstrName(), "SP1");
  ScpiEnum mode;
  Scpi("TRIG:MODE").Query() >> mode;
  EXPECT_EQ(mode.str(), "SP1");

  meas->SuspendTriggers(true);
  for (BrellInstr::IInstrument* instr : meas->Instruments()) instr->SetChannelContinuous(true, 0);
  Scpi("INIT:contoff").Command();
  for (CInstrBase* instr : meas->GetInstrList())
    EXPECT_FALSE(instr->GetTrigSys().GetChannel(0).m_bContinuous) << instr->GetInstrName();
  meas->ResumeTriggers();
  f.End();
}

}  // namespace
