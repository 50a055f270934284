#pragma once
// A DSP command transport that records every command (id, entry, wait,
// parameter words) and answers from a script (result words and a status
// per id; when none is queued, the id's standing answer, else no words and
// status 0). Words travel in memory order
// as on the host transport.
//
// Thread: any; the command lock is a mutex of its own, the record has
// another, so a command without lock may run while a thread holds it.
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "hw/analog/common/DspCmdIf.h"

namespace torva::test {

struct DspCall {
  uint32_t id = 0;
  bool extended = false;
  bool wait = true;
  std::vector<int32_t> words;
};

class RecordingDspCmdIf final : public IDspCmdIf {
 public:
  struct Answer {
    std::vector<int32_t> words;
    int32_t status = 0;
  };

  bool SetAnaAccess(IanaAccess*) override { return true; }
  bool Lock() override {
    commandMutex_.lock();
    pushed_.clear();
    answer_.clear();
    read_ = 0;
    return true;
  }
  bool Unlock() override {
    commandMutex_.unlock();
    return true;
  }
  AnaHw::Status Execute(uint32_t id, bool wait, uint32_t, uint32_t) override {
    const Answer answer = Take(id);
    Record({id, false, wait, pushed_});
    answer_ = answer.words;
    read_ = 0;
    return answer.status;
  }
  AnaHw::Status ExecuteEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                          int32_t* results, bool wait) override {
    const Answer answer = Take(id);
    Record({id, true, wait, std::vector<int32_t>(params, params + paramCount)});
    for (uint32_t i = 0; i < resultCount && i < answer.words.size(); ++i) results[i] = answer.words[i];
    return answer.status;
  }
  bool Push(uint32_t bytes, const void* src) override {
    const uint32_t words = (bytes + 3) / 4;
    std::vector<int32_t> w(words);
    std::memcpy(w.data(), src, words * 4);
    pushed_.insert(pushed_.end(), w.begin(), w.end());
    return true;
  }
  bool Pop(uint32_t bytes, void* dst) override {
    const uint32_t words = (bytes + 3) / 4;
    if (read_ + words > answer_.size()) return false;
    std::memcpy(dst, answer_.data() + read_, words * 4);
    read_ += words;
    return true;
  }
  bool Fetch(uint32_t, uint32_t) override { return true; }

  // The next command of this id answers so (scripts queue per id).
  void Script(uint32_t id, Answer answer) {
    std::scoped_lock lock(recordMutex_);
    scripts_[id].push_back(std::move(answer));
  }
  // Every command of this id without a queued answer answers so.
  void Standing(uint32_t id, Answer answer) {
    std::scoped_lock lock(recordMutex_);
    standing_[id] = std::move(answer);
  }
  std::vector<DspCall> Calls() {
    std::scoped_lock lock(recordMutex_);
    return calls_;
  }
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (const DspCall& c : Calls()) ids.push_back(c.id);
    return ids;
  }
  void Clear() {
    std::scoped_lock lock(recordMutex_);
    calls_.clear();
  }
  std::mutex& CommandMutex() { return commandMutex_; }

 private:
  Answer Take(uint32_t id) {
    std::scoped_lock lock(recordMutex_);
    std::deque<Answer>& queue = scripts_[id];
    if (queue.empty()) {
      const auto standing = standing_.find(id);
      return standing == standing_.end() ? Answer{} : standing->second;
    }
    Answer answer = queue.front();
    queue.pop_front();
    return answer;
  }
  void Record(DspCall call) {
    std::scoped_lock lock(recordMutex_);
    calls_.push_back(std::move(call));
  }

  std::mutex commandMutex_;
  std::mutex recordMutex_;
  std::vector<int32_t> pushed_;
  std::vector<int32_t> answer_;
  size_t read_ = 0;
  std::map<uint32_t, std::deque<Answer>> scripts_;
  std::map<uint32_t, Answer> standing_;
  std::vector<DspCall> calls_;
};

}  // namespace torva::test
