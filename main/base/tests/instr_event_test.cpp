// The instrument event sink as the hardware layers drive it: board event
// words, overload flags, invalid data and downconverter status, from the UI
// thread and from a monitor thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/CInstrEvent.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"

namespace {

// Points the program-wide context at this fixture's own host and dispatcher for the length of one
// test. The thread that runs SetUp plays the UI thread: reports made on it take effect at once,
// while those from another thread wait until messages are pumped.
class InstrEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::EnsureBeeperTree();
    apptest::InstallSessionHooks();
    BrellEvent::ResetAppState();
    ASSERT_TRUE(dispatcher_.Create());
    BrellContext::Current().dispatcher = &dispatcher_;
    BrellContext::Current().events = &host_;
    // Both lists outlive a test, and the cases compare them as a whole, so each test has to start
    // with them empty.
    apptest::Happenings().clear();
    g_boxes.clear();
    BrellContext::Current().warningBox = [](const std::string&, const std::string& text) { g_boxes.push_back(text); };
  }
  // The context outlives the fixture, so its pointers are taken back before the dispatcher is
  // destroyed and the members go away.
  void TearDown() override {
    BrellContext::Current().warningBox = nullptr;
    BrellContext::Current().kelvo = nullptr;
    BrellContext::Current().events = nullptr;
    BrellContext::Current().dispatcher = nullptr;
    dispatcher_.Destroy();
  }
  const std::string& Line() const { return host_.status.GetText(); }

  static std::vector<std::string> g_boxes;
  apptest::Host host_;
  BrellEvent::CUiDispatcher dispatcher_;
  CInstrEvent sink_;
};

std::vector<std::string> InstrEvents::g_boxes;

TEST_F(InstrEvents, BoardEventWordsShowTheirConditions) {
  // The words from 0x40B0 to 0x40B7 step the attenuation by 5 dB each, so 0x40B3 is 3 * 5 = 15 dB.
  const struct {
    unsigned code;
    const char* message;
  } rows[] = {
      {0x4080, "IF Level Overload"},
      {0x4081, "Insufficient IF Level"},
      {0x40A0, "RF level overload"},
      {0x40A1, "Insufficient RF Level"},
      {0x40A2, "Thermometer out of range"},
      {0x40A3, "RF freq out of range"},
      {0x40B0, "Set RF ATT 0dB"},
      {0x40B1, "Set RF ATT 5dB"},
      {0x40B2, "Set RF ATT 10dB"},
      {0x40B3, "Set RF ATT 15dB"},
      {0x40B4, "Set RF ATT 20dB"},
      {0x40B5, "Set RF ATT 25dB"},
      {0x40B6, "Set RF ATT 30dB"},
      {0x40B7, "Set RF ATT 35dB"},
      {0x4100, "IF A/D overflow"},
      {0x4310, "A4/A5 local unlocked"},
      {0x4400, "System PLL unlocked"},
      {0x4401, "IF not found"},
      {0x4402, "System PLL frequency range over"},
      {0x4403, "System PLL Input overflow"},
      {0x4406, "System FLL unlocked"},
      {0x4407, "System FLL frequency range over"},
      {0x4500, "Downconverter IF not found"},
      {0x8001, "System error"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.code);
    // Some conditions latch and others do not, so each row starts from a cleared line and its text
    // depends on this word alone.
    host_.status.ClearMessage();
    sink_.OnEvent(r.code);
    EXPECT_EQ(Line(), r.message);
  }
}

TEST_F(InstrEvents, WordsWithoutAConditionChangeNothing) {
  // Puts a message on the line first, so that a word which wrongly clears the line is caught as
  // well as one that overwrites it. This report records a happening of its own, hence the clearing
  // that follows.
  ErrorDcPowerOverload();
  apptest::Happenings().clear();
  const size_t logSize = BrellEvent::GetErrorLog().Size();
  // Several of these sit right beside words that do have a condition: 0x4404 and 0x4405 fall
  // between 0x4403 and 0x4406, and 0x40B8 follows the last attenuator step.
  for (unsigned code : {0x4404u, 0x4405u, 0x0u, 0x40B8u, 0x4203u, 0x4300u, 0x8000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << code);
    sink_.OnEvent(code);
  }
  EXPECT_EQ(Line(), "DC power overload");
  EXPECT_EQ(BrellEvent::GetErrorLog().Size(), logSize);
  EXPECT_TRUE(apptest::Happenings().empty());
  EXPECT_EQ(BrellEvent::GetExtRef2State(), 0);
  EXPECT_EQ(BrellEvent::GetExtRef1State(), 0);
}

