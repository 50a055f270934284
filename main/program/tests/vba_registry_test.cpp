// Macros of the stand-in runtime against the program's own object model:
// the host opened over the registry's main window and Application object,
// a project whose module is imported from a BAS file, and what the macros
// set read back over the program's loopback raw socket. The test thread is
// the UI thread: it serves the socket's commands while the client waits,
// and a macro serves them itself in DoEvents.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiSession.h"
#include "base/AppState.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/BrellMessages.h"
#include "com/registrar.h"
#include "com/typeinfo.h"
#include "gdi/gdi.h"
#include "gdi/picture.h"
#include "program/CApplication.h"
#include "program/KeyParts.h"
#include "program/ServerRegistration.h"
#include "support/macro_runtime.h"
#include "support/registry_fixture.h"
#include "telsock/LanPorts.h"
#include "testing/asserts.h"
#include "testing/lan_client.h"
#include "ui/StatusWnd.h"
#include "ui/UiUtil.h"
#include "ui/scpi/disp/DispParts.h"
#include "vba/BrellVba.h"
#include "vba/VbaHost.h"
#include "vba/VbaProject.h"
#include "vba/VbaWnd.h"
#include "vba/host/apc.h"
#include "vba/host/runtime.h"

namespace {

using apptest::RegistryFixture;

constexpr char kMacros[] = R"(Attribute VB_Name = "Macros"
Function F(n As Long) As Long
    If n <= 1 Then F = 1 Else F = n * F(n - 1)
End Function

Sub Factorial()
    SCPI.PROGram.VARiable.DOUBle(1) = F(10)
End Sub

Sub Average()
    With SCPI.SENSe.PN(1).AVERage
        .COUNt = 4
        .STATe = True
    End With
End Sub

Sub Arrays()
    Dim a(1 To 5) As Double, i As Long
    For i = 1 To 5: a(i) = i * 1.5: Next
    SCPI.PROGram.VARiable.ARRay(2).POINts = 5
    SCPI.PROGram.VARiable.ARRay(2).DATA = a
End Sub

Sub Dates()
    Dim y As Long, m As Long, d As Long
    SCPI.SYSTem.DATE_Q y, m, d
    SCPI.PROGram.VARiable.DOUBle(2) = y
    SCPI.PROGram.VARiable.DOUBle(3) = m
    SCPI.PROGram.VARiable.DOUBle(4) = d
End Sub

Sub Errors()
    Dim t As Object, x
    On Error Resume Next
    Set t = SCPI.CALCulate.FP(1).TRACe(5)
    SCPI.PROGram.VARiable.DOUBle(5) = Err.Number
    Err.Clear
    x = 1 / 0
    SCPI.PROGram.VARiable.DOUBle(6) = Err.Number
    Err.Clear
    SCPI.Foo = 1
    SCPI.PROGram.VARiable.DOUBle(7) = Err.Number
End Sub

Sub Untrapped()
    SCPI.PROGram.VARiable.DOUBle(8) = 1
    SCPI.CALCulate.FP(1).TRACe(5).STATe = True
    SCPI.PROGram.VARiable.DOUBle(8) = 2
End Sub

Sub WaitForFlag()
    SCPI.PROGram.VARiable.INTeger(1) = 0
    Do: DoEvents: Loop Until SCPI.PROGram.VARiable.INTeger(1) = 1
    SCPI.PROGram.VARiable.INTeger(2) = Len(Name)
End Sub
)";

class MacrosOnTheTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(compat_com::RegisterTypeLib(BrellServer::TypeLibrary(), "/opt/torva/torva"), S_OK);
    ASSERT_EQ(compat_vba::RegisterRuntimeClasses(cookies), S_OK);
    LanSessionPool* pool = f.Registry().Context().socket;
    ASSERT_NE(pool, nullptr);
    pool->SetListenPort(0);
    ASSERT_TRUE(pool->Enable());
    ASSERT_TRUE(socket.Connect(pool->ListeningPort()));
    ASSERT_EQ(CoCreateInstance(compat_vba::CLSID_ApcRuntime, nullptr, CLSCTX_INPROC_SERVER,
                               compat_vba::IID_IApcRuntime, reinterpret_cast<void**>(&runtime)),
              S_OK);
    IDispatch* app = static_cast<brell_com_entries::IApplication*>(f.Registry().GetApplication());
    ASSERT_EQ(host.Open(runtime, f.Registry().GetMainHwnd(), "Torva", app, 1033), S_OK);
    ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
    std::ofstream(f.home / "Macros.bas") << kMacros;
    ASSERT_EQ(project.ImportFile("\\Macros.bas"), S_OK);
  }
  void TearDown() override {
    project.Close();
    host.Close();
    if (runtime) runtime->Release();
    socket.Close();
    compat_vba::RevokeRuntimeClasses(cookies);
    CoUninitialize();
  }

  // A query over the raw socket, answered while this thread serves the
  // commands it hands to the UI thread.
  std::string OverSocket(const std::string& query) {
    auto answer = std::async(std::launch::async, [&] { return socket.Query(query + "\n"); });
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      RegistryFixture::Pump();
      std::this_thread::yield();
    }
    return answer.get();
  }
  std::vector<double> Numbers(const std::string& query) {
    std::vector<double> out;
    std::stringstream in(OverSocket(query));
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::strtod(item.c_str(), nullptr));
    return out;
  }
  double Number(const std::string& query) {
    const std::vector<double> n = Numbers(query);
    return n.size() == 1 ? n[0] : -1e300;
  }

  RegistryFixture f{true, 0, true, true};
  torva::test::LanClient socket;
  DWORD cookies[2] = {};
  compat_vba::IApcRuntime* runtime = nullptr;
  brell_vba::VbaRunState state;
  brell_vba::VbaHost host{state};
  brell_vba::VbaProject project;
};

TEST_F(MacrosOnTheTree, TheProjectListsItsMacros) {
  const std::vector<std::string> macros = project.ListMacros();
  ASSERT_FALSE(macros.empty());
  EXPECT_EQ(macros.front(), "Torva.Module1.Main");
  EXPECT_NE(std::find(macros.begin(), macros.end(), "Torva.Macros.WaitForFlag"), macros.end());
}

TEST_F(MacrosOnTheTree, RecursionWithAndArraysReachTheTree) {
  ASSERT_EQ(project.Run("Macros", "Factorial"), S_OK);
  ASSERT_EQ(project.Run("Macros", "Average"), S_OK);
  ASSERT_EQ(project.Run("Macros", "Arrays"), S_OK);
  EXPECT_EQ(Number(":PROG:VAR:DOUB1?"), 3628800);
  EXPECT_EQ(OverSocket(":SENS:PN:AVER:COUN?"), "+4\n");
  EXPECT_EQ(OverSocket(":SENS:PN:AVER:STAT?"), "1\n");
  EXPECT_EQ(Numbers(":PROG:VAR:ARR2:DATA?"), (std::vector<double>{1.5, 3, 4.5, 6, 7.5}));
}

TEST_F(MacrosOnTheTree, OutArgumentsOfAMethodReachTheMacrosVariables) {
  ASSERT_EQ(project.Run("Macros", "Dates"), S_OK);
  const std::vector<double> date = Numbers(":SYST:DATE?");
  ASSERT_EQ(date.size(), 3u);
  EXPECT_EQ(Number(":PROG:VAR:DOUB2?"), date[0]);
  EXPECT_EQ(Number(":PROG:VAR:DOUB3?"), date[1]);
  EXPECT_EQ(Number(":PROG:VAR:DOUB4?"), date[2]);
}

TEST_F(MacrosOnTheTree, TrappedErrorsLeaveTheirNumbersInErr) {
  ASSERT_EQ(project.Run("Macros", "Errors"), S_OK);
  EXPECT_EQ(Number(":PROG:VAR:DOUB5?"), -2147024809.0);
  EXPECT_EQ(Number(":PROG:VAR:DOUB6?"), 11);
  EXPECT_EQ(Number(":PROG:VAR:DOUB7?"), 438);
}

// The macro ends at the error; the status line and the error stream say
// what, where and on which line.
TEST_F(MacrosOnTheTree, AnUntrappedErrorEndsTheMacroAndIsShown) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(project.Run("Macros", "Untrapped"), DISP_E_EXCEPTION);
  const std::string stream = ::testing::internal::GetCapturedStderr();
  RegistryFixture::Pump();
  const std::string text = BrellDisp::StatusWindow()->GetText();
  const std::string expected = "Run-time error '-2147024809'";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  EXPECT_NE(text.find("Macros.Untrapped, line 47"), std::string::npos) << text;
  EXPECT_NE(stream.find(expected), std::string::npos) << stream;
  EXPECT_EQ(Number(":PROG:VAR:DOUB8?"), 1);
  EXPECT_FALSE(state.running);
}

