#include "testing/lan_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace torva::test {

LanClient::~LanClient() { Close(); }

LanClient::LanClient(LanClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), closed_(other.closed_), buffer_(std::move(other.buffer_)) {}

LanClient& LanClient::operator=(LanClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    closed_ = other.closed_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

bool LanClient::Connect(int port, const char* source) {
  Close();
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (source) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      Close();
      return false;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Close();
    return false;
  }
  closed_ = false;
  buffer_.clear();
  return true;
}

void LanClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void LanClient::ShutdownSend() {
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

bool LanClient::Send(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool LanClient::FloodWithoutReading(std::string_view unit, std::chrono::milliseconds stall, size_t most) {
  std::string chunk;
  while (chunk.size() < 65536) chunk += unit;
  size_t at = 0;  // in chunk: the stream stays a run of whole units
  int received = -1;  // what waits unread here: it grows while the server still answers
  for (size_t sent = 0; sent < most;) {
    const ssize_t n = send(fd_, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      at = (at + static_cast<size_t>(n)) % chunk.size();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;  // dropped by the server
    pollfd p{fd_, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(stall.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready != 0) continue;
    int unread = 0;
    if (ioctl(fd_, FIONREAD, &unread) != 0) return false;
    if (unread == received) return true;
    received = unread;
  }
  return false;
}

bool LanClient::Fill(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0 || closed_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> LanClient::ReadUntil(std::string_view end, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const size_t at = buffer_.find(end);
    if (at != std::string::npos) {
      std::string line = buffer_.substr(0, at + end.size());
      buffer_.erase(0, at + end.size());
      return line;
    }
    if (!Fill(deadline)) return std::nullopt;
  }
}

std::optional<std::string> LanClient::ReadExactly(size_t n, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (buffer_.size() < n)
    if (!Fill(deadline)) return std::nullopt;
  std::string data = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return data;
}

std::string LanClient::Query(std::string_view message) {
  if (!Send(message)) return "<send failed>";
  return ReadLine().value_or("<no answer>");
}

bool LanClient::ClosedByServer(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (Fill(deadline)) buffer_.clear();
  return closed_;
}

bool LanClient::Silent(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const size_t before = buffer_.size();
  Fill(deadline);
  return buffer_.size() == before && !closed_;
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace torva::test
