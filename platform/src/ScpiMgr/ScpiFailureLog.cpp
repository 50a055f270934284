/*
 * Limits the failure lines per error code and writes a count for those held back. Each Write first
 * closes expired intervals of every kind, then writes or counts its own line. One program-wide log
 * serves the free functions.
 */
#include "ScpiFailureLog.h"

#include <iostream>
#include <sstream>

#include "ScpiMgr/ScpiError.h"
#include "ScpiPrivate.h"

namespace ScpiMgr {

void ScpiFailureLog::WriteCount(const Kind& kind, std::ostream& out) {
  out << "[Scpi] " << kind.counted << " more \"" << ScpiErrorMessage(kind.code) << "\" failures not written\n";
}

void ScpiFailureLog::Write(std::string_view path, int code, Clock::time_point now, std::ostream& out) {
  std::scoped_lock guard(lock_);
  Kind* own = nullptr;
  for (Kind& k : kinds_) {
    // Checked before the code is compared, so any failure can bring out another kind's overdue
    // count.
    const bool over = now - k.start >= kInterval;
    if (over && k.counted > 0) {
      WriteCount(k, out);
      k.counted = 0;
    }
    if (k.code != code) continue;
    own = &k;
    if (over) {
      k.start = now;
      k.written = 0;
    }
  }
  if (!own) own = &kinds_.emplace_back(Kind{code, now, 0, 0});
  // Eight equal failures within a second give five lines and a count of 3.
  if (own->written == kBurst) {
    ++own->counted;
    return;
  }
  ++own->written;
  out << "[Scpi] \"" << path << "\" - " << ScpiErrorMessage(code) << '\n';
}

void ScpiFailureLog::Flush(std::ostream& out) {
  std::scoped_lock guard(lock_);
  for (const Kind& k : kinds_)
    if (k.counted > 0) WriteCount(k, out);
  kinds_.clear();
}

}  // namespace ScpiMgr

namespace {

// Counts still held at the end of the program are written then (the
// standard streams outlive every static object).
struct ProgramFailureLog {
  ScpiMgr::ScpiFailureLog log;
  ~ProgramFailureLog() { log.Flush(std::cerr); }
};

ScpiMgr::ScpiFailureLog& TheFailureLog() {
  static ProgramFailureLog program;
  return program.log;
}

}  // namespace

void LogScpiFailure(std::string_view path, int code) {
  TheFailureLog().Write(path, code, ScpiMgr::ScpiFailureLog::Clock::now(), std::cerr);
}

void ResetScpiFailureLog() {
  // The counts go into a local string that is dropped, so the log restarts without output.
  std::ostringstream dropped;
  TheFailureLog().Flush(dropped);
}