// While the macro waits in DoEvents, the socket's command runs and ends
// the wait.
TEST_F(MacrosOnTheTree, ACommandOverTheSocketEndsADoEventsLoop) {
  auto answer = std::async(std::launch::async, [&] { return socket.Query(":PROG:VAR:INT1 1;*OPC?\n"); });
  ASSERT_EQ(project.Run("Macros", "WaitForFlag"), S_OK);
  while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    RegistryFixture::Pump();
    std::this_thread::yield();
  }
  EXPECT_EQ(answer.get(), "+1\n");
  compat_com::CBstr name;  // the macro kept Len(Name), the Application's name
  ASSERT_EQ(f.Registry().GetApplication()->get_Name(name.Receive()), S_OK);
  EXPECT_EQ(Number(":PROG:VAR:INT2?"), static_cast<double>(SysStringLen(name.Get())));
}

using apptest::InsideDispatch;
using apptest::OpenProjectWith;
using apptest::RuntimeClasses;

constexpr char kWaitModule[] =
    "Sub WaitFlag()\n"
    "    SCPI.PROGram.VARiable.INTeger(1) = 0\n"
    "    Do: DoEvents: Loop Until SCPI.PROGram.VARiable.INTeger(1) = 1\n"
    "End Sub\n"
    "Sub Count()\n"
    "    SCPI.PROGram.VARiable.INTeger(3) = SCPI.PROGram.VARiable.INTeger(3) * 10 + 1\n"
    "End Sub\n"
    "Sub Twice()\n"
    "    SCPI.PROGram.VARiable.INTeger(3) = SCPI.PROGram.VARiable.INTeger(3) * 10 + 2\n"
    "End Sub\n";

class ProgramMacroHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(classes.ok);
    OpenProjectWith(f, "Waits.bas", kWaitModule, vba);
  }

  RuntimeClasses classes;  // before the registry
  RegistryFixture f{true, 0, true, true};
  BrellParts::IBrellVba* vba = nullptr;
};

TEST_F(ProgramMacroHost, TheApplicationAnswersTheRuntimesVersion) {
  compat_com::CBstr version;
  ASSERT_EQ(f.Registry().GetApplication()->get_VBAVersion(version.Receive()), S_OK);
  EXPECT_EQ(version.Utf8(), compat_vba::kRuntimeVersion);
}

// At start the program gives the runtime its icon, 16 x 16 pixels on the
// mask colour, as the picture named "Application".
TEST_F(ProgramMacroHost, TheRuntimeHasTheProgramsIconUnderApplication) {
  auto* host = dynamic_cast<brell_vba::BrellVba*>(vba);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->Runtime(), nullptr);
  compat_vba::IApcPictures* pictures = nullptr;
  ASSERT_EQ(host->Runtime()->get_Pictures(&pictures), S_OK);
  IUnknown* picture = nullptr;
  DWORD mask = 0;
  EXPECT_EQ(pictures->Item(u"Application", &picture, &mask), S_OK);
  EXPECT_EQ(pictures->Item(u"Other", &picture, &mask), S_FALSE);
  ASSERT_EQ(pictures->Item(u"Application", &picture, &mask), S_OK);
  pictures->Release();
  EXPECT_EQ(mask, RGB(0, 128, 128));
  IPictureDisp* disp = nullptr;
  ASSERT_EQ(picture->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(&disp)), S_OK);
  picture->Release();
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(disp->get_Handle(&bitmap), S_OK);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), mask) << "the corner is transparent";
  EXPECT_NE(GetPixel(dc, 1, 1), mask) << "the frame is drawn";
  EXPECT_NE(GetPixel(dc, 15, 15), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, 16, 0), CLR_INVALID) << "16 pixels wide";
  EXPECT_EQ(GetPixel(dc, 0, 16), CLR_INVALID) << "16 pixels high";
  SelectObject(dc, old);
  DeleteDC(dc);
  disp->Release();
}

