/*
 * Carries program messages from a controller to an instrument and responses back, through two
 * queues under one lock. Write puts bytes and event cells into input_, which ReadCell and
 * ReadBytes consume; WriteBytes and WriteEnd fill output_, which Read and Take empty. Running
 * positions and message counters, rather than vector indexes, tell which message the instrument
 * has reached and where a response ends, so they survive compaction. UpdateStatus works out under
 * the lock whether a service request is due, and Announce runs the handlers after the lock is
 * given up.
 */
#include "msgdev/message_device.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace msgdev {
namespace {

// Consumed cells and bytes are dropped from the front once this many have
// gathered and they are more than half of the buffer.
constexpr size_t kCompactAfter = 4096;

// Erasing only when more than half is consumed keeps the bytes moved fewer than those removed.
// With head 5000 of 9000 the front goes and 4000 remain; with 5000 of 12000 nothing moves yet.
template <class V>
void Compact(V& buffer, size_t& head) {
  if (head == buffer.size()) {
    buffer.clear();
    head = 0;
  } else if (head > kCompactAfter && head * 2 > buffer.size()) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(head));
    head = 0;
  }
}

bool IsSet(const std::atomic<bool>* flag) { return flag && flag->load(); }

}  // namespace

MessageDevice::MessageDevice(Rules rules) : rules_(rules) {}

void MessageDevice::SetClearHandler(std::function<void()> handler) {
  std::scoped_lock guard(mutex_);
  clearHandler_ = std::move(handler);
}

void MessageDevice::SetServiceRequestHandler(std::function<void(uint8_t)> handler) {
  std::scoped_lock guard(mutex_);
  srqHandler_ = std::move(handler);
}

void MessageDevice::SetInputWaitHandler(std::function<void()> handler) {
  std::scoped_lock guard(mutex_);
  inputWaitHandler_ = std::move(handler);
}

void MessageDevice::SetOutputListener(std::function<void()> listener) {
  std::scoped_lock guard(mutex_);
  outputListener_ = std::move(listener);
}

// ---- Queues ------------------------------------------------------------------------------

void MessageDevice::CompactInput() {
  const size_t head = inHead_;
  Compact(input_, inHead_);
  // What the head loses the base gains, so inBase_ + inHead_ stays the same and the positions in
  // starts_ remain valid.
  inBase_ += head - inHead_;
}

// No limit is checked here: an event cell goes in even when the input is full, so InputSize() can
// exceed inputLimit.
void MessageDevice::PushInput(uint16_t cell) {
  CompactInput();
  input_.push_back(cell);
}

// The previous message's response is interrupted in the query, send and
// response states; in the reading state it may still come. What waits goes
// now and the instrument reads "interrupted" before the new message; what
// is still to come goes when it is written.
void MessageDevice::BeginHostMessage(bool& outputChanged) {
  if (OutputSize() > 0) {
    DropOutput();
    PushInput(kCellInterrupted);
    // Marks this interruption as reported, so that DropStale does not count it again when the old
    // message writes more.
    interruptNoted_ = deviceMessage_;
    roomReady_.notify_all();
    outputChanged = true;
  }
  if (state_ == ExchangeState::kReading || state_ == ExchangeState::kQuery || state_ == ExchangeState::kSend)
    staleBelow_ = hostMessage_ + 1;
  ++hostMessage_;
  // Taken after the interrupted cell was pushed, so that cell still belongs to the old message and
  // the position is that of the new message's first byte.
  starts_.push_back(inBase_ + input_.size());
  state_ = ExchangeState::kReading;
}

void MessageDevice::NoteConsumed() {
  const uint64_t consumed = inBase_ + inHead_;
  // A message is reached once its first cell has been read: with a start at 10, consumed 10 means
  // cells 0 to 9 are gone and the message is untouched, while 11 means it has begun.
  while (!starts_.empty() && starts_.front() < consumed) {
    starts_.pop_front();
    ++deviceMessage_;
  }
}

