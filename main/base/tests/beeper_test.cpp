// The beeper on the board and on the simulation, and the trigger output
// line, as the SCPI commands and the instruments use them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "base/Beeper.h"

namespace {

// A reference-counted stand-in for a board object.
template <class Iface>
class Counted : public Iface {
 public:
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  unsigned long refs = 1;
};

class BoardBeeper : public Counted<IAnapciBeep> {
 public:
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT CompleteBeep(VARIANT_BOOL wait) override {
    calls.push_back("complete " + std::to_string(wait));
    return result;
  }
  HRESULT WarningBeep(VARIANT_BOOL wait) override {
    calls.push_back("warning " + std::to_string(wait));
    return result;
  }
  std::vector<std::string> calls;
  HRESULT result = S_OK;
};

TEST(Beeper, OnTheBoardEachKindCallsItsMethodWithTheAutomationWaitFlag) {
  CBeeper beeper;
  EXPECT_EQ(beeper.Init(nullptr, false), E_POINTER);
  EXPECT_EQ(beeper.Beep(BrellBeep::kWarning, true), S_OK);  // no beeper: nothing

  BoardBeeper board;
  ASSERT_EQ(beeper.Init(&board, false), S_OK);
  EXPECT_EQ(board.refs, 2u);
  EXPECT_EQ(beeper.Beep(BrellBeep::kComplete, true), S_OK);
  EXPECT_EQ(beeper.Beep(BrellBeep::kWarning, false), S_OK);
  EXPECT_EQ(beeper.Beep(2, true), S_OK);
  EXPECT_EQ(beeper.Beep(-1, false), S_OK);
  board.result = E_FAIL;
  EXPECT_EQ(beeper.Beep(BrellBeep::kWarning, true), E_FAIL);
  EXPECT_EQ(board.calls, (std::vector<std::string>{"complete -1", "warning 0", "warning -1"}));

  beeper.Shutdown();
  EXPECT_EQ(board.refs, 1u);
}

TEST(Beeper, SimulatedBeepWithWaitPlaysOnTheCallersThread) {
  apptest::BeepLog sink;
  CBeeper beeper(&sink);
  ASSERT_EQ(beeper.Init(nullptr, true), S_OK);
  EXPECT_EQ(beeper.Beep(BrellBeep::kComplete, true), S_OK);
  EXPECT_EQ(beeper.Beep(2, true), S_OK);  // silent
  const auto beeps = sink.Snapshot();
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].kind, BrellBeep::kComplete);
  EXPECT_EQ(beeps[0].frequencyHz, 1000u);
  EXPECT_EQ(beeps[0].durationMs, 20u);
  EXPECT_EQ(beeps[0].threadId, std::this_thread::get_id());
}

TEST(Beeper, SimulatedBeepWithoutWaitPlaysOnTheWorkerOneRequestAtATime) {
  apptest::BeepLog sink;
  CBeeper beeper(&sink);
  ASSERT_EQ(beeper.Init(nullptr, true), S_OK);

  sink.Hold();
  // Returns while the worker is still inside the beep.
  EXPECT_EQ(beeper.Beep(BrellBeep::kComplete, false), S_OK);
  const auto first = sink.WaitFor(1);
  EXPECT_EQ(first[0].thread, "ZQA Beeper");
  EXPECT_NE(first[0].threadId, std::this_thread::get_id());

  // Requests made meanwhile share the one slot: the last kind plays once,
  // after the beep that sounds.
  beeper.Beep(BrellBeep::kComplete, false);
  beeper.Beep(BrellBeep::kWarning, false);
  sink.Release();
  const auto beeps = sink.WaitFor(2);
  beeper.Shutdown();
  ASSERT_EQ(sink.Snapshot().size(), 2u);
  EXPECT_EQ(beeps[1].kind, BrellBeep::kWarning);
  EXPECT_EQ(beeps[1].frequencyHz, 2000u);
  EXPECT_EQ(beeps[1].durationMs, 200u);
}

TEST(Beeper, ShutdownStopsTheWorkerAndCanBeRepeated) {
  apptest::BeepLog sink;
  CBeeper beeper(&sink);
  ASSERT_EQ(beeper.Init(nullptr, true), S_OK);
  beeper.Shutdown();
  beeper.Shutdown();
  // Without a worker a request stays unplayed.
  beeper.Beep(BrellBeep::kComplete, false);
  EXPECT_TRUE(sink.Snapshot().empty());
}