// The program's state says Run from the macro's start to its end, as the
// host's callback (the event window) reports it.
TEST_F(ProgramMacroHost, TheProgramStateFollowsARunningMacro) {
  const BrellEvent::AppState& state = f.Registry().Context().app;
  bool runningInside = false, hostInside = false;
  InsideDispatch inside([&] {
    runningInside = state.programRunning;
    hostInside = vba->IsRunning();
    apptest::Ask("PROG:VAR:INT1 1");
  });
  EXPECT_FALSE(state.programRunning);
  ASSERT_EQ(vba->RunMacro("Waits", "WaitFlag"), S_OK);
  EXPECT_TRUE(inside.ran);
  EXPECT_TRUE(runningInside);
  EXPECT_TRUE(hostInside);
  EXPECT_FALSE(state.programRunning);
  EXPECT_FALSE(vba->IsRunning());
}

// Each posted request finds its own pair; a request with nothing queued
// takes nothing and answers 0.
TEST_F(ProgramMacroHost, RunRequestsRunInTheirOrder) {
  auto* window = dynamic_cast<brell_vba::VbaWnd*>(f.Registry().GetVbaWnd());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->RunQueuedMacro(), 0);
  apptest::Ask("PROG:VAR:INT3 0");
  window->PostRunMacro("Waits", "Count", nullptr);
  window->PostRunMacro("Waits", "Twice", nullptr);
  EXPECT_EQ(window->QueuedRequests(), 2u);
  EXPECT_EQ(apptest::Ask("PROG:VAR:INT3?"), "0");
  RegistryFixture::Pump();
  EXPECT_EQ(window->QueuedRequests(), 0u);
  EXPECT_EQ(apptest::Ask("PROG:VAR:INT3?"), "12");
  EXPECT_EQ(window->RunQueuedMacro(), 0);
}

