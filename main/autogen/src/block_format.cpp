/*
 * Writes a block value to the output as an IEEE 488.2 definite length block, stopping at the first
 * write that fails.
 */
#include "autogen/block_format.h"

#include <charconv>

#include "kpx/driver.h"

namespace autogen {

Kpx_Happening FormatDefiniteBlock(Scpi_FormatContext& ctx, const Kpx_Value& value, const void*, const void*) {
  const Kpx_Int32 count = value.block.count;
  // The byte count may have nine digits at most, because its length goes out as one digit: 1200
  // bytes start "#41200", none give "#10".
  if (count < 0 || count > 999999999 || (count > 0 && !value.block.blockPtr)) return hap_badResponseValue;
  char digits[12];
  const auto written = std::to_chars(digits, digits + sizeof digits, count);
  const auto length = static_cast<size_t>(written.ptr - digits);
  Kpx_Happening h = ctx.out.WriteCode('#');
  if (h == hap_success) h = ctx.out.WriteCode(static_cast<Kpx_Code>('0' + length));
  if (h == hap_success) h = ctx.out.WriteBlock(reinterpret_cast<const uint8_t*>(digits), length);
  if (h == hap_success && count > 0) h = ctx.out.WriteBlock(value.block.blockPtr, static_cast<size_t>(count));
  return h;
}

}  // namespace autogen
