// SYSTem over raw socket sessions and the program's own command path: the
// error queue, the instrument's date and time, the raise-only security
// level, the beepers, the input locks, the display backlight, the front
// panel, preset, and ending or restarting the instrument program.
#include <ctime>
#include <sstream>

#include "ScpiMgr/ScpiMgr.h"
#include "base/Beeper.h"
#include "base/ProgramContext.h"
#include "base/UiSecurity.h"
#include "fixture.h"
#include "ui/scpi/InputLock.h"
#include "ui/scpi/InstrClock.h"

namespace common_test {
namespace {

// Adds only a suite name to InstrumentTest; ClockTest builds on it.
class SystemTest : public InstrumentTest {};

// ---- error queue --------------------------------------------------------------

TEST_F(SystemTest, TheErrorQueueAnswersNoErrorWhenEmptyAndDrainsOldestFirst) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
  // Three bad lines give three different errors: an unknown header, *ESE without its value, and
  // *ESE with one value too many. Each query takes one entry out, so the fourth finds the queue
  // empty.
  ASSERT_TRUE(c.Send("FOO\n*ESE\n*ESE 1,2\n"));
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(c.Query("SYSTEM:ERROR:NEXT?\n"), "-109,\"Missing parameter\"\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "-108,\"Parameter not allowed\"\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(SystemTest, AFullQueueKeepsItsLastPlaceForQueueOverflow) {
  Client c = SocketClient();
  std::string burst;
  // 120 errors meet a queue of 100 places: the first 99 keep their text, place 100 reads as the
  // overflow, and the rest leave no entry, so the 101st read finds nothing.
  for (int i = 0; i < 120; ++i) burst += "*ESE\n";
  ASSERT_TRUE(c.Send(burst));
  for (int i = 0; i < 99; ++i) ASSERT_EQ(c.Query("SYST:ERR?\n"), "-109,\"Missing parameter\"\n") << i;
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "-350,\"Queue overflow\"\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(SystemTest, EachSessionReadsItsOwnQueue) {
  Client a = SocketClient();
  Client b = SocketClient();
  ASSERT_TRUE(a.Send("FOO\n"));
  // The other session is read first, while the error still belongs to a; a shared queue would hand
  // it to b here.
  EXPECT_EQ(b.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
  EXPECT_EQ(a.Query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
}

// ---- date and time -------------------------------------------------------------

std::chrono::system_clock::time_point g_hostNow;
// Tests move the time by changing g_hostNow, which has no lock. They do so only between queries,
// once the previous reply is in; keep to that order.
std::chrono::system_clock::time_point FixedHostClock() { return g_hostNow; }

// Local time as the host's time zone reads it.
std::chrono::system_clock::time_point LocalPoint(int y, int mo, int d, int h, int mi, int s) {
  // std::tm counts years from 1900 and months from 0, so May 2026 becomes 126 and 4. The -1 lets
  // mktime work out daylight saving itself; a 0 would shift summer times by an hour where it
  // applies.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

class ClockTest : public SystemTest {
 protected:
  // The fixed clock goes in after the base set-up because Instrument::Reset returns to the host's
  // own clock. The empty second member leaves no set time behind, so the instrument reads exactly
  // g_hostNow.
  void SetUp() override {
    SystemTest::SetUp();
    g_hostNow = LocalPoint(2026, 5, 17, 9, 30, 0);
    Inst().Run([] { BrellClock::InstrumentClock(BrellContext::Current()) = {&FixedHostClock, {}}; });
  }
};

TEST_F(ClockTest, DateAndTimeAreSetAndReadAsThreeNumbers) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("SYST:DATE?;TIME?\n"), "+2026,+5,+17;+9,+30,+0\n");
  // Setting the date leaves the time alone and the reverse. From 23:59:58 on 29 February 2024,
  // three seconds more give 00:00:01 on 1 March, so the carry goes through the leap day.
  EXPECT_EQ(c.Query("SYST:DATE 2024,2,29;DATE?\n"), "+2024,+2,+29\n");
  EXPECT_EQ(c.Query("SYST:TIME 23,59,58;TIME?\n"), "+23,+59,+58\n");
  g_hostNow += std::chrono::seconds(3);  // the instrument's clock runs on
  EXPECT_EQ(c.Query("SYST:DATE?;TIME?\n"), "+2024,+3,+1;+0,+0,+1\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(ClockTest, ImpossibleOrOutOfRangeValuesChangeNothing) {
  struct Row {
    const char* message;
    const char* error;
  };
  // A number outside its own range is -222, such as month 13 or the years 1979 and 2031. Numbers
  // that are each in range but name no real day, such as 30 February or 31 April, are -224.
  const Row rows[] = {
      {"SYST:DATE 2007,2,30\n", "-224,\"Illegal parameter value\"\n"},
      {"SYST:DATE 2023,4,31\n", "-224,\"Illegal parameter value\"\n"},
      {"SYST:DATE 2031,1,1\n", "-222,\"Data out of range\"\n"},
      {"SYST:DATE 1979,12,31\n", "-222,\"Data out of range\"\n"},
      {"SYST:DATE 2020,13,1\n", "-222,\"Data out of range\"\n"},
      {"SYST:TIME 24,0,0\n", "-222,\"Data out of range\"\n"},
      {"SYST:TIME 12,60,0\n", "-222,\"Data out of range\"\n"},
      {"SYST:TIME 12,0,-1\n", "-222,\"Data out of range\"\n"},
  };
  Client c = SocketClient();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    ASSERT_TRUE(c.Send(row.message));
    EXPECT_EQ(c.Query("SYST:ERR?\n"), row.error);
    // The host clock stands still, so any part of a refused value that had been stored would show
    // in this reading.
    EXPECT_EQ(c.Query("SYST:DATE?;TIME?\n"), "+2026,+5,+17;+9,+30,+0\n");
  }
}

// The range of a set does not limit what the clock reads: the instrument
// answers its date in every year.
TEST_F(ClockTest, TheDateIsAnsweredInEveryYear) {
  Client c = SocketClient();
  // 2030 is the last year a set accepts, as 2031 is refused above; one second more takes the
  // reading past that limit.
  EXPECT_EQ(c.Query("SYST:DATE 2030,12,31;TIME 23,59,59;DATE?\n"), "+2030,+12,+31\n");
  g_hostNow += std::chrono::seconds(1);
  EXPECT_EQ(c.Query("SYST:DATE?;TIME?\n"), "+2031,+1,+1;+0,+0,+0\n");
  // July 2038 already lies beyond what a signed 32-bit count of seconds since 1970 can hold.
  for (int year : {2038, 2100, 2200}) {
    // Installing the clock afresh drops the shift left by the DATE and TIME set above; otherwise
    // the answers would not match g_hostNow.
    Inst().Run([] { BrellClock::InstrumentClock(BrellContext::Current()) = {&FixedHostClock, {}}; });
    g_hostNow = LocalPoint(year, 7, 4, 12, 0, 0);
    EXPECT_EQ(c.Query("SYST:DATE?\n"), "+" + std::to_string(year) + ",+7,+4\n");
  }
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// ---- security level --------------------------------------------------------------

TEST_F(SystemTest, TheSecurityLevelCanOnlyBeRaised) {
  struct Row {
    std::vector<const char*> levels;
    const char* reply;
    // HIGH's 3 contains LOW's bit 1, so the levels build on each other as bits.
    int mask;
  };
  const Row rows[] = {
      {{"HIGH", "NONE"}, "HIGH", 3},
      {{"LOW", "NONE"}, "LOW", 1},
      {{"LOW", "HIGH"}, "HIGH", 3},
      {{"HIGH", "LOW"}, "HIGH", 3},
      {{"NONE"}, "NONE", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    // No command lowers the level, so without this reset the HIGH of the first row would still
    // stand when the second expects LOW.
    Inst().Reset();
    Client c = SocketClient();
    for (const char* level : row.levels) ASSERT_TRUE(c.Send(std::string("SYST:SEC ") + level + "\n"));
    EXPECT_EQ(c.Query("SYST:SEC:LEV?\n"), std::string(row.reply) + "\n");
    // The query before this has been answered, so the levels sent on the same session have taken
    // effect by now.
    EXPECT_EQ(UiUtil::GetSecurityLevel(), row.mask);
  }
}

// Neither a reset, a preset nor a recalled state line lowers the level.
TEST_F(SystemTest, ResetPresetAndRecallKeepTheSecurityLevel) {
  Client c = SocketClient();
  // The leading colon starts again from the root; without it SYST would be looked up below
  // SYSTem:SECurity, where the previous header left the path.
  EXPECT_EQ(c.Query("SYST:SEC:LEV HIGH;*RST;:SYST:SEC?\n"), "HIGH\n");
  EXPECT_EQ(c.Query("SYST:PRES;:SYST:SEC?\n"), "HIGH\n");
  // The empty response means that the lower level is passed over without an error, so a recalled
  // state does not fail on this line.
  EXPECT_EQ(Inst().Line("SYSTem:SECurity:LEVel NONE"), "");
  EXPECT_EQ(c.Query("SYST:SEC?\n"), "HIGH\n");
  EXPECT_EQ(UiUtil::GetSecurityLevel(), 3);
  EXPECT_EQ(Inst().Line("SYST:SEC:level_?"), "HIGH\n");
}

TEST_F(SystemTest, ANewSecurityLevelRebuildsEveryTracesAnalysisBox) {
  UseHost({{"FP1", 2}, {"PN1", 1}});
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("SYST:SEC LOW\n"));
  // SYST:SEC sends no reply. The *OPC? answer shows that it has run, so the log is not read too
  // early.
  EXPECT_EQ(c.Query("*OPC?\n"), "+1\n");
  // Two traces of FP1 and one of PN1, each updated with variant 1 and then 0, make six calls.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"FP1 UpdateAnalysisAnnotation 0 1", "FP1 UpdateAnalysisAnnotation 0 0",
                                               "FP1 UpdateAnalysisAnnotation 1 1", "FP1 UpdateAnalysisAnnotation 1 0",
                                               "PN1 UpdateAnalysisAnnotation 0 1",
                                               "PN1 UpdateAnalysisAnnotation 0 0"}));
}

// ---- beepers, locks, backlight, front panel, help ----------------------------

class BeepRecorder : public BrellBeep::IBeepSink {
 public:
  void OnBeep(int kind, unsigned frequencyHz, unsigned durationMs) override {
    log.Add(std::to_string(kind) + " " + std::to_string(frequencyHz) + " Hz " + std::to_string(durationMs) + " ms");
  }
  CallLog log;
};

TEST_F(SystemTest, TheBeepersSoundWhateverTheirStateSwitches) {
  UseHost();
  BeepRecorder sink;
  std::optional<CBeeper> beeper;
  // The beeper is created and destroyed on the UI thread, where the commands use it. It is
  // declared after the sink it points to, so the sink outlives it.
  Inst().Run([&] {
    beeper.emplace(&sink);
    beeper->Init(nullptr, true);
    host_.beeper = &*beeper;
  });
  Client c = SocketClient();
  // The warning beeper starts off and the completion beeper on, yet both must sound at the
  // IMMediate commands that follow.
  EXPECT_EQ(c.Query("SYST:BEEP:WARN:STAT?;:SYST:BEEP:COMP:STAT?\n"), "0;1\n");
  EXPECT_EQ(c.Query("SYST:BEEP:WARN:IMM;:SYST:BEEP:COMP:IMM;*OPC?\n"), "+1\n");
  EXPECT_EQ(sink.log.Take(), (std::vector<std::string>{"0 2000 Hz 200 ms", "1 1000 Hz 20 ms"}));
  EXPECT_EQ(Inst().Line("SYST:BEEP:COMP:beepnowait"), "");
  // This beep may come after the command has returned, so the test polls for it. Take emptied the
  // log before, so a match can only be the new beep.
  EXPECT_TRUE(Eventually([&] { return sink.log.Contains("1 1000 Hz 20 ms"); }));
  EXPECT_EQ(c.Query("SYST:BEEP:WARN:STAT ON;STAT?;*RST;:SYST:BEEP:WARN:STAT?\n"), "1;0\n");
  // The host lets go of the pointer before the beeper is destroyed, so no command can reach a dead
  // object.
  Inst().Run([&] {
    host_.beeper = nullptr;
    beeper.reset();
  });
}

TEST_F(SystemTest, TheKeyboardLockHoldsThroughAResetTheMouseLockIsPartOfTheState) {
  UseHost();
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("SYST:KLOC:KBD ON;MOUS ON\n"));
  EXPECT_EQ(c.Query("SYST:KLOC:KBD?;MOUS?\n"), "1;1\n");
  // Only the keyboard lock reaches the front keys; locking the mouse adds no host call.
  EXPECT_EQ(Calls(), std::vector<std::string>{"EnableFrontKeys 0"});
  const InputLockHooks& hooks = InputLockHooks::Of(BrellContext::Current());
  EXPECT_TRUE(hooks.Discards(0x0100));   // a key going down
  EXPECT_TRUE(hooks.Discards(0x0201));   // the left button
  EXPECT_FALSE(hooks.Discards(0x000F));  // a paint
  std::ostringstream state;
  // The saved state carries the mouse lock but no line for the keyboard lock, so recalling it
  // leaves the keyboard as it is.
  Inst().Run([&] { RunSaveItems(state); });
  EXPECT_NE(state.str().find("SYSTem:KLOCk:MOUSe ON\n"), std::string::npos) << state.str();
  EXPECT_EQ(state.str().find("KBD"), std::string::npos);
  // The reset releases the mouse and keeps the keyboard locked, and the hooks must agree with what
  // the queries answer.
  EXPECT_EQ(c.Query("*RST;:SYST:KLOC:KBD?;MOUS?\n"), "1;0\n");
  EXPECT_TRUE(hooks.Discards(0x0100));
  EXPECT_FALSE(hooks.Discards(0x0201));
  ASSERT_TRUE(c.Send("SYST:KLOC:KBD OFF\n"));
  EXPECT_EQ(c.Query("*OPC?\n"), "+1\n");
  EXPECT_FALSE(hooks.Discards(0x0100));
  EXPECT_TRUE(log_.Contains("EnableFrontKeys 1"));
}