// True tells the caller to discard its output. interruptNoted_ limits the count to one per
// message, however many writes follow.
bool MessageDevice::DropStale() {
  if (deviceMessage_ >= staleBelow_) return false;
  if (interruptNoted_ != deviceMessage_) {
    interruptNoted_ = deviceMessage_;
    ++interrupts_;
  }
  return true;
}

// The controller took response bytes: the state follows.
void MessageDevice::NoteTaken(const ReadResult& result) {
  if (result.data.empty()) return;
  if (OutputSize() == 0 && result.end)
    state_ = ExchangeState::kDone;
  else if (state_ == ExchangeState::kQuery)
    state_ = ExchangeState::kSend;
}

void MessageDevice::DropOutput() {
  outHead_ = output_.size();
  Compact(output_, outHead_);
  ends_.clear();
  endsHead_ = 0;
  // Dropped bytes count as taken, which keeps positions in step: the next END recorded from
  // written_ still matches taken_ when its byte goes out.
  taken_ = written_;
}

// Asked to talk while the instrument waits for input and has nothing to
// say: it reads "unterminated", once per request.
void MessageDevice::CheckUnterminated() {
  if (!rules_.unterminatedOnEmptyTalk || talkers_ == 0 || talkAnswered_ || !readerWaiting_ || closed_) return;
  if (InputSize() > 0 || OutputSize() > 0) return;
  talkAnswered_ = true;
  PushInput(kCellUnterminated);
  inputChanged_.notify_all();
}

// Both sides wait for the other to make room: the response gives way.
void MessageDevice::CheckDeadlock() {
  if (!hostWriterWaiting_ || !writerWaiting_) return;
  // A waiting flag stays set until its thread runs again, so the sizes are checked too: a side
  // that has been given room but has not woken yet is no deadlock.
  if (InputSize() < rules_.inputLimit || OutputSize() < rules_.outputLimit) return;
  DropOutput();
  // Stays set until WriteEnd, so the rest of this response is discarded instead of reaching the
  // controller without its beginning.
  dropResponse_ = true;
  ++deadlocks_;
  roomReady_.notify_all();
  inputChanged_.notify_all();
}

uint8_t MessageDevice::UpdateStatus() {
  status_ = static_cast<uint8_t>((status_ & ~kMessageAvailable) | (OutputSize() > 0 ? kMessageAvailable : 0));
  const bool summary = (status_ & enable_) != 0;
  uint8_t raised = 0;
  // Only the step from zero to non-zero raises a request. With enable_ 0x10 and the first response
  // byte, status_ becomes 0x10 and 0x50 is returned; further bytes return 0. Bit 6 makes a raised
  // value differ from "nothing to announce".
  if (summary && !summary_) {
    requestService_ = true;
    raised = static_cast<uint8_t>(status_ | kRequestService);
  }
  if (!summary) requestService_ = false;
  summary_ = summary;
  return raised;
}

// Call this without the lock: it takes the mutex itself to copy the handlers, then runs the copies
// unlocked so that they may call back into the device.
void MessageDevice::Announce(uint8_t raised, bool outputChanged) {
  if (!raised && !outputChanged) return;
  std::function<void(uint8_t)> srq;
  std::function<void()> listener;
  {
    std::scoped_lock guard(mutex_);
    if (raised) srq = srqHandler_;
    if (outputChanged) listener = outputListener_;
  }
  if (srq) srq(raised);
  if (listener) listener();
}

// ---- Controller side ----------------------------------------------------------------------

