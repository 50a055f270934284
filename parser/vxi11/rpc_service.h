#pragma once
// An RPC program (rpc.h) served over TCP (record marking, one thread per
// connection, calls of a connection answered in order) or UDP (one thread,
// one call per datagram).
//
// Thread: Listen, Start, StopListening and Join on the owner's thread;
// Dispatch runs on the service's threads.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "rpc.h"

namespace vxi11 {

class TcpService {
 public:
  TcpService(Program& program, ProgramId id, size_t recordLimit, int maxConnections);
  ~TcpService();
  TcpService(const TcpService&) = delete;
  TcpService& operator=(const TcpService&) = delete;

  // Binds (address in host byte order; port 0: one the system chooses)
  // and listens. False with the reason in *error.
  bool Listen(uint32_t address, uint16_t port, std::string* error);
  uint16_t Port() const { return port_; }
  void Start();
  // Closes the listener (the port is free on return) and shuts every
  // connection down; never waits for a connection's thread.
  void StopListening();
  // Waits for every thread (after StopListening).
  void Join();

 private:
  struct Connection {
    std::thread thread;
    int fd = -1;
    std::atomic<bool> done{false};
  };
  void AcceptLoop();
  void Serve(Connection& c, uint64_t id, Peer peer);
  void ReapLocked();

  Program& program_;
  const ProgramId id_;
  const size_t recordLimit_;
  const int maxConnections_;
  int listen_ = -1;
  int wake_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<Connection> connections_;
  uint64_t nextId_ = 1;
  bool stopped_ = false;
};

class UdpService {
 public:
  UdpService(Program& program, ProgramId id);
  ~UdpService();
  UdpService(const UdpService&) = delete;
  UdpService& operator=(const UdpService&) = delete;

  bool Listen(uint32_t address, uint16_t port, std::string* error);
  void Start();
  void Stop();  // and waits for the thread

 private:
  void Loop();
  Program& program_;
  const ProgramId id_;
  int socket_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

// Sends all bytes (MSG_NOSIGNAL); false when the connection broke.
bool SendAll(int fd, std::string_view bytes);

}  // namespace vxi11