TEST_F(SystemTest, TheBacklightSwitchesTheDisplayWhenItExists) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("SYST:BACK:STAT OFF;STAT?\n"), "0\n");  // no display object: stored only
  UseHost();
  FakeLcd lcd(log_);
  host_.lcd = &lcd;
  EXPECT_EQ(c.Query("SYST:BACK:STAT ON;STAT OFF;STAT?\n"), "0\n");
  // ON reaches the display as -1 and OFF as 0.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Lcd SetMode -1", "Lcd SetMode 0"}));
  // Back at the starting count: the commands released each reference GetLcd gave them. One left
  // over would read 2.
  EXPECT_EQ(lcd.refs, 1);
  EXPECT_EQ(c.Query("*RST;:SYST:BACK:STAT?\n"), "0\n");  // not preset
  // The display is a local object, so the host must drop its pointer before the test returns.
  Inst().Run([&] { host_.lcd = nullptr; });
}

TEST_F(SystemTest, TheFrontPanelWidensTheMainWindowOnceWhileItShows) {
  UseHost();
  // Measured on the UI thread, which owns the window.
  auto width = [&] {
    RECT rc{};
    Inst().Run([&] { GetWindowRect(mainWindow_, &rc); });
    return rc.right - rc.left;
  };
  EXPECT_EQ(Inst().Line("SYST:fpanel ON"), "");
  EXPECT_EQ(width(), 1150);
  EXPECT_EQ(Inst().Line("SYST:fpanel ON"), "");
  // The panel adds 350 to the 800 of CreateMainWindow. A second ON shows the view again but must
  // not widen again, which would give 1500.
  EXPECT_EQ(width(), 1150);
  EXPECT_EQ(Inst().Line("SYST:fpanel?"), "ON\n");
  EXPECT_EQ(Inst().Line("SYST:fpanel OFF"), "");
  EXPECT_EQ(width(), 800);
  EXPECT_EQ(Calls(),
            (std::vector<std::string>{"ShowView front_key 1", "ShowView front_key 1", "ShowView front_key 0"}));
}

