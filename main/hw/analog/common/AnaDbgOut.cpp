/*
 * Debug text reaches a file through a map from log name to open sink. A new name must pass a name
 * check and a trial open before its sink is stored, and a name that fails gets the shared null
 * sink. The map owns each sink and drops none, so a reference handed out stays good as long as the
 * set does. StrFormat stands apart and just builds text.
 */
#include "hw/analog/common/AnaDbgOut.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "fs/home.h"

namespace AnaDbgOut {

CFileDbgOut::CFileDbgOut(const std::filesystem::path& path) : out_(path, std::ios::out | std::ios::trunc) {}

IAnaDbgOut& CFileDbgOut::Write(double value) {
  out_ << value;
  return *this;
}

IAnaDbgOut& CFileDbgOut::Write(const std::string& text) {
  out_ << text;
  return *this;
}

void CFileDbgOut::Flush() { out_.flush(); }

CFileDbgOutSet::CFileDbgOutSet(std::filesystem::path folder) : folder_(std::move(folder)) {}

namespace {

// The colon is refused because on Windows it can name a drive or a stream, as in "C:x".
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

IAnaDbgOut& CFileDbgOutSet::GetOut(const std::string& name) {
  if (auto it = outs_.find(name); it != outs_.end()) return *it->second;
  if (!IsPlainFileName(name)) return null_;
  // The error can be ignored because the trial open below fails if the folder is still missing.
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  std::filesystem::path path = folder_ / name;
  // A trial open tells whether the file can be made at all; nothing is kept
  // for a name that fails, so the next request tries again.
  if (!std::ofstream(path, std::ios::out | std::ios::trunc).is_open()) return null_;
  auto out = std::make_unique<CFileDbgOut>(path);
  return *(outs_[name] = std::move(out));
}

}  // namespace AnaDbgOut

namespace {

struct DbgOutRegistry {
  AnaDbgOut::CNullDbgOutSet nullSet;
  AnaDbgOut::CFileDbgOutSet fileSet{torva_fs::InstrumentHome() / "log"};
  AnaDbgOut::IDbgOutSet* current = &fileSet;
};

}  // namespace

AnaDbgOut::IAnaDbgOut& GetDbgOut(const std::string& name) {
  static DbgOutRegistry registry;
  return registry.current->GetOut(name);
}

std::string StrFormat(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf answers the length the whole text would need: for 2000 characters n is 2000, and the
  // cut is at 1023.
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}
