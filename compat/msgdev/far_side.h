#pragma once
// The far side of a bus interface stand-in: a Unix stream socket in the
// instrument home (for example <home>/run/gpib) on which the test or tool
// that plays the controller connects, one connection at a time. Everything
// on it travels in frames: a kind byte, a 32-bit little-endian length and
// that many bytes of payload.
//
// Thread: a FarSide is used by its endpoint's one thread, except Wake,
// which any thread may call, also while or after it closes.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace msgdev {

struct Frame {
  char kind = 0;
  std::string payload;
};

// Little-endian numbers in and out of payloads.
uint32_t GetU32(std::string_view bytes, size_t at);
void PutU32(std::string& bytes, uint32_t value);

class FarSide {
 public:
  FarSide() = default;
  ~FarSide();
  FarSide(const FarSide&) = delete;
  FarSide& operator=(const FarSide&) = delete;

  // Listens at path (its folder is made; a socket file left there before
  // is replaced). False with the reason in *error when it cannot.
  bool Listen(const std::filesystem::path& path, std::string* error);
  // Waits until a frame has arrived, Wake was called or `timeoutMs` has
  // passed (-1: no limit). Accepts a controller when none is connected and
  // drops one that breaks the framing. True with *frame filled when a
  // frame arrived.
  enum class Event { kFrame, kWoken, kTimeout };
  Event Wait(int timeoutMs, Frame* frame);
  // Sends a frame to the connected controller; false without one.
  bool Send(char kind, std::string_view payload);
  void Wake();
  bool Connected() const { return connection_ >= 0; }
  // Lets the connected controller go (one that broke the protocol).
  void DropConnection() { Drop(); }
  // Controllers accepted so far: a change tells that one came anew.
  uint64_t Attachments() const { return attachments_; }
  // Closes the connection and the listening socket and removes the socket
  // file, unless another has taken its place meanwhile.
  void Close();

  // Frames larger than this end the connection.
  static constexpr uint32_t kMaxPayload = 16u << 20;

 private:
  void Drop();
  bool ReadAvailable();
  bool NextFrame(Frame* frame);

  std::filesystem::path path_;
  uint64_t inode_ = 0;
  int listen_ = -1;
  int connection_ = -1;
  int wake_ = -1;
  std::mutex wakeLock_;  // Wake against Close
  uint64_t attachments_ = 0;
  std::string received_;
};

}  // namespace msgdev