TEST_F(SystemTest, OpenHelpShowsTheHelpFile) {
  UseHost();
  EXPECT_EQ(Inst().Line("SYST:openhelp"), "");
  EXPECT_EQ(Calls(), std::vector<std::string>{"ShowHelpFile"});
}

// ---- preset, exit and restart ---------------------------------------------------

TEST_F(SystemTest, PresetResetsAndSetsEveryInstrumentContinuous) {
  UseHost({{"PN1", 1}, {"SP1", 1}});
  Client c = SocketClient();
  EXPECT_EQ(c.Query("SYST:PRES;*OPC?\n"), "+1\n");
  std::vector<std::string> calls = Calls();
  // Leaves out user interface refreshes, so the comparison covers only the order of triggers,
  // sources, bulk updates and instruments. ResetSoftkeys comes in as a window message, so its
  // place among the direct calls is not fixed.
  std::erase_if(calls, [](const std::string& e) {
    return e == "CloseEntry" || e.starts_with("SelectSoftkeyTree") || e == "ResetSoftkeys" ||
           e.ends_with("UpdateAnalysisAnnotation 0 1") || e.ends_with("UpdateAnalysisAnnotation 0 0");
  });
  // The brackets nest: the reset suspends and resumes inside the preset's own pair. The
  // instruments go continuous after the inner resume but before the outer one, so they are all
  // switched before the preset lets triggers run.
  EXPECT_EQ(calls, (std::vector<std::string>{"SuspendTriggers reset", "BeginSourceUpdate", "SuspendTriggers reset",
                                             "BeginSourceUpdate", "BeginBulkAll", "ShowViewFocused soft_key",
                                             "EndBulkAll", "ResetAllMarkers",
                                             "EndSourceUpdate", "ResumeTriggers", "PN1 SetChannelContinuous 1 0",
                                             "SP1 SetChannelContinuous 1 0", "EndSourceUpdate", "ResumeTriggers"}));
}

