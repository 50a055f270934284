/*
 * Serves one controller at a time over a Unix stream socket and cuts its byte stream into frames.
 * Once Listen has set up the socket and the wake descriptor, Wait does the receiving work: it
 * accepts a controller, gathers bytes in received_ and hands out one frame per call. Send writes
 * on the same connection, and a failure on either path ends in Drop, after which Wait accepts
 * again. Wake and Close meet at wake_, under wakeLock_.
 */
#include "msgdev/far_side.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace msgdev {
namespace {

// A controller that takes no frame for this long is dropped.
constexpr int kSendLimitSeconds = 5;

// lstat does not follow a symbolic link, and anything but a socket gives 0, so neither Listen nor
// Close unlinks an ordinary file at the path.
uint64_t InodeOf(const std::filesystem::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) ? static_cast<uint64_t>(st.st_ino) : 0;
}

}  // namespace

// Bytes past the end count as zero: 01 02 at the end of the payload gives 0x0201. The cast to
// uint8_t keeps a negative char from filling the upper bits.
uint32_t GetU32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

void PutU32(std::string& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

FarSide::~FarSide() { Close(); }

// The socket's folder is the owner's alone: whoever can connect controls
// the instrument.
bool FarSide::Listen(const std::filesystem::path& path, std::string* error) {
  // The errno text is built as the argument, before Close can change errno.
  auto fail = [&](const std::string& why) {
    if (error) *error = path.string() + ": " + why;
    Close();
    return false;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path of exactly the array's size is refused too, since the copy below includes the
  // terminating null.
  if (path.native().size() >= sizeof address.sun_path) return fail("the path is too long for a socket");
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ec);
  // The permissions call overwrites ec, so a folder that could not be made shows up here as well.
  if (ec) return fail("its folder cannot be made private: " + ec.message());
  if (InodeOf(path) != 0) unlink(path.c_str());  // left by a program that ended without removing it
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (wake_ < 0 || listen_ < 0) return fail(std::strerror(errno));
  if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_, 4) != 0)
    return fail(std::strerror(errno));
  path_ = path;
  // Read after bind has made the file, so that Close can tell it from a socket put there since.
  inode_ = InodeOf(path);
  return true;
}

void FarSide::Drop() {
  if (connection_ >= 0) close(connection_);
  connection_ = -1;
  // Half a frame from this controller must not become the start of the next one's.
  received_.clear();
}

// The socket file goes first: a controller that sees its connection end
// finds no interface to connect to.
void FarSide::Close() {
  if (listen_ >= 0) {
    if (inode_ != 0 && InodeOf(path_) == inode_) unlink(path_.c_str());
    close(listen_);
    listen_ = -1;
  }
  Drop();
  // Without the lock, Wake could write to a descriptor number already closed and given to
  // something else.
  std::scoped_lock guard(wakeLock_);
  if (wake_ >= 0) close(wake_);
  wake_ = -1;
}

void FarSide::Wake() {
  std::scoped_lock guard(wakeLock_);
  if (wake_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t r = write(wake_, &one, sizeof one);
}

bool FarSide::ReadAvailable() {
  char chunk[65536];
  const ssize_t n = recv(connection_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    return false;
  }
  received_.append(chunk, static_cast<size_t>(n));
  return true;
}

bool FarSide::NextFrame(Frame* frame) {
  if (received_.size() < 5) return false;
  const uint32_t length = GetU32(received_, 1);
  // Checked on the header alone, so an oversized length ends the connection before its payload is
  // gathered.
  if (length > kMaxPayload) {
    Drop();
    return false;
  }
  if (received_.size() < 5 + size_t{length}) return false;
  frame->kind = received_[0];
  frame->payload.assign(received_, 5, length);
  received_.erase(0, 5 + size_t{length});
  return true;
}

FarSide::Event FarSide::Wait(int timeoutMs, Frame* frame) {
  using std::chrono::steady_clock;
  // Fixed once, so accepts, partial frames and interrupted polls do not extend the wait.
  const auto deadline = steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // Buffered frames go out before more is received, so those that came complete are delivered
    // even if the controller has hung up since.
    if (NextFrame(frame)) return Event::kFrame;
    // While a controller is connected the listening socket is not polled; another one waits in its
    // backlog.
    pollfd fds[2] = {{wake_, POLLIN, 0}, {connection_ >= 0 ? connection_ : listen_, POLLIN, 0}};
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Event::kTimeout;
    if (fds[0].revents) {
      uint64_t value = 0;
      [[maybe_unused]] ssize_t r = read(wake_, &value, sizeof value);
      return Event::kWoken;
    }
    if (!fds[1].revents) continue;
    if (connection_ < 0) {
      connection_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection_ >= 0) {
        ++attachments_;
        const timeval limit{kSendLimitSeconds, 0};
        // A stalled send then fails with EAGAIN, which Send takes as the end of the connection.
        setsockopt(connection_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      }
    } else if (!ReadAvailable()) {
      Drop();
    }
  }
}

bool FarSide::Send(char kind, std::string_view payload) {
  if (connection_ < 0) return false;
  std::string frame(1, kind);
  PutU32(frame, static_cast<uint32_t>(payload.size()));
  frame.append(payload);
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = send(connection_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Part of the frame may be out already, so the stream could not be continued in step.
      Drop();
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace msgdev
