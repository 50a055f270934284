#include "stx/string.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>

namespace stx {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

std::string vformat(const char* fmt, va_list args) {
  // Most texts fit the stack buffer; longer ones get an exact second pass.
  char buffer[1024];
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  if (n < 0) {
    va_end(again);
    return {};
  }
  if (static_cast<size_t>(n) < sizeof buffer) {
    va_end(again);
    return std::string(buffer, static_cast<size_t>(n));
  }
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

std::string transform_string(const std::string& text, int (*fn)(int)) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fn(static_cast<unsigned char>(c)));
  return out;
}

std::string& ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(pattern, pos)) != std::string::npos) {
    text.replace(pos, pattern.size(), replacement);
    pos += replacement.size();
  }
  return text;
}

std::string& EraseAll(std::string& text, const std::string& pattern) {
  return ReplaceAll(text, pattern, std::string());
}

size_t SplitText(std::vector<std::string>& out, const std::string& text, const std::string& separators) {
  size_t count = 0;
  size_t pos = text.find_first_not_of(separators);
  while (pos != std::string::npos) {
    size_t end = text.find_first_of(separators, pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    ++count;
    pos = end == std::string::npos ? end : text.find_first_not_of(separators, end);
  }
  return count;
}

void SplitBracketPair(const std::string& pair, size_t n, std::string& first, std::string& rest) {
  first = pair.substr(0, n);
  rest = n < pair.size() ? pair.substr(n) : std::string();
}

std::string EncloseText(const std::string& text, const std::string& pair) {
  std::string first, rest;
  SplitBracketPair(pair, pair.size() / 2, first, rest);
  return first + text + rest;
}

std::string QuoteText(const std::string& text, bool single) {
  return EncloseText(text, single ? "''" : "\"\"");
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&fold](char x, char y) { return fold(x) == fold(y); });
}

std::string IntToText(long value) {
  return std::to_string(value);
}

std::string& TrimRight(std::string& text, const std::string& set) {
  size_t last = text.find_last_not_of(set);
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x77073096u);

}  // namespace

uint32_t Crc32Update(const void* data, size_t count, size_t stride, uint32_t crc) {
  auto p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < count; ++i, p += stride) crc = kCrcTable[(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::string JoinDequeRange(const std::deque<std::string>& items, size_t start, size_t count,
                           const std::string& separator) {
  if (start >= items.size()) return {};
  size_t end = count > items.size() - start ? items.size() : start + count;
  return JoinText(items.begin() + static_cast<long>(start), items.begin() + static_cast<long>(end), separator);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool valid = extra >= 0 && i + static_cast<size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back(valid ? static_cast<wchar_t>(cp) : L'\uFFFD');
    i += valid ? static_cast<size_t>(extra) + 1 : 1;
  }
  return out;
}

}  // namespace stx
