/*
 * Builds the program's path as the instrument's home folder plus the executable's name, whatever
 * module handle is given; the wide form converts the narrow one.
 */
#include "win32/Win32Util.h"

#include <filesystem>
#include <system_error>

#include "fs/home.h"

namespace Win32Util {
namespace {

// UTF-8 to code points; a broken sequence gives U+FFFD for its first byte.
std::wstring Widen(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The number of continuation bytes the lead byte announces, or -1 if it cannot lead. For C3 A9
    // it is 1, and 03 shifted by 6 with 29 added gives U+00E9.
    const int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // Checked before the loop, which would otherwise read past the end of a cut-off sequence.
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto cont = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      ok = (cont & 0xC0) == 0x80;
      c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      out += static_cast<wchar_t>(0xFFFD);
      ++i;
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

}  // namespace

std::string ModuleFileNameA(HINSTANCE) {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link falls back to a fixed name.
  const std::string name = error ? std::string("torva") : exe.filename().string();
  return (torva_fs::InstrumentHome() / name).string();
}

std::wstring ModuleFileNameW(HINSTANCE instance) { return Widen(ModuleFileNameA(instance)); }

}  // namespace Win32Util
