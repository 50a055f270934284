#pragma once
// The latest entries of what a simulated board records for the tests that
// read it back (DAC loads, EEPROM commands): a ring of a fixed number of
// entries, so that a program sweeping on the simulated boards for days
// keeps no more of it than a test looks at.
//
// Thread: as its owner's (the simulated board's lock).
#include <cstddef>
#include <utility>
#include <vector>

namespace AnapciSim {

template <class T>
class RecentLog {
 public:
  // limit: the entries kept, at least 1.
  explicit RecentLog(size_t limit) : ring_(limit > 0 ? limit : 1) {}
  void Add(T entry) { ring_[added_++ % ring_.size()] = std::move(entry); }
  // The kept entries, oldest first: the last min(added, limit) added.
  std::vector<T> Entries() const {
    const size_t kept = added_ < ring_.size() ? added_ : ring_.size();
    std::vector<T> entries;
    entries.reserve(kept);
    for (size_t i = added_ - kept; i < added_; ++i) entries.push_back(ring_[i % ring_.size()]);
    return entries;
  }

 private:
  std::vector<T> ring_;
  size_t added_ = 0;
};

}  // namespace AnapciSim
