#pragma once
// The failure lines of the SCPI tree on the standard error stream, limited
// so that a client that sends failing commands in a loop cannot flood it
// (or the disk it is redirected to). Lines are grouped by kind (the
// catalogue code): in each interval of a kind, its first kBurst lines are
// written in full and the rest only counted; the count comes as one line,
//   [Scpi] <n> more "<catalogue message>" failures not written
// before the next line of any kind written after that interval, or when
// the log is flushed. The first line of every kind is always written.
//
// Thread: any; one lock inside.
#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string_view>
#include <vector>

namespace ScpiMgr {

class ScpiFailureLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::seconds(1);
  static constexpr int kBurst = 5;

  // Writes (or counts) the line [Scpi] "<path>" - <message of code>.
  void Write(std::string_view path, int code, Clock::time_point now, std::ostream& out);
  // Writes the counts still held and forgets every kind.
  void Flush(std::ostream& out);

 private:
  struct Kind {
    int code;
    Clock::time_point start;  // of its current interval
    int written;
    long counted;  // not written in that interval
  };
  static void WriteCount(const Kind& kind, std::ostream& out);

  std::mutex lock_;
  std::vector<Kind> kinds_;
};

}  // namespace ScpiMgr
