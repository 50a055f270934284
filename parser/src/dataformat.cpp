// The data format settings and the application's parameter and response
// hooks.
#include "kpx/dataformat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kpx/blocks.h"
#include "kpx/convert.h"
#include "kpx/driver.h"
#include "kpx/os.h"
#include "kpx/parser.h"
#include "kpx/scratch.h"
#include "kpx/shr_catalogue.h"

namespace dataformat_impl {
namespace {

constexpr double kRealLimit = 9.9e37;
constexpr uint32_t kShortStringLimit = 254;
constexpr uint32_t kLongStringLimit = 2000;
constexpr uint32_t kMaxBlockBytes = 9999999;  // what "#7" and seven digits can announce
constexpr Kpx_Happening kWrongBlockLength = shr_hapParameterErrorText;

struct Settings {
  std::mutex lock;  // the format lock
  int32_t format = scpi_formatAscii;
  uint8_t swapped = 0;
};

Settings& TheSettings() {
  static Settings* settings = new Settings;  // used until the process ends
  return *settings;
}

struct Format {
  int32_t format;
  bool bigEndian;  // the NORMal byte order
};

Format ReadFormat() {
  int32_t format = 0;
  uint8_t swapped = 0;
  ScpiGetDataFormat(&format, &swapped);
  return {format, swapped == 0};
}

// Values are held in the machine's order; NORMal means most significant
// byte first.
bool NeedsSwap(const Format& f) { return f.bigEndian != (std::endian::native == std::endian::big); }


Kpx_Happening StringWithin(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value, uint32_t limit) {
  if (t.type == Scpi_TokenType::string && t.length > limit) return hap_tooMuchData;
  return scpi_convString(ctx, t, value);
}

// Reads a definite-length block into scratch memory as scpi_convBlock does.
Kpx_Happening ReadBlock(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  if (Kpx_Happening h = scpi_convBlock(ctx, t, value)) return h;
  return value.block.count > 0 ? hap_success : hap_missingParameter;
}

// REAL32 values widened to doubles in place: the block grows to twice its
// length and is filled from the last value backwards.
Kpx_Happening WidenFloats(Scpi_ConvertContext& ctx, Kpx_Block& block) {
  const auto count = static_cast<size_t>(block.count) / 4;
  if (!ctx.parser.Scratch().Extend(block.blockPtr, count * 8)) return hap_outOfMemory;
  for (size_t i = count; i-- > 0;) {
    float f = 0;
    std::memcpy(&f, block.blockPtr + i * 4, 4);
    const double d = f;
    std::memcpy(block.blockPtr + i * 8, &d, 8);
  }
  block.count = static_cast<Kpx_Int32>(count * 8);
  return hap_success;
}

Kpx_Happening WriteText(Kpx_Driver& out, const char* text, size_t n) {
  return out.WriteBlock(reinterpret_cast<const uint8_t*>(text), n);
}

Kpx_Happening WriteAscii(Kpx_Driver& out, const uint8_t* data, size_t count) {
  for (size_t at = 0; at + 8 <= count; at += 8) {
    double d = 0;
    std::memcpy(&d, data + at, 8);
    if (at > 0)
      if (Kpx_Happening h = out.WriteCode(',')) return h;
    if (Kpx_Happening h = scpi_writeReal(out, d, false)) return h;
  }
  return hap_success;
}

// Reverses the bytes of each value of width 4 or 8 in place.
void SwapEach(uint8_t* data, size_t count, size_t width) {
  for (size_t at = 0; at + width <= count; at += width) {
    if (width == 8) {
      uint64_t bits = 0;
      std::memcpy(&bits, data + at, 8);
      bits = __builtin_bswap64(bits);
      std::memcpy(data + at, &bits, 8);
    } else if (width == 4) {
      uint32_t bits = 0;
      std::memcpy(&bits, data + at, 4);
      bits = __builtin_bswap32(bits);
      std::memcpy(data + at, &bits, 4);
    }
  }
}

// One value as the block carries it: narrowed to a float for REAL32 and
// byte-swapped for the NORMal order (a single byte-swap instruction, which
// the compiler runs over several values at once).
void PutValue(uint8_t* to, double d, size_t width, bool swap) {
  if (width == 4) {
    uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(d));
    if (swap) bits = __builtin_bswap32(bits);
    std::memcpy(to, &bits, 4);
  } else {
    uint64_t bits = std::bit_cast<uint64_t>(d);
    if (swap) bits = __builtin_bswap64(bits);
    std::memcpy(to, &bits, 8);
  }
}

// "#7" and the byte count in seven digits, then the values; written in
// chunks of 4 kB so that the handler's data stay as they are.
Kpx_Happening WriteBinary(Kpx_Driver& out, const uint8_t* data, size_t values, const Format& f) {
  const size_t width = f.format == scpi_formatReal32 ? 4 : 8;
  const size_t bytes = values * width;
  if (bytes > kMaxBlockBytes) return hap_badResponseValue;
  char header[16];
  const int n = std::snprintf(header, sizeof header, "#7%07zu", bytes);
  if (Kpx_Happening h = WriteText(out, header, static_cast<size_t>(n))) return h;
  const bool swap = NeedsSwap(f);
  uint8_t chunk[4096];
  for (size_t i = 0; i < values;) {
    const size_t take = std::min(values - i, sizeof chunk / width);
    for (size_t k = 0; k < take; ++k) {
      double d = 0;
      std::memcpy(&d, data + (i + k) * 8, 8);
      PutValue(chunk + k * width, d, width, swap);
    }
    if (Kpx_Happening h = out.WriteBlock(chunk, take * width)) return h;
    i += take;
  }
  return hap_success;
}

}  // namespace
}  // namespace dataformat_impl

