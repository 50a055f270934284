#pragma once
// A raw socket client of the real program for the benchmarks that drive it
// over loopback (TCP_NODELAY): sends messages and reads answers, each a
// line or a definite-length block with its line feed.
//
// Thread: the benchmark's thread.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bench_client {

class Connection {
 public:
  explicit Connection(int port) {
    if (port <= 0) return;
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool Ok() const { return fd_ >= 0; }

  bool Send(std::string_view text) {
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  // One answer: a line, or a definite-length block with its line feed.
  // The number of bytes, 0 when the connection failed.
  size_t Answer() {
    size_t need = 0;
    size_t got = 0;
    for (;;) {
      if (pending_.empty() && !Fill()) return 0;
      if (got == 0 && need == 0 && pending_[0] == '#') {
        if (pending_.size() < 2 || pending_.size() < 2u + static_cast<size_t>(pending_[1] - '0')) {
          if (!Fill()) return 0;
          continue;
        }
        const size_t digits = static_cast<size_t>(pending_[1] - '0');
        need = 2 + digits + std::stoul(pending_.substr(2, digits)) + 1;
      }
      if (need) {
        const size_t take = std::min(need - got, pending_.size());
        got += take;
        pending_.erase(0, take);
        if (got == need) return got;
      } else {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
          got += end + 1;
          pending_.erase(0, end + 1);
          return got;
        }
        got += pending_.size();
        pending_.clear();
      }
    }
  }

  // Sends the text and returns the whole first answer; nullopt when the
  // connection failed.
  std::optional<std::string> Query(std::string_view text) {
    if (!Send(text)) return std::nullopt;
    keep_ = true;
    kept_ = pending_;
    const size_t n = Answer();
    keep_ = false;
    if (n == 0) return std::nullopt;
    return kept_.substr(0, n);
  }

 private:
  bool Fill() {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
    if (keep_) kept_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string pending_;
  bool keep_ = false;
  std::string kept_;
};

}  // namespace bench_client
