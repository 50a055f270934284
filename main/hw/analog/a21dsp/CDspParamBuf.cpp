/*
 * Moves 32-bit words between a fixed byte area and typed values through a read and a write cursor
 * that both start at word 0. CopyIn fills the area without touching the cursors, so Rewind belongs
 * to each new command. The Pop methods check the full count before they take anything, and the
 * Push methods do the same before they store, so a refused call leaves its cursor in place and
 * sets the overrun mark.
 */
#include "hw/analog/a21dsp/CDspParamBuf.h"

#include <bit>
#include <cstring>

#include "stx/assert.h"

// Doubles are kept least significant word first, which is their layout in
// memory here, so the in-place arrays need no reordering.
static_assert(std::endian::native == std::endian::little);

// Sized once and not resized afterwards, so pointers given out by the in-place methods keep
// pointing into the area.
CDspParamBuf::CDspParamBuf() : data_(4 * size_t{kWords}) {}

bool CDspParamBuf::CopyIn(uint32_t count, const int32_t* src) {
  if (count > kWords || (!src && count)) return false;
  if (count) std::memcpy(At(0), src, 4 * size_t{count});
  return true;
}

bool CDspParamBuf::CopyOut(uint32_t firstWord, uint32_t count, int32_t* dst) const {
  // Subtracting avoids the wrap that firstWord + count could have in 32 bits.
  if (firstWord > kWords || count > kWords - firstWord || (!dst && count)) return false;
  if (count) std::memcpy(dst, data_.data() + 4 * size_t{firstWord}, 4 * size_t{count});
  return true;
}

void CDspParamBuf::Rewind() {
  rd_ = wr_ = 0;
  overrun_ = false;
}

int32_t CDspParamBuf::Word(uint32_t index) const {
  int32_t value = 0;
  std::memcpy(&value, data_.data() + 4 * size_t{index}, 4);
  return value;
}

void CDspParamBuf::SetWord(uint32_t index, int32_t value) { std::memcpy(At(index), &value, 4); }

bool CDspParamBuf::CanRead(uint64_t count) {
  // The 64-bit count keeps the sum from wrapping, whatever 32-bit count the caller got.
  if (rd_ + count > kWords) {
    overrun_ = true;
    return false;
  }
  STX_ASSERT_MSG(rd_ >= wr_, "DSP results written over parameters not read yet");
  return true;
}

bool CDspParamBuf::CanWrite(uint64_t count) {
  if (STX_VERIFY_MSG(wr_ + count <= kWords, "result words past the emulation buffer")) return true;
  overrun_ = true;
  return false;
}

bool CDspParamBuf::PopInt(int32_t& value) {
  if (!CanRead(1)) return false;
  value = Word(rd_++);
  return true;
}

bool CDspParamBuf::PopBool(bool& value) {
  int32_t word = 0;
  if (!PopInt(word)) return false;
  value = word != 0;
  return true;
}

bool CDspParamBuf::PopShort(int16_t& value) {
  int32_t word = 0;
  if (!PopInt(word)) return false;
  value = static_cast<int16_t>(word);
  return true;
}

bool CDspParamBuf::PopDouble(double& value) {
  if (!CanRead(2)) return false;
  const auto low = static_cast<uint32_t>(Word(rd_));
  const auto high = static_cast<uint32_t>(Word(rd_ + 1));
  rd_ += 2;
  // The second word holds the upper half: 1.0 arrives as 0, then 0x3ff00000.
  value = std::bit_cast<double>(uint64_t{high} << 32 | low);
  return true;
}

bool CDspParamBuf::PopInts(uint32_t count, int32_t* dst) {
  // Checked as a whole first, so the single reads below cannot run out halfway.
  if (!CanRead(count)) return false;
  for (uint32_t i = 0; i < count; ++i) PopInt(dst[i]);
  return true;
}

bool CDspParamBuf::PopShorts(uint32_t count, int16_t* dst) {
  if (!CanRead(count)) return false;
  for (uint32_t i = 0; i < count; ++i) PopShort(dst[i]);
  return true;
}

bool CDspParamBuf::PopDoubles(uint32_t count, double* dst) {
  if (!CanRead(2 * uint64_t{count})) return false;
  for (uint32_t i = 0; i < count; ++i) PopDouble(dst[i]);
  return true;
}

bool CDspParamBuf::PopIntsInPlace(uint32_t count, int32_t** out) {
  if (!CanRead(count)) return false;
  *out = reinterpret_cast<int32_t*>(At(rd_));
  // The words count as read from here on, so later results may be written over the array; a
  // handler must be done with it before results reach that far.
  rd_ += count;
  return true;
}

// Short i goes to bytes 2i..2i+1 of the array, which word i (bytes 4i on)
// has already given up: nothing unread is overwritten.
bool CDspParamBuf::PopShortsInPlace(uint32_t count, int16_t** out) {
  if (!CanRead(count)) return false;
  std::byte* base = At(rd_);
  for (uint32_t i = 0; i < count; ++i) {
    const auto value = static_cast<int16_t>(Word(rd_++));
    std::memcpy(base + 2 * size_t{i}, &value, 2);
  }
  *out = reinterpret_cast<int16_t*>(base);
  return true;
}

bool CDspParamBuf::PopDoublesInPlace(uint32_t count, double** out) {
  if (!CanRead(2 * uint64_t{count})) return false;
  *out = reinterpret_cast<double*>(At(rd_));
  // Cannot wrap, as CanRead has already held twice the count to kWords.
  rd_ += 2 * count;
  return true;
}

bool CDspParamBuf::PushInt(int32_t value) {
  if (!CanWrite(1)) return false;
  SetWord(wr_++, value);
  return true;
}

bool CDspParamBuf::PushInts(uint32_t count, const int32_t* src) {
  if (!CanWrite(count)) return false;
  for (uint32_t i = 0; i < count; ++i) SetWord(wr_++, src[i]);
  return true;
}

bool CDspParamBuf::PushFloats(uint32_t count, const float* src) {
  if (!CanWrite(count)) return false;
  // Stores the bit pattern of the float, one word each, with no conversion to an integer.
  for (uint32_t i = 0; i < count; ++i) SetWord(wr_++, std::bit_cast<int32_t>(src[i]));
  return true;
}

bool CDspParamBuf::PushDoubles(uint32_t count, const double* src) {
  if (!CanWrite(2 * uint64_t{count})) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const auto bits = std::bit_cast<uint64_t>(src[i]);
    // Low half first, the order PopDouble expects.
    SetWord(wr_++, static_cast<int32_t>(bits & 0xffffffffu));
    SetWord(wr_++, static_cast<int32_t>(bits >> 32));
  }
  return true;
}
