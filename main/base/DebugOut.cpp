/*
 * Passes diagnostic text to one replaceable, process-wide sink and builds the labels and timing
 * lines written there. A timer reads the clock at construction and sends its line from its
 * destructor.
 */
#include "base/DebugOut.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_sink;

}  // namespace

namespace BrellDebug {

void OutputDebugText(const std::string& text) {
  std::scoped_lock lock(g_mutex);
  // The sink runs while the mutex is held, so it must not call OutputDebugText or SetDebugOutput
  // itself.
  if (g_sink) g_sink(text);
}

void SetDebugOutput(std::function<void(const std::string&)> sink) {
  std::scoped_lock lock(g_mutex);
  g_sink = std::move(sink);
}

std::string DebugLabel(const char* file, int line, const char* step) {
  // Null arguments count as empty text; "/src/a.cpp", 12 and "open" give "a.cpp(12) : open".
  return std::filesystem::path(file ? file : "").filename().string() + "(" + std::to_string(line) +
         ") : " + (step ? step : "");
}

}  // namespace BrellDebug

CDebugTimer::CDebugTimer(std::string label) : label_(std::move(label)), start_(std::chrono::steady_clock::now()) {}

CDebugTimer::~CDebugTimer() {
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start_;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%g", elapsed.count());
  BrellDebug::OutputDebugText(label_ + " : time = " + ms + " msec\n");
}

std::filesystem::path GetModuleFilePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}
