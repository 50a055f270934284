/*
 * Client ends of framed Unix socket links, as tests use them to play the controller. FrameClient
 * carries frames made of a kind byte, a four-byte length and a payload; GpibController and UsbHost
 * each build their requests on such a link and recognise replies by their kind. Frames that reach
 * UsbHost while it waits for a control reply are queued in early_, and bulk reads take those
 * before the link. Lost connections, timeouts and unexpected replies surface as empty optionals,
 * which the Query methods turn into "<no reply>".
 */
#include "bus_clients.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace bus_test {
namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, since poll takes a negative timeout as waiting forever.
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::string U32(uint32_t value) {
  std::string s;
  // Lowest byte first, whatever the host's order: 0x0102 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return s;
}

uint32_t GetU32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  // Bytes past the end count as zero, so a short string gives a smaller value rather than a bad
  // access.
  for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// ---- FrameClient ----------------------------------------------------------------------------

FrameClient::FrameClient(const std::filesystem::path& socket, std::chrono::milliseconds wait) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The struct starts zeroed and the copy leaves its last byte alone, so the path stays
  // terminated.
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  const auto deadline = Clock::now() + wait;
  // The server may not be listening yet, so each round tries a fresh socket, at least once even
  // with no wait. After the deadline fd_ stays -1, and Send and Receive then fail at once.
  for (;;) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
    close(fd_);
    fd_ = -1;
    if (Clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FrameClient::~FrameClient() {
  if (fd_ >= 0) close(fd_);
}

bool FrameClient::Send(char kind, std::string_view payload) {
  if (fd_ < 0) return false;
  std::string frame(1, kind);
  frame += U32(static_cast<uint32_t>(payload.size()));
  frame += payload;
  size_t sent = 0;
  while (sent < frame.size()) {
    // A stream socket may take only part of the frame, hence the loop. MSG_NOSIGNAL makes a
    // vanished peer an error here instead of a SIGPIPE that ends the test process.
    const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::optional<Frame> FrameClient::Receive(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // A frame with a 3-byte payload is complete at 8 bytes. Looking here before the socket still
    // delivers frames already buffered after the peer has closed; a partial frame stays in
    // received_ for the next call.
    if (received_.size() >= 5 && received_.size() >= 5 + size_t{GetU32(received_, 1)}) {
      Frame f{received_[0], received_.substr(5, GetU32(received_, 1))};
      received_.erase(0, 5 + f.payload.size());
      return f;
    }
    if (fd_ < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) return std::nullopt;
    char chunk[65536];
    const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return std::nullopt;
    }
    received_.append(chunk, static_cast<size_t>(n));
  }
}

// Reads and discards whatever still arrives until the peer closes, so frames pending on the socket
// are lost. Also true when there was no connection.
bool FrameClient::ClosedByPeer(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (fd_ >= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
    char chunk[4096];
    if (recv(fd_, chunk, sizeof chunk, 0) <= 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  return true;
}

// ---- GPIB ---------------------------------------------------------------------------------

void GpibController::Write(std::string_view data, bool eoi) {
  link_.Send('W', std::string(1, eoi ? '\1' : '\0') + std::string(data));
}

std::optional<GpibController::Reply> GpibController::Read(uint32_t count, uint32_t timeoutMs) {
  if (!link_.Send('R', U32(count) + U32(timeoutMs))) return std::nullopt;
  // Waits ten seconds longer than the timeout sent along, so a reply sent when that timeout runs
  // out can still arrive.
  auto f = link_.Receive(std::chrono::milliseconds(timeoutMs) + std::chrono::seconds(10));
  if (!f || f->kind != 'D' || f->payload.empty()) return std::nullopt;
  // The first payload byte holds flags, bit 0 going to the reply's second field; a lone flag byte
  // is a valid reply without data.
  return Reply{f->payload.substr(1), (f->payload[0] & 1) != 0};
}

std::optional<uint8_t> GpibController::Poll() {
  if (!link_.Send('P', {})) return std::nullopt;
  auto f = link_.Receive(std::chrono::seconds(10));
  if (!f || f->kind != 'S' || f->payload.size() != 1) return std::nullopt;
  return static_cast<uint8_t>(f->payload[0]);
}

void GpibController::Clear() { link_.Send('C', {}); }
void GpibController::Trigger() { link_.Send('G', {}); }

std::string GpibController::Query(std::string_view text) {
  Write(text);
  auto reply = Read(1 << 20, 10000);
  return reply ? reply->data : "<no reply>";
}

// ---- USB ------------------------------------------------------------------------------------

std::optional<std::string> UsbHost::Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                            uint16_t length, std::string_view data) {
  std::string setup{static_cast<char>(requestType), static_cast<char>(request)};
  for (uint16_t v : {value, index, length}) {
    setup.push_back(static_cast<char>(v & 0xFF));
    setup.push_back(static_cast<char>(v >> 8));
  }
  if (!link_.Send('K', setup + std::string(data))) return std::nullopt;
  for (;;) {
    auto f = link_.Receive(std::chrono::seconds(10));
    if (!f || f->kind == 'X') return std::nullopt;
    if (f->kind == 'K') return f->payload;
    // Not the control reply: kept in arrival order for ReceiveBulkIn.
    early_.push_back(*f);
  }
}

void UsbHost::BulkOut(std::string_view transfer) { link_.Send('O', transfer); }

std::optional<Frame> UsbHost::ReceiveBulkIn(std::chrono::milliseconds limit) {
  if (!early_.empty()) {
    Frame f = early_.front();
    early_.pop_front();
    return f;
  }
  return link_.Receive(limit);
}

std::optional<Frame> UsbHost::BulkIn(uint32_t length, std::chrono::milliseconds limit) {
  if (!link_.Send('I', U32(length))) return std::nullopt;
  return ReceiveBulkIn(limit);
}

std::optional<Frame> UsbHost::PendingBulkIn(std::chrono::milliseconds limit) { return ReceiveBulkIn(limit); }

bool UsbHost::Configure() { return Control(0x00, 9, 1, 0, 0).has_value(); }

uint8_t UsbHost::NextTag() {
  // Tags run from 1 to 255 and wrap to 1, skipping 0.
  tag_ = static_cast<uint8_t>(tag_ == 255 ? 1 : tag_ + 1);
  return tag_;
}

uint8_t UsbHost::Send(std::string_view message, bool eom) {
  const uint8_t tag = NextTag();
  std::string transfer{1, static_cast<char>(tag), static_cast<char>(~tag), 0};
  transfer += U32(static_cast<uint32_t>(message.size()));
  transfer += std::string{static_cast<char>(eom ? 1 : 0), 0, 0, 0};
  transfer += message;
  // Pads to a multiple of four: 5 message bytes get 3 zeros, 8 get none. The size field above
  // counts the message alone.
  transfer.append((4 - message.size() % 4) % 4, '\0');
  BulkOut(transfer);
  return tag;
}

uint8_t UsbHost::Request(uint32_t size, int termChar) {
  const uint8_t tag = NextTag();
  std::string transfer{2, static_cast<char>(tag), static_cast<char>(~tag), 0};
  transfer += U32(size);
  // A negative termChar means none, so character 0 remains usable.
  transfer += std::string{static_cast<char>(termChar >= 0 ? 2 : 0), static_cast<char>(termChar >= 0 ? termChar : 0),
                          0, 0};
  BulkOut(transfer);
  return tag;
}

std::optional<UsbHost::Message> UsbHost::Receive(uint32_t size, int termChar, std::chrono::milliseconds limit) {
  const uint8_t tag = Request(size, termChar);
  std::string transfer;
  // The host reads in pieces of at most 4 KiB until the message is whole.
  for (;;) {
    auto f = BulkIn(4096, limit);
    if (!f || f->kind != 'I') return std::nullopt;
    transfer += f->payload;
    if (transfer.size() < 12) {
      if (f->payload.empty()) return std::nullopt;
      continue;
    }
    const uint32_t declared = GetU32(transfer, 4);
    // Ends at the declared size or at a short piece: 5000 declared bytes make 5012 with the
    // header, read as 4096 and 916.
    if (transfer.size() >= 12 + size_t{declared} || f->payload.size() < 4096) break;
  }
  if (transfer.size() < 12 || transfer[0] != 2 || static_cast<uint8_t>(transfer[1]) != tag ||
      static_cast<uint8_t>(transfer[2]) != static_cast<uint8_t>(~tag))
    return std::nullopt;
  Message m;
  m.tag = tag;
  m.size = GetU32(transfer, 4);
  m.attributes = static_cast<uint8_t>(transfer[8]);
  // Cuts off padding after the declared size; transferLength still counts it.
  m.data = transfer.substr(12, m.size);
  m.transferLength = transfer.size();
  return m;
}

std::string UsbHost::Query(std::string_view text) {
  Send(text);
  std::string answer;
  for (;;) {
    auto m = Receive(1 << 20);
    if (!m) return "<no reply>";
    answer += m->data;
    // Bit 0 marks the message's last part; until then each round requests more and appends it.
    if (m->attributes & 1) return answer;
  }
}

}  // namespace bus_test