WriteResult MessageDevice::Write(std::span<const uint8_t> data, bool end, Clock::time_point deadline,
                                 const std::atomic<bool>* abort) {
  Lock lock(mutex_);
  WriteResult result;
  if (closed_) {
    result.outcome = Outcome::kClosed;
    return result;
  }
  bool outputChanged = false;
  if (!hostOpen_ && !data.empty()) BeginHostMessage(outputChanged);
  const uint8_t statusRaised = UpdateStatus();
  bool inputAdded = false;
  while (result.accepted < data.size()) {
    if (InputSize() >= rules_.inputLimit) {
      // Cells pushed earlier in this call have not been announced yet. Without this the instrument
      // could sleep on for input while this thread waits for it to read.
      inputChanged_.notify_all();
      hostWriterWaiting_ = true;
      CheckDeadlock();
      const bool room = inputChanged_.wait_until(lock, deadline, [&] {
        return closed_ || IsSet(abort) || InputSize() < rules_.inputLimit;
      });
      hostWriterWaiting_ = false;
      if (closed_) result.outcome = Outcome::kClosed;
      else if (IsSet(abort)) result.outcome = Outcome::kAborted;
      else if (!room) result.outcome = Outcome::kTimedOut;
      if (result.outcome != Outcome::kDone) break;
    }
    // Cannot wrap below zero, because the loop gets here only with InputSize() under the limit.
    // With a limit of 4, ten bytes go in as 4 and then in pieces as room appears.
    const size_t take = std::min(rules_.inputLimit - InputSize(), data.size() - result.accepted);
    CompactInput();
    for (size_t i = 0; i < take; ++i) {
      const size_t at = result.accepted + i;
      const bool last = at + 1 == data.size();
      // A final line feed sent with END becomes one cell that stands for both: "A" and a line feed
      // give 0x41, 0x101. Any other ending gets its own cell below, so "AB" gives 0x41, 0x42,
      // 0x100.
      input_.push_back(last && end && data[at] == '\n' ? uint16_t{kCellNewlineEnd} : uint16_t{data[at]});
    }
    result.accepted += take;
    inputAdded = true;
  }
  if (result.outcome == Outcome::kDone && end && (data.empty() || data.back() != '\n')) {
    PushInput(kCellEnd);
    inputAdded = true;
  }
  if (result.outcome == Outcome::kDone && (end || (rules_.newlineIsEnd && !data.empty() && data.back() == '\n')))
    hostOpen_ = false;
  else if (!data.empty())
    hostOpen_ = true;
  lock.unlock();
  if (inputAdded) inputChanged_.notify_all();
  Announce(statusRaised, outputChanged);
  return result;
}

void MessageDevice::Trigger() {
  std::scoped_lock guard(mutex_);
  if (closed_) return;
  PushInput(kCellTrigger);
  inputChanged_.notify_all();
}

// The instrument's clear runs first (on this thread); what either queue
// holds then goes, and the instrument reads the clear cell.
void MessageDevice::Clear() {
  std::function<void()> handler;
  {
    std::scoped_lock guard(mutex_);
    if (closed_) return;
    handler = clearHandler_;
  }
  if (handler) handler();
  uint8_t raised = 0;
  {
    std::scoped_lock guard(mutex_);
    // The handler ran without the lock, so the device may have been closed meanwhile.
    if (closed_) return;
    inHead_ = input_.size();
    pushedBack_ = false;
    starts_.clear();
    // The queued messages are gone and starts_ is empty, so nothing would advance this counter to
    // them. Left behind, it could make DropStale discard later responses.
    deviceMessage_ = hostMessage_;
    hostOpen_ = false;
    state_ = ExchangeState::kIdle;
    DropOutput();
    dropResponse_ = false;
    PushInput(kCellClear);
    // Output is blocked from here: ReadCell turns this flag into clearDelivered_, and ReleaseClear
    // lifts that one.
    clearInInput_ = true;
    raised = UpdateStatus();
    inputChanged_.notify_all();
    dataReady_.notify_all();
    roomReady_.notify_all();
  }
  Announce(raised, true);
}

