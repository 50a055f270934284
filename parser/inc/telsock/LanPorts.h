#pragma once
// The two LAN session pools: telnet-style sessions ("TELNET", port 5024)
// and raw socket sessions ("SOCKET", port 5025), five each. Every session
// is a parser stack of its own (ScpiPort) with a worker thread; a client
// that connects gets the first free session, a sixth is disconnected at
// once. A client that has closed its connection holds no session: the next
// client never finds it taken. A session's status registers are preset and power on is reported
// whenever a client takes it.
//
// Enable and Disable follow the SYSTem:COMMunicate commands (and start-up
// and shutdown). Disabling ends the sessions' input and closes their
// connections, so that clients see the connection end.
//
// Thread: any thread, the UI thread included: nothing here waits for a
// session's worker.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Kpx_PortDriver;
class Scpi_Parser;
struct Telsock_Server;

class LanSessionPool {
 public:
  virtual ~LanSessionPool();
  LanSessionPool(const LanSessionPool&) = delete;
  LanSessionPool& operator=(const LanSessionPool&) = delete;

  // Opens the server unless it is open; false when it could not be opened
  // (the pool stays disabled).
  bool Enable();
  void Disable();
  bool IsEnabled() const;

  // The port the next Enable listens on: the pool's default unless set (0
  // lets the system choose a free port; tests do).
  void SetListenPort(int port);
  // The port the open server listens on; 0 while disabled.
  int ListeningPort() const;
  // Sessions that have a client now.
  int ActiveSessions() const;

  static constexpr int kSessions = 5;

  class Session;

 protected:
  LanSessionPool(bool telnet, const char* name, int defaultPort);
  // The active session whose parser is `parser`; null for none.
  Session* FindActive(const Scpi_Parser* parser) const;
  mutable std::recursive_mutex lock_;  // the pool lock
  std::condition_variable_any changed_;  // a session came free, or the server closed

 private:
  struct Entry;
  static int ConnectionCallback(Kpx_PortDriver* handle, int connected, void* context);
  int Connected(Kpx_PortDriver* handle);
  void Disconnected(Kpx_PortDriver* handle);

  const bool telnet_;
  int port_;
  Telsock_Server* server_ = nullptr;
  std::vector<std::unique_ptr<Session>> free_;  // in the order they became free
  std::vector<Entry> active_;
};

class TelnetPorts final : public LanSessionPool {
 public:
  static TelnetPorts& Get();
  static constexpr int kDefaultPort = 5024;

 private:
  TelnetPorts();
};

class SocketPorts final : public LanSessionPool {
 public:
  static SocketPorts& Get();
  static constexpr int kDefaultPort = 5025;

  // The control port of the active socket session whose parser is `parser`
  // (:SYSTem:COMMunicate:LAN:CONTrol?); 0 for any other parser or while the
  // pool is disabled.
  int32_t GetControlPort(const Scpi_Parser* parser) const;

 private:
  SocketPorts();
};
