// The LAN driver handle: registration, items, the parser's input and
// output, device clear, termination and the status byte.
#include "telsock_driver.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "kpx/memmgr.h"

namespace telsock {
namespace {

constexpr uint8_t kMessageAvailable = 0x10;
constexpr uint8_t kRequestService = 0x40;
constexpr size_t kMaxPrompt = 25;

// Error numbers of the driver with their names.
struct ErrorName {
  int32_t number;
  const char* name;
};
constexpr ErrorName kErrorNames[] = {
    {1, "syntax error"},
    {2, "disconnect error"},
    {3, "device not accessible"},
    {4, "invalid link identifier"},
    {5, "parameter error"},
    {6, "channel not established"},
    {7, "invalid driver handle"},
    {8, "operation not supported"},
    {9, "out of resources"},
    {11, "device locked by different link"},
    {12, "no lock this link"},
    {15, "I/O timeout"},
    {17, "I/O error"},
    {21, "invalid address"},
    {23, "I/O aborted, driver reset"},
    {24, "I/O aborted, EOF terminate"},
    {29, "channel already established"},
    {30, "system error"},
    {31, "driver not found"},
    {32, "device clear occurred"},
    {33, "deadlock error"},
    {34, "unterminated error"},
    {35, "interrupted error"},
};

const char* ErrorNameOf(int32_t number) {
  for (const ErrorName& e : kErrorNames)
    if (e.number == number) return e.name;
  return "unknown critical error";
}

constexpr int32_t kNotSupported = 8;
constexpr int32_t kParameterError = 5;

}  // namespace

void SignalEvent(int eventFd) {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t r = write(eventFd, &one, sizeof one);
}

void DrainEvent(int eventFd) {
  uint64_t value = 0;
  [[maybe_unused]] ssize_t r = read(eventFd, &value, sizeof value);
}

void PendingSetups::Enter() {
  std::scoped_lock guard(lock_);
  ++count_;
}

// The last touch of this object by a connection's thread: the waiter may
// free it as soon as the lock is given up.
void PendingSetups::Leave() {
  std::scoped_lock guard(lock_);
  if (--count_ == 0) none_.notify_all();
}

void PendingSetups::WaitUntilNone() {
  std::unique_lock lock(lock_);
  none_.wait(lock, [this] { return count_ == 0; });
}

// ---- Lifetime ------------------------------------------------------------------------

Connection::Connection(Kpx_MemMgr& mm, const Setup& setup)
    : Kpx_PortDriver(mm, {"DCASNotify", "ErrorNotify", "SRQCNotify", "InputWaitNotify"}),
      telnet_(setup.telnet),
      socket_(setup.socket),
      address_(setup.address),
      bufferSize_(setup.bufferSize),
      sendStallLimit_(setup.sendStallLimit),
      callback_(setup.callback),
      context_(setup.context),
      input_(setup.bufferSize),
      output_(setup.bufferSize),
      hostName_(setup.address) {
  wakeReader_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wakeWriter_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wakeParser_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Connection::~Connection() {
  if (marker_ == kValidMarker) Close();
}

Kpx_Happening Connection::Open() {
  ReportError(kNotSupported, nullptr);
  return hap_notSupported;
}

Kpx_Happening Connection::Close() {
  if (marker_.exchange(0) != kValidMarker) return hap_notSupported;
  closing_ = true;
  Abort(true, true);
  Wake();
  shutdown(socket_, SHUT_RDWR);
  {
    std::scoped_lock guard(control_);
    if (controlSocket_ >= 0) shutdown(controlSocket_, SHUT_RDWR);
  }
  if (reader_.joinable()) {
    if (reader_.get_id() == std::this_thread::get_id())
      reader_.detach();
    else
      reader_.join();
  }
  // A parser still in its receive finishes it before the socket goes.
  std::scoped_lock order(receive_);
  for (int* fd : {&controlSocket_, &controlListen_, &socket_, &wakeReader_, &wakeWriter_, &wakeParser_}) {
    if (*fd >= 0 && close(*fd) != 0) ReportError(1000000 + errno, "telsock_closeDriver::close");
    *fd = -1;
  }
  return 0;
}

void Connection::Wake() {
  if (wakeReader_ >= 0) SignalEvent(wakeReader_);
}

// ---- Registration ----------------------------------------------------------------------

Kpx_Happening Connection::RegisterFunction(std::string_view name, Kpx_DriverFunction function, void* context) {
  const Kpx_Happening h = Kpx_PortDriver::RegisterFunction(name, function, context);
  if (h != 0) ReportError(kParameterError, nullptr);
  return h;
}

Kpx_Happening Connection::Connect(std::string_view name, Kpx_Module* handle) {
  const Kpx_Happening h = Kpx_PortDriver::Connect(name, handle);
  if (h != 0) ReportError(kParameterError, nullptr);
  return h;
}

// A reported error is kept negated; a registered "ErrorNotify" gets it as
// "ERROR <n>,<name>; Routine: <routine>()".
void Connection::ReportError(int32_t number, const char* routine) {
  lastError_ = -number;
  void* context = nullptr;
  const Kpx_DriverFunction notify = GetFunction("ErrorNotify", &context);
  if (!notify) return;
  char text[256];
  int n = std::snprintf(text, sizeof text, "ERROR %ld,%s", static_cast<long>(number),
                        number >= 1000000 ? std::strerror(number - 1000000) : ErrorNameOf(number));
  if (routine && n > 0 && static_cast<size_t>(n) < sizeof text)
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "; Routine: %s()", routine);
  notify(context, number, text);
}

// ---- Items -------------------------------------------------------------------------------

int32_t Connection::Status(uint32_t item) {
  switch (item) {
    case kpx_statusInputCount: {
      std::scoped_lock guard(in_);
      return static_cast<int32_t>(released_ - start_) + (pushedBack_ ? 1 : 0);
    }
    case kpx_statusKind: return telnet_ ? telsock_kindTelnet : telsock_kindSocket;
    case kpx_statusNewlineIsEnd: return 1;  // the LAN ports know no END of their own
    case kpx_statusUserValue: return userValue_;
    case kpx_statusDriver:
      return (closing_ ? 1 : 0) | (disconnected_ ? 2 : 0) | (terminated_ ? 4 : 0) | (clearInProgress_ ? 8 : 0) |
             (reset_ ? 16 : 0) | (flushOnNextRead_ ? 32 : 0) | (peerClosed_ ? 64 : 0);
    case kpx_statusControlPort:
      if (telnet_) break;
      return controlPort_;
    case kpx_statusEchoMode: {
      if (!telnet_) break;
      std::scoped_lock guard(in_);
      return telnetState_.LocalEcho() ? (telnetState_.echoSuppressed ? 2 : 1) : 0;
    }
    case kpx_statusHostName:
    case kpx_statusAddress:
    case kpx_statusPrompt: return StatusText(item) ? 0 : -kNotSupported;
    default: break;
  }
  ReportError(kNotSupported, nullptr);
  return 0;
}

const char* Connection::StatusText(uint32_t item) {
  if (item == kpx_statusHostName) return HostName();
  if (item == kpx_statusAddress) return address_.c_str();
  if (item == kpx_statusPrompt && telnet_) return prompt_.c_str();
  ReportError(kNotSupported, nullptr);
  return nullptr;
}

Kpx_Happening Connection::ControlWith(uint32_t item, intptr_t argument) {
  switch (item) {
    case kpx_controlClearInput: {
      std::scoped_lock guard(in_);
      DiscardInputLocked();
      return 0;
    }
    case kpx_controlClearOutput: {
      std::scoped_lock guard(out_);
      DiscardOutputLocked();
      return 0;
    }
    case kpx_controlInputReset: ReleaseDeviceClear(); return 0;
    case kpx_controlMessageDone: flushOnNextRead_ = true; return 0;
    case kpx_controlFirstResponse:
    case 9: return 0;
    case kpx_controlTerminateInput: TerminateInput(); return 0;
    case kpx_controlUserValue: userValue_ = static_cast<int32_t>(argument); return 0;
    case kpx_controlReset: Reset(static_cast<int32_t>(argument)); return 0;
    case kpx_controlPrompt: {
      const char* text = reinterpret_cast<const char*>(argument);
      if (!telnet_) break;
      if (!text || std::strlen(text) > kMaxPrompt) {
        ReportError(kParameterError, nullptr);
        return hap_notSupported;
      }
      std::scoped_lock guard(out_);
      prompt_ = text;
      return 0;
    }
    case kpx_controlEchoMode: {
      if (!telnet_) break;
      if (argument < 0 || argument > 2) {
        ReportError(kParameterError, nullptr);
        return hap_notSupported;
      }
      std::scoped_lock guard(in_);
      telnetState_.local[kOptionEcho] = argument != 0;
      telnetState_.echoSuppressed = argument == 2;
      return 0;
    }
    case kpx_controlDeviceClear: ReportDeviceClear(); return 0;
    case kpx_controlFlush: {
      std::scoped_lock guard(out_);
      FlushLocked(argument != 0);
      return 0;
    }
    default: break;
  }
  ReportError(kNotSupported, nullptr);
  return hap_notSupported;
}

Kpx_Happening Connection::Call(CallFunction function, void* user) {
  std::scoped_lock guard(out_);
  return function ? function(user) : 0;
}

Kpx_Happening Connection::Flush() { return marker_ == kValidMarker ? 0 : hap_notSupported; }

// ---- Input -------------------------------------------------------------------------------

bool Connection::EndsNow() const { return closing_ || disconnected_ || reset_ || (terminated_ && !peerClosed_); }
bool Connection::EndsWhenRead() const { return peerClosed_ || terminated_; }

bool Connection::InputWaiting() const {
  return (clearReady_ && !clearDelivered_) || EndsNow() || start_ < released_ || EndsWhenRead();
}

// A reader that stopped on a full buffer goes on once a quarter of it is
// free again (not for every byte the parser takes).
void Connection::ResumeReaderLocked() {
  if (!inputFull_ || start_ + (input_.size() - end_) < input_.size() / 4) return;
  inputFull_ = false;
  Wake();
}

void Connection::DiscardInputLocked() {
  start_ = released_ = editAt_ = end_ = 0;
  pushedBack_ = false;
  midLine_ = false;
  if (inputFull_) {
    inputFull_ = false;
    Wake();
  }
  InputChanged();
}

// The next code for the parser: a pushed-back code again, the device-clear
// cell once, the end of input, or a byte; while there is none, what has
// been written is sent and the parser waits. One take of the input lock per
// code: the lexer reads every byte through here.
Kpx_Code Connection::ReadCode() {
  for (;;) {
    FlushEndOfResponseIfMarked();
    std::unique_lock lock(in_);
    if (pushedBack_) {
      pushedBack_ = false;
      return lastCode_;
    }
    if (const Kpx_Code code = NextCodeLocked(lock); code != kNoCode) return lastCode_ = code;
  }
}

// With in_ held: the code ReadCode returns, or kNoCode after waiting for
// input (the caller looks again).
Kpx_Code Connection::NextCodeLocked(std::unique_lock<std::mutex>& lock) {
  if (clearReady_ && !clearDelivered_) {
    clearDelivered_ = true;
    return kpx_codeDeviceClear;
  }
  if (EndsNow()) return endCode_;
  if (start_ < released_) {
    const uint8_t b = input_[start_++];
    if (start_ == end_) start_ = released_ = editAt_ = end_ = 0;
    midLine_ = b != kpx_codeNewline;
    ResumeReaderLocked();
    return b;
  }
  if (EndsWhenRead()) {
    // A client that closes its side after a last line without its line
    // feed has ended that line: it runs, as if sent with END.
    if (peerClosed_ && midLine_) {
      midLine_ = false;
      return kpx_codeEnd;
    }
    return endCode_;
  }
  lock.unlock();
  {
    std::scoped_lock guard(out_);
    FlushLocked(false);
  }
  lock.lock();
  WaitForInput(lock);
  return kNoCode;
}

void Connection::PushBackCode() {
  std::scoped_lock guard(in_);
  pushedBack_ = true;
}

// The next run of input bytes (at least one), waiting for it; 0 when a
// stream event or the end of input comes first.
size_t Connection::ReadBlock(uint8_t* buffer, size_t n) {
  if (n == 0) return 0;
  for (;;) {
    FlushEndOfResponseIfMarked();
    std::unique_lock lock(in_);
    if (pushedBack_) {
      if (lastCode_ > 0xFF) return 0;
      pushedBack_ = false;
      buffer[0] = static_cast<uint8_t>(lastCode_);
      return 1;
    }
    if ((clearReady_ && !clearDelivered_) || EndsNow()) return 0;
    if (start_ < released_) {
      const size_t count = std::min(n, released_ - start_);
      std::memcpy(buffer, input_.data() + start_, count);
      start_ += count;
      lastCode_ = buffer[count - 1];
      midLine_ = lastCode_ != kpx_codeNewline;
      if (start_ == end_) start_ = released_ = editAt_ = end_ = 0;
      ResumeReaderLocked();
      return count;
    }
    if (EndsWhenRead()) return 0;
    WaitForInput(lock);
  }
}

// ---- Output ------------------------------------------------------------------------------

// A byte or an END cell into the output buffer, in the connection's line
// ends; the buffer is sent whenever it fills.
void Connection::Put(Kpx_Code code) {
  if (!telnet_) {
    const char c = code > 0xFF ? '\n' : static_cast<char>(code);
    PutRaw(&c, 1);
    return;
  }
  translated_.clear();
  TelnetTranslate(lineEnds_, code, translated_);
  PutRaw(translated_.data(), translated_.size());
}

void Connection::PutRaw(const char* data, size_t n) {
  while (n > 0) {
    if (outCount_ == output_.size()) FlushLocked(false);
    const size_t take = std::min(n, output_.size() - outCount_);
    std::memcpy(output_.data() + outCount_, data, take);
    outCount_ += take;
    data += take;
    n -= take;
  }
}

Kpx_Happening Connection::WriteCode(Kpx_Code code) {
  std::scoped_lock guard(out_);
  if (OutputEnded()) return 0;
  if (!inResponse_) {
    inResponse_ = true;
    SetStatusBits(kMessageAvailable);
  }
  Put(code);
  if (code > 0xFF) {
    inResponse_ = false;
    if (flushOnNextRead_) FlushLocked(true);
  }
  return 0;
}

Kpx_Happening Connection::WriteBlock(const uint8_t* data, size_t n) {
  std::scoped_lock guard(out_);
  if (OutputEnded() || n == 0) return 0;
  if (!inResponse_) {
    inResponse_ = true;
    SetStatusBits(kMessageAvailable);
  }
  if (!telnet_) {
    PutRaw(reinterpret_cast<const char*>(data), n);
    return 0;
  }
  for (size_t i = 0; i < n; ++i) Put(data[i]);
  return 0;
}

void Connection::FlushEndOfResponseIfMarked() {
  if (!flushOnNextRead_ || disconnected_ || outputGone_) return;
  std::scoped_lock guard(out_);
  if (flushOnNextRead_) FlushLocked(true);
}

// Sends the buffer; at the end of a response also the telnet prompt (in
// the same send when it fits, so that the client has answer and prompt in
// one read), and the message-available bit goes.
void Connection::FlushLocked(bool endOfResponse) {
  PutNoticesLocked();
  if (endOfResponse) {
    // Cleared before the client can have the response in hand.
    flushOnNextRead_ = false;
    inResponse_ = false;
    ClearStatusBits(kMessageAvailable);
  }
  bool prompt = endOfResponse && telnet_;
  if (OutputEnded()) {
    outCount_ = 0;
  } else if (outCount_ > 0) {
    if (prompt && output_.size() - outCount_ >= prompt_.size()) {
      std::memcpy(output_.data() + outCount_, prompt_.data(), prompt_.size());
      outCount_ += prompt_.size();
      prompt = false;
    }
    const size_t count = outCount_;
    outCount_ = 0;
    SendLocked(output_.data(), count);
  }
  if (prompt && !OutputEnded()) SendLocked(prompt_.data(), prompt_.size());
}

void Connection::DiscardOutputLocked() {
  outCount_ = 0;
  lineEnds_ = TelnetOutput{};
  inResponse_ = false;
  flushOnNextRead_ = false;
  ClearStatusBits(kMessageAvailable);
}

// ---- Device clear, termination, reset -------------------------------------------------------

void Connection::Abort(bool input, bool output) {
  if (output) {
    abortOutput_ = true;
    if (wakeWriter_ >= 0) SignalEvent(wakeWriter_);
  }
  if (input) {
    std::scoped_lock guard(in_);
    abortInput_ = true;
    DiscardInputLocked();
  }
}

void Connection::ClearAbort() {
  {
    std::scoped_lock guard(in_);
    abortInput_ = false;
    DiscardInputLocked();
  }
  std::scoped_lock guard(out_);
  DiscardOutputLocked();
  abortOutput_ = false;
  if (wakeWriter_ >= 0) DrainEvent(wakeWriter_);
}

// The instrument's device clear runs in the registered function, on this
// thread, before input and output are dropped; the handle lock is not held
// meanwhile, so that ending the input never waits for it. The parser then
// reads the device-clear cell once.
void Connection::ReportDeviceClear() {
  {
    std::scoped_lock lock(handle_);
    if (clearInProgress_) {
      ++clearsCounted_;
      return;
    }
    clearInProgress_ = true;
  }
  Notify("DCASNotify", 0, nullptr);
  Abort(true, true);
  DiscardArrivedInput();
  std::scoped_lock guard(in_);
  clearReady_ = true;
  clearDelivered_ = false;
  InputChanged();
}

// The parser has read the device-clear cell (control item 6): input and
// output start afresh, the client gets its acknowledgement, and a device
// clear that came meanwhile is reported now.
void Connection::ReleaseDeviceClear() {
  bool acknowledge = false;
  bool again = false;
  {
    std::scoped_lock lock(handle_);
    bool delivered = false;
    {
      std::scoped_lock guard(in_);
      delivered = clearDelivered_;
    }
    if (clearInProgress_ && !delivered) return;
    ClearAbort();
    if (clearInProgress_) {
      DiscardArrivedInput();  // what came while the clear ran
      {
        std::scoped_lock guard(in_);
        clearReady_ = clearDelivered_ = false;
      }
      clearInProgress_ = false;
      acknowledge = true;
      if (clearsCounted_ > 0) {
        --clearsCounted_;
        again = true;
      }
    }
  }
  if (acknowledge) {
    if (telnet_) {
      std::scoped_lock guard(out_);
      static constexpr char kAck[] = " <Device Clear> ";
      PutRaw(kAck, sizeof kAck - 1);
      Put(kpx_codeOutNewlineEnd);
      FlushLocked(true);
    } else {
      SendControl("DCL\n");
    }
  }
  if (again) ReportDeviceClear();
}

void Connection::TerminateInput() {
  std::scoped_lock lock(handle_);
  bool drain = false;
  {
    std::scoped_lock guard(in_);
    endCode_ = kpx_codeEndOfFile;
    terminated_ = true;
    drain = peerClosed_;
    InputChanged();
  }
  // What a peer sent before it closed its side still runs; the input ends
  // after it.
  if (!drain) Abort(true, true);
}

void Connection::Reset(int32_t endCode) {
  std::scoped_lock lock(handle_);
  {
    std::scoped_lock guard(in_);
    endCode_ = static_cast<Kpx_Code>(endCode > 0 ? endCode : kpx_codeEndOfFile);
    reset_ = true;
    terminated_ = false;
    clearReady_ = clearDelivered_ = false;
  }
  Abort(true, true);
  clearInProgress_ = false;
  clearsCounted_ = 0;
  userValue_ = 0;
  {
    std::scoped_lock guard(status_);
    statusByte_ = enable_ = 0;
  }
  std::scoped_lock guard(out_);
  DiscardOutputLocked();
}

// ---- Status byte -------------------------------------------------------------------------------

// The service-request message goes out, and the request is then served as
// a serial poll would serve it.
void Connection::RaiseServiceRequest(uint8_t statusByte) {
  void* context = nullptr;
  const Kpx_DriverFunction srq = GetFunction("SRQCNotify", &context);
  if (srq) srq(context, 1, nullptr);
  char text[40];
  if (telnet_) {
    std::snprintf(text, sizeof text, " <Service Request +%d> ", statusByte);
    QueueOutput(text);
  } else {
    std::snprintf(text, sizeof text, "SRQ +%d\n", statusByte);
    SendControl(text);
  }
  bool served = false;
  {
    std::scoped_lock guard(status_);
    served = (statusByte_ & kRequestService) != 0;
    statusByte_ &= static_cast<uint8_t>(~kRequestService);
  }
  if (served && srq) srq(context, 0, nullptr);
}

void Connection::SetStatusBits(uint8_t mask) {
  mask &= static_cast<uint8_t>(~kRequestService);
  uint8_t raised = 0;
  {
    std::scoped_lock guard(status_);
    const uint8_t rising = mask & static_cast<uint8_t>(~statusByte_);
    statusByte_ |= mask;
    if (rising & enable_) {
      statusByte_ |= kRequestService;
      raised = statusByte_;
    }
  }
  if (raised) RaiseServiceRequest(raised);
}

void Connection::ClearStatusBits(uint8_t mask) {
  bool withdrawn = false;
  {
    std::scoped_lock guard(status_);
    const uint8_t rqs = statusByte_ & kRequestService;
    statusByte_ = static_cast<uint8_t>((statusByte_ & ~mask) | rqs);
    if (!(statusByte_ & enable_) && rqs) {
      statusByte_ &= static_cast<uint8_t>(~kRequestService);
      withdrawn = true;
    }
  }
  if (withdrawn) Notify("SRQCNotify", 0, nullptr);
}

uint8_t Connection::ReadStatusByte() {
  std::scoped_lock guard(status_);
  return static_cast<uint8_t>((statusByte_ & ~kRequestService) | ((statusByte_ & enable_) ? kRequestService : 0));
}

void Connection::SetServiceRequestEnable(uint8_t mask) {
  uint8_t raised = 0;
  bool withdrawn = false;
  {
    std::scoped_lock guard(status_);
    const uint8_t old = enable_;
    enable_ = mask & static_cast<uint8_t>(~kRequestService);
    if (statusByte_ & ~old & enable_) {
      statusByte_ |= kRequestService;
      raised = statusByte_;
    } else if (!(statusByte_ & enable_) && (statusByte_ & kRequestService)) {
      statusByte_ &= static_cast<uint8_t>(~kRequestService);
      withdrawn = true;
    }
  }
  if (raised) RaiseServiceRequest(raised);
  if (withdrawn) Notify("SRQCNotify", 0, nullptr);
}

uint8_t Connection::ReadServiceRequestEnable() {
  std::scoped_lock guard(status_);
  return enable_;
}

}  // namespace telsock