void MessageDevice::TakeLocked(size_t max, int termChar, ReadResult& result) {
  while (result.data.size() < max && !result.end && !result.termChar) {
    const uint64_t nextEnd = endsHead_ < ends_.size() ? ends_[endsHead_] : std::numeric_limits<uint64_t>::max();
    // A run stops at the nearest of the room left in the result, the bytes held and the next END,
    // so one result never spans two responses. If ends_ holds 4 and taken_ is 1, at most 3 bytes
    // go and the third sets end.
    size_t run = std::min({max - result.data.size(), OutputSize(), static_cast<size_t>(std::min<uint64_t>(
                                                                        nextEnd - taken_, SIZE_MAX))});
    if (run == 0) break;
    const uint8_t* from = output_.data() + outHead_;
    if (termChar >= 0) {
      if (const void* hit = std::memchr(from, termChar, run)) {
        run = static_cast<size_t>(static_cast<const uint8_t*>(hit) - from) + 1;
        result.termChar = true;
      }
    }
    result.data.append(reinterpret_cast<const char*>(from), run);
    outHead_ += run;
    taken_ += run;
    if (taken_ == nextEnd) {
      ++endsHead_;
      result.end = true;
    }
  }
  Compact(output_, outHead_);
  if (endsHead_ == ends_.size()) {
    ends_.clear();
    endsHead_ = 0;
  }
}

ReadResult MessageDevice::Take(size_t max, int termChar) {
  ReadResult result;
  uint8_t raised = 0;
  {
    std::scoped_lock guard(mutex_);
    if (closed_) {
      result.outcome = Outcome::kClosed;
      return result;
    }
    TakeLocked(max, termChar, result);
    // Nothing to hand over is reported as kDone with empty data.
    if (result.data.empty()) return result;
    // The response's END went to the controller: its talk request is
    // served, before the instrument can find itself idle with it still open.
    if (result.end) EndTalkLocked();
    NoteTaken(result);
    raised = UpdateStatus();
    roomReady_.notify_all();
  }
  Announce(raised, false);
  return result;
}

ReadResult MessageDevice::Read(size_t max, int termChar, Clock::time_point deadline,
                               const std::atomic<bool>* abort) {
  ReadResult result;
  if (max == 0) return result;
  Lock lock(mutex_);
  ++talkers_;
  talkAnswered_ = false;
  CheckUnterminated();
  for (;;) {
    // Taken before closed_ and the abort flag are looked at, so bytes already waiting still reach
    // the controller along with that outcome.
    TakeLocked(max, termChar, result);
    if (result.end || result.termChar || result.data.size() >= max) break;
    if (closed_) {
      result.outcome = Outcome::kClosed;
      break;
    }
    if (IsSet(abort)) {
      result.outcome = Outcome::kAborted;
      break;
    }
    // This read may just have made room; the instrument must hear of it before this thread sleeps,
    // or both would wait.
    if (!result.data.empty() && writerWaiting_) roomReady_.notify_all();
    ++hostReaders_;
    readerNeed_ = max - result.data.size();
    readerTermChar_ = termChar;
    const std::cv_status waited = dataReady_.wait_until(lock, deadline);
    --hostReaders_;
    if (waited == std::cv_status::timeout) {
      // Bytes too few to wake this read may have gathered. A read of 100 with 40 written and no
      // END sleeps until the deadline, then returns those 40 with kTimedOut.
      TakeLocked(max, termChar, result);
      if (!result.end && !result.termChar && result.data.size() < max) result.outcome = Outcome::kTimedOut;
      break;
    }
  }
  --talkers_;
  NoteTaken(result);
  // The response is still being written but no talk request is left to take it.
  if (state_ == ExchangeState::kSend && talkers_ == 0) state_ = ExchangeState::kQuery;
  const uint8_t raised = UpdateStatus();
  if (writerWaiting_) roomReady_.notify_all();
  lock.unlock();
  Announce(raised, false);
  return result;
}

