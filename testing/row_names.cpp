#include "testing/row_names.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace torva::test::row_names {

namespace {

// Past this many characters a name is cut and ends with a digest of the
// whole, so that two long rows that start alike keep names of their own.
constexpr std::size_t kLongestName = 96;
constexpr std::size_t kKeptOfALongName = 80;

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A new field starts after one '_'.
void StartField(std::string& name) {
  if (!name.empty() && name.back() != '_') name += '_';
}

// A character outside ASCII as its code: x followed by hex digits.
void AddCode(std::string& name, unsigned code, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "x%0*X", digits, code);
  name += text;
}

// The text of a number: its sign and point as letters, a '+' of its
// exponent left out.
void AddNumberText(std::string& name, std::string_view text) {
  StartField(name);
  for (char c : text) {
    if (c == '-') {
      name += 'm';
    } else if (c == '.') {
      name += 'p';
    } else if (IsWordChar(c)) {
      name += c;
    }
  }
}

// FNV-1a: the same text gives the same digest on every build.
std::uint32_t Digest(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

void AddText(std::string& name, std::string_view text) {
  StartField(name);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsWordChar(c)) {
      name += c;
    } else if (byte >= 0x80) {
      AddCode(name, byte, 2);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
}

void AddText(std::string& name, std::u16string_view text) {
  StartField(name);
  for (char16_t unit : text) {
    if (unit < 0x80 && IsWordChar(static_cast<char>(unit))) {
      name += static_cast<char>(unit);
    } else if (unit >= 0x80) {
      AddCode(name, unit, 4);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
}

void AddChar(std::string& name, char c) {
  StartField(name);
  if (IsWordChar(c)) {
    name += c;
  } else {
    AddCode(name, static_cast<unsigned char>(c), 2);
  }
}

void AddSigned(std::string& name, long long value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  AddNumberText(name, std::string_view(text, static_cast<std::size_t>(end - text)));
}

void AddUnsigned(std::string& name, unsigned long long value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  AddNumberText(name, std::string_view(text, static_cast<std::size_t>(end - text)));
}

void AddReal(std::string& name, double value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  AddNumberText(name, std::string_view(text, static_cast<std::size_t>(end - text)));
}

std::string Finished(std::string name) {
  while (!name.empty() && name.back() == '_') name.pop_back();
  if (name.empty()) return "Empty";
  if (name.find_first_not_of("0123456789") == std::string::npos) name = "Value" + name;
  if (name.size() > kLongestName) {
    char digest[16];
    std::snprintf(digest, sizeof digest, "_%08X", static_cast<unsigned>(Digest(name)));
    name = name.substr(0, kKeptOfALongName);
    while (!name.empty() && name.back() == '_') name.pop_back();
    name += digest;
  }
  return name;
}

}  // namespace torva::test::row_names
