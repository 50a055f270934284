// The TCP server of the LAN ports: listening socket and accept thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "kpx/memmgr.h"
#include "stx/thread_name.h"
#include "telsock/Telsock.h"
#include "telsock_driver.h"

namespace {
constexpr std::chrono::milliseconds kDefaultSendStallLimit{60'000};
}  // namespace

struct Telsock_Server {
  Telsock_Server(bool isTelnet, int tcpPort, size_t size, int keepAliveFlag, Kpx_MemMgr& memory,
                 Telsock_ConnectionCallback function, void* user)
      : telnet(isTelnet),
        port(tcpPort),
        bufferSize(size),
        keepAlive(keepAliveFlag),
        mm(memory),
        callback(function),
        context(user) {}

  bool telnet;
  int port;
  size_t bufferSize;
  int keepAlive;
  std::atomic<int64_t> sendStallLimitMs{kDefaultSendStallLimit.count()};
  Kpx_MemMgr& mm;
  Telsock_ConnectionCallback callback;
  void* context;
  int listening = -1;
  telsock::PendingSetups setups;  // connections not yet answered by the callback
  std::atomic<bool> closing{false};
  std::mutex mutex;
  std::condition_variable closed;
  std::thread acceptor;
};

namespace telsock {
namespace {

constexpr int kDefaultTelnetPort = 23;
constexpr int kDefaultSocketPort = 7777;
constexpr size_t kDefaultBufferSize = 0xCC00;
// Connections the system completes while the accept thread is busy with
// earlier ones (or waits for the processor). A full queue drops a client's
// connection request, and the client tries again only a second later: a
// burst of a few hundred clients that connect and close in a row must fit.
// The accept thread only accepts; each connection sets itself up on its
// own thread.
constexpr int kBacklog = 1024;

bool IsResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// A client that has already closed (or reset) its connection without
// sending anything has nothing to run: it needs neither a thread nor a
// session. A burst of clients that connect and close is common (port
// scanners, careless scripts).
bool LeftWithoutAWord(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) != 1) return false;
  if (p.revents & (POLLERR | POLLHUP)) return true;
  char byte = 0;
  return (p.revents & POLLRDHUP) && recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void AcceptLoop(Telsock_Server& s) {
  stx::SetThreadName(s.telnet ? "telnetAccept" : "socketsAccept");
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(s.listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      if (s.closing) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (IsResourceShortage(errno)) {
        // No descriptor for the connection now: try again a little later
        // instead of spinning on the failing accept.
        std::unique_lock lock(s.mutex);
        s.closed.wait_for(lock, std::chrono::milliseconds(100), [&s] { return s.closing.load(); });
        continue;
      }
      return;
    }
    if (LeftWithoutAWord(fd)) {
      close(fd);
      continue;
    }
    if (s.keepAlive) {
      const int on = 1;
      if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
        continue;
      }
    }
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    const std::chrono::milliseconds stallLimit(s.sendStallLimitMs.load());
    Connection::Open(s.mm, {s.telnet, fd, address, s.bufferSize, stallLimit, s.callback, s.context, &s.setups});
  }
}

// Closes the half-made listening socket and frees the record: error `code`.
// errno stays what the failing call left, for the caller's message.
Telsock_Server* Fail(Telsock_Server* s, int code, int* error) {
  const int cause = errno;
  if (s->listening >= 0) close(s->listening);
  Kpx_MemMgr& mm = s->mm;
  Kpx_Free(mm, s);
  if (error) *error = code;
  errno = cause;
  return nullptr;
}

}  // namespace
}  // namespace telsock

using namespace telsock;

Telsock_Server* telsock_openServer(bool telnet, int port, int bufferSize, int keepAlive, Kpx_MemMgr& mm,
                                   Telsock_ConnectionCallback callback, void* context, int* error) {
  if (error) *error = 0;
  if (port == -1) port = telnet ? kDefaultTelnetPort : kDefaultSocketPort;
  const size_t size = bufferSize == -1 || bufferSize <= 0 ? kDefaultBufferSize : static_cast<size_t>(bufferSize);
  Telsock_Server* s = Kpx_New<Telsock_Server>(mm, telnet, port, size, keepAlive, mm, callback, context);
  if (!s) {
    if (error) *error = 9;
    return nullptr;
  }
  s->listening = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listening < 0) return Fail(s, 9, error);
  const int on = 1;
  if (setsockopt(s->listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return Fail(s, 30, error);
  setsockopt(s->listening, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(s->listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fail(s, 29, error);
  if (listen(s->listening, kBacklog) != 0) return Fail(s, 30, error);
  socklen_t length = sizeof address;
  if (getsockname(s->listening, reinterpret_cast<sockaddr*>(&address), &length) == 0) s->port = ntohs(address.sin_port);
  try {
    s->acceptor = std::thread([s] { AcceptLoop(*s); });
  } catch (const std::system_error&) {
    return Fail(s, 9, error);
  }
  return s;
}

void telsock_closeServer(Telsock_Server* s) {
  if (!s) return;
  {
    std::scoped_lock guard(s->mutex);
    s->closing = true;
  }
  s->closed.notify_all();
  shutdown(s->listening, SHUT_RDWR);  // ends a waiting accept
  if (s->acceptor.joinable()) s->acceptor.join();
  s->setups.WaitUntilNone();
  close(s->listening);
  Kpx_MemMgr& mm = s->mm;
  Kpx_Free(mm, s);
}

int telsock_serverPort(const Telsock_Server* s) { return s ? s->port : 0; }

void telsock_setSendStallLimit(Telsock_Server* s, std::chrono::milliseconds limit) {
  if (s) s->sendStallLimitMs = limit.count();
}