// A run starts once the units of its message received with it have been
// executed: after the whole message when the client sent it whole, and as
// soon as a client that stops in the middle of a message says nothing
// more, without the rest.
TEST_F(ProgramMacroHost, ARunWaitsForTheUnitsReceivedWithIt) {
  auto* window = dynamic_cast<brell_vba::VbaWnd*>(f.Registry().GetVbaWnd());
  ASSERT_NE(window, nullptr);
  LanSessionPool* pool = f.Registry().Context().socket;
  ASSERT_NE(pool, nullptr);
  pool->SetListenPort(0);
  ASSERT_TRUE(pool->Enable());
  torva::test::LanClient socket;
  ASSERT_TRUE(socket.Connect(pool->ListeningPort()));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto pumpUntil = [&](const std::function<bool()>& done) {
    while (!done() && std::chrono::steady_clock::now() < limit) {
      RegistryFixture::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  // Count makes 7 into 71 after the whole message; 7 alone had it run
  // before the message's last unit.
  apptest::Ask("PROG:VAR:INT3 0");
  ASSERT_TRUE(socket.Send(":PROG:SEL:NAME \"Torva.Waits.Count\";:PROG:SEL:STAT RUN;:PROG:VAR:INT3 7\n"));
  EXPECT_TRUE(pumpUntil([&] { return apptest::Ask("PROG:VAR:INT3?") != "0" && window->QueuedRequests() == 0; }));
  EXPECT_EQ(apptest::Ask("PROG:VAR:INT3?"), "71");
  ASSERT_TRUE(socket.Send(":PROG:SEL:STAT RUN;"));
  EXPECT_TRUE(pumpUntil([&] { return apptest::Ask("PROG:VAR:INT3?") == "711"; }));
  EXPECT_EQ(window->QueuedRequests(), 0u);
  // The rest of the message, when it comes, runs as its continuation.
  auto answer = std::async(std::launch::async, [&] { return socket.Query(":PROG:SEL:STAT?\n"); });
  ASSERT_TRUE(pumpUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), "STOP\n");
  socket.Close();
}

// Two remote sessions as the event window asks after them: a session is
// in the middle of executing its message's units (its runs wait) or not;
// the end of its stretch calls the notices registered for it, as its port
// does; a new client may take a session (the client number changes).
class TwoSessions final : public BrellEvent::ISessionStatus {
 public:
  struct Tag : ScpiSession {};
  Tag x, y;

  void Notify(int) override {}
  const char* ErrorText(int) const override { return nullptr; }
  void SetSessionSync(bool) override {}
  bool SessionSyncEnabled() const override { return false; }
  uint64_t MessageMark(const ScpiSession* session) override {
    const State* s = Find(session);
    return s && s->busy ? s->ended + 1 : 0;
  }
  bool NoticeMessageEnd(const ScpiSession* session, uint64_t mark, BrellEvent::MessageNotice notice,
                        void* user) override {
    State* s = Find(session);
    if (!s || !s->busy || mark != s->ended + 1) return false;
    s->notices.emplace_back(notice, user);
    return true;
  }
  uint64_t ClientOf(const ScpiSession* session) override {
    const State* s = Find(session);
    return s ? s->client : 0;
  }
  void NewClient(const ScpiSession* session) { ++Find(session)->client; }
  void Begin(const ScpiSession* session) { Find(session)->busy = true; }
  void End(const ScpiSession* session) {
    State* s = Find(session);
    s->busy = false;
    ++s->ended;
    for (const auto& [notice, user] : std::exchange(s->notices, {})) notice(user);
  }

 private:
  struct State {
    bool busy = false;
    uint64_t ended = 0;
    uint64_t client = 1;
    std::vector<std::pair<BrellEvent::MessageNotice, void*>> notices;
  };
  State* Find(const ScpiSession* session) { return session == &x ? &xs_ : session == &y ? &ys_ : nullptr; }
  State xs_, ys_;
};

// The program's sessions replaced by two of the test's for a test's life.
class SessionsInstalled {
 public:
  SessionsInstalled(std::atomic<BrellEvent::ISessionStatus*>& slot, BrellEvent::ISessionStatus& sessions)
      : slot_(slot), before_(slot.exchange(&sessions)) {}
  ~SessionsInstalled() { slot_.store(before_); }
  SessionsInstalled(const SessionsInstalled&) = delete;
  SessionsInstalled& operator=(const SessionsInstalled&) = delete;

 private:
  std::atomic<BrellEvent::ISessionStatus*>& slot_;
  BrellEvent::ISessionStatus* before_;
};

// What a step does: a session begins or ends executing the units received
// (Begin, End), asks for a run (Run: Count adds a 1 to INTeger 3, Twice a
// 2), is device-cleared (Clear), is taken by a new client (NewClient), any
// session stops (Stop), or the UI thread's loop runs (Pump: INTeger 3 is
// what is given then).
enum class Op { kBegin, kEnd, kRun, kClear, kNewClient, kStop, kPump };
struct QueueStep {
  Op op;
  char session;  // 'x', 'y', or '-' for a run that no session asked for
  const char* what = nullptr;
};
struct QueueRow {
  const char* name;
  std::vector<QueueStep> steps;
};
void PrintTo(const QueueRow& row, std::ostream* out) { *out << row.name; }

class RunQueue : public ProgramMacroHost, public ::testing::WithParamInterface<QueueRow> {};

// Runs start in the order asked, but a run whose session still executes
// the units of its message holds only that session's later runs; a device
// clear drops the runs of its session's present client alone, a stop all
// of them.
TEST_P(RunQueue, RunsOfOneSessionWaitOnlyForThatSession) {
  auto* window = dynamic_cast<brell_vba::VbaWnd*>(f.Registry().GetVbaWnd());
  ASSERT_NE(window, nullptr);
  TwoSessions sessions;
  const SessionsInstalled installed(f.Registry().Context().sessions, sessions);
  const auto tag = [&](char session) -> const ScpiSession* {
    return session == 'x' ? &sessions.x : session == 'y' ? &sessions.y : nullptr;
  };
  apptest::Ask("PROG:VAR:INT3 0");
  int step = 0;
  for (const QueueStep& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(++step));
    switch (s.op) {
      case Op::kBegin: sessions.Begin(tag(s.session)); break;
      case Op::kEnd: sessions.End(tag(s.session)); break;
      case Op::kRun: window->PostRunMacro("Waits", s.what, tag(s.session)); break;
      case Op::kClear: BrellEvent::ClearSessionRuns(tag(s.session)); break;
      case Op::kNewClient: sessions.NewClient(tag(s.session)); break;
      case Op::kStop: BrellEvent::RunProgram(false, {}, {}); break;
      case Op::kPump:
        RegistryFixture::Pump();
        EXPECT_EQ(apptest::Ask("PROG:VAR:INT3?"), s.what);
        break;
    }
  }
  EXPECT_EQ(window->QueuedRequests(), 0u);
}

