/*
 * Turns wide text into UTF-8 and finds the file behind a name, first through the instrument's path
 * map and then, for an absolute host path alone, by checking that it lies in the instrument home.
 */
#include "hw/analog/HwPath.h"

#include <algorithm>

#include "fs/home.h"

namespace fsys = std::filesystem;

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto c = static_cast<char32_t>(wc);
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so each becomes U+FFFD instead of
    // malformed bytes.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// A host path is taken only when it resolves (links followed) into the home.
bool HostPathInsideHome(const fsys::path& p) {
  std::error_code ec;
  fsys::path home = fsys::weakly_canonical(torva_fs::InstrumentHome(), ec);
  if (ec) return false;
  fsys::path real = fsys::weakly_canonical(p, ec);
  if (ec) return false;
  // Whole path components are compared: with a home of /a/b, /a/bc is outside, while /a/b itself
  // counts as inside.
  auto [h, r] = std::mismatch(home.begin(), home.end(), real.begin(), real.end());
  return h == home.end();
}

}  // namespace

bool ResolveHwFile(std::string_view name, fsys::path& out) {
  torva_fs::MappedPath mapped = torva_fs::MapInstrumentPath(name);
  if (mapped) {
    out = mapped.path;
    return true;
  }
  if (mapped.error != torva_fs::PathError::HostAbsolute || !name.starts_with("/")) return false;
  fsys::path host = fsys::path(name).lexically_normal();
  if (!HostPathInsideHome(host)) return false;
  // The normalised path is stored with its links unresolved; on failure out stays untouched.
  out = host;
  return true;
}