class TrigDsp : public Counted<IAnapciDsp> {
 public:
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT SetDataFolder(const wchar_t*) override { return S_OK; }
  HRESULT ReadIdBlock(uint8_t (&)[kAnapciIdBlockSize]) override { return E_FAIL; }
  HRESULT ArmPowerButton() override { return S_OK; }
  HRESULT SetTrigOutLevel(long level) override {
    calls.push_back("level " + std::to_string(level));
    return levelResult;
  }
  HRESULT SetTrigOutPolarity(bool positive) override {
    calls.push_back(positive ? "polarity +" : "polarity -");
    return polarityResult;
  }
  std::vector<std::string> calls;
  HRESULT levelResult = S_OK;
  HRESULT polarityResult = S_OK;
};

TEST(TrigOutput, PulsesOnlyTheSelectedEventWhileOn) {
  const struct {
    const char* name;
    bool hardware;
    bool enabled;
    int select;
    int event;
    HRESULT result;
    bool pulse;
  } rows[] = {
      {"end of sweep", true, true, 0, 0, S_OK, true},
      {"each measurement", true, true, 1, 1, S_OK, true},
      {"other event", true, true, 0, 1, S_OK, false},
      {"other event 2", true, true, 1, 0, S_OK, false},
      {"output off", true, false, 0, 0, S_OK, false},
      {"no hardware", false, true, 0, 0, E_ACCESSDENIED, false},
      {"no hardware, off", false, false, 0, 0, S_OK, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TrigDsp dsp;
    CTrigOutput out;
    if (r.hardware) out.SetHardware(&dsp);
    out.SetState(r.enabled);
    out.SetSelect(r.select);
    dsp.calls.clear();
    EXPECT_EQ(out.Pulse(r.event), r.result);
    const std::vector<std::string> pulse{"level 1", "level 0"};
    EXPECT_EQ(dsp.calls, r.pulse ? pulse : std::vector<std::string>());
    out.Release();
  }
}

TEST(TrigOutput, SwitchingOnDrivesTheIdleLevel) {
  TrigDsp dsp;
  CTrigOutput out;
  EXPECT_EQ(out.SetState(true), S_OK);  // no hardware yet
  EXPECT_TRUE(out.GetState());
  EXPECT_EQ(out.SetHardware(nullptr), E_POINTER);
  ASSERT_EQ(out.SetHardware(&dsp), S_OK);
  EXPECT_EQ(dsp.refs, 2u);
  out.SetState(false);
  out.SetState(true);
  EXPECT_EQ(dsp.calls, std::vector<std::string>{"level 0"});
  out.Release();
  EXPECT_EQ(dsp.refs, 1u);
}

TEST(TrigOutput, PolarityNeedsTheHardwareAndGoesThereFirst) {
  CTrigOutput out;
  EXPECT_EQ(out.SetPolarity(false), E_ACCESSDENIED);
  EXPECT_TRUE(out.GetPolarity());

  TrigDsp dsp;
  out.SetHardware(&dsp);
  EXPECT_EQ(out.SetPolarity(false), S_OK);
  EXPECT_FALSE(out.GetPolarity());
  EXPECT_EQ(dsp.calls, std::vector<std::string>{"polarity -"});
  out.Release();
}

// A board whose DSP has no trigger output line answers E_NOTIMPL: the
// output behaves as without hardware.
TEST(TrigOutput, ADspWithoutTheLineCountsAsNoHardware) {
  TrigDsp dsp;
  dsp.levelResult = E_NOTIMPL;
  dsp.polarityResult = E_NOTIMPL;
  CTrigOutput out;
  out.SetHardware(&dsp);
  EXPECT_EQ(out.SetPolarity(false), E_ACCESSDENIED);
  EXPECT_TRUE(out.GetPolarity());
  out.SetState(true);
  EXPECT_EQ(out.Pulse(0), E_ACCESSDENIED);
  out.Release();
}

TEST(TrigOutput, AFailingLineIsReported) {
  TrigDsp dsp;
  dsp.levelResult = E_FAIL;
  CTrigOutput out;
  out.SetHardware(&dsp);
  out.SetState(true);
  EXPECT_EQ(out.Pulse(0), E_FAIL);
  out.Release();
}

}  // namespace