void MessageDevice::BeginTalk() {
  std::scoped_lock guard(mutex_);
  if (talkOpen_) return;
  talkOpen_ = true;
  ++talkers_;
  talkAnswered_ = false;
  CheckUnterminated();
}

void MessageDevice::EndTalk() {
  std::scoped_lock guard(mutex_);
  EndTalkLocked();
}

void MessageDevice::EndTalkLocked() {
  if (!talkOpen_) return;
  talkOpen_ = false;
  --talkers_;
  if (state_ == ExchangeState::kSend && talkers_ == 0) state_ = ExchangeState::kQuery;
}

bool MessageDevice::HasOutput() const {
  std::scoped_lock guard(mutex_);
  return OutputSize() > 0;
}

uint8_t MessageDevice::SerialPoll() {
  std::scoped_lock guard(mutex_);
  const uint8_t stb = static_cast<uint8_t>(status_ | (requestService_ ? kRequestService : 0));
  // summary_ stays as it is, so the same condition raises no second request until the summary has
  // fallen and risen again.
  requestService_ = false;
  return stb;
}

void MessageDevice::WakeHost() {
  // Holding the lock means a waiter that has just found its abort flag clear is already asleep and
  // gets this notification.
  std::scoped_lock guard(mutex_);
  inputChanged_.notify_all();
  dataReady_.notify_all();
  instrumentWaits_.notify_all();
}

Outcome MessageDevice::AwaitInstrument(Clock::time_point deadline, const std::atomic<bool>* abort) {
  Lock lock(mutex_);
  auto settled = [&] {
    // A pushed-back cell counts as unread, although it is no longer in the input queue.
    return (readerWaiting_ && InputSize() == 0 && !pushedBack_) || writerWaiting_;
  };
  ++hostSettlers_;
  const bool done = instrumentWaits_.wait_until(lock, deadline, [&] { return closed_ || IsSet(abort) || settled(); });
  --hostSettlers_;
  if (closed_) return Outcome::kClosed;
  if (IsSet(abort)) return Outcome::kAborted;
  return done ? Outcome::kDone : Outcome::kTimedOut;
}

bool MessageDevice::ReadersToWakeLocked(size_t from) const {
  if (hostReaders_ == 0) return false;
  // The output cannot be relied on to grow past its limit, so a read that wants more is woken at
  // the limit. Only the last reader's needs are recorded; with several waiting, all are woken.
  const bool enough = OutputSize() >= std::min(readerNeed_, rules_.outputLimit);
  const bool termChar = readerTermChar_ >= 0 && from < output_.size() &&
                        std::memchr(output_.data() + from, readerTermChar_, output_.size() - from) != nullptr;
  return hostReaders_ > 1 || enough || termChar;
}

// The lock is given up while the host's waits for the instrument are told,
// and taken again: told under it, a waiter on the same CPU would run at
// once only to wait for the lock. The caller looks at the state again.
void MessageDevice::TellSettlers(Lock& lock) {
  lock.unlock();
  instrumentWaits_.notify_all();
  lock.lock();
}

// ---- Instrument side ------------------------------------------------------------------------

// The input-wait handler runs with the lock given up, and only while
// nothing has come meanwhile (an unterminated cell included).
void MessageDevice::AwaitInputLocked(Lock& lock) {
  while (!closed_ && InputSize() == 0) {
    readerWaiting_ = true;
    // May push a cell itself; the handler is then skipped and the wait below returns at once.
    CheckUnterminated();
    if (hostSettlers_ > 0) TellSettlers(lock);
    if (inputWaitHandler_ && !closed_ && InputSize() == 0) {
      // Copied because it could be replaced while the lock is given up.
      const std::function<void()> handler = inputWaitHandler_;
      lock.unlock();
      handler();
      lock.lock();
    }
    inputChanged_.wait(lock, [&] { return closed_ || InputSize() > 0; });
    readerWaiting_ = false;
  }
}

