// INI files read and rewritten as a whole: small settings files, one
// writer each, so a plain read-modify-write with an atomic rename is
// enough.
#include "win/profile.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fs/home.h"
#include "stx/string.h"

namespace {

// The result is a view into the caller's text, so it must not outlive it. The casts are needed
// because std::isspace is undefined for a negative char.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// A file that cannot be read gives no lines, just like an empty one. A final line end adds no
// empty line: "a\nb\n" and "a\nb" both give two.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::string data;
  std::vector<std::string> lines;
  if (!torva_fs::ReadWholeFile(file, data)) return lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The section's name when the line opens one.
bool SectionOf(std::string_view line, std::string_view& name) {
  // name points into line. "[ A ]" names "A"; "[]" is a header with an empty name, which still
  // ends the section before it.
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  name = Trim(line.substr(1, line.size() - 2));
  return true;
}

// The key and value of a "key=value" line.
bool EntryOf(std::string_view line, std::string_view& key, std::string_view& value) {
  // Splits at the first '=', so "a=b=c" has the key "a" and the value "b=c". Both results are
  // views into line.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

// The lines of one section: its header line and the first line after it.
struct SectionSpan {
  // npos means that the section was not found; end is one past its last line.
  size_t header = std::string::npos;
  size_t end = 0;
};

// The first section of that name counts, and whichever header follows closes it. For "[A]", "x=1",
// "", "[B]" the span of "a" is header 0, end 3, the blank line included.
SectionSpan FindSection(const std::vector<std::string>& lines, std::string_view section) {
  SectionSpan span;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (!SectionOf(lines[i], name)) continue;
    if (span.header != std::string::npos) {
      span.end = i;
      return span;
    }
    if (stx::EqualsNoCase(name, section)) span.header = i;
  }
  span.end = lines.size();
  return span;
}

// The section must have been found: npos + 1 wraps to 0, and the search would run over the whole
// file. Of duplicate keys the first one is taken.
size_t FindKey(const std::vector<std::string>& lines, const SectionSpan& span, std::string_view key) {
  for (size_t i = span.header + 1; i < span.end; ++i) {
    std::string_view name, value;
    if (EntryOf(lines[i], name, value) && stx::EqualsNoCase(name, key)) return i;
  }
  return std::string::npos;
}

std::filesystem::path HostPath(const wchar_t* fileName) { return std::filesystem::path(stx::WideToUtf8(fileName)); }

}  // namespace

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, int defaultValue, const wchar_t* fileName) {
  if (!section || !key || !fileName) return static_cast<UINT>(defaultValue);
  const std::vector<std::string> lines = ReadLines(HostPath(fileName));
  const SectionSpan span = FindSection(lines, stx::WideToUtf8(section));
  if (span.header == std::string::npos) return static_cast<UINT>(defaultValue);
  const size_t at = FindKey(lines, span, stx::WideToUtf8(key));
  if (at == std::string::npos) return static_cast<UINT>(defaultValue);
  std::string_view name, value;
  // Splits again the line FindKey matched; value stays a view into lines, which is not changed
  // here.
  EntryOf(lines[at], name, value);
  bool negative = false;
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  UINT number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<UINT>(c - '0');
  }
  // The arithmetic is unsigned, so a large number wraps instead of overflowing: "4294967297" gives
  // 1. "-5" gives 4294967291, which is -5 again once the caller converts it to int.
  return negative ? 0u - number : number;
}

BOOL WritePrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                                const wchar_t* fileName) {
  if (!section || !fileName) return FALSE;
  const std::filesystem::path file = HostPath(fileName);
  std::vector<std::string> lines = ReadLines(file);
  const std::string sectionName = stx::WideToUtf8(section);
  SectionSpan span = FindSection(lines, sectionName);
  const auto at = [&lines](size_t i) { return lines.begin() + static_cast<std::ptrdiff_t>(i); };
  if (!key) {
    // Removes everything up to the next header, comments and blank lines included.
    if (span.header != std::string::npos) lines.erase(at(span.header), at(span.end));
  } else {
    const std::string keyName = stx::WideToUtf8(key);
    // Removing a key from a missing section must not create that section, hence the test of value.
    if (span.header == std::string::npos && value) {
      lines.push_back("[" + sectionName + "]");
      // Searched again because the old span says "not found" and its end precedes the line just
      // added.
      span = FindSection(lines, sectionName);
    }
    const size_t found = span.header == std::string::npos ? std::string::npos : FindKey(lines, span, keyName);
    if (!value) {
      if (found != std::string::npos) lines.erase(at(found));
    } else if (found != std::string::npos) {
      std::string_view name, old;
      EntryOf(lines[found], name, old);
      // The key keeps the spelling it has in the file, but blanks around '=' go: "Volume = 3" set
      // through "volume" becomes "Volume=7". name still points into the old line, so the new
      // string is built in full before it replaces it.
      lines[found] = std::string(name) + "=" + stx::WideToUtf8(value);
    } else {
      // After the section's last entry, before any blank lines that part it
      // from the next section.
      size_t insert = span.end;
      while (insert > span.header + 1 && Trim(lines[insert - 1]).empty()) --insert;
      // Adding y to "[A]", "x=1", "", "[B]" steps back from end 3 to 2, so "y=2" lands right below
      // "x=1" and the blank line still parts the sections.
      lines.insert(at(insert), keyName + "=" + stx::WideToUtf8(value));
    }
  }
  std::string data;
  // ReadLines dropped the carriage returns, so a file with "\r\n" line ends comes out with "\n".
  // The file is written even when nothing was found to remove.
  for (const std::string& line : lines) data += line + "\n";
  std::error_code error;
  return torva_fs::WriteFileAtomic(file, data, error) ? TRUE : FALSE;
}
