// The telnet and socket session pools.
#include "telsock/LanPorts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "kpx/parser.h"
#include "kpx/portdriver.h"
#include "kpx/shr.h"
#include "portmgr/ScpiPort.h"
#include "portmgr/ScpiSessionMgr.h"
#include "telsock/Telsock.h"

namespace lanports_impl {
namespace {

constexpr auto kEndingSessionWait = std::chrono::seconds(2);

constexpr size_t kScratchSize = 65536;
constexpr int kOutOfResources = 9;

// A LAN session's run: the status preset when a client takes it, the tee
// slot for the session's life, the connection closed after the answers.
constexpr SessionRun kLanRun{.presetStatus = true, .teeSlotForLife = true, .endOfRun = &telsock_endOfRun};

}  // namespace
}  // namespace lanports_impl

using namespace lanports_impl;

// An active session and the connection it serves.
struct LanSessionPool::Entry {
  std::unique_ptr<ScpiPort> session;
  Kpx_PortDriver* handle;
};

LanSessionPool::LanSessionPool(ScpiSessionMgr& sessions, bool telnet, const char* name, int defaultPort)
    : sessions_(sessions), telnet_(telnet), port_(defaultPort) {
  for (int i = 0; i < kSessions; ++i) {
    free_.push_back(std::make_unique<ScpiPort>(sessions, kScratchSize, name));
    free_.back()->StartSessions(kLanRun);
  }
}

// The server goes first; then the sessions, outside the pool lock, since
// a connection's reader thread may still report to the pool while its
// session closes it.
LanSessionPool::~LanSessionPool() {
  Disable();
  std::vector<std::unique_ptr<ScpiPort>> sessions;
  {
    std::scoped_lock guard(lock_);
    sessions.swap(free_);
    for (Entry& e : active_) sessions.push_back(std::move(e.session));
    active_.clear();
  }
  sessions.clear();
}

bool LanSessionPool::Enable() {
  std::scoped_lock guard(lock_);
  if (server_) return true;
  int error = 0;
  errno = 0;
  server_ = telsock_openServer(telnet_, port_, -1, -1, sessions_.Memory(), &ConnectionCallback, this, &error);
  const int cause = errno;
  telsock_setSendStallLimit(server_, sendStallLimit_);
  problem_.clear();
  if (!server_) {
    const int port = port_ == -1 ? (telnet_ ? TelnetPorts::kDefaultPort : SocketPorts::kDefaultPort) : port_;
    problem_ = "port " + std::to_string(port) + ": " + (cause ? std::strerror(cause) : "no resources");
  }
  return server_ != nullptr;
}

std::string LanSessionPool::Problem() const {
  std::scoped_lock guard(lock_);
  return problem_;
}

// The server is closed without the pool lock: a new connection's thread may
// be waiting for the lock to be offered a session (which it then refuses).
void LanSessionPool::Disable() {
  Telsock_Server* server = nullptr;
  {
    std::scoped_lock guard(lock_);
    std::swap(server, server_);
    changed_.notify_all();  // a connection waiting for a session is refused
  }
  if (!server) return;
  telsock_closeServer(server);
  std::scoped_lock guard(lock_);
  for (Entry& e : active_) {
    e.session->TerminateInput();
    telsock_disconnect(e.handle);
    free_.push_back(std::move(e.session));
  }
  active_.clear();
}

bool LanSessionPool::IsEnabled() const {
  std::scoped_lock guard(lock_);
  return server_ != nullptr;
}

void LanSessionPool::SetListenPort(int port) {
  std::scoped_lock guard(lock_);
  port_ = port;
}

int LanSessionPool::ListeningPort() const {
  std::scoped_lock guard(lock_);
  return telsock_serverPort(server_);
}

int LanSessionPool::ActiveSessions() const {
  std::scoped_lock guard(lock_);
  return static_cast<int>(active_.size());
}

void LanSessionPool::SetSendStallLimit(std::chrono::milliseconds limit) {
  std::scoped_lock guard(lock_);
  sendStallLimit_ = limit;
  telsock_setSendStallLimit(server_, limit);
}

int LanSessionPool::ConnectionCallback(Kpx_PortDriver* handle, int connected, void* context) {
  auto* pool = static_cast<LanSessionPool*>(context);
  if (connected) return pool->Connected(handle);
  pool->Disconnected(handle);
  return 0;
}

// The first free session takes the connection; it runs once the session's
// worker has switched to it (AttachDriver never waits). With every session
// taken, a session whose client has already gone is as good as free: its
// reader is about to report it, and the new connection's thread waits for
// that rather than refuse the new client. Only a sixth live client is refused,
// and so is one whose wait outlasts kEndingSessionWait (a reader that cannot
// report its end must not stop the port from accepting).
int LanSessionPool::Connected(Kpx_PortDriver* handle) {
  std::unique_lock guard(lock_);
  const auto deadline = std::chrono::steady_clock::now() + kEndingSessionWait;
  for (;;) {
    if (!server_) return kOutOfResources;
    if (!free_.empty()) break;
    const bool oneIsEnding = std::any_of(active_.begin(), active_.end(),
                                         [](const Entry& e) { return telsock_peerHasGone(e.handle); });
    if (!oneIsEnding || changed_.wait_until(guard, deadline) == std::cv_status::timeout) return kOutOfResources;
  }
  active_.push_back(Entry{std::move(free_.front()), handle});
  free_.erase(free_.begin());
  active_.back().session->AttachDriver(handle);
  return 0;
}

// The session ends its run and goes back to the free list; its connection
// stays attached until the session is taken again.
void LanSessionPool::Disconnected(Kpx_PortDriver* handle) {
  std::scoped_lock guard(lock_);
  auto found = std::find_if(active_.begin(), active_.end(), [handle](const Entry& e) { return e.handle == handle; });
  if (found == active_.end()) return;
  found->session->TerminateInput();
  free_.push_back(std::move(found->session));
  active_.erase(found);
  changed_.notify_all();
}

ScpiPort* LanSessionPool::FindActive(const Scpi_Parser* parser) const {
  for (const Entry& e : active_)
    if (e.session->Parser() == parser) return e.session.get();
  return nullptr;
}

// ---- The two pools ---------------------------------------------------------------------

TelnetPorts::TelnetPorts(ScpiSessionMgr& sessions) : LanSessionPool(sessions, true, "TELNET", kDefaultPort) {}

SocketPorts::SocketPorts(ScpiSessionMgr& sessions) : LanSessionPool(sessions, false, "SOCKET", kDefaultPort) {}

int32_t SocketPorts::GetControlPort(const Scpi_Parser* parser) const {
  std::scoped_lock guard(lock_);
  if (!IsEnabled()) return 0;
  ScpiPort* session = FindActive(parser);
  return session ? session->GetControlPort() : 0;
}
