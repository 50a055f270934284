// The connection under a LAN driver handle: opening, the reader thread,
// the control port of socket sessions and the sending of data.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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

std::atomic<int64_t> g_stallLimitMs{60'000};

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

Connection* Connection::Open(Kpx_MemMgr& mm, const Setup& setup, int* error) {
  int ignored = 0;
  if (!error) error = &ignored;
  *error = 0;
  Connection* c = nullptr;
  try {
    c = Kpx_New<Connection>(mm, mm, setup);
  } catch (const std::bad_alloc&) {
    c = nullptr;
  }
  if (!c) {
    close(setup.socket);
    *error = 9;
    return nullptr;
  }
  const auto fail = [&](int code, const char* routine) -> Connection* {
    c->ReportError(code, routine);
    *error = code;
    c->Close();
    c->Destroy();
    return nullptr;
  };
  if (!SetNonBlocking(c->socket_)) return fail(30, "telsock_open_connection::ioctl");
  if (c->wakeReader_ < 0 || c->wakeWriter_ < 0 || c->wakeParser_ < 0)
    return fail(9, "telsock_open_connection::inet_createEvent");
  SetNoDelay(c->socket_);
  c->peerAddress_ = PeerAddressOf(c->socket_);
  if (!setup.telnet && !c->OpenControlPort()) return fail(-9, "socketsGetControlPortNumber");
  try {
    c->reader_ = std::thread([c] { c->ReaderLoop(); });
  } catch (const std::system_error&) {
    return fail(9, "telsock_open_connection::inet_createThread");
  }
  const int status = setup.callback ? setup.callback(c, 1, setup.context) : 0;
  if (status != 0) {
    *error = status;
    c->Close();
    c->Destroy();
    return nullptr;
  }
  if (setup.telnet) c->Announce();
  {
    std::scoped_lock guard(c->opened_);
    c->open_ = true;
  }
  c->openDone_.notify_all();
  return c;
}

// Local echo and go-ahead suppression, as if the client had asked for them.
void Connection::Announce() {
  std::string answers;
  {
    std::scoped_lock guard(in_);
    TelnetAnswer(telnetState_, kDo, kOptionEcho, answers);
    TelnetAnswer(telnetState_, kDo, kOptionSuppressGoAhead, answers);
  }
  std::scoped_lock guard(out_);
  SendLocked(answers.data(), answers.size());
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

// The reader watches the socket from the start: nothing it does before its
// first wait (such as a name lookup, which can take seconds) may keep a
// closed connection's session from being reported free.
void Connection::ReaderLoop() {
  stx::SetThreadName(telnet_ ? "telnetInput" : "socketsInput");
  bool gone = false;
  while (!closing_ && !gone) {
    pollfd fds[4];
    nfds_t n = 0;
    fds[n++] = {wakeReader_, POLLIN, 0};
    bool wantData = false;
    {
      std::scoped_lock guard(in_);
      wantData = !inputFull_;
    }
    const nfds_t data = wantData ? n++ : 0;
    if (wantData) fds[data] = {socket_, POLLIN, 0};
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
    if (wantData && fds[data].revents) {
      ReadData();
      gone = disconnectReported_;
    }
    if (controlAt && fds[controlAt].revents) ReceiveControl();
    if (listenAt && fds[listenAt].revents) AcceptControl();
  }
}

// One block of input: received (telnet: filtered, its device clears
// reported, its option answers and echo sent) and then appended to what the
// parser has not read yet and released to it. The echo goes out before the
// parser can see the input, so that it comes ahead of the response.
void Connection::ReadData() {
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
  received_.resize(room);
  const ssize_t got = recv(socket_, received_.data(), room, 0);
  if (got < 0 && !IsPeerGone(errno)) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ESHUTDOWN)
      ReportError(kSocketErrorBase + errno, "telsockInputAddBlock::recv");
    return;
  }
  if (got <= 0) {
    PeerGone(got == 0);
    return;
  }
  size_t kept = static_cast<size_t>(got);
  TelnetReceived telnet;
  bool echo = false;
  if (telnet_) {
    std::scoped_lock guard(in_);
    telnet = TelnetReceive(telnetState_, received_.data(), kept);
    kept = telnet.kept;
    echo = telnetState_.LocalEcho() && !telnetState_.echoSuppressed && kept > 0;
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
    if (echo && !abortOutput_) SendLocked(reinterpret_cast<const char*>(received_.data()), kept);
  }
  {
    std::scoped_lock guard(in_);
    if (abortInput_ || kept == 0) return;
    std::memcpy(input_.data() + end_, received_.data(), kept);
    end_ += kept;
    if (telnet_ && telnetState_.LocalEcho())
      TelnetAssemble(input_.data(), input_.size(), released_, editAt_, end_);
    else
      released_ = editAt_ = end_;
  }
  // Woken after the lock is given up, so that the parser does not wake
  // only to wait for it.
  InputChanged();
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
// waits for it).
void Connection::ReceiveForParser() {
  std::scoped_lock order(receive_);
  size_t room = 0;
  {
    std::scoped_lock guard(in_);
    room = closing_ || socket_ < 0 ? 0 : RoomLocked();
  }
  if (room == 0) return;
  received_.resize(room);
  const ssize_t got = recv(socket_, received_.data(), room, MSG_DONTWAIT);
  if (got <= 0) {
    parserSawEnd_ = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    return;
  }
  std::scoped_lock guard(in_);
  if (abortInput_) return;
  std::memcpy(input_.data() + end_, received_.data(), static_cast<size_t>(got));
  end_ += static_cast<size_t>(got);
  released_ = editAt_ = end_;
}

// Watching the socket needs a raw socket whose reader is not stopped on a
// full buffer and whose end has not been seen; otherwise, and for telnet
// (whose input the reader edits), the parser waits for the reader.
void Connection::WaitForInput(std::unique_lock<std::mutex>& lock) {
  if (InputWaiting()) return;
  if (telnet_ || inputFull_ || parserSawEnd_) {
    inReady_.wait(lock, [this] { return InputWaiting(); });
    return;
  }
  parserWatches_ = true;
  lock.unlock();
  pollfd fds[2] = {{socket_, POLLIN | POLLRDHUP, 0}, {wakeParser_, POLLIN, 0}};
  const int ready = poll(fds, 2, -1);
  if (ready > 0 && fds[1].revents) DrainEvent(wakeParser_);
  if (ready > 0 && (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
    parserSawEnd_ = true;  // what is left and the end are the reader's
  else if (ready > 0 && fds[0].revents)
    ReceiveForParser();
  lock.lock();
  parserWatches_ = false;
}

void Connection::InputChanged() {
  inReady_.notify_all();
  if (parserWatches_) SignalEvent(wakeParser_);
}

// The peer has gone (or the session ended it): the session is told once,
// after the callback has answered the connection, and input and output end.
void Connection::PeerGone(bool orderly) {
  if (disconnectReported_) return;
  disconnectReported_ = true;
  {
    std::scoped_lock guard(in_);
    if (orderly) {
      peerClosed_ = true;
      released_ = editAt_ = end_;  // a last line without its end runs as well
    } else {
      disconnected_ = true;
    }
    InputChanged();
  }
  {
    std::unique_lock lock(opened_);
    openDone_.wait(lock, [this] { return open_; });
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
// for the parser (its input buffer has room, so it reads on to the end).
// A connection this side is closing reports nothing.
bool Connection::PeerHasGone() const {
  if (closing_) return false;
  if (disconnectReported_) return true;
  {
    std::scoped_lock guard(in_);
    if (inputFull_) return false;
    if (disconnected_ || peerClosed_) return true;
  }
  pollfd p{socket_, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Connection::Disconnect() {
  disconnected_ = true;
  Abort(false, true);
  {
    std::scoped_lock guard(in_);
    InputChanged();
  }
  shutdown(socket_, SHUT_RDWR);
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
  if (abortOutput_ || disconnected_) return;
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
    const ssize_t k = send(socket_, data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      sent += static_cast<size_t>(k);
      lastProgress = Clock::now();
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto limit = std::chrono::milliseconds(g_stallLimitMs.load());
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
      disconnected_ = true;  // the reader thread tells the session
      std::scoped_lock guard(in_);
      InputChanged();
      return 2;
    }
    ReportError(kSocketErrorBase + errno, "socket_write::send");
    return -30;
  }
  return 0;
}

}  // namespace telsock

void telsock_setSendStallLimit(std::chrono::milliseconds limit) { telsock::g_stallLimitMs = limit.count(); }
std::chrono::milliseconds telsock_sendStallLimit() { return std::chrono::milliseconds(telsock::g_stallLimitMs.load()); }

void telsock_disconnect(Kpx_PortDriver* handle) {
  if (auto* c = dynamic_cast<telsock::Connection*>(handle)) c->Disconnect();
}

bool telsock_peerHasGone(Kpx_PortDriver* handle) {
  auto* c = dynamic_cast<telsock::Connection*>(handle);
  return c && c->PeerHasGone();
}
