// The connection under a LAN driver handle: opening, the reader thread,
// the control port of socket sessions and the sending of data.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "kpx/memmgr.h"
#include "stx/thread_name.h"
#include "telsock_driver.h"

namespace telsock {
namespace {

constexpr int32_t kSocketErrorBase = 1000000;
constexpr size_t kControlLine = 25;

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

void SetNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

uint32_t PeerAddressOf(int fd) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) return 0;
  return peer.sin_addr.s_addr;
}

bool IsPeerGone(int error) { return error == ECONNRESET || error == ECONNABORTED || error == EPIPE; }

}  // namespace

// ---- Opening --------------------------------------------------------------------------------

bool Connection::Open(Kpx_MemMgr& mm, const Setup& setup) {
  Connection* c = nullptr;
  try {
    c = Kpx_New<Connection>(mm, mm, setup);
  } catch (const std::bad_alloc&) {
    c = nullptr;
  }
  if (!c) {
    close(setup.socket);
    return false;
  }
  c->pending_ = setup.pending;
  if (c->pending_) c->pending_->Enter();
  {
    std::scoped_lock guard(c->started_);
    try {
      c->reader_ = std::thread([c] { c->Run(); });
      return true;
    } catch (const std::system_error&) {
      c->ReportError(9, "telsock_open_connection::inet_createThread");
    }
  }
  PendingSetups* pending = c->pending_;
  c->Close();
  c->Destroy();
  if (pending) pending->Leave();
  return false;
}

// The connection's thread: set-up and offer, then the reader. Nothing of a
// refused connection is touched after it has freed itself but the server's
// count of pending set-ups, which outlives it.
void Connection::Run() {
  { std::scoped_lock wait(started_); }  // reader_ has been set
  PendingSetups* const pending = pending_;
  if (!SetUp()) {
    Close();
    Destroy();
    if (pending) pending->Leave();
    return;
  }
  if (pending) pending->Leave();
  ReaderLoop();
}

// True when the callback took the connection.
bool Connection::SetUp() {
  if (!SetNonBlocking(socket_)) {
    ReportError(30, "telsock_open_connection::ioctl");
    return false;
  }
  if (wakeReader_ < 0 || wakeWriter_ < 0 || wakeParser_ < 0) {
    ReportError(9, "telsock_open_connection::inet_createEvent");
    return false;
  }
  SetNoDelay(socket_);
  peerAddress_ = PeerAddressOf(socket_);
  if (!telnet_ && !OpenControlPort()) {
    ReportError(-9, "socketsGetControlPortNumber");
    return false;
  }
  std::string announcement;
  if (telnet_) Announce(announcement);
  if (!callback_ || callback_(this, 1, context_) != 0) return false;
  if (!announcement.empty()) {
    std::scoped_lock guard(out_);
    SendLocked(announcement.data(), announcement.size());
  }
  return true;
}

// Local echo and go-ahead suppression, as if the client had asked for them:
// taken before the session can see the connection, announced (into
// `answers`) once a session has it.
void Connection::Announce(std::string& answers) {
  std::scoped_lock guard(in_);
  TelnetAnswer(telnetState_, kDo, kOptionEcho, answers);
  TelnetAnswer(telnetState_, kDo, kOptionSuppressGoAhead, answers);
}

// A listening socket on a port the system chooses, for the session's
// control connection.
bool Connection::OpenControlPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ReportError(kSocketErrorBase + errno, "socketsGetControlPortNumber::socket");
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const char* failed = nullptr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    failed = "socketsGetControlPortNumber::bind";
  else if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    failed = "socketsGetControlPortNumber::getsockname";
  else if (!SetNonBlocking(fd))
    failed = "socketsGetControlPortNumber::ioctl(FIONBIO)";
  else if (listen(fd, 1) != 0)
    failed = "socketsGetControlPortNumber::listen";
  if (failed) {
    ReportError(kSocketErrorBase + errno, failed);
    close(fd);
    return false;
  }
  controlListen_ = fd;
  controlPort_ = ntohs(address.sin_port);
  return true;
}

// ---- The reader thread --------------------------------------------------------------------------