uint16_t MessageDevice::ReadCell() {
  Lock lock(mutex_);
  if (pushedBack_) {
    pushedBack_ = false;
    // The cell was counted when first read, so neither the head nor the message counters move
    // again.
    return lastCell_;
  }
  AwaitInputLocked(lock);
  // Closing wins over cells still queued; they are not delivered.
  if (closed_) return lastCell_ = kCellEndOfInput;
  const uint16_t cell = input_[inHead_++];
  NoteConsumed();
  if (cell == kCellClear) {
    clearInInput_ = false;
    clearDelivered_ = true;
  }
  if (hostWriterWaiting_) inputChanged_.notify_all();
  return lastCell_ = cell;
}

void MessageDevice::PushBackCell() {
  std::scoped_lock guard(mutex_);
  pushedBack_ = true;
}

size_t MessageDevice::ReadBytes(uint8_t* buffer, size_t n) {
  if (n == 0) return 0;
  Lock lock(mutex_);
  if (pushedBack_) {
    // An event stays pushed back for ReadCell to fetch; 0 tells the caller that one comes next.
    if (lastCell_ > 0xFF) return 0;
    pushedBack_ = false;
    buffer[0] = static_cast<uint8_t>(lastCell_);
    return 1;
  }
  AwaitInputLocked(lock);
  if (closed_) return 0;
  size_t count = 0;
  // Stops before the first event cell. With 0x41, 0x42, 0x101 queued and n 10, this call gives 2
  // bytes and the next gives 0.
  while (count < n && inHead_ + count < input_.size() && input_[inHead_ + count] <= 0xFF) {
    buffer[count] = static_cast<uint8_t>(input_[inHead_ + count]);
    ++count;
  }
  inHead_ += count;
  NoteConsumed();
  // Keeps PushBackCell working after a block read: it gives back the last byte of the block.
  if (count > 0) lastCell_ = buffer[count - 1];
  if (hostWriterWaiting_) inputChanged_.notify_all();
  return count;
}

size_t MessageDevice::InputCount() const {
  std::scoped_lock guard(mutex_);
  return InputSize() + (pushedBack_ ? 1 : 0);
}

// Goes in pieces of at most the free room, taking the lock anew for each so that readers and
// handlers run between them. A clear, a deadlock, a newer message or Close makes it return with
// the rest discarded.
void MessageDevice::WriteBytes(const uint8_t* data, size_t n) {
  size_t done = 0;
  while (done < n) {
    uint8_t raised = 0;
    bool announce = false;
    bool wakeReaders = false;
    {
      Lock lock(mutex_);
      auto dropping = [&] { return closed_ || clearInInput_ || clearDelivered_ || dropResponse_; };
      while (!dropping() && OutputSize() >= rules_.outputLimit) {
        writerWaiting_ = true;
        dataReady_.notify_all();  // a read that wants more than fits takes what there is
        if (hostSettlers_ > 0) instrumentWaits_.notify_all();
        CheckDeadlock();
        roomReady_.wait(lock, [&] { return dropping() || OutputSize() < rules_.outputLimit; });
        writerWaiting_ = false;
      }
      if (dropping() || DropStale()) return;
      if (state_ != ExchangeState::kQuery && state_ != ExchangeState::kSend)
        state_ = talkers_ > 0 ? ExchangeState::kSend : ExchangeState::kQuery;
      const size_t take = std::min(rules_.outputLimit - OutputSize(), n - done);
      announce = OutputSize() == 0;
      Compact(output_, outHead_);
      // Noted after compaction, which can move the contents; ReadersToWakeLocked searches only
      // from here, as earlier bytes were searched when they came.
      const size_t from = output_.size();
      output_.insert(output_.end(), data + done, data + done + take);
      written_ += take;
      done += take;
      raised = UpdateStatus();
      wakeReaders = ReadersToWakeLocked(from);
    }
    if (wakeReaders) dataReady_.notify_all();
    Announce(raised, announce);
  }
}

