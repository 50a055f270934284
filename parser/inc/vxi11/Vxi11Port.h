#pragma once
// The VXI-11 port: the session "VXI11" served to network clients that speak
// the VXI-11 instrument protocol (VISA's TCPIP::host::INSTR), through the
// server inside the program (core channel, abort channel, service requests
// on the clients' interrupt channels). Every link, to "inst0" or to
// "gpib0,<address>", drives the one session, made over the port manager
// the port is given (which outlives it). The session runs as a LAN
// session does (its status preset whenever the server is enabled) and
// holds its tee slot for its whole life.
//
// Enable opens the server's ports and makes the core channel known on
// port 111 (portmap.h: a running rpcbind, else a port mapper of our own,
// else nobody); an enable whose server cannot listen leaves the port
// disabled. Disable closes the ports at once (so that a new Enable can
// take them), ends the registration and lets the clients go; the session's
// worker closes the rest once its run has ended. Neither waits for the
// session's worker.
//
// Thread: made and destroyed on the owner's thread; the rest on the UI
// thread (start-up and shutdown).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class Kpx_PortDriver;
class ScpiPort;
class ScpiSessionMgr;

namespace vxi11 {
class PortMapping;
class Server;
}  // namespace vxi11

class Vxi11Port {
 public:
  explicit Vxi11Port(ScpiSessionMgr& sessions);
  ~Vxi11Port();
  Vxi11Port(const Vxi11Port&) = delete;
  Vxi11Port& operator=(const Vxi11Port&) = delete;

  // Takes 0..30 when it differs from the address now; an open server
  // answers "gpib0,<address>" at the new one at once.
  void SetAddress(int address);
  int GetAddress() const;
  // The core channel's port for the next Enable; 0 lets the system choose
  // (the default: clients learn it from the port mapper).
  void SetListenPort(int port);

  bool Enable();
  void Disable();
  bool IsEnabled() const;
  // The core channel's port while enabled, else 0.
  int ListeningPort() const;
  // Why the last Enable failed; or why clients that ask port 111 will not
  // find the server while it is enabled; else empty.
  std::string Problem() const;

  static constexpr int kDefaultAddress = 17;

 private:
  mutable std::mutex lock_;  // the port lock
  std::unique_ptr<ScpiPort> session_;
  int address_ = kDefaultAddress;
  int listenPort_ = 0;
  vxi11::Server* server_ = nullptr;     // owned by the driver the session holds
  Kpx_PortDriver* driver_ = nullptr;
  std::unique_ptr<vxi11::PortMapping> mapping_;
  std::string problem_;
};
