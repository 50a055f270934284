#pragma once
// Controllers for the bus interface stand-ins, as tests and tools play
// them: a GPIB controller and a USB host that connect to the interface's
// Unix socket and speak its frames (a kind byte, a 32-bit little-endian
// length, the payload), written from the interfaces' descriptions.
//
//   GpibController gpib(home / "run" / "gpib");
//   gpib.Write("*IDN?\n");
//   auto reply = gpib.Read(1000, 2000);   // data and END
//
//   UsbHost usb(home / "run" / "usbtmc");
//   usb.Configure();
//   usb.Send("*IDN?\n");
//   auto answer = usb.Receive(1000);      // DEV_DEP_MSG_IN, header checked
//
// Thread: one thread per object.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bus_test {

struct Frame {
  char kind = 0;
  std::string payload;
};

// A connection to an interface's socket: retries until the socket exists
// (at most `wait`), then frames both ways.
class FrameClient {
 public:
  explicit FrameClient(const std::filesystem::path& socket,
                       std::chrono::milliseconds wait = std::chrono::seconds(10));
  ~FrameClient();
  FrameClient(const FrameClient&) = delete;
  FrameClient& operator=(const FrameClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(char kind, std::string_view payload);
  // The next frame; nullopt when none comes within the limit or the
  // interface closed the connection.
  std::optional<Frame> Receive(std::chrono::milliseconds limit);
  // True once the interface has closed the connection (within the limit).
  bool ClosedByPeer(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string received_;
};

std::string U32(uint32_t value);
uint32_t GetU32(std::string_view bytes, size_t at);

class GpibController {
 public:
  explicit GpibController(const std::filesystem::path& socket) : link_(socket) {}
  bool Connected() const { return link_.Connected(); }
  FrameClient& Link() { return link_; }

  void Write(std::string_view data, bool eoi = true);
  struct Reply {
    std::string data;
    bool end = false;
  };
  // Reads up to count bytes, the interface giving up after timeoutMs.
  std::optional<Reply> Read(uint32_t count, uint32_t timeoutMs);
  std::optional<uint8_t> Poll();
  void Clear();
  void Trigger();
  // Writes text with EOI and reads the response (up to 1 MiB, 10 s).
  std::string Query(std::string_view text);

 private:
  FrameClient link_;
};

class UsbHost {
 public:
  explicit UsbHost(const std::filesystem::path& socket) : link_(socket) {}
  bool Connected() const { return link_.Connected(); }
  FrameClient& Link() { return link_; }

  // A control transfer: its IN data, or nullopt for a stall.
  std::optional<std::string> Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                     uint16_t length, std::string_view data = {});
  void BulkOut(std::string_view transfer);
  // A bulk-IN read: the transfer ('I') or a stall ('X'); nullopt when the
  // device sends nothing within the limit (the read stays pending there).
  std::optional<Frame> BulkIn(uint32_t length, std::chrono::milliseconds limit);
  // The answer to a bulk-IN read made before (one that had to wait): a
  // frame that came while a control transfer waited, or the next to come.
  std::optional<Frame> PendingBulkIn(std::chrono::milliseconds limit);

  // SET_CONFIGURATION 1.
  bool Configure();
  // USBTMC messages with the next bTag (1..255, never 0): a
  // DEV_DEP_MSG_OUT with its alignment bytes; a REQUEST_DEV_DEP_MSG_IN.
  uint8_t Send(std::string_view message, bool eom = true);
  uint8_t Request(uint32_t size, int termChar = -1);
  struct Message {
    uint8_t tag = 0;
    uint32_t size = 0;  // TransferSize
    uint8_t attributes = 0;
    std::string data;
    size_t transferLength = 0;  // header, data and alignment bytes
  };
  // Requests up to `size` bytes and reads the DEV_DEP_MSG_IN that answers.
  std::optional<Message> Receive(uint32_t size, int termChar = -1,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Send and Receive until EOM.
  std::string Query(std::string_view text);
  uint8_t LastTag() const { return tag_; }

 private:
  uint8_t NextTag();
  std::optional<Frame> ReceiveBulkIn(std::chrono::milliseconds limit);
  FrameClient link_;
  uint8_t tag_ = 0;
  std::deque<Frame> early_;  // bulk-IN answers that came before a control answer
};

}  // namespace bus_test
