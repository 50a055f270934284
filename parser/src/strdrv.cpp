#include "kpx/strdrv.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kpx/memmgr.h"

Kpx_Ptr<Kpx_StringDriver> Kpx_StringDriver::Create(Kpx_MemMgr& mm) {
  return Kpx_Ptr<Kpx_StringDriver>(Kpx_New<Kpx_StringDriver>(mm, mm));
}

void Kpx_StringDriver::SetOutput(char* buffer, size_t size) {
  wide_ = false;
  output_ = buffer;
  capacity_ = buffer && size ? size - 1 : 0;
  written_ = 0;
  if (buffer && size) buffer[0] = 0;
}

void Kpx_StringDriver::SetOutput(char16_t* buffer, size_t size) {
  wide_ = true;
  output_ = buffer;
  capacity_ = buffer && size ? size - 1 : 0;
  written_ = 0;
  if (buffer && size) buffer[0] = 0;
}

void Kpx_StringDriver::SetInput(const char* text) { SetInput(text, text ? std::strlen(text) : 0); }

void Kpx_StringDriver::SetInput(const char* cells, size_t count) {
  atEnd_ = false;
  wide_ = false;
  input_ = cells;
  inPos_ = 0;
  inCount_ = cells ? count : 0;
}

void Kpx_StringDriver::SetInput(const char16_t* text) {
  SetInput(text, text ? std::u16string_view(text).size() : 0);
}

void Kpx_StringDriver::SetInput(const char16_t* cells, size_t count) {
  atEnd_ = false;
  wide_ = true;
  input_ = cells;
  inPos_ = 0;
  inCount_ = cells ? count : 0;
}

Kpx_Code Kpx_StringDriver::ReadCode() {
  atEnd_ = inPos_ >= inCount_;
  if (atEnd_) return kpx_codeEndOfFile;
  const size_t i = inPos_++;
  if (wide_) return static_cast<const char16_t*>(input_)[i];
  return static_cast<const unsigned char*>(input_)[i];
}

// End of file takes no cell, so pushing it back leaves the input at its end.
void Kpx_StringDriver::PushBackCode() {
  if (atEnd_)
    atEnd_ = false;
  else if (inPos_ > 0)
    --inPos_;
}

// Block data are bytes: in wide mode the read stops before a cell that holds
// a stream event, which stays in the input (an indefinite block must see the
// newline-with-END that ends it).
size_t Kpx_StringDriver::ReadBlock(uint8_t* buffer, size_t n) {
  atEnd_ = false;
  size_t count = 0;
  for (; count < n && inPos_ < inCount_; ++count, ++inPos_) {
    if (wide_) {
      const char16_t cell = static_cast<const char16_t*>(input_)[inPos_];
      if (cell > 0xFF) break;
      buffer[count] = static_cast<uint8_t>(cell);
    } else {
      buffer[count] = static_cast<const uint8_t*>(input_)[inPos_];
    }
  }
  return count;
}

// Stores one cell and the 0 cell after it; the caller checks the capacity.
void Kpx_StringDriver::StoreCell(Kpx_Code code) {
  if (wide_) {
    auto* out = static_cast<char16_t*>(output_);
    out[written_++] = code;
    out[written_] = 0;
  } else {
    auto* out = static_cast<char*>(output_);
    out[written_++] = static_cast<char>(code & 0xFF);
    out[written_] = 0;
  }
}

Kpx_Happening Kpx_StringDriver::WriteCode(Kpx_Code code) {
  if (written_ < capacity_) StoreCell(code);
  return 0;
}

Kpx_Happening Kpx_StringDriver::WriteBlock(const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n && written_ < capacity_; ++i) StoreCell(data[i]);
  return 0;
}
