#pragma once
// What the in-process port benchmarks share: the port test kit's tree on a
// UI thread, a port manager over its language, the raw socket pool over it
// on a free port, and one connected client (TCP_NODELAY), for all the
// benchmarks of a run. The benchmarks add their own ports over Sessions().
//
// Thread: the benchmark's thread.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "port_testkit.h"
#include "portmgr/ScpiSessionMgr.h"
#include "telsock/LanPorts.h"

namespace bench_rig {

// Points of the trace the transfer benchmarks read back (REAL64).
inline constexpr int kTracePoints = 1601;
// "#7" and 7 digits, the data, the line feed.
inline constexpr size_t kTraceResponse = 9 + kTracePoints * 8 + 1;

class SocketPortRig {
 public:
  SocketPortRig() {
    socket_.SetListenPort(0);
    socket_.Enable();
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(socket_.ListeningPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::perror("connect");
  }
  ~SocketPortRig() {
    if (fd_ >= 0) close(fd_);
    socket_.Disable();
  }
  SocketPortRig(const SocketPortRig&) = delete;
  SocketPortRig& operator=(const SocketPortRig&) = delete;

  ScpiSessionMgr& Sessions() { return sessions_; }

  // Sends the text and reads the response of at least `atLeast` bytes up
  // to its line feed; false when the server closed or failed.
  bool SocketQuery(const std::string& text, size_t atLeast) {
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
    size_t have = 0;
    for (;;) {
      const ssize_t n = recv(fd_, buffer_ + have, sizeof buffer_ - have, 0);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
      if (have >= atLeast && buffer_[have - 1] == '\n') return true;
      if (have == sizeof buffer_) return false;
    }
  }

  // The command that stores the trace, REAL64 as the data format, and a
  // query of operation complete.
  static std::string TraceSetup() {
    std::string trace = "TEST:RLIS ";
    for (int i = 0; i < kTracePoints; ++i) trace += (i ? "," : "") + std::to_string(-120.0 + i * 0.01);
    return trace + ";:FORM REAL64;*OPC?\n";
  }

 private:
  // The UI thread outlives the pool, so that its sessions' commands end.
  std::unique_ptr<port_test::UiThread> ui_ = std::make_unique<port_test::UiThread>();
  ScpiSessionMgr sessions_{port_test::PortLanguage()};
  SocketPorts socket_{sessions_};
  int fd_ = -1;
  char buffer_[65536];
};

}  // namespace bench_rig