// ---- Settings -------------------------------------------------------------------

void ScpiSetDataFormat(int32_t format) {
  auto& s = dataformat_impl::TheSettings();
  std::scoped_lock guard(s.lock);
  s.format = format;
}

void ScpiSetByteOrder(uint8_t swapped) {
  auto& s = dataformat_impl::TheSettings();
  std::scoped_lock guard(s.lock);
  s.swapped = swapped;
}

void ScpiGetDataFormat(int32_t* format, uint8_t* swapped) {
  auto& s = dataformat_impl::TheSettings();
  std::scoped_lock guard(s.lock);
  if (format) *format = s.format;
  if (swapped) *swapped = s.swapped;
}

// ---- Parameter hooks ----------------------------------------------------------------

Kpx_Happening scpi_convFloat64Limited(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  if (Kpx_Happening h = scpi_convFloat64(ctx, t, value)) return h;
  if (value.kind != kpx_kindNumber) return hap_success;  // MIN, MAX, DEF, UP, DOWN
  // Infinity and not-a-number (written as 9.9E37, 9.91E37 or by name) are
  // refused like any value beyond the range.
  const double x = value.float64;
  if (!std::isfinite(x) || x < -dataformat_impl::kRealLimit || x > dataformat_impl::kRealLimit)
    return hap_dataOutOfRange;
  return hap_success;
}

Kpx_Happening scpi_convShortString(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return dataformat_impl::StringWithin(ctx, t, value, dataformat_impl::kShortStringLimit);
}

Kpx_Happening scpi_convLongString(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return dataformat_impl::StringWithin(ctx, t, value, dataformat_impl::kLongStringLimit);
}

Kpx_Happening scpi_convRealListText(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  if (dataformat_impl::ReadFormat().format != scpi_formatAscii) return hap_numericNotAllowed;
  return scpi_convFloat64Limited(ctx, t, value);
}

Kpx_Happening scpi_convRealListBlock(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  using namespace dataformat_impl;
  const Format f = ReadFormat();
  if (f.format == scpi_formatAscii) return hap_blockNotAllowed;
  if (f.format != scpi_formatReal32 && f.format != scpi_formatReal64) return hap_notSupported;
  if (Kpx_Happening h = ReadBlock(ctx, t, value)) return h;
  Kpx_Block& block = value.block;
  const size_t width = f.format == scpi_formatReal32 ? 4 : 8;
  if (static_cast<size_t>(block.count) % width != 0) return kWrongBlockLength;
  if (NeedsSwap(f)) SwapEach(block.blockPtr, static_cast<size_t>(block.count), width);
  return width == 4 ? WidenFloats(ctx, block) : hap_success;
}

Kpx_Happening scpi_convLargeBlock(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  Kpx_OsDebugOutput("custom_buildKpxBlock()\n");
  if (t.type != Scpi_TokenType::block) return hap_blockNotAllowed;
  size_t count = 0;
  const size_t length = t.indefinite ? scpi_largeBlockLimit : t.blockLength;
  if (length > scpi_largeBlockLimit) return scpi_readBlock(ctx, t, nullptr, 0, &count);  // skips the data: -52
  auto* buffer = static_cast<uint8_t*>(allocLargeBlock(&ctx.parser, length));
  if (!buffer) {
    // The data are skipped all the same, so that parsing goes on after them.
    scpi_readBlock(ctx, t, nullptr, 0, &count);
    return hap_outOfMemory;
  }
  if (Kpx_Happening h = scpi_readBlock(ctx, t, buffer, length, &count)) return h;
  value.kind = kpx_kindBlock;
  value.block = Kpx_Block{static_cast<Kpx_Int32>(count), buffer};
  return hap_success;
}

// ---- Response hooks -------------------------------------------------------------------

Kpx_Happening scpi_fmtRealList(Scpi_FormatContext& ctx, const Kpx_Value& value, const void*, const void*) {
  using namespace dataformat_impl;
  const Format f = ReadFormat();
  const uint8_t* data = value.block.blockPtr;
  const size_t count = data && value.block.count > 0 ? static_cast<size_t>(value.block.count) : 0;
  switch (f.format) {
    case scpi_formatAscii:
      return WriteAscii(ctx.out, data, count);
    case scpi_formatReal32:
    case scpi_formatReal64:
      return WriteBinary(ctx.out, data, count / 8, f);
    default:
      return hap_notSupported;
  }
}

Kpx_Block Kpx_RealListOf(const Kpx_Value& value) {
  if (value.kind == kpx_kindBlock) return value.block;
  if (value.kind == kpx_kindList && value.list.elemType == kpx_float64)
    return Kpx_Block{static_cast<Kpx_Int32>(value.list.byteCount), value.list.buffer};
  return Kpx_Block{0, nullptr};
}
