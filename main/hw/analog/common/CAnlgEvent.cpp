#include "hw/analog/common/CAnlgEvent.h"

#include <vector>

#include "anapci/IanaAccess.h"
#include "base/IInstrEvent.h"
#include "hw/analog/AnaConfig.h"
#include "hw/analog/a21dsp/AnlgEventQueue.h"

void CAnlgEvent::Start(IanaAccess* access, IKelvoCtrl* kelvo, IInstrEvent* sink) {
  access_ = access;
  kelvo_ = kelvo;
  sink_ = sink;
  running_ = true;
}

void CAnlgEvent::Stop() {
  SetCallback(nullptr, 0);
  running_ = false;
}

int32_t CAnlgEvent::OnEvent(uint32_t word) {
  {
    std::scoped_lock lock(lock_);
    if (callback_) word = callback_(user_, word);
  }
  if (IInstrEvent* sink = sink_) sink->OnEvent(word);
  return static_cast<int32_t>(word);
}

void CAnlgEvent::ForwardInvalidSyscalData(const wchar_t* file, const char* tag) {
  if (IInstrEvent* sink = sink_) sink->OnInvalidSyscalData(file, tag);
}

void CAnlgEvent::ForwardInvalidPowerOnTestData(const char* text) {
  if (IInstrEvent* sink = sink_) sink->OnInvalidPowerOnTestData(text);
}

// With the DSP commands on the host the software queue stands for the
// board's: it is emptied; otherwise the board's pending words are drained.
void CAnlgEvent::Poll() {
  const bool hostCommands = GetAnaConfigValue("ANA_DSPCMD_TEST_MODE", 0) != 0;
  std::scoped_lock lock(lock_);
  std::vector<uint32_t> words;
  if (hostCommands) {
    for (uint32_t word = 0; queue_.Pop(word);) words.push_back(word);
  } else if (IanaAccess* access = access_) {
    access->DrainBoardEvents(words);
  }
  uint32_t previous = 0;
  for (uint32_t word : words) {
    if (word != previous) OnEvent(word);
    previous = word;
  }
}

// The thread that installs a callback holds the analog lock until it
// removes it: other threads' commands and collections wait meanwhile.
void CAnlgEvent::SetCallback(Callback callback, uintptr_t user) {
  lock_.lock();
  Poll();
  const bool had = callback_ != nullptr;
  callback_ = callback;
  user_ = user;
  if (!had && callback) return;
  if (had && !callback) lock_.unlock();
  lock_.unlock();
}
