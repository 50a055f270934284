#pragma once
// The application's capped text logs (the error log and the sweep lap-time
// log) and the timer of the sweeps. UI thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace BrellEvent {

// The local time now: "yyyy-mm-dd hh:mm:ss.mmm".
void NowString(std::string& out);

// A queue of text lines holding at most the given number; appending beyond
// it drops the oldest line.
class CEventLog {
 public:
  explicit CEventLog(size_t maxLines = 100) : maxLines_(maxLines) {}

  void Append(std::string line);
  // Appends the time stamp, a blank and the text in double quotes.
  void AppendStamped(const std::string& text);
  void Clear() { lines_.clear(); }

  const std::deque<std::string>& Lines() const { return lines_; }
  size_t Size() const { return lines_.size(); }
  size_t MaxLines() const { return maxLines_; }

 private:
  std::deque<std::string> lines_;
  size_t maxLines_;
};

// Times one sweep at a time and records each in its lap-time log:
// "[<mode>] : sweep=<s>, lap=<s>" with " (Aborted)" for an aborted sweep,
// where sweep runs from start to end and lap from the previous end to this
// one (from the timer's construction for the first).
class CLapTimer {
 public:
  // A monotonic counter and its counts per second.
  using Counter = std::function<int64_t()>;

  // The steady clock in nanoseconds.
  CLapTimer();
  CLapTimer(Counter counter, int64_t frequency);

  // Starts timing the mode's sweep. A sweep already being timed is a broken
  // invariant ("!m_sweeping"); the start is refused (false).
  bool Start(const std::string& mode);
  // Ends the timed sweep and records its line. False without a timed
  // sweep; a sweep of another mode is a broken invariant ("m_instr ==
  // instr") and keeps being timed.
  bool Stop(const std::string& mode, bool aborted);

  bool IsSweeping() const { return sweeping_; }
  // Seconds of the last recorded sweep and lap (0 before the first).
  void GetLastTimes(double& sweep, double& lap) const;
  const CEventLog& Log() const { return log_; }
  void ClearLog() { log_.Clear(); }

 private:
  Counter counter_;
  int64_t frequency_;
  bool sweeping_ = false;
  std::string mode_;
  int64_t start_;
  int64_t end_;
  int64_t previousEnd_;
  double lastSweep_ = 0;
  double lastLap_ = 0;
  CEventLog log_;
};

}  // namespace BrellEvent
