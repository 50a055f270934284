// BSTR: a 32-bit byte count, the UTF-16 characters and a NUL, handed out as
// a pointer to the first character.
#include <cstdlib>
#include <cstring>

#include "com/oleauto.h"
#include "stx/string.h"

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  const size_t bytes = sizeof(uint32_t) + (static_cast<size_t>(length) + 1) * sizeof(OLECHAR);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes));
  if (!block) return nullptr;
  const uint32_t byteCount = length * sizeof(OLECHAR);
  std::memcpy(block, &byteCount, sizeof byteCount);
  auto* chars = reinterpret_cast<OLECHAR*>(block + sizeof(uint32_t));
  if (text) std::memcpy(chars, text, length * sizeof(OLECHAR));
  chars[length] = 0;
  return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t byteCount = 0;
  std::memcpy(&byteCount, reinterpret_cast<uint8_t*>(text) - sizeof(uint32_t), sizeof byteCount);
  return byteCount / sizeof(OLECHAR);
}

namespace compat_com {

char32_t DecodeUtf8(std::string_view text, size_t& at) {
  const auto b = static_cast<unsigned char>(text[at]);
  char32_t cp = 0xFFFD;
  size_t extra = 0;
  if (b < 0x80) {
    cp = b;
  } else if ((b & 0xE0) == 0xC0) {
    cp = b & 0x1F;
    extra = 1;
  } else if ((b & 0xF0) == 0xE0) {
    cp = b & 0x0F;
    extra = 2;
  } else if ((b & 0xF8) == 0xF0) {
    cp = b & 0x07;
    extra = 3;
  }
  bool ok = b < 0x80 || extra > 0;
  for (size_t k = 1; ok && k <= extra; ++k) {
    const auto c = at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
    if ((c & 0xC0) != 0x80)
      ok = false;
    else
      cp = cp << 6 | (c & 0x3F);
  }
  if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    cp = 0xFFFD;
    extra = 0;  // resynchronise at the next byte
  }
  at += 1 + extra;
  return cp;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp = DecodeUtf8(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    stx::AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD
  }
  return out;
}

BSTR BstrFromUtf8(std::string_view text) {
  const std::u16string wide = Utf16FromUtf8(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string Utf8FromBstr(BSTR text) {
  return Utf8FromUtf16(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

}  // namespace compat_com