// Every way a connection ends comes here: the peer's close or reset seen on
// the socket, a send that found the peer gone, a disconnect from this side
// (the stall limit, the pool) and the end of the session's run. The reader
// then reports it (PeerGone), the one place that gives the session back.
void Connection::ReaderLoop() {
  stx::SetThreadName(telnet_ ? "telnetInput" : "socketsInput");
  while (!closing_ && !disconnectReported_) {
    if (disconnected_ || runEnded_) {
      PeerGone(false);
      break;
    }
    pollfd fds[4];
    nfds_t n = 0;
    fds[n++] = {wakeReader_, POLLIN, 0};
    const short watched = DataEvents();
    const nfds_t data = n++;
    fds[data] = {watched ? socket_ : -1, watched, 0};
    nfds_t listenAt = 0, controlAt = 0;
    if (!telnet_) {
      listenAt = n;
      fds[n++] = {controlListen_, POLLIN, 0};
      std::scoped_lock guard(control_);
      if (controlSocket_ >= 0) {
        controlAt = n;
        fds[n++] = {controlSocket_, POLLIN, 0};
      }
    }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      ReportError(kSocketErrorBase + errno, "telsockInputThreadProcedure::select");
      break;
    }
    if (fds[0].revents) {
      DrainEvent(wakeReader_);
      SendNotices();
    }
    if (closing_) break;
    if (fds[data].revents) DataSocketReady(watched, fds[data].revents);
    if (controlAt && fds[controlAt].revents) ReceiveControl();
    if (listenAt && fds[listenAt].revents) AcceptControl();
  }
}

// What the reader waits for on the data socket: input while it reads (and
// has room); else the peer's close (POLLRDHUP) until that has come. After
// it, with no room, the socket is left out (0) until the parser makes
// room: its hang-up would wake every poll.
short Connection::DataEvents() const {
  bool full = false;
  {
    std::scoped_lock guard(in_);
    full = inputFull_;
  }
  if (!full && (telnet_ || finSeen_)) return POLLIN | POLLRDHUP;
  return finSeen_ ? 0 : POLLRDHUP;
}

void Connection::DataSocketReady(short watched, short events) {
  if (watched & POLLIN) {
    ReadData();
    return;
  }
  if (events & POLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length);
    if (PeerEnd(error) == End::Broken) {
      PeerGone(false);  // reset: what was not read is lost anyway
      return;
    }
  }
  // The peer closed its side: what it sent before is read now, as room
  // allows, up to the end.
  finSeen_ = true;
}

// How the peer's end shows in an error: a reset (or abort) without a close
// before it breaks the connection; EPIPE comes from a reset after the
// peer's orderly close (or after this side's own shutdown): what the peer
// sent before is whole. The first to see the reset remembers it, since the
// system reports it only once.
Connection::End Connection::PeerEnd(int error) {
  if (error == ECONNRESET || error == ECONNABORTED) peerReset_ = true;
  return peerReset_ ? End::Broken : End::Closed;
}

// One block of input, received under the receive lock (which is given up
// before anything that may call out: the report of the end, device
// clears, the echo). A raw socket's block joins the input at once; a
// telnet block is filtered first (only this thread receives telnet input).
void Connection::ReadData() {
  ssize_t got = 0;
  int error = 0;
  {
    std::scoped_lock order(receive_);
    size_t room = 0;
    {
      std::scoped_lock guard(in_);
      room = RoomLocked();
      if (room == 0) {
        inputFull_ = true;  // read again once the parser has taken input
        InputChanged();
        return;
      }
    }
    // A telnet block may grow by the byte of an IAC that ended the last one.
    received_.resize(room);
    got = recv(socket_, received_.data(), telnet_ && room > 1 ? room - 1 : room, 0);
    error = errno;
    if (got > 0 && !telnet_) AppendReceived(static_cast<size_t>(got));
  }
  if (got < 0 && !IsPeerGone(error)) {
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR && error != ESHUTDOWN)
      ReportError(kSocketErrorBase + error, "telsockInputAddBlock::recv");
    return;
  }
  if (got <= 0) {
    PeerGone(PeerEnd(got == 0 ? 0 : error) == End::Closed);
    return;
  }
  if (telnet_) TakeTelnetBlock(static_cast<size_t>(got));
  // Woken after the lock is given up, so that the parser does not wake
  // only to wait for it.
  InputChanged();
}

bool Connection::AppendReceived(size_t count) {
  std::scoped_lock guard(in_);
  if (abortInput_) return false;
  std::memcpy(input_.data() + end_, received_.data(), count);
  end_ += count;
  released_ = editAt_ = end_;
  return true;
}