void MessageDevice::WriteEnd() {
  uint8_t raised = 0;
  {
    std::scoped_lock guard(mutex_);
    if (dropResponse_) {
      // The response dropped by the deadlock ends here without a line feed or END; the next one
      // flows normally.
      dropResponse_ = false;
      return;
    }
    if (closed_ || clearInInput_ || clearDelivered_ || DropStale()) return;
    output_.push_back('\n');
    // The position just past the line feed: after "1.5" from position 0, written_ goes from 3 to 4
    // and 4 is stored, which TakeLocked compares with taken_.
    ends_.push_back(++written_);
    state_ = ExchangeState::kResponse;
    raised = UpdateStatus();
  }
  // END completes a read however few bytes it has, so readers are woken without asking
  // ReadersToWakeLocked.
  dataReady_.notify_all();
  Announce(raised, true);
}

void MessageDevice::ReleaseClear() {
  std::scoped_lock guard(mutex_);
  // A further clear still in the input keeps clearInInput_ set, so output stays blocked until that
  // one has been read and released.
  clearDelivered_ = false;
}

int MessageDevice::TakeDeadlocks() {
  std::scoped_lock guard(mutex_);
  return std::exchange(deadlocks_, 0);
}

int MessageDevice::TakeInterrupts() {
  std::scoped_lock guard(mutex_);
  return std::exchange(interrupts_, 0);
}

ExchangeState MessageDevice::State() const {
  std::scoped_lock guard(mutex_);
  return state_;
}

void MessageDevice::Close() {
  {
    std::scoped_lock guard(mutex_);
    if (closed_) return;
    // Set under the lock together with the notifications, so no waiter can check the old value and
    // then sleep through them.
    closed_ = true;
    inputChanged_.notify_all();
    dataReady_.notify_all();
    roomReady_.notify_all();
    instrumentWaits_.notify_all();
  }
  Announce(0, true);
}

bool MessageDevice::Closed() const {
  std::scoped_lock guard(mutex_);
  return closed_;
}

// ---- Status byte ---------------------------------------------------------------------------

void MessageDevice::SetStatusBits(uint8_t mask) {
  uint8_t raised = 0;
  {
    std::scoped_lock guard(mutex_);
    // Bit 6 and message-available are worked out by the device and cannot be set from here: a mask
    // of 0x70 sets only 0x20.
    status_ |= static_cast<uint8_t>(mask & ~(kRequestService | kMessageAvailable));
    raised = UpdateStatus();
  }
  Announce(raised, false);
}

void MessageDevice::ClearStatusBits(uint8_t mask) {
  std::scoped_lock guard(mutex_);
  status_ &= static_cast<uint8_t>(~(mask & ~kMessageAvailable));
  // The result is not needed: removing bits can lower the summary but not raise it.
  UpdateStatus();
}

uint8_t MessageDevice::StatusByte() const {
  std::scoped_lock guard(mutex_);
  // Bit 6 here follows the summary and reading it changes nothing, unlike SerialPoll, whose bit 6
  // is the pending request that the poll uses up.
  return static_cast<uint8_t>(status_ | (summary_ ? kRequestService : 0));
}

void MessageDevice::SetServiceRequestEnable(uint8_t mask) {
  uint8_t raised = 0;
  {
    std::scoped_lock guard(mutex_);
    enable_ = static_cast<uint8_t>(mask & ~kRequestService);
    // Enabling a bit that is already set raises a request at once: with status_ 0x20, a mask of
    // 0x20 announces 0x60.
    raised = UpdateStatus();
  }
  Announce(raised, false);
}

uint8_t MessageDevice::ServiceRequestEnable() const {
  std::scoped_lock guard(mutex_);
  return enable_;
}

}  // namespace msgdev
