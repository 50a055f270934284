/*
 * Collects one answer in memory that grows on demand and is reused. Start must set the room before
 * anything is written, and WriteCode goes through WriteBlock, which alone checks the limit.
 */
#include "response_buffer.h"

#include <algorithm>
#include <cstring>

#include "kpx/memmgr.h"

namespace scpi_lp {
namespace {

// What a buffer keeps between messages: room for the usual answers.
constexpr size_t kKeptCapacity = 65536;
constexpr size_t kFirstCapacity = 256;

}  // namespace

ResponseBuffer::~ResponseBuffer() { Memory().Free(data_); }

void ResponseBuffer::Start(size_t room) {
  size_ = 0;
  room_ = room;
}

void ResponseBuffer::Trim() {
  if (capacity_ <= kKeptCapacity) return;
  Memory().Free(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

Kpx_Happening ResponseBuffer::WriteCode(Kpx_Code code) {
  if (code > 0xFF) return hap_notSupported;
  const auto byte = static_cast<uint8_t>(code);
  return WriteBlock(&byte, 1);
}

Kpx_Happening ResponseBuffer::WriteBlock(const uint8_t* data, size_t n) {
  if (n > room_ - size_) return hap_outOfMemory;
  if (n > capacity_ - size_) {
    // Doubling keeps reallocations few: 256 bytes full and 10 more give 512. Capping at room_
    // still leaves enough, as size_ + n was checked against it.
    const size_t wanted = std::max({size_ + n, capacity_ * 2, kFirstCapacity});
    auto* grown = static_cast<uint8_t*>(Memory().Reallocate(data_, std::min(wanted, room_)));
    if (!grown) return hap_outOfMemory;
    data_ = grown;
    capacity_ = std::min(wanted, room_);
  }
  if (n > 0) std::memcpy(data_ + size_, data, n);
  size_ += n;
  return 0;
}

}  // namespace scpi_lp