const QueueRow kQueueRows[] = {
    {"AReadyRunGoesAheadOfAWaitingOne",
     {{Op::kBegin, 'x'},
      {Op::kRun, 'x', "Count"},
      {Op::kRun, 'y', "Twice"},
      {Op::kPump, '-', "2"},
      {Op::kEnd, 'x'},
      {Op::kPump, '-', "21"}}},
    {"ASessionsRunsKeepTheirOrder",
     {{Op::kBegin, 'x'},
      {Op::kRun, 'x', "Twice"},
      {Op::kRun, 'x', "Count"},
      {Op::kRun, 'y', "Count"},
      {Op::kPump, '-', "1"},
      {Op::kEnd, 'x'},
      {Op::kPump, '-', "121"}}},
    {"ALaterStretchWaitsButNotTheOneBefore",
     {{Op::kBegin, 'x'},
      {Op::kRun, 'x', "Count"},
      {Op::kEnd, 'x'},
      {Op::kBegin, 'x'},
      {Op::kRun, 'x', "Twice"},
      {Op::kPump, '-', "1"},
      {Op::kEnd, 'x'},
      {Op::kPump, '-', "12"}}},
    {"ARunOfNoSessionNeverWaits",
     {{Op::kBegin, 'x'}, {Op::kRun, 'x', "Count"}, {Op::kRun, '-', "Twice"}, {Op::kPump, '-', "2"},
      {Op::kEnd, 'x'}, {Op::kPump, '-', "21"}}},
    {"AClearDropsOnlyTheRunsOfItsSession",
     {{Op::kBegin, 'x'},
      {Op::kBegin, 'y'},
      {Op::kRun, 'x', "Count"},
      {Op::kRun, 'y', "Twice"},
      {Op::kRun, 'x', "Count"},
      {Op::kClear, 'x'},
      {Op::kEnd, 'x'},
      {Op::kPump, '-', "0"},
      {Op::kEnd, 'y'},
      {Op::kPump, '-', "2"}}},
    {"AClearKeepsTheRunsOfTheClientBefore",
     {{Op::kBegin, 'x'},
      {Op::kRun, 'x', "Count"},
      {Op::kEnd, 'x'},
      {Op::kNewClient, 'x'},
      {Op::kClear, 'x'},
      {Op::kPump, '-', "1"}}},
    {"AClearDropsOnlyTheRunsOfThePresentClient",
     {{Op::kBegin, 'x'},
      {Op::kRun, 'x', "Count"},
      {Op::kEnd, 'x'},
      {Op::kNewClient, 'x'},
      {Op::kBegin, 'x'},
      {Op::kRun, 'x', "Twice"},
      {Op::kClear, 'x'},
      {Op::kEnd, 'x'},
      {Op::kPump, '-', "1"}}},
    {"AStopDropsTheRunsOfEverySession",
     {{Op::kBegin, 'x'},
      {Op::kRun, 'x', "Count"},
      {Op::kRun, 'y', "Twice"},
      {Op::kStop, '-'},
      {Op::kEnd, 'x'},
      {Op::kPump, '-', "0"}}},
};

INSTANTIATE_TEST_SUITE_P(Window, RunQueue, ::testing::ValuesIn(kQueueRows),
                         [](const ::testing::TestParamInfo<QueueRow>& row) { return std::string(row.param.name); });