TEST_F(InstrEvents, ReferenceInputStatesFollowPresenceAndLock) {
  // State 0 is no reference, 1 is locked and 2 is present without lock. A lock report counts only
  // on an input known to be present: 0x4305 alone leaves input 1 at 0, but after 0x4306 it gives
  // 1.
  const struct {
    const char* name;
    std::vector<unsigned> codes;
    int input;
    std::vector<int> states;  // after each code
  } rows[] = {
      {"present, locked, unlocked, absent", {0x4200, 0x4303, 0x4202, 0x4201}, 2, {2, 1, 2, 2}},
      {"locked while absent, then removed", {0x4303, 0x4201}, 2, {0, 0}},
      {"locked without presence", {0x4305}, 1, {0}},
      {"present, locked, absent", {0x4306, 0x4305, 0x4307}, 1, {2, 1, 0}},
      {"unlocked, then present", {0x4304, 0x4306}, 1, {2, 2}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The application state is reset and a new sink is made for each row, so a presence or lock
    // reported in one row cannot carry over into the next.
    BrellEvent::ResetAppState();
    CInstrEvent sink;
    for (size_t i = 0; i < r.codes.size(); ++i) {
      sink.OnEvent(r.codes[i]);
      EXPECT_EQ(r.input == 2 ? BrellEvent::GetExtRef2State() : BrellEvent::GetExtRef1State(), r.states[i]) << i;
    }
    // The codes of one input must leave the other one untouched.
    EXPECT_EQ(r.input == 2 ? BrellEvent::GetExtRef1State() : BrellEvent::GetExtRef2State(), 0);
  }
}

TEST_F(InstrEvents, OverloadFlags) {
  sink_.OnDcPowerOverload();
  EXPECT_EQ(Line(), "DC power overload");
  sink_.OnDcControlOverload();
  EXPECT_EQ(Line(), "DC control overload");
  // Happenings are kept in the order of the calls, the power overload as 25077 before the control
  // overload as 25076.
  EXPECT_EQ(apptest::Happenings(), (std::vector<int>{25077, 25076}));
}

// Answers both queries with success and fixed values that make the sink take a reference PLL fault
// for an oven that is still cold.
class ColdOven : public BrellEvent::IKelvoStatus {
 public:
  int GetReferenceModeValue(int& mode) override {
    mode = 0;
    return 0;
  }
  int KelvoCtrlOp106(int& flags, bool) override {
    flags = 0x30;
    return 0;
  }
};

TEST_F(InstrEvents, DownconverterStatusFlags) {
  // Bits are reported independently and in ascending order of happening: 0x23 is 0x20 + 0x02 +
  // 0x01 and gives 25403, 25402 and 25401, listed from the lowest. Bit 0x40 suppresses the others,
  // so 0x4F gives 25404 alone. With the cold oven, 25392 takes the place of 25402.
  const struct {
    int flags;
    bool coldOven;
    std::vector<int> happenings;
  } rows[] = {
      {0x4F, false, {25404}},          // a power failure hides the rest
      {0x40, false, {25404}},
      {0x2A, false, {25402, 25403}},   // reference PLL, fan
      {0x2A, true, {25392, 25403}},    // ... the PLL fault is a cold oven
      {0x05, false, {25401}},
      {0x23, false, {25401, 25402, 25403}},
      {0x10, false, {}},
  };
  ColdOven oven;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.flags << " " << r.coldOven);
    // Null stands for having no oven status to ask, in which case the PLL fault is reported as it
    // is.
    BrellContext::Current().kelvo = r.coldOven ? &oven : nullptr;
    apptest::Happenings().clear();
    sink_.OnDownconverterStatus(r.flags);
    EXPECT_EQ(apptest::Happenings(), r.happenings);
  }
}

TEST_F(InstrEvents, InvalidDataIsShownInWarningBoxes) {
  sink_.OnInvalidSyscalData(L"\\syscal\\a6\\a6_cfg.xml", "A6_IF_GAIN");
  sink_.OnInvalidPowerOnTestData("A4 PLL");
  // The whole text is compared, line breaks and quotes included, and the wide file name has to
  // arrive as narrow text.
  EXPECT_EQ(g_boxes, (std::vector<std::string>{
                         "Invalid syscal data\n  file=\"\\syscal\\a6\\a6_cfg.xml\"\n  tag=\"A6_IF_GAIN\"",
                         "Invalid power on test data\nA4 PLL"}));
}

TEST_F(InstrEvents, ReportsFromAMonitorThreadAreHandledOnTheUiThread) {
  std::thread monitor([this] {
    sink_.OnEvent(0x4400);
    sink_.OnEvent(0x4200);
    sink_.OnEvent(0x4303);
    {
      // The texts are gone before the UI thread gets to them.
      std::wstring file = L"\\syscal\\a1\\a1_cfg.xml";
      std::string tag = "A1_OFFSET";
      sink_.OnInvalidSyscalData(file.c_str(), tag.c_str());
      // Overwrites the caller's buffers right after the call, so the box shows the right names
      // only if the sink copied both texts before it returned.
      file.assign(file.size(), L'x');
      tag.assign(tag.size(), 'x');
    }
    sink_.OnDownconverterStatus(0x20);
    sink_.OnDcControlOverload();
  });
  // After the join every report has been made, yet nothing may have taken effect: the line, the
  // reference state and the boxes are checked before the first message is pumped.
  monitor.join();
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(BrellEvent::GetExtRef2State(), 0);
  EXPECT_TRUE(g_boxes.empty());

  apptest::PumpMessages();
  // The non-latched conditions replaced the latched one, the last stays.
  EXPECT_EQ(Line(), "DC control overload");
  EXPECT_EQ(BrellEvent::GetExtRef2State(), 1);
  // The happenings stand in the order in which the monitor thread made its reports, so the queue
  // must not reorder them.
  EXPECT_EQ(apptest::Happenings(), (std::vector<int>{25106, 25137, 25403, 25076}));
  EXPECT_EQ(g_boxes, std::vector<std::string>{"Invalid syscal data\n  file=\"\\syscal\\a1\\a1_cfg.xml\"\n  tag=\"A1_OFFSET\""});
  for (std::thread::id id : host_.status.threads) EXPECT_EQ(id, std::this_thread::get_id());
  // Makes sure the loop above had entries to check; with an empty list it would pass without
  // proving anything.
  EXPECT_EQ(host_.status.threads.size(), 3u);
}

}  // namespace
