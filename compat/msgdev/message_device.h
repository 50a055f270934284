#pragma once
// The device side of an IEEE 488.2 message exchange, as GPIB, USBTMC and
// VXI-11 present an instrument to its controller: an input queue of program
// message bytes and bus events that the instrument's parser reads, an output
// queue of response bytes that the controller takes, and the status byte
// with its service request and serial poll.
//
// Rules of the exchange (IEEE 488.2 section 6). The exchange of the
// controller's latest program message is in one of the states idle,
// reading, query, send, response and done (ExchangeState):
//  - A new program message (the first bytes after one that ended with END,
//    or with its line feed where that is END) interrupts the previous
//    message's response, however far the instrument has got with it: what
//    the output holds is dropped and the instrument reads "interrupted"
//    (-410) before the new message; what the old message still writes is
//    dropped as well and counted (TakeInterrupts, once per message) when
//    nothing was waiting yet. Bytes that continue an unfinished message
//    interrupt nothing.
//  - A controller that asks to talk while there is no response and the
//    instrument waits for input (idle, or inside an unfinished message)
//    makes the instrument read "unterminated" (-420), once per request
//    (when the device's rules ask for it).
//  - A controller that waits to write into a full input while the
//    instrument waits to write into a full output is a deadlock (-430): the
//    response is dropped up to its end so that both go on.
//  - A device clear runs the clear handler on the caller's thread, drops
//    both queues and lets the instrument read the clear cell; output written
//    before the instrument has read it is dropped.
//  - The message-available bit (0x10) of the status byte is set while the
//    output holds bytes. A service request is raised each time (status AND
//    enable) becomes non-zero; a serial poll reads it once.
//
// Every wait of the controller's side has a deadline and ends early on its
// abort flag (with WakeHost) and on Close. The instrument's side waits for
// input and for room without a deadline: Close, a clear, a new write or a
// deadlock ends those waits.
//
// Thread: the host side on the far side's threads, the instrument side on
// the parser's worker, the status byte on any thread. Handlers run without
// the device's lock held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace msgdev {

using Clock = std::chrono::steady_clock;

// Input cells as the instrument reads them: bytes 0..255, then events.
enum Cell : uint16_t {
  kCellEnd = 0x100,           // END with the byte before it
  kCellNewlineEnd = 0x101,    // a line feed sent with END
  kCellTrigger = 0x102,       // group execute trigger
  kCellClear = 0x103,         // device clear
  kCellUnterminated = 0x104,  // asked to talk with nothing to say
  kCellInterrupted = 0x105,   // a new message came before the response was read
  kCellEndOfInput = 0x106,    // the device is closed
};

inline constexpr uint8_t kMessageAvailable = 0x10;
inline constexpr uint8_t kRequestService = 0x40;

struct Rules {
  bool unterminatedOnEmptyTalk = true;
  // A line feed ends a program message as END does, with or without END
  // (VXI-11 keeps the LAN convention): a write ending with one ends the
  // message, and the instrument's parser ends an indefinite-length block
  // there.
  bool newlineIsEnd = false;
  size_t inputLimit = size_t{1} << 20;   // cells
  size_t outputLimit = size_t{8} << 20;  // bytes
};

enum class Outcome { kDone, kTimedOut, kAborted, kClosed };

// Where the exchange of the controller's latest program message stands:
// nothing yet (idle), the message is in and no response of it written
// (reading), its response is being written (query) or taken while it is
// written (send), the whole response waits (response) or has been taken
// (done).
enum class ExchangeState { kIdle, kReading, kQuery, kSend, kResponse, kDone };

struct WriteResult {
  size_t accepted = 0;
  Outcome outcome = Outcome::kDone;
};

struct ReadResult {
  std::string data;
  bool end = false;       // the response ended (END) with the last byte
  bool termChar = false;  // the last byte is the termination character asked for
  Outcome outcome = Outcome::kDone;
};

class MessageDevice {
 public:
  explicit MessageDevice(Rules rules = {});
  MessageDevice(const MessageDevice&) = delete;
  MessageDevice& operator=(const MessageDevice&) = delete;