// Each session's runs wait up to its share of the window's bound: its RUN
// past the share is refused with -223 and the runs that wait stay, while
// another session's run is still taken; a post past a share is a broken
// invariant and queues nothing; with more sessions than shares, the bound
// itself refuses once every share is taken; a stop empties the queue.
TEST_F(ProgramMacroHost, EachSessionsWaitingRunsAreBoundedByItsShare) {
  using brell_vba::VbaWnd;
  auto* window = dynamic_cast<VbaWnd*>(f.Registry().GetVbaWnd());
  ASSERT_NE(window, nullptr);
  TwoSessions sessions;
  const SessionsInstalled installed(f.Registry().Context().sessions, sessions);
  sessions.Begin(&sessions.x);
  for (size_t i = 0; i < VbaWnd::kRunsPerSession; ++i) window->PostRunMacro("Waits", "Count", &sessions.x);
  EXPECT_TRUE(window->RunQueueFull(&sessions.x));
  EXPECT_FALSE(window->RunQueueFull(&sessions.y));
  {
    torva::test::ExpectAsserts asserts;
    window->PostRunMacro("Waits", "Count", &sessions.x);
    EXPECT_TRUE(asserts.Saw("a run asked for past the bound of waiting runs"));
  }
  EXPECT_EQ(window->QueuedRequests(), VbaWnd::kRunsPerSession);
  // The program's own session fills its share over SCPI, x's share full.
  apptest::Ask(":PROG:SEL:NAME \"Torva.Waits.Twice\"");
  for (size_t i = 0; i < VbaWnd::kRunsPerSession; ++i) apptest::Ask(":PROG:SEL:STAT RUN");
  EXPECT_EQ(window->QueuedRequests(), 2 * VbaWnd::kRunsPerSession);
  EXPECT_EQ(apptest::Ask(":PROG:SEL:STAT?"), "RUN");
  int refused = 0;
  try {
    apptest::Ask(":PROG:SEL:STAT RUN");
  } catch (const ScpiException& e) {
    refused = e.code;
  }
  EXPECT_EQ(refused, scpi_errors::ScpiErrorCode(scpi_errors::kTooMuchData));
  EXPECT_EQ(window->QueuedRequests(), 2 * VbaWnd::kRunsPerSession);
  // Sessions beyond the shares: the bound refuses the next once all of it
  // waits, even a session that holds nothing.
  std::vector<TwoSessions::Tag> more(VbaWnd::kSessionShares - 1);
  for (size_t k = 0; k + 2 < VbaWnd::kSessionShares; ++k)
    for (size_t i = 0; i < VbaWnd::kRunsPerSession; ++i) {
      ASSERT_FALSE(window->RunQueueFull(&more[k]));
      window->PostRunMacro("Waits", "Count", &more[k]);
    }
  EXPECT_EQ(window->QueuedRequests(), VbaWnd::kMaxWaitingRuns);
  EXPECT_TRUE(window->RunQueueFull(&more.back()));
  apptest::Ask(":PROG:SEL:STAT STOP");
  EXPECT_EQ(window->QueuedRequests(), 0u);
  EXPECT_FALSE(window->RunQueueFull(&sessions.x));
  EXPECT_FALSE(window->RunQueueFull(&more.back()));
  sessions.End(&sessions.x);
  RegistryFixture::Pump();
  EXPECT_EQ(apptest::Ask(":PROG:SEL:STAT?"), "STOP");
}

// A name outside the seven measurement names is a broken invariant and
// posts nothing.
TEST_F(ProgramMacroHost, ASweepEndOfAnUnknownNameIsRefused) {
  auto* window = dynamic_cast<brell_vba::VbaWnd*>(f.Registry().GetVbaWnd());
  ASSERT_NE(window, nullptr);
  RegistryFixture::Pump();
  torva::test::ExpectAsserts asserts;
  window->PostSweepEnd("pn");
  EXPECT_TRUE(asserts.Saw("instr_"));
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, window->GetHwnd(), BrellMessages().vbaSweepEnd, BrellMessages().vbaSweepEnd,
                           PM_NOREMOVE));
}

// Every modal dialog of the program, nested ones counted once, tells the
// host once when the first opens and once when the last closes: the
// program's panel hardware is the dialogs' host and hands both to the
// registry's macro host (here the recording one).
TEST(ProgramDialogs, AModalDialogTellsTheMacroHostOnce) {
  RegistryFixture f;
  const std::unique_ptr<BrellParts::IPanelHardware> panel = BrellParts::MakePanelHardware(f.Registry().Context());
  {
    DialogUtil::UseDialogBox_ outer;
    DialogUtil::UseDialogBox_ inner;
    EXPECT_EQ(apptest::CallsStartingWith("vba BeginModal").size(), 1u);
    EXPECT_TRUE(apptest::CallsStartingWith("vba EndModal").empty());
  }
  EXPECT_EQ(apptest::CallsStartingWith("vba BeginModal").size(), 1u);
  EXPECT_EQ(apptest::CallsStartingWith("vba EndModal").size(), 1u);
}

}  // namespace