// Filtered (its device clears reported, its option answers and echo sent),
// then appended to what the parser has not read yet and released to it as
// far as the line assembly allows. The echo goes out before the parser can
// see the input, so that it comes ahead of the response.
void Connection::TakeTelnetBlock(size_t got) {
  TelnetReceived telnet;
  bool echo = false;
  {
    std::scoped_lock guard(in_);
    telnet = TelnetReceive(telnetState_, received_.data(), got, received_.size());
    echo = telnetState_.LocalEcho() && !telnetState_.echoSuppressed && telnet.kept > 0;
  }
  if (telnet.endSession) {
    PeerGone(false);
    shutdown(socket_, SHUT_RDWR);
    return;
  }
  for (int i = 0; i < telnet.interrupts; ++i) ReportDeviceClear();
  if (!telnet.answers.empty() || echo) {
    std::scoped_lock guard(out_);
    SendLocked(telnet.answers.data(), telnet.answers.size());
    if (echo && !abortOutput_) SendEchoLocked(telnet.kept);
  }
  std::scoped_lock guard(in_);
  if (abortInput_ || telnet.kept == 0) return;
  std::memcpy(input_.data() + end_, received_.data(), telnet.kept);
  end_ += telnet.kept;
  if (telnetState_.LocalEcho())
    TelnetAssemble(input_.data(), input_.size(), released_, editAt_, end_);
  else
    released_ = editAt_ = end_;
}

// The kept bytes of the block back to the client, a 0xFF doubled.
void Connection::SendEchoLocked(size_t kept) {
  const uint8_t* bytes = received_.data();
  if (!std::memchr(bytes, kIac, kept)) {
    SendLocked(reinterpret_cast<const char*>(bytes), kept);
    return;
  }
  std::string escaped;
  TelnetEscape(bytes, kept, escaped);
  SendLocked(escaped.data(), escaped.size());
}

size_t Connection::RoomLocked() {
  if (start_ > 0 && end_ == input_.size()) {
    std::memmove(input_.data(), input_.data() + start_, end_ - start_);
    released_ -= start_;
    editAt_ -= start_;
    end_ -= start_;
    start_ = 0;
  }
  return input_.size() - end_;
}

// The parser's own receive on a raw socket, as the reader's but for the end
// of the connection: that stays the reader's to report (the parser then
// waits for it). True when it took input or saw the end; false when
// nothing had come (or there was no room).
bool Connection::ReceiveForParser() {
  std::scoped_lock order(receive_);
  size_t room = 0;
  {
    std::scoped_lock guard(in_);
    room = closing_ || socket_ < 0 ? 0 : RoomLocked();
  }
  if (room == 0) return false;
  received_.resize(room);
  const ssize_t got = recv(socket_, received_.data(), room, MSG_DONTWAIT);
  if (got <= 0) {
    parserSawEnd_ = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    if (got < 0) PeerEnd(errno);  // a reset is reported once: the reader must know
    return parserSawEnd_;
  }
  AppendReceived(static_cast<size_t>(got));
  return true;
}

// A raw socket's input that has arrived but that nobody has read yet (its
// parser reads only when it waits for input) goes with a device clear, as
// buffered input does; only what is there now: what comes later is new.
void Connection::DiscardArrivedInput() {
  if (telnet_) return;  // the reader has taken it in, and the clear dropped it
  std::scoped_lock order(receive_);
  int queued = 0;
  if (socket_ < 0 || ioctl(socket_, FIONREAD, &queued) != 0) return;
  char sink[4096];
  while (queued > 0) {
    const ssize_t n = recv(socket_, sink, std::min(sizeof sink, static_cast<size_t>(queued)), MSG_DONTWAIT);
    if (n <= 0) break;
    queued -= static_cast<int>(n);
  }
}

