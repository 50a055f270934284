#pragma once
// The two LAN session pools: telnet-style sessions ("TELNET", port 5024)
// and raw socket sessions ("SOCKET", port 5025), five each, made over the
// port manager they are given (which outlives them). Every session is a
// parser stack of its own (ScpiPort) with a worker thread; a client that
// connects gets the first free session, a sixth is disconnected at once. A
// client that has closed its connection holds no session: the next client
// never finds it taken. A session's status registers are preset and power
// on is reported whenever a client takes it; each session holds a tee slot
// for its whole life; when its run ends, the connection is closed once its
// answers are out (telsock_endOfRun).
//
// Enable and Disable follow the SYSTem:COMMunicate commands (and start-up
// and shutdown). Disabling ends the sessions' input and closes their
// connections, so that clients see the connection end.
//
// Thread: made and destroyed on the owner's thread (the destruction waits
// for the sessions' workers); the rest on any thread, the UI thread
// included: nothing else here waits for a session's worker.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Kpx_PortDriver;
class Scpi_Parser;
class ScpiPort;
class ScpiSessionMgr;
struct Telsock_Server;

class LanSessionPool {
 public:
  virtual ~LanSessionPool();
  LanSessionPool(const LanSessionPool&) = delete;
  LanSessionPool& operator=(const LanSessionPool&) = delete;

  // Opens the server unless it is open; false when it could not be opened
  // (the pool stays disabled, and Problem says why).
  bool Enable();
  // Why the last Enable failed: the port and the system's reason ("port
  // 5025: Address already in use"); empty after one that succeeded.
  std::string Problem() const;
  void Disable();
  bool IsEnabled() const;

  // The port the next Enable listens on: the pool's default unless set (0
  // lets the system choose a free port; tests do).
  void SetListenPort(int port);
  // The port the open server listens on; 0 while disabled.
  int ListeningPort() const;
  // Sessions that have a client now.
  int ActiveSessions() const;
  // How long a send may make no progress before the peer is disconnected,
  // for the connections that come from now on (60 s unless set).
  void SetSendStallLimit(std::chrono::milliseconds limit);

  static constexpr int kSessions = 5;
  static constexpr std::chrono::milliseconds kDefaultSendStallLimit{60'000};

 protected:
  LanSessionPool(ScpiSessionMgr& sessions, bool telnet, const char* name, int defaultPort);
  // The active session whose parser is `parser`; null for none.
  ScpiPort* FindActive(const Scpi_Parser* parser) const;
  mutable std::recursive_mutex lock_;  // the pool lock
  std::condition_variable_any changed_;  // a session came free, or the server closed

 private:
  struct Entry;
  static int ConnectionCallback(Kpx_PortDriver* handle, int connected, void* context);
  int Connected(Kpx_PortDriver* handle);
  void Disconnected(Kpx_PortDriver* handle);

  ScpiSessionMgr& sessions_;
  const bool telnet_;
  int port_;
  std::chrono::milliseconds sendStallLimit_ = kDefaultSendStallLimit;
  Telsock_Server* server_ = nullptr;
  std::string problem_;
  std::vector<std::unique_ptr<ScpiPort>> free_;  // in the order they became free
  std::vector<Entry> active_;
};

class TelnetPorts final : public LanSessionPool {
 public:
  explicit TelnetPorts(ScpiSessionMgr& sessions);
  static constexpr int kDefaultPort = 5024;
};

class SocketPorts final : public LanSessionPool {
 public:
  explicit SocketPorts(ScpiSessionMgr& sessions);
  static constexpr int kDefaultPort = 5025;

  // The control port of the active socket session whose parser is `parser`
  // (:SYSTem:COMMunicate:LAN:CONTrol?); 0 for any other parser or while the
  // pool is disabled.
  int32_t GetControlPort(const Scpi_Parser* parser) const;
};
