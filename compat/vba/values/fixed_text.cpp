/*
 * Makes and measures texts of an exact count of UTF-16 units; ASCII is cut or padded byte for
 * byte, other text goes through UTF-16 and back.
 */
#include "vba/values/fixed_text.h"

#include <algorithm>

#include "vba/library/text.h"

namespace compat_vba {

Value FixedTextDefault(uint16_t n) { return Value::Str(VString(n, '\0')); }

Value FixedText(std::string_view text, uint16_t n) {
  if (IsAscii(text)) {
    if (text.size() == n) return Value::Str(text);
    VString out(text.substr(0, std::min<size_t>(text.size(), n)));
    out.append(n - out.size(), ' ');
    return Value::Str(std::move(out));
  }
  VU16 units = Units(text);
  units.resize(n, u' ');
  return Value::Str(TextOfUnits(units));
}

// Characters add bytes once they outgrow the VString itself; the extra one is the closing zero.
size_t FixedTextBytes(uint16_t n) { return n > VString().capacity() ? sizeof(VString) + n + 1 : sizeof(VString); }

void MakeFixedTexts(ArrayData& array, uint16_t n) {
  if (n == 0) return;
  array.textLength = n;
  const Value blank = FixedTextDefault(n);
  for (Value& item : array.items) item = blank;
}

}  // namespace compat_vba
