/*
 * Keeps bounded text logs and times sweeps into one of them. Start and Stop must alternate with
 * the same mode name; a completed Stop turns counter readings into seconds, keeps them for
 * GetLastTimes and appends a log line.
 */
#include "base/EventLog.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "stx/assert.h"
#include "stx/string.h"

namespace BrellEvent {

void NowString(std::string& out) {
  using namespace std::chrono;
  // Seconds and milliseconds both come from this one reading, so they describe the same instant.
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  out = stx::format("%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
}

void CEventLog::Append(std::string line) {
  // The line is added before trimming, so a limit of 0 leaves the log empty.
  lines_.push_back(std::move(line));
  while (lines_.size() > maxLines_) lines_.pop_front();
}

void CEventLog::AppendStamped(const std::string& text) {
  std::string stamp;
  NowString(stamp);
  Append(stamp + " \"" + text + "\"");
}

namespace {

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CLapTimer::CLapTimer() : CLapTimer(&SteadyNanoseconds, 1'000'000'000) {}

// One counter reading seeds all three times; this relies on counter_ being declared before start_,
// and start_ before the two ends.
CLapTimer::CLapTimer(Counter counter, int64_t frequency)
    : counter_(std::move(counter)), frequency_(frequency), start_(counter_()), end_(start_), previousEnd_(start_) {}

bool CLapTimer::Start(const std::string& mode) {
  if (!STX_VERIFY_MSG(!sweeping_, "lap timer started while a sweep is timed")) return false;
  sweeping_ = true;
  mode_ = mode;
  start_ = counter_();
  return true;
}

bool CLapTimer::Stop(const std::string& mode, bool aborted) {
  if (!sweeping_) return false;
  // A mismatch returns before sweeping_ is cleared, so Start keeps refusing until Stop gets the
  // stored mode.
  if (!STX_VERIFY_MSG(mode_ == mode, "lap timer stopped for another mode than it timed")) return false;
  sweeping_ = false;
  // Saved before end_ is overwritten: with a previous end at 2 s, start at 4 s and end at 7 s,
  // sweep is 3 and lap 5.
  previousEnd_ = end_;
  end_ = counter_();
  const double f = static_cast<double>(frequency_);
  lastSweep_ = static_cast<double>(end_ - start_) / f;
  lastLap_ = static_cast<double>(end_ - previousEnd_) / f;
  log_.Append(stx::format("[%s] : sweep=%f, lap=%f%s", mode.c_str(), lastSweep_, lastLap_, aborted ? " (Aborted)" : ""));
  return true;
}

void CLapTimer::GetLastTimes(double& sweep, double& lap) const {
  sweep = lastSweep_;
  lap = lastLap_;
}

}  // namespace BrellEvent