  const Rules& GetRules() const { return rules_; }

  // ---- Controller side ----
  // Program message bytes; `end` sends END with the last byte (or alone
  // when there are none). Waits for room until the deadline, the abort
  // flag or Close; what was taken is in `accepted`, END only with all of it.
  WriteResult Write(std::span<const uint8_t> data, bool end, Clock::time_point deadline,
                    const std::atomic<bool>* abort = nullptr);
  void Trigger();
  void Clear();
  // Takes response bytes until `max` of them, END, the termination
  // character (0..255; -1 for none) or the deadline, abort flag or Close.
  // A talk request for the unterminated rule while it waits.
  ReadResult Read(size_t max, int termChar, Clock::time_point deadline, const std::atomic<bool>* abort = nullptr);
  // For far sides that do not wait themselves: a talk request that lasts
  // until EndTalk or until Take hands over a response's END (one request
  // at a time; ending one that has ended does nothing), what the output
  // holds now (Take never waits), and whether it holds anything. Ending
  // the request with the END it was served keeps an instrument that goes
  // back to waiting for input from taking it for a talk with nothing to
  // say (-420).
  void BeginTalk();
  void EndTalk();
  ReadResult Take(size_t max, int termChar);
  bool HasOutput() const;
  // The status byte with the request-service bit, which the poll serves.
  uint8_t SerialPoll();
  // Wakes the controller side's waits, so that they look at their abort flags.
  void WakeHost();
  // Waits until the instrument has dealt with what was written: it has read
  // all of it and waits for more, or it waits for room in the output (a
  // response the controller must take first). Ends early on the abort flag
  // and on Close.
  Outcome AwaitInstrument(Clock::time_point deadline, const std::atomic<bool>* abort = nullptr);

  // Set before the far side starts. The clear handler runs the
  // instrument's device clear; the service request handler gets the status
  // byte with bit 6 set; the output listener hears when the output stops
  // being empty, when a response ends, and of a clear and of Close (a far
  // side that waits in its own poll).
  void SetClearHandler(std::function<void()> handler);
  void SetServiceRequestHandler(std::function<void(uint8_t statusByte)> handler);
  void SetOutputListener(std::function<void()> listener);
  // Runs on the instrument's side each time it has read every input cell
  // and is about to wait for more (inside an unfinished message or between
  // messages), before it sleeps.
  void SetInputWaitHandler(std::function<void()> handler);

  // ---- Instrument side ----
  // The next cell, waiting for one; kCellEndOfInput once closed.
  uint16_t ReadCell();
  // The next ReadCell or ReadBytes gives the last cell again.
  void PushBackCell();
  // Up to n input bytes (at least one, waiting for it); 0 when an event
  // comes next.
  size_t ReadBytes(uint8_t* buffer, size_t n);
  size_t InputCount() const;
  // Response bytes, and the line feed with END that ends a response.
  void WriteBytes(const uint8_t* data, size_t n);
  void WriteEnd();
  // The instrument has dealt with the cell it read (clear, unterminated,
  // interrupted): after a clear, output flows again.
  void ReleaseClear();
  // Responses dropped by a deadlock since the last call.
  int TakeDeadlocks();
  // Responses dropped since the last call because a new program message
  // interrupted them before any of their bytes waited in the output.
  int TakeInterrupts();
  // Ends the exchange: the instrument reads the end of input, every wait
  // ends, and nothing more is taken or sent.
  void Close();
  bool Closed() const;

  // ---- Status byte (the happening reporter's) ----
  void SetStatusBits(uint8_t mask);
  void ClearStatusBits(uint8_t mask);
  // The bits with bit 6 as the master summary (*STB?).
  uint8_t StatusByte() const;
  void SetServiceRequestEnable(uint8_t mask);
  uint8_t ServiceRequestEnable() const;

  // The state of the exchange of the controller's latest message.
  ExchangeState State() const;

 private:
  using Lock = std::unique_lock<std::mutex>;

