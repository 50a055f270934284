/*
 * Drives the register, DSP, mailbox and event calls of the board access against a simulated board.
 * Some tests look at the board's own log or queue to tell a refused call from one that reached it.
 * Others play the emulated DSP: they post results, mailbox words or runs through the CpuDsp
 * functions and the shared CPU utility, and read them back as the host. That utility is reached
 * through a global getter, so the abort tests clear its flags before and after use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.h"
#include "base/DebugOut.h"
#include "hw/analog/common/CanaAccess.h"

namespace {

using torva::test::BoardSim;

class BoardAccessTest : public ::testing::Test {
 protected:
  // sim_ has to come first: access_ is a reference obtained from it and is valid only while it
  // lives.
  BoardSim sim_;
  CanaAccess& access_ = sim_.Access();
};

TEST_F(BoardAccessTest, RegisterNumbersOutsideTheBoardsAreRefusedWithoutAServerCall) {
  struct Case {
    int board, reg;
    bool accepted;
  };
  // The cases sit on both sides of the limits: boards run from 1 to 6 and registers from 0 to 255,
  // so 6/255 passes while 7/0 and 1/256 do not.
  const Case cases[] = {{1, 0, true}, {6, 255, true}, {7, 0, false}, {0, 1, false}, {1, 256, false}, {3, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.board << "/" << c.reg);
    sim_.Board().ClearAccessLog();
    uint32_t value = 0;
    EXPECT_EQ(access_.ReadReg(c.board, c.reg, &value), c.accepted);
    EXPECT_EQ(access_.WriteReg(c.board, c.reg, 1), c.accepted);
    // An accepted case leaves two entries, one for the read and one for the write. The log is
    // cleared at the start of the turn, so earlier cases do not add to the count.
    EXPECT_EQ(sim_.Board().AccessLog().size(), c.accepted ? 2u : 0u);
  }
  uint32_t id = 0;
  ASSERT_TRUE(access_.ReadReg(1, 0, &id));
  // The first case wrote 1 to this same register, yet it still reads 0x19: a write is accepted
  // here without changing the value.
  EXPECT_EQ(id, 0x19u);
}

TEST_F(BoardAccessTest, OnlyAnInitialisedAccessReachesTheServer) {
  CanaAccess fresh;
  IAnapciIF* anaIf = nullptr;
  IAnapciDsp* dsp = nullptr;
  ASSERT_EQ(AnapciCreateInstance(&anaIf), S_OK);
  ASSERT_EQ(AnapciCreateInstance(&dsp), S_OK);
  ASSERT_TRUE(fresh.Open(anaIf, dsp));
  // The test gives up its own references straight after Open, so the later DspExec depends on the
  // ones the access holds.
  anaIf->Release();
  dsp->Release();
  int32_t result = 0;
  EXPECT_FALSE(fresh.DspExec(0x1120000, 0, 0, &result, true));
  EXPECT_EQ(sim_.Board().ExecuteCalls(), 0) << "refused before the server";
  fresh.Initialize();
  fresh.DspExec(0x1120000, 0, 0, &result, true);
  EXPECT_EQ(sim_.Board().ExecuteCalls(), 1);
}

TEST_F(BoardAccessTest, OpenRefusesObjectsOfTheWrongKind) {
  CanaAccess fresh;
  IAnapciDsp* dsp = nullptr;
  ASSERT_EQ(AnapciCreateInstance(&dsp), S_OK);
  // The second argument is of the right kind, but the first is not. The refused call must not keep
  // the good one either, which HoldsDsp confirms.
  EXPECT_FALSE(fresh.Open(dsp, dsp));
  EXPECT_FALSE(fresh.HoldsDsp());
  dsp->Release();
}

TEST_F(BoardAccessTest, AfterCloseEveryOperationFailsAndTheDspIsStillHeld) {
  // One event is left pending, so that the empty drain below comes from the closed access and not
  // from an empty queue.
  sim_.Board().PushEvent(0x4100);
  access_.Close();
  uint32_t value = 0;
  bool flag = false;
  int32_t word = 0;
  std::vector<uint32_t> events;
  EXPECT_FALSE(access_.ReadReg(1, 0, &value));
  EXPECT_FALSE(access_.WriteReg(1, 1, 0));
  EXPECT_FALSE(access_.AnaIfCall6(1));
  EXPECT_FALSE(access_.DspExec(0x1120000, 0, 0, &word, true));
  EXPECT_FALSE(access_.ReadDspWords(0, 1, &word));
  EXPECT_FALSE(access_.WriteDspWords(1, &word));
  EXPECT_FALSE(access_.GetIntEnable(&flag));
  EXPECT_FALSE(access_.DspQuery42(2, &flag));
  EXPECT_FALSE(access_.WaitBoardEvent(&value));
  access_.DrainBoardEvents(events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(access_.HoldsDsp());
}

TEST_F(BoardAccessTest, DrainingTakesEveryPendingBoardEvent) {
  for (uint32_t word : {0x4100u, 0x4100u, 0x4200u}) sim_.Board().PushEvent(word);
  // The vector starts with one entry to show that draining appends. The two equal words both
  // arrive, since nothing is merged at this level.
  std::vector<uint32_t> events{1};
  access_.DrainBoardEvents(events);
  EXPECT_EQ(events, (std::vector<uint32_t>{1, 0x4100, 0x4100, 0x4200}));
  EXPECT_EQ(sim_.Board().PendingEvents(), 0u);
}

TEST_F(BoardAccessTest, TheOvensAnswerWarmAndTheInterruptEnableFollowsTheDebugKey) {
  bool warm = false;
  EXPECT_TRUE(access_.DspQuery42(3, &warm));
  EXPECT_TRUE(warm);
  EXPECT_FALSE(sim_.Board().InterruptEnable()) << "A21DSP_DEBUG absent";
}

// The emulated DSP when the commands run on the host.
TEST_F(BoardAccessTest, PostedStatusAndWordsReadBackThroughTheAccess) {
  const int32_t words[] = {11, 12};
  // The status word 0x00050009 splits into a high half of 5 and a low half of 9.
  ASSERT_TRUE(CpuDspPostResult(24, 2, words, 0x00050009));
  bool ready = false, event = false;
  ASSERT_TRUE(access_.GetEventFlags(&ready, &event));
  EXPECT_TRUE(ready);
  EXPECT_FALSE(event);
  uint32_t high = 0, low = 0;
  ASSERT_TRUE(access_.GetDspStatus(&high, &low));
  EXPECT_EQ(high, 5u);
  EXPECT_EQ(low, 9u);
  int32_t read[2] = {};
  ASSERT_TRUE(access_.ReadResult(24, 2, read));
  EXPECT_EQ(read[1], 12);
  access_.GetEventFlags(&ready, &event);
  EXPECT_FALSE(ready) << "reading clears data ready";
}

// The result area holds 12 words for each of 1001 points; mailbox counts
// stop at 10 words.
TEST_F(BoardAccessTest, PostsReadsAndMailboxCountsBeyondTheirAreasAreRefused) {
  std::vector<int32_t> point(12, 1);
  struct Case {
    uint32_t first, count;
    bool accepted;
  };
  // 1001 points of 12 words make 12012 words, with indices 0 to 12011. Twelve words from 12000
  // just fit, thirteen run one past the end, and index 12012 is already outside.
  const Case cases[] = {{12 * 834, 12, true}, {12 * 1000, 12, true}, {12 * 1001, 1, false}, {12 * 1000, 13, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<int32_t> words(c.count, 1);
    EXPECT_EQ(CpuDspPostResult(c.first, c.count, words.data(), 0), c.accepted);
    EXPECT_EQ(access_.ReadResult(c.first, c.count, words.data()), c.accepted);
  }
  std::vector<int32_t> box(11, 0);
  uint32_t valid = 0;
  // The put reports a refusal as 0 words taken, where the other three calls answer false.
  EXPECT_EQ(CpuDspMailboxPut(11, box.data()), 0u);
  EXPECT_FALSE(access_.ReadMailbox(11, box.data(), &valid));
  EXPECT_FALSE(access_.WriteMailbox(11, box.data()));
  EXPECT_FALSE(CpuDspMailboxGet(11, box.data()));
}

TEST_F(BoardAccessTest, TheMailboxCarriesARequestAndTheHostsAnswer) {
  int32_t dst[2] = {-1, -1};
  // Preset to a non-zero value, so that the 0 expected below must have been written by the call.
  uint32_t valid = 7;
  ASSERT_TRUE(access_.ReadMailbox(2, dst, &valid));
  EXPECT_EQ(valid, 0u);
  EXPECT_EQ(dst[0], -1) << "no message: the destination stays";

  const int32_t request[] = {3, 4};
  EXPECT_EQ(CpuDspMailboxPut(2, request), 2u);
  EXPECT_FALSE(CpuDspMailboxGet(2, dst)) << "not answered yet";
  ASSERT_TRUE(access_.ReadMailbox(2, dst, &valid));
  EXPECT_NE(valid, 0u);
  EXPECT_EQ(dst[1], 4);
  const int32_t answer[] = {8, 9};
  ASSERT_TRUE(access_.WriteMailbox(2, answer));
  int32_t got[2] = {};
  ASSERT_TRUE(CpuDspMailboxGet(2, got));
  EXPECT_EQ(got[0], 8);
  EXPECT_EQ(got[1], 9);

  // A new request withdraws the answered state: the get fails again, although the previous request
  // had been answered.
  CpuDspMailboxPut(1, request);
  EXPECT_FALSE(CpuDspMailboxGet(1, got));
  ASSERT_TRUE(access_.AckMailbox());
  EXPECT_TRUE(CpuDspMailboxGet(1, got)) << "an acknowledgement answers too";
}

// An abort is seen by the emulated handler between its waits; AbortDsp
// returns once the run it found has ended (and at once when none runs, so
// that ending the program does not wait a second per measurement kind).
TEST_F(BoardAccessTest, AnAbortReturnsOnceTheHandlersRunHasEnded) {
  CAnaAccessCpuUtil& cpu = GetAnaAccessCpuUtil();
  // An abort flag left set by earlier work would end the run below before AbortDsp is called.
  ASSERT_TRUE(cpu.ClearAll());
  std::atomic<bool> ended{false};
  // The run is registered on this thread before the other one starts. Registered inside the
  // thread, it might come too late for AbortDsp to find it and wait.
  cpu.BeginRun("a run that looks");
  std::thread run([&] {
    while (!cpu.AbortRequested()) std::this_thread::yield();
    // Set before EndRun, so that an AbortDsp that waited for the end of the run is sure to find it
    // true.
    ended = true;
    cpu.EndRun("a run that looks");
  });
  ASSERT_TRUE(GetAnaAccessCpuUtil().AbortDsp());
  EXPECT_TRUE(ended);
  run.join();
  EXPECT_TRUE(cpu.AbortRequested()) << "the flag stays until the next start clears it";
  ASSERT_TRUE(cpu.ClearAll());
  EXPECT_FALSE(cpu.AbortRequested());
}

// A run that does not end (its handler waits on what the aborting thread
// holds) fails the abort once the bound has passed, instead of hanging the
// thread that aborts; the debug output names the run. Once it ends, the
// next abort returns at once again.
TEST_F(BoardAccessTest, AnAbortGivesUpOnARunThatDoesNotEndAndNamesIt) {
  std::vector<std::string> logged;
  BrellDebug::SetDebugOutput([&logged](const std::string& text) { logged.push_back(text); });
  CAnaAccessCpuUtil& cpu = GetAnaAccessCpuUtil();
  ASSERT_TRUE(cpu.ClearAll());
  cpu.BeginRun("a run that never looks");
  EXPECT_FALSE(cpu.AbortDsp(std::chrono::milliseconds(20)));
  // The hook refers to the local vector, so it is taken off before the test leaves. It also keeps
  // the count at the one message of the failed abort.
  BrellDebug::SetDebugOutput({});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("\"a run that never looks\" did not end"), std::string::npos) << logged[0];
  cpu.EndRun("a run that never looks");
  EXPECT_TRUE(cpu.AbortDsp());
  // The aborts leave their flag set, so it is cleared for whatever uses the utility next.
  ASSERT_TRUE(cpu.ClearAll());
}

// A measurement worker posts points one after another while the host
// polls: whenever data ready is seen, the words and the status of that same
// point are there (published before the flag), and the event flag comes
// after the last point.
TEST_F(BoardAccessTest, AHostThatSeesDataReadySeesThatPointsWordsAndStatus) {
  constexpr int kPoints = 200;
  std::thread worker([] {
    for (int i = 0; i < kPoints; ++i) {
      const int32_t words[3] = {i, 2 * i, 3 * i};
      // ready starts as true to enter the loop, which then waits until the host has fetched the
      // previous point. Without the wait a new post would overwrite words not read yet.
      bool ready = true, event = false;
      while (ready) GetAnaAccessCpuUtil().GetEventFlags(&ready, &event);
      // The point index goes into the high half and the last index, 199, into the low half: point
      // 5 is posted as 0x000500C7 with the words 5, 10 and 15.
      CpuDspPostResult(0, 3, words, static_cast<uint32_t>(i) << 16 | (kPoints - 1));
    }
    // The same wait once more, so that the event flag is raised after the last point has been
    // taken.
    bool ready = true, event = false;
    while (ready) GetAnaAccessCpuUtil().GetEventFlags(&ready, &event);
    CpuDspSetEvent();
  });
  int seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool event = false; !event && std::chrono::steady_clock::now() < deadline;) {
    bool ready = false;
    access_.GetEventFlags(&ready, &event);
    // The continue still evaluates the loop condition, so an event flag seen without data ends the
    // polling.
    if (!ready) continue;
    uint32_t high = 0, low = 0;
    // The status is fetched before the words, because ReadResult clears data ready. In the other
    // order the worker could post the next point in between, and its status would be paired with
    // this point's words.
    access_.GetDspStatus(&high, &low);
    int32_t words[3] = {};
    access_.ReadResult(0, 3, words);
    EXPECT_EQ(static_cast<int>(high), seen);
    EXPECT_EQ(low, static_cast<uint32_t>(kPoints - 1));
    EXPECT_EQ(words[2], 3 * seen);
    ++seen;
  }
  worker.join();
  EXPECT_EQ(seen, kPoints);
}

}  // namespace
