// The device calls of the kelvo driver and one exchange of a command.
#include "hw/analog/kelvo/CKelvoTransport.h"

#include <algorithm>
#include <cstring>

#include "hw/analog/kelvo/KelvoStatus.h"
#include "kelvo/kelvo_codes.h"
#include "kernel/user_io.h"

namespace Kelvo {
namespace {

constexpr std::size_t kNameLength = 260;

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

}  // namespace

CKelvoDevice::CKelvoDevice(const char* name) : handle_(INVALID_HANDLE_VALUE) { SetName(name); }

CKelvoDevice::~CKelvoDevice() { Close(); }

void CKelvoDevice::SetName(const char* name) {
  name_ = name ? std::string(name).substr(0, kNameLength) : std::string();
}

bool CKelvoDevice::IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

int CKelvoDevice::Open() {
  SECURITY_ATTRIBUTES security{12, nullptr, 0};
  handle_ = CreateFileA(name_.c_str(), GENERIC_WRITE, 0, &security, OPEN_EXISTING, 0, nullptr);
  return IsOpen() ? 0 : kStatusNotOpen;
}

int CKelvoDevice::Close() {
  if (IsOpen()) CloseHandle(AsHandle(handle_));
  handle_ = INVALID_HANDLE_VALUE;
  return 0;
}

int CKelvoDevice::VendorRequest(int direction, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                void* buffer, std::uint32_t length, std::uint32_t* bytesReturned) {
  if (!IsOpen()) return kStatusNotOpen;
  KELVO_CONTROL_REQUEST record{};
  record.direction = direction ? 1 : 0;
  record.requestType = 2;
  record.recipient = 0;
  record.request = request;
  record.value = value;
  record.index = index;
  DWORD moved = 0;
  const BOOL ok = DeviceIoControl(AsHandle(handle_), IOCTL_KELVO_CONTROL_REQUEST, &record, sizeof record, buffer,
                                  length, &moved, nullptr);
  if (bytesReturned) *bytesReturned = moved;
  return ok ? 0 : kStatusNoReply;
}

int CKelvoDevice::PipeTransfer(std::uint32_t pipe, void* buffer, std::uint32_t length,
                               std::uint32_t* bytesReturned) {
  if (!IsOpen()) return kStatusNotOpen;
  const DWORD code = pipe < 2 ? IOCTL_KELVO_BULK_READ : IOCTL_KELVO_BULK_WRITE;
  std::uint32_t pipeNumber = pipe;
  DWORD moved = 0;
  const BOOL ok = DeviceIoControl(AsHandle(handle_), code, &pipeNumber, sizeof pipeNumber, buffer, length, &moved,
                                  nullptr);
  if (bytesReturned) *bytesReturned = moved;
  return ok ? 0 : kStatusNotOpen;
}

void CKelvoTransfer::Lock() {
  mutex_.lock();
  paramCount_ = replyRead_ = replyLength_ = 0;
  bulkOutCount_ = bulkInRead_ = bulkInLength_ = 0;
}

// Reads chunk after chunk until wanted bytes arrived or a read came short;
// returns the transport's status.
int CKelvoTransfer::ReadBulkIn(int wanted) {
  std::uint32_t total = 0;
  while (total < static_cast<std::uint32_t>(wanted)) {
    const std::uint32_t ask = std::min<std::uint32_t>(wanted - total, kKelvoChunk);
    std::uint32_t got = 0;
    if (const int status = device_->PipeTransfer(1, bulkIn_.data() + total, ask, &got)) return status;
    total += got;
    if (got < ask) break;
  }
  bulkInLength_ = static_cast<int>(total);
  return 0;
}

int CKelvoTransfer::Execute(std::uint8_t command, int bulkInLength) {
  if (bulkInLength > static_cast<int>(kKelvoBulkSize)) return kStatusTooLarge;
  packet_[0] = command;
  std::uint32_t moved = 0;
  if (const int status = device_->PipeTransfer(2, packet_.data(), 1 + paramCount_, &moved)) return status;
  for (int sent = 0; sent < bulkOutCount_;) {
    const std::uint32_t chunk = std::min<std::uint32_t>(bulkOutCount_ - sent, kKelvoChunk);
    if (const int status = device_->PipeTransfer(3, bulkOut_.data() + sent, chunk, &moved)) return status;
    sent += static_cast<int>(chunk);
  }
  if (bulkInLength >= 0)
    if (const int status = ReadBulkIn(bulkInLength)) return status;
  std::uint32_t replyBytes = 0;
  if (const int status = device_->PipeTransfer(0, reply_.data(), kKelvoPacketSize, &replyBytes)) return status;
  replyLength_ = static_cast<int>(replyBytes);
  return replyLength_ < 1 ? kStatusNoReply : reply_[0];
}

bool CKelvoTransfer::PushParam(int n, const void* source) {
  if (n < 0 || paramCount_ + n >= static_cast<int>(kKelvoPacketSize)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  for (int i = n - 1; i >= 0; --i) packet_[1 + paramCount_++] = bytes[i];
  return true;
}

bool CKelvoTransfer::PopReply(int n, void* destination) {
  if (n < 0 || replyLength_ < replyRead_ + n + 1) return false;
  auto* bytes = static_cast<std::uint8_t*>(destination);
  for (int i = n - 1; i >= 0; --i) bytes[i] = reply_[1 + replyRead_++];
  return true;
}

bool CKelvoTransfer::PushBulk(int n, const void* source) {
  if (n < 0 || bulkOutCount_ + n > static_cast<int>(kKelvoBulkSize)) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(source);
  for (int i = n - 1; i >= 0; --i) bulkOut_[bulkOutCount_++] = bytes[i];
  return true;
}

bool CKelvoTransfer::PopBulk(int n, void* destination) {
  if (n < 0 || bulkInLength_ < bulkInRead_ + n) return false;
  auto* bytes = static_cast<std::uint8_t*>(destination);
  for (int i = n - 1; i >= 0; --i) bytes[i] = bulkIn_[bulkInRead_++];
  return true;
}

}  // namespace Kelvo