// Watching the socket needs a raw socket whose reader is not stopped on a
// full buffer and whose end has not been seen; otherwise, and for telnet
// (whose input the reader edits), the parser waits for the reader.
void Connection::WaitForInput(std::unique_lock<std::mutex>& lock) {
  if (InputWaiting()) return;
  if (telnet_ || inputFull_ || parserSawEnd_) {
    if (!inputFull_) NoteInputWait(lock);
    inReady_.wait(lock, [this] { return InputWaiting(); });
    return;
  }
  parserWatches_ = true;
  lock.unlock();
  // A client that waits for each answer has often sent its next message
  // while this one's answer was written: that is taken without a poll.
  if (!ReceiveForParser()) {
    Notify("InputWaitNotify", 0, nullptr);
    pollfd fds[2] = {{socket_, POLLIN | POLLRDHUP, 0}, {wakeParser_, POLLIN, 0}};
    const int ready = poll(fds, 2, -1);
    if (ready > 0 && fds[1].revents) DrainEvent(wakeParser_);
    if (ready > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
      parserSawEnd_ = true;  // what is left and the end are the reader's
    else if (ready > 0 && fds[0].revents)
      ReceiveForParser();
  }
  lock.lock();
  parserWatches_ = false;
}

// Telnet input is the reader's to take: bytes still in the socket are
// on their way, and the parser does not wait for more than those.
void Connection::NoteInputWait(std::unique_lock<std::mutex>& lock) {
  int queued = 0;
  if (socket_ >= 0 && ioctl(socket_, FIONREAD, &queued) == 0 && queued > 0) return;
  lock.unlock();
  Notify("InputWaitNotify", 0, nullptr);
  lock.lock();
}

void Connection::InputChanged() {
  inReady_.notify_all();
  if (parserWatches_) SignalEvent(wakeParser_);
}

// On the reader thread: the peer has gone (or this side ended the
// connection). The session is told once; after an orderly close what the
// peer sent still runs (a last line without its line feed as well), else
// input and output end.
void Connection::PeerGone(bool orderly) {
  if (disconnectReported_) return;
  disconnectReported_ = true;
  orderly = orderly && !disconnected_;
  {
    std::scoped_lock guard(in_);
    if (orderly) {
      peerClosed_ = true;
      released_ = editAt_ = end_;
    } else {
      disconnected_ = true;
    }
    InputChanged();
  }
  if (!closing_ && callback_) callback_(this, 0, context_);
  if (orderly) return;
  Abort(true, true);
  std::scoped_lock guard(in_);
  InputChanged();
}

// The peer's host name from the name service, on the caller's thread the
// first time it is asked for; the address text when it has none.
const char* Connection::HostName() {
  std::scoped_lock guard(hostLock_);
  if (!hostLookedUp_) {
    hostLookedUp_ = true;
    char host[NI_MAXHOST];
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = peerAddress_;
    if (peerAddress_ && getnameinfo(reinterpret_cast<sockaddr*>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                                    NI_NAMEREQD) == 0)
      hostName_ = host;
  }
  return hostName_.c_str();
}

// Ended: reported already or about to be, by a reader that does not wait
// for the parser: a reset or an end from this side is reported at once; a
// peer's orderly close once what it sent has been read, which waits for
// the parser while the input buffer is full. A connection this side is
// closing reports nothing.
bool Connection::PeerHasGone() const {
  if (closing_) return false;
  if (disconnectReported_ || disconnected_ || runEnded_) return true;
  pollfd p{socket_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  std::scoped_lock guard(in_);
  return (p.revents & POLLRDHUP) != 0 && !inputFull_;
}

void Connection::Disconnect() {
  disconnected_ = true;
  Abort(false, true);
  {
    std::scoped_lock guard(in_);
    InputChanged();
  }
  shutdown(socket_, SHUT_RDWR);
  Wake();
}

// On the session's worker, after its parser has returned.
void Connection::EndOfRun() {
  {
    std::scoped_lock guard(out_);
    FlushLocked(flushOnNextRead_);
  }
  shutdown(socket_, SHUT_WR);
  runEnded_ = true;
  Wake();
}

void Connection::QueueOutput(std::string text) {
  {
    std::scoped_lock guard(notices_);
    pendingNotices_.push_back(std::move(text));
  }
  Wake();
}

// On the reader thread: sends what is queued unless the parser's side is
// writing (its next flush then takes it), so that the reader never waits
// for a send of the parser's.
void Connection::SendNotices() {
  {
    std::scoped_lock guard(notices_);
    if (pendingNotices_.empty()) return;
  }
  std::unique_lock lock(out_, std::try_to_lock);
  if (lock.owns_lock()) FlushLocked(false);
}

void Connection::PutNoticesLocked() {
  std::vector<std::string> notices;
  {
    std::scoped_lock guard(notices_);
    notices.swap(pendingNotices_);
  }
  if (OutputEnded()) return;
  for (const std::string& text : notices) PutRaw(text.data(), text.size());
}

// ---- The control connection ---------------------------------------------------------------------

// Lines on the control connection, upper-cased: "DCL" clears the device;
// every other line gets a single line feed back. Bytes in front of a line
// end go one by one, so any line that ends in "DCL" clears the device.
void Connection::ReceiveControl() {
  if (controlFill_ == kControlLine) {
    std::memmove(controlLine_, controlLine_ + 1, --controlFill_);
  }
  int fd = -1;
  {
    std::scoped_lock guard(control_);
    fd = controlSocket_;
  }
  const ssize_t got = recv(fd, controlLine_ + controlFill_, kControlLine - controlFill_, 0);
  if (got <= 0) {
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (got < 0 && !IsPeerGone(errno) && errno != ESHUTDOWN)
      ReportError(kSocketErrorBase + errno, "socketsInputControlThreadProcedure::recv(control)");
    std::scoped_lock guard(control_);
    if (controlSocket_ == fd) {
      close(fd);
      controlSocket_ = -1;
      controlFill_ = 0;
    }
    return;
  }
  for (ssize_t i = 0; i < got; ++i) {
    char& c = controlLine_[controlFill_ + static_cast<size_t>(i)];
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  controlFill_ += static_cast<size_t>(got);
  int clears = 0;
  while (std::memchr(controlLine_, '\n', controlFill_)) {
    size_t drop = 1;
    if (controlLine_[0] == '\n') {
      SendControl("\n");
    } else if (controlFill_ >= 4 && std::memcmp(controlLine_, "DCL\n", 4) == 0) {
      drop = 4;
      ++clears;
    }
    controlFill_ -= drop;
    std::memmove(controlLine_, controlLine_ + drop, controlFill_);
  }
  for (int i = 0; i < clears; ++i) ReportDeviceClear();
}

// A control connection is taken only from the address the session's data
// connection comes from; a new one closes the one before.
void Connection::AcceptControl() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  const int fd = accept4(controlListen_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != peerAddress_) {
    close(fd);
    return;
  }
  SetNoDelay(fd);
  int old = -1;
  {
    std::scoped_lock guard(control_);
    old = controlSocket_;
    controlSocket_ = fd;
    controlFill_ = 0;
  }
  if (old >= 0) {
    shutdown(old, SHUT_RDWR);
    close(old);
  }
}

// Replies and service requests on the control connection never wait: a
// peer that does not take them loses the connection (the reader thread
// then finds it shut down and closes it).
bool Connection::SendControl(const char* text) {
  std::scoped_lock guard(control_);
  if (controlSocket_ < 0) return false;
  const size_t length = std::strlen(text);
  const ssize_t sent = send(controlSocket_, text, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent == static_cast<ssize_t>(length)) return true;
  shutdown(controlSocket_, SHUT_RDWR);
  return false;
}

// ---- Sending data -----------------------------------------------------------------------------------

// Sends everything, waiting for the socket while the peer takes data; an
// abort of the output ends the wait at once (1), a peer that is gone gives
// 2, one that takes nothing for the stall limit is disconnected (2).
int Connection::SendLocked(const char* data, size_t n) {
  using Clock = std::chrono::steady_clock;
  auto lastProgress = Clock::now();
  size_t sent = 0;
  while (sent < n) {
    if (abortOutput_) return 1;
    if (outputGone_) return 2;
    const ssize_t k = send(socket_, data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      sent += static_cast<size_t>(k);
      lastProgress = Clock::now();
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto limit = sendStallLimit_;
      const auto waited = Clock::now() - lastProgress;
      if (waited >= limit) {
        ReportError(15, "socket_write::select");
        Disconnect();
        return 2;
      }
      pollfd fds[2] = {{socket_, POLLOUT, 0}, {wakeWriter_, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - waited).count();
      if (poll(fds, 2, static_cast<int>(std::min<int64_t>(left + 1, 500))) < 0 && errno != EINTR) {
        ReportError(kSocketErrorBase + errno, "socket_write::select");
        return -30;
      }
      continue;
    }
    if (k < 0 && (IsPeerGone(errno) || errno == ESHUTDOWN)) {
      // A reset ends the connection (the reader thread tells the session);
      // a peer that closed its side first only takes no more output.
      if (PeerEnd(errno) == End::Broken)
        disconnected_ = true;
      else
        outputGone_ = true;
      {
        std::scoped_lock guard(in_);
        InputChanged();
      }
      Wake();
      return 2;
    }
    ReportError(kSocketErrorBase + errno, "socket_write::send");
    return -30;
  }
  return 0;
}

}  // namespace telsock

void telsock_disconnect(Kpx_PortDriver* handle) {
  if (auto* c = dynamic_cast<telsock::Connection*>(handle)) c->Disconnect();
}

void telsock_endOfRun(Kpx_PortDriver* handle) {
  if (auto* c = dynamic_cast<telsock::Connection*>(handle)) c->EndOfRun();
}

bool telsock_peerHasGone(Kpx_PortDriver* handle) {
  auto* c = dynamic_cast<telsock::Connection*>(handle);
  return c && c->PeerHasGone();
}
