// The message exchange as a controller and an instrument's parser see it:
// bytes and bus events in, responses out, the exchange rules of IEEE 488.2
// (interrupted, unterminated, deadlock, device clear) and the status byte.
#include "msgdev/message_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace msgdev {
namespace {

using namespace std::chrono_literals;

std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
Clock::time_point Soon() { return Clock::now() + 10s; }

// Every cell the instrument can read now (the input must end in an event).
std::vector<uint16_t> CellsUpTo(MessageDevice& d, uint16_t last) {
  std::vector<uint16_t> cells;
  do cells.push_back(d.ReadCell());
  while (cells.back() != last);
  return cells;
}

void Respond(MessageDevice& d, const std::string& text) {
  d.WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  d.WriteEnd();
}

struct WriteRow {
  std::string data;
  bool end;
  std::vector<uint16_t> cells;  // then a trigger, which the test appends
};

TEST(MessageDeviceTest, ProgramBytesReachTheInstrumentWithTheirEnd) {
  const WriteRow rows[] = {
      {"*IDN?\n", true, {'*', 'I', 'D', 'N', '?', kCellNewlineEnd}},
      {"AB", true, {'A', 'B', kCellEnd}},
      {"AB\n", false, {'A', 'B', '\n'}},
      {"", true, {kCellEnd}},
  };
  for (const WriteRow& row : rows) {
    SCOPED_TRACE(row.data);
    MessageDevice d;
    EXPECT_EQ(d.Write(Bytes(row.data), row.end, Soon()).accepted, row.data.size());
    d.Trigger();
    std::vector<uint16_t> expected = row.cells;
    expected.push_back(kCellTrigger);
    EXPECT_EQ(CellsUpTo(d, kCellTrigger), expected);
  }
}

TEST(MessageDeviceTest, BlockReadsStopBeforeAnEvent) {
  MessageDevice d;
  d.Write(Bytes("12345"), true, Soon());
  uint8_t buffer[16];
  ASSERT_EQ(d.ReadBytes(buffer, 3), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "123");
  ASSERT_EQ(d.ReadBytes(buffer, 16), 2u);
  EXPECT_EQ(d.ReadBytes(buffer, 16), 0u);
  EXPECT_EQ(d.ReadCell(), kCellEnd);
  d.PushBackCell();
  EXPECT_EQ(d.ReadBytes(buffer, 16), 0u);
  EXPECT_EQ(d.ReadCell(), kCellEnd);
}

TEST(MessageDeviceTest, ReadsStopAtTheEndTheCountOrTheTerminationCharacter) {
  MessageDevice d;
  Respond(d, "1,2;3");
  Respond(d, "next");
  ReadResult r = d.Read(2, -1, Soon());
  EXPECT_EQ(r.data, "1,");
  EXPECT_FALSE(r.end);
  r = d.Read(100, ';', Soon());
  EXPECT_EQ(r.data, "2;");
  EXPECT_TRUE(r.termChar);
  r = d.Read(100, -1, Soon());
  EXPECT_EQ(r.data, "3\n");
  EXPECT_TRUE(r.end);
  EXPECT_EQ(d.Read(100, -1, Soon()).data, "next\n");
}

TEST(MessageDeviceTest, MessageAvailableFollowsTheOutput) {
  MessageDevice d;
  EXPECT_EQ(d.StatusByte() & kMessageAvailable, 0);
  Respond(d, "+1");
  EXPECT_EQ(d.StatusByte() & kMessageAvailable, kMessageAvailable);
  d.Read(1, -1, Soon());
  EXPECT_EQ(d.StatusByte() & kMessageAvailable, kMessageAvailable);
  d.Read(10, -1, Soon());
  EXPECT_EQ(d.StatusByte() & kMessageAvailable, 0);
}

// A new message before the response was read: the instrument reads
// "interrupted" first and the response is gone, also its unwritten rest.
TEST(MessageDeviceTest, AWriteOverAnUnreadResponseInterruptsIt) {
  MessageDevice d;
  const std::string part = "+1,";
  d.WriteBytes(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  d.Write(Bytes("*CLS\n"), true, Soon());
  EXPECT_EQ(d.ReadCell(), kCellInterrupted);
  Respond(d, "+2");  // the rest of the interrupted response
  EXPECT_EQ(d.ReadCell(), '*');
  Respond(d, "+3");  // the new message's
  EXPECT_EQ(d.Read(100, -1, Soon()).data, "+3\n");
  EXPECT_EQ(d.TakeInterrupts(), 0);  // the instrument read it as a cell
}

// A new message while the instrument has not yet answered the previous
// one: that answer goes when it is written, counted once, and the read gets
// the new message's answer. A previous message that answers nothing counts
// nothing.
TEST(MessageDeviceTest, ANewMessageInterruptsAResponseStillToCome) {
  MessageDevice d;
  d.Write(Bytes("A?\n"), true, Soon());
  d.Write(Bytes("B\n"), true, Soon());
  d.Write(Bytes("C?\n"), true, Soon());
  EXPECT_EQ(CellsUpTo(d, kCellNewlineEnd).size(), 3u);
  Respond(d, "old");
  Respond(d, "old too");
  EXPECT_EQ(d.TakeInterrupts(), 1);
  EXPECT_EQ(CellsUpTo(d, kCellNewlineEnd).size(), 2u);  // B answers nothing
  EXPECT_EQ(CellsUpTo(d, kCellNewlineEnd).size(), 3u);
  Respond(d, "new");
  EXPECT_EQ(d.Read(100, -1, Soon()).data, "new\n");
  EXPECT_EQ(d.TakeInterrupts(), 0);
}

// Bytes that continue a message without END interrupt nothing, and a new
// message after the whole response was read neither.
TEST(MessageDeviceTest, TheRestOfAMessageInterruptsNothing) {
  MessageDevice d;
  d.Write(Bytes("A?;"), false, Soon());
  EXPECT_EQ(CellsUpTo(d, ';').size(), 3u);
  const std::string first = "1;";
  d.WriteBytes(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  d.Write(Bytes("B?\n"), true, Soon());
  EXPECT_EQ(CellsUpTo(d, kCellNewlineEnd).size(), 3u);
  Respond(d, "2");
  EXPECT_EQ(d.Read(100, -1, Soon()).data, "1;2\n");
  EXPECT_EQ(d.State(), ExchangeState::kDone);
  d.Write(Bytes("C\n"), true, Soon());
  EXPECT_EQ(d.ReadCell(), 'C');
  EXPECT_EQ(d.TakeInterrupts(), 0);
}

// The states of one exchange as the standard names them.
TEST(MessageDeviceTest, TheExchangeGoesThroughItsStates) {
  MessageDevice d(Rules{.unterminatedOnEmptyTalk = false});
  EXPECT_EQ(d.State(), ExchangeState::kIdle);
  d.Write(Bytes("Q?\n"), true, Soon());
  EXPECT_EQ(d.State(), ExchangeState::kReading);
  CellsUpTo(d, kCellNewlineEnd);
  const std::string part = "12";
  d.WriteBytes(reinterpret_cast<const uint8_t*>(part.data()), part.size());
  EXPECT_EQ(d.State(), ExchangeState::kQuery);
  d.BeginTalk();
  EXPECT_EQ(d.Take(1, -1).data, "1");
  EXPECT_EQ(d.State(), ExchangeState::kSend);
  d.EndTalk();
  EXPECT_EQ(d.State(), ExchangeState::kQuery);
  d.WriteEnd();
  EXPECT_EQ(d.State(), ExchangeState::kResponse);
  EXPECT_EQ(d.Read(100, -1, Soon()).data, "2\n");
  EXPECT_EQ(d.State(), ExchangeState::kDone);
  d.Clear();
  EXPECT_EQ(d.State(), ExchangeState::kIdle);
}

TEST(MessageDeviceTest, AWriteAfterTheResponseWasReadIsNotAnInterrupt) {
  MessageDevice d;
  Respond(d, "+1");
  d.Read(100, -1, Soon());
  d.Write(Bytes("X"), true, Soon());
  EXPECT_EQ(d.ReadCell(), 'X');
}

// Asked to talk with nothing to say while the instrument waits for input:
// one "unterminated" per request, and the read runs into its deadline.
TEST(MessageDeviceTest, TalkingToAnIdleInstrumentIsUnterminatedOnce) {
  MessageDevice d;
  std::atomic<bool> abort{false};
  auto instrument = std::async(std::launch::async, [&] {
    const uint16_t first = d.ReadCell();
    abort = true;
    d.WakeHost();
    return first;
  });
  const ReadResult r = d.Read(100, -1, Clock::now() + 60s, &abort);
  EXPECT_EQ(instrument.get(), kCellUnterminated);
  EXPECT_EQ(r.outcome, Outcome::kAborted);
  EXPECT_EQ(d.InputCount(), 0u);
}

TEST(MessageDeviceTest, TalkingWhileInputIsPendingIsNotUnterminated) {
  MessageDevice d;
  d.Write(Bytes("*IDN?\n"), true, Soon());
  d.BeginTalk();
  EXPECT_EQ(CellsUpTo(d, kCellNewlineEnd).size(), 6u);
  Respond(d, "ID");
  EXPECT_EQ(d.Take(100, -1).data, "ID\n");
  d.EndTalk();
  d.Trigger();
  EXPECT_EQ(d.ReadCell(), kCellTrigger);
}

// A talk request served up to the response's END ends with that END, in
// the same step: the instrument going back to wait for input is not taken
// for one asked to talk with nothing to say, however soon the far side
// ends its request. A new request to the idle instrument still is.
TEST(MessageDeviceTest, ATalkRequestEndsWithTheEndItWasServed) {
  MessageDevice d;
  d.Write(Bytes("*IDN?\n"), true, Soon());
  d.BeginTalk();
  CellsUpTo(d, kCellNewlineEnd);
  Respond(d, "ID");
  ASSERT_EQ(d.Take(100, -1).data, "ID\n");
  auto next = std::async(std::launch::async, [&] { return d.ReadCell(); });
  ASSERT_EQ(d.AwaitInstrument(Soon()), Outcome::kDone);
  d.Trigger();
  EXPECT_EQ(next.get(), kCellTrigger);
  d.EndTalk();
  auto idle = std::async(std::launch::async, [&] { return d.ReadCell(); });
  ASSERT_EQ(d.AwaitInstrument(Soon()), Outcome::kDone);
  d.BeginTalk();
  EXPECT_EQ(idle.get(), kCellUnterminated);
  d.EndTalk();
}

TEST(MessageDeviceTest, WithoutTheRuleAnEmptyReadOnlyTimesOut) {
  MessageDevice d(Rules{.unterminatedOnEmptyTalk = false});
  std::thread instrument([&] { EXPECT_EQ(d.ReadCell(), kCellTrigger); });
  const ReadResult r = d.Read(100, -1, Clock::now() + 50ms);
  EXPECT_EQ(r.outcome, Outcome::kTimedOut);
  EXPECT_TRUE(r.data.empty());
  d.Trigger();
  instrument.join();
}

TEST(MessageDeviceTest, AClearRunsTheInstrumentsClearAndDropsBothQueues) {
  MessageDevice d;
  int clears = 0;
  d.SetClearHandler([&] { ++clears; });
  d.Write(Bytes("abc"), false, Soon());
  Respond(d, "old");
  d.Clear();
  EXPECT_EQ(clears, 1);
  EXPECT_FALSE(d.HasOutput());
  Respond(d, "late");  // written before the instrument saw the clear
  EXPECT_EQ(d.ReadCell(), kCellClear);
  Respond(d, "still late");  // ... and before it released it
  d.ReleaseClear();
  EXPECT_FALSE(d.HasOutput());
  Respond(d, "new");
  EXPECT_EQ(d.Read(100, -1, Soon()).data, "new\n");
}

TEST(MessageDeviceTest, AServiceRequestIsRaisedOncePerRiseAndServedByThePoll) {
  MessageDevice d;
  std::vector<uint8_t> requests;
  d.SetServiceRequestHandler([&](uint8_t stb) { requests.push_back(stb); });
  d.SetServiceRequestEnable(0xFF);
  EXPECT_EQ(d.ServiceRequestEnable(), 0xBF);
  d.SetStatusBits(0x20);
  d.SetStatusBits(0x04);  // the summary was already up
  EXPECT_EQ(requests, std::vector<uint8_t>{0x60});
  EXPECT_EQ(d.StatusByte(), 0x64);
  EXPECT_EQ(d.SerialPoll(), 0x64);
  EXPECT_EQ(d.SerialPoll(), 0x24);  // served
  EXPECT_EQ(d.StatusByte(), 0x64);  // the summary stays
  d.ClearStatusBits(0x24);
  d.SetStatusBits(0x20);
  EXPECT_EQ(requests, (std::vector<uint8_t>{0x60, 0x60}));
}

TEST(MessageDeviceTest, EnablingASetBitRaisesTheRequest) {
  MessageDevice d;
  int requests = 0;
  d.SetServiceRequestHandler([&](uint8_t) { ++requests; });
  Respond(d, "x");
  EXPECT_EQ(requests, 0);
  d.SetServiceRequestEnable(kMessageAvailable);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(d.SerialPoll(), kMessageAvailable | kRequestService);
}

// Both queues full and both sides waiting: the response gives way.
TEST(MessageDeviceTest, ADeadlockDropsTheResponseAndBothGoOn) {
  MessageDevice d(Rules{.inputLimit = 4, .outputLimit = 4});
  auto instrument = std::async(std::launch::async, [&] {
    EXPECT_EQ(d.ReadCell(), 'q');
    const std::string response = "0123456789";
    d.WriteBytes(reinterpret_cast<const uint8_t*>(response.data()), response.size());
    d.WriteEnd();
    std::string rest;
    for (uint16_t c = d.ReadCell(); c != kCellEnd; c = d.ReadCell()) rest.push_back(static_cast<char>(c));
    return rest;
  });
  const WriteResult w = d.Write(Bytes("q123456789"), true, Soon());
  EXPECT_EQ(w.accepted, 10u);
  EXPECT_EQ(instrument.get(), "123456789");
  EXPECT_EQ(d.TakeDeadlocks(), 1);
  EXPECT_FALSE(d.HasOutput());
}

// A read that wants more than the output holds at most takes it in turns
// with the instrument's writes.
TEST(MessageDeviceTest, AReadLargerThanTheOutputDrainsIt) {
  MessageDevice d(Rules{.outputLimit = 8});
  const std::string response(100, 'x');
  std::thread instrument([&] {
    d.WriteBytes(reinterpret_cast<const uint8_t*>(response.data()), response.size());
    d.WriteEnd();
  });
  const ReadResult r = d.Read(1000, -1, Soon());
  instrument.join();
  EXPECT_EQ(r.data, response + "\n");
  EXPECT_TRUE(r.end);
  EXPECT_EQ(r.outcome, Outcome::kDone);
}

// A controller that waits for the instrument after a write sees the
// message run: the instrument has read it and waits for more, or waits for
// room for its response.
TEST(MessageDeviceTest, AwaitingTheInstrumentEndsWhenTheMessageHasRun) {
  MessageDevice d(Rules{.outputLimit = 4});
  std::atomic<int> ran{0};
  std::thread instrument([&] {
    CellsUpTo(d, kCellNewlineEnd);
    ran = 1;
    CellsUpTo(d, kCellNewlineEnd);
    ran = 2;
    Respond(d, "0123456789");
    d.ReadCell();
  });
  d.Write(Bytes("A\n"), true, Soon());
  EXPECT_EQ(d.AwaitInstrument(Soon()), Outcome::kDone);
  EXPECT_EQ(ran, 1);
  d.Write(Bytes("B?\n"), true, Soon());
  EXPECT_EQ(d.AwaitInstrument(Soon()), Outcome::kDone);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(d.Read(100, -1, Soon()).data, "0123456789\n");
  d.Close();
  instrument.join();
  EXPECT_EQ(d.AwaitInstrument(Soon()), Outcome::kClosed);
}

// The instrument's side is told each time it has read every cell and is
// about to wait, inside an unfinished message (a block read too) and
// between messages; never while a cell waits for it.
TEST(MessageDeviceTest, TheInstrumentTellsEachWaitForInput) {
  MessageDevice d;
  std::mutex lock;
  std::vector<std::string> said;
  std::atomic<int> waits{0};
  d.SetInputWaitHandler([&] {
    std::scoped_lock guard(lock);
    said.push_back("wait");
    ++waits;
  });
  const auto note = [&](const std::string& what) {
    std::scoped_lock guard(lock);
    said.push_back(what);
  };
  d.Write(Bytes("AB"), false, Soon());
  std::thread instrument([&] {
    for (int i = 0; i < 2; ++i) note(std::string(1, static_cast<char>(d.ReadCell())));
    uint8_t byte = 0;
    note(d.ReadBytes(&byte, 1) == 1 ? std::string(1, static_cast<char>(byte)) : "none");
    note(d.ReadCell() == kCellEnd ? "end" : "other");
    d.ReadCell();
  });
  while (waits < 1) std::this_thread::yield();
  d.Write(Bytes("C"), true, Soon());
  while (waits < 2) std::this_thread::yield();
  d.Close();
  instrument.join();
  EXPECT_EQ(said, (std::vector<std::string>{"A", "B", "wait", "C", "end", "wait"}));
}

TEST(MessageDeviceTest, CloseEndsEveryWait) {
  MessageDevice d(Rules{.inputLimit = 2});
  auto reader = std::async(std::launch::async, [&] { return d.Read(10, -1, Clock::now() + 60s).outcome; });
  auto writer = std::async(std::launch::async, [&] { return d.Write(Bytes("abcd"), true, Clock::now() + 60s); });
  while (d.InputCount() < 2) std::this_thread::yield();
  d.Close();
  EXPECT_EQ(reader.get(), Outcome::kClosed);
  const WriteResult w = writer.get();
  EXPECT_EQ(w.outcome, Outcome::kClosed);
  EXPECT_EQ(w.accepted, 2u);
  EXPECT_EQ(d.ReadCell(), kCellEndOfInput);
}

TEST(MessageDeviceTest, AnAbortFlagEndsAWaitingRead) {
  MessageDevice d(Rules{.unterminatedOnEmptyTalk = false});
  std::atomic<bool> abort{false};
  auto reader = std::async(std::launch::async, [&] { return d.Read(10, -1, Clock::now() + 60s, &abort).outcome; });
  abort = true;
  d.WakeHost();
  EXPECT_EQ(reader.get(), Outcome::kAborted);
}

}  // namespace
}  // namespace msgdev
