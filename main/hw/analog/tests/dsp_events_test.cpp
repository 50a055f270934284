/*
 * Follows analog event words from the place that raises them to the sink that receives them. A
 * raised word enters a software queue, and Poll on the event source drains a batch, drops repeats,
 * applies an optional callback and hands the rest to the attached sink. With the commands on the
 * board, Poll takes the board's queue instead. The source comes from a global getter, so a test
 * that attaches a local board and sink calls Stop before they go out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include "base/IInstrEvent.h"
#include "board_sim.h"
#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/common/CAnlgEvent.h"
#include "hw/analog/common/IAnlgEvent.h"

namespace {

using torva::test::BoardSim;

// Keeps what the tests compare: the delivered words in order, and the tags of invalid syscal data.
struct Sink final : IInstrEvent {
  void OnEvent(unsigned code) override { words.push_back(code); }
  void OnDcPowerOverload() override {}
  void OnDcControlOverload() override {}
  void OnInvalidSyscalData(const wchar_t*, const char* tag) override { tags.emplace_back(tag); }
  void OnInvalidPowerOnTestData(const char*) override {}
  void OnDownconverterStatus(int) override {}
  std::vector<unsigned> words;
  std::vector<std::string> tags;
};

// The cast is unchecked and relies on the getter handing out a CAnlgEvent.
CAnlgEvent& Source() {
  IAnlgEvent* source = nullptr;
  EXPECT_EQ(GetAnlgEvent(&source), S_OK);
  return static_cast<CAnlgEvent&>(*source);
}

IInstrDspEvent& Raiser(BoardSim& sim) { return sim.Parts().DspEvents(); }

AnlgEventQueue& Queue(BoardSim& sim) { return sim.Parts().EventQueue(); }

TEST(AnlgEventQueueTest, AnEmptyQueueAnswersFalseAndLeavesTheWord) {
  BoardSim sim;
  uint32_t word = 0x1234;
  EXPECT_FALSE(Queue(sim).Pop(word));
  EXPECT_EQ(word, 0x1234u);
}

TEST(InstrDspEventTest, WordsRaisedOnTwoThreadsEnterOnceEachInTheirOrder) {
  BoardSim sim;
  constexpr uint32_t kEach = 2000;
  auto raise = [&sim](uint32_t base) {
    // The two bases lie further apart than the 2000 words of a thread (0x10000 to 0x107CF), so a
    // word's value tells which thread raised it.
    for (uint32_t i = 0; i < kEach; ++i) EXPECT_EQ(Raiser(sim).Raise(static_cast<int32_t>(base + i)), S_OK);
  };
  std::thread a(raise, 0x10000u);
  std::thread b(raise, 0x20000u);
  a.join();
  b.join();
  std::vector<uint32_t> fromA, fromB;
  // How the two threads interleave is left open. The words are split by origin, and the order is
  // compared within one thread's share.
  for (uint32_t word = 0; Queue(sim).Pop(word);) (word < 0x20000 ? fromA : fromB).push_back(word);
  std::vector<uint32_t> expectA(kEach), expectB(kEach);
  for (uint32_t i = 0; i < kEach; ++i) {
    expectA[i] = 0x10000 + i;
    expectB[i] = 0x20000 + i;
  }
  EXPECT_EQ(fromA, expectA);
  EXPECT_EQ(fromB, expectB);
}

// What one poll delivers of the words raised before it: a word equal to
// the one before it in the batch goes once, and a leading 0 not at all.
TEST(AnlgEventPollTest, APollDeliversEachRunOfEqualWordsOnce) {
  struct Case {
    std::vector<uint32_t> raised;
    std::vector<unsigned> delivered;
  };
  // In the second case 0x4100 is raised twice and delivered once. In the last one 0x4080 returns
  // after another word, so it is no repeat and goes out again.
  const Case cases[] = {
      {{0x4310, 0x4310}, {0x4310}},
      {{0x4100, 0x4100, 0x4200}, {0x4100, 0x4200}},
      {{0, 0x4080}, {0x4080}},
      {{0x4080, 0x40A0, 0x4080}, {0x4080, 0x40A0, 0x4080}},
  };
  for (const Case& c : cases) {
    BoardSim sim;
    Sink sink;
    Source().Attach(&sim.Access(), nullptr, &sink);
    // The words are all raised ahead of the single Poll, so that they form one batch. Spread over
    // several polls, repeats would not meet in it.
    for (uint32_t word : c.raised) EXPECT_EQ(Raiser(sim).Raise(static_cast<int32_t>(word)), S_OK);
    Source().Poll();
    EXPECT_EQ(sink.words, c.delivered);
    Source().Stop();
  }
}

TEST(AnlgEventPollTest, WithTheCommandsOnTheBoardThePollDrainsTheBoardsQueue) {
  BoardSim sim(BoardSim::Commands::kOnBoard);
  Sink sink;
  Source().Attach(&sim.Access(), nullptr, &sink);
  EXPECT_EQ(Raiser(sim).Raise(0x4999), S_OK);  // the software queue is not the board's
  sim.Board().PushEvent(0x4306);
  sim.Board().PushEvent(0x4305);
  Source().Poll();
  EXPECT_EQ(sink.words, (std::vector<unsigned>{0x4306, 0x4305}));
  EXPECT_EQ(sim.Board().PendingEvents(), 0u);
  Source().Stop();
}

TEST(AnlgEventPollTest, ACallbackMapsTheWordsAndItsRemovalFreesTheAnalogLock) {
  BoardSim sim;
  Sink sink;
  Source().Attach(&sim.Access(), nullptr, &sink);
  // The callback's return value replaces the word: 0x4200 with the user value 1 reaches the sink
  // as 0x4201.
  Source().SetCallback([](uintptr_t user, uint32_t word) { return word + static_cast<uint32_t>(user); }, 1);
  auto tryLock = [] {
    // The attempt is made on another thread, because the holder's own try_lock would not show
    // whether others are shut out.
    return std::async(std::launch::async, [] {
             const bool got = AnaHw::AnalogLock().try_lock();
             if (got) AnaHw::AnalogLock().unlock();
             return got;
           })
        .get();
  };
  EXPECT_FALSE(tryLock()) << "the installing thread holds the analog lock";
  EXPECT_EQ(Raiser(sim).Raise(0x4200), S_OK);
  Source().Poll();
  // A word passed in directly takes the same path as a polled one: 0x10 is mapped to 0x11,
  // returned, and delivered to the sink.
  EXPECT_EQ(Source().OnEvent(0x10), 0x11);
  // Removed on the thread that installed it, since that thread holds the lock which the removal
  // gives back.
  Source().SetCallback(nullptr, 0);
  EXPECT_TRUE(tryLock());
  EXPECT_EQ(sink.words, (std::vector<unsigned>{0x4201, 0x11}));
  Source().ForwardInvalidSyscalData(L"a2_cfg.xml", "Kc1");
  EXPECT_EQ(sink.tags, std::vector<std::string>{"Kc1"});
  Source().Stop();
}

}  // namespace