// The program ends (or starts again) through its main window; the host
// computer is never shut down or rebooted. The command completes first.
TEST_F(SystemTest, PowerOffRebootQuitAndRestartEndOnlyTheInstrumentProgram) {
  struct Row {
    const char* command;
    std::vector<std::string> calls;
  };
  // POFF and REB switch the source voltages off first, QUIT and REST do not. REB and REST also
  // request the restart, and do so before the window is told to close.
  const Row rows[] = {
      {"SYST:POFF", {"SourceVoltagesOff", "RequestExit", "WM_CLOSE"}},
      {"SYST:REB", {"SourceVoltagesOff", "RequestExit", "RequestRestart", "WM_CLOSE"}},
      {"SYST:QUIT", {"RequestExit", "WM_CLOSE"}},
      {"SYST:REST", {"RequestExit", "RequestRestart", "WM_CLOSE"}},
  };
  UseHost();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    Client c = SocketClient();
    // Getting the +1 shows that the rest of the message is still carried out after the command
    // that ends the program.
    EXPECT_EQ(c.Query(std::string(row.command) + ";*OPC?\n"), "+1\n");
    // WM_CLOSE is the last entry of each row, so once it is there the sequence is complete. The
    // test window swallows it and stays open for the next row.
    EXPECT_TRUE(Eventually([&] { return log_.Contains("WM_CLOSE"); }));
    EXPECT_EQ(Calls(), row.calls);
  }
}

}  // namespace
}  // namespace common_test