  size_t InputSize() const { return input_.size() - inHead_; }
  size_t OutputSize() const { return output_.size() - outHead_; }
  void PushInput(uint16_t cell);
  void CompactInput();
  // With the lock: waits until an input cell has come or the exchange is
  // closed, telling the input-wait handler before each sleep.
  void AwaitInputLocked(Lock& lock);
  // A write's first bytes begin a new program message: the previous
  // message's response is interrupted.
  void BeginHostMessage(bool& outputChanged);
  // The instrument has read up to the input head: the messages it reached.
  void NoteConsumed();
  // The instrument is still in a message whose response was interrupted:
  // what it writes goes (counted once per message).
  bool DropStale();
  void NoteTaken(const ReadResult& result);
  void CheckUnterminated();
  void EndTalkLocked();
  void CheckDeadlock();
  void DropOutput();
  void TakeLocked(size_t max, int termChar, ReadResult& result);
  // Whether the bytes written from `from` on let a waiting controller read
  // go on (enough of them, or its termination character); it is woken
  // after the lock is given up.
  bool ReadersToWakeLocked(size_t from) const;
  // Wakes the controller's waits for the instrument to settle, the lock
  // given up meanwhile.
  void TellSettlers(Lock& lock);
  // Updates MAV and the summary; the status byte to announce when a
  // service request has just been raised, else 0.
  uint8_t UpdateStatus();
  void Announce(uint8_t raised, bool outputChanged);

  const Rules rules_;
  mutable std::mutex mutex_;
  std::condition_variable inputChanged_;  // the instrument's reads, the controller's room
  std::condition_variable dataReady_;     // the controller's reads (woken only when one can go on)
  std::condition_variable roomReady_;     // the instrument's room in the output
  std::condition_variable instrumentWaits_;  // AwaitInstrument (woken only while one waits)
  int hostSettlers_ = 0;

  std::vector<uint16_t> input_;
  size_t inHead_ = 0;
  uint64_t inBase_ = 0;          // input cells ever dropped from the front of input_
  std::deque<uint64_t> starts_;  // input positions where messages the instrument has not reached begin
  uint64_t hostMessage_ = 0;     // program messages the controller has begun
  uint64_t deviceMessage_ = 0;   // ... and the instrument has reached
  bool hostOpen_ = false;        // the controller's latest message has not ended
  uint64_t staleBelow_ = 0;      // responses of messages before this one are interrupted
  uint64_t interruptNoted_ = UINT64_MAX;  // the message whose interruption is already reported
  int interrupts_ = 0;
  ExchangeState state_ = ExchangeState::kIdle;
  bool pushedBack_ = false;
  uint16_t lastCell_ = 0;
  bool readerWaiting_ = false;  // the instrument waits for input
  int talkers_ = 0;              // talk requests open (Read, or BeginTalk's one)
  bool talkOpen_ = false;        // BeginTalk's request is open
  bool talkAnswered_ = false;   // this talk request has had its unterminated cell

  std::vector<uint8_t> output_;
  size_t outHead_ = 0;
  std::vector<uint64_t> ends_;  // output positions (bytes written before) that carry END
  size_t endsHead_ = 0;
  uint64_t written_ = 0;        // output bytes ever written
  uint64_t taken_ = 0;          // output bytes ever taken
  bool writerWaiting_ = false;  // the instrument waits for room
  int hostReaders_ = 0;         // controller reads waiting for data
  size_t readerNeed_ = 0;       // ... the bytes the last of them still wants
  int readerTermChar_ = -1;     // ... and its termination character
  bool hostWriterWaiting_ = false;
  bool dropResponse_ = false;   // after a deadlock: up to the response's end
  int deadlocks_ = 0;

  bool clearInInput_ = false;
  bool clearDelivered_ = false;
  bool closed_ = false;

  uint8_t status_ = 0;
  uint8_t enable_ = 0;
  bool summary_ = false;
  bool requestService_ = false;

  std::function<void()> clearHandler_;
  std::function<void(uint8_t)> srqHandler_;
  std::function<void()> outputListener_;
  std::function<void()> inputWaitHandler_;
};

}  // namespace msgdev
