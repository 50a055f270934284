#pragma once
// The one TCP client of the tests that talk to a LAN server on the loopback
// interface (the servers in the test process and the real program alike):
// blocking sends, reads with a deadline (a server that does not answer
// fails the test instead of holding it).
//
// Thread: any one thread per client.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace torva::test {

using namespace std::chrono_literals;

// Long enough never to run out in a passing test.
inline constexpr auto kPatience = 20s;

class LanClient {
 public:
  LanClient() = default;
  // Connects to 127.0.0.1:port (from `source` when given, as 127.0.0.2).
  explicit LanClient(int port, const char* source = nullptr) { Connect(port, source); }
  ~LanClient();
  LanClient(LanClient&& other) noexcept;
  LanClient& operator=(LanClient&& other) noexcept;

  bool Connect(int port, const char* source = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Ends the sending direction only.
  void ShutdownSend();

  bool Send(std::string_view data);
  // Sends `unit` over and over without reading anything, as a careless
  // client does, until the server is stuck both ways (for `stall` it has
  // taken nothing more and sent nothing more) or drops the connection;
  // false when neither came within `most` bytes.
  bool FloodWithoutReading(std::string_view unit, std::chrono::milliseconds stall = 150ms,
                           size_t most = size_t{512} << 20);
  // Bytes up to and including the first `end`; nullopt when the deadline
  // passed or the server closed first (what came is in Pending()).
  std::optional<std::string> ReadUntil(std::string_view end, std::chrono::milliseconds wait = kPatience);
  std::optional<std::string> ReadLine(std::chrono::milliseconds wait = kPatience) { return ReadUntil("\n", wait); }
  std::optional<std::string> ReadExactly(size_t n, std::chrono::milliseconds wait = kPatience);
  // Sends a query and reads one line.
  std::string Query(std::string_view message);
  // True once the server has closed the connection (within the wait); the
  // bytes that came before it are dropped.
  bool ClosedByServer(std::chrono::milliseconds wait = kPatience);
  // Nothing arrives within `wait`.
  bool Silent(std::chrono::milliseconds wait);
  const std::string& Pending() const { return buffer_; }

 private:
  // Reads what arrives within the deadline: false on close, error or time out.
  bool Fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  bool closed_ = false;
  std::string buffer_;
};

// Polls `done` until it holds or the patience runs out (for state that has
// no event of its own, such as a session going back to its pool).
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds wait = kPatience);

}  // namespace torva::test
