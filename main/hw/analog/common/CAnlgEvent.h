#pragma once
// The analog event source (IAnlgEvent): the pointers Start keeps, the
// delivery, the synchronous Poll under the analog lock, and the event
// thread with its hidden window on the thread that started it.
//
// The event thread collects the pending words under the analog lock (one
// word a pass of the published host execution's queue when the DSP
// commands run on the host, else everything the board holds) and posts
// each to the hidden window; every 2 s it reads the downconverter's status
// outside the lock and posts it when not 0. Between passes it waits
// briefly on a condition (Stop wakes it), so an idle source costs next to
// nothing.
//
// Thread: see IAnlgEvent.h. Start, Stop and the window's messages on the
// UI thread; the event thread only collects and posts. The analog lock
// (AnaHw::AnalogLock) is re-entrant: Poll takes it again while a command
// holds it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/ana_status.h"
#include "win/win.h"

class CAnlgEvent final : public IAnlgEvent {
 public:
  // lock: the analog lock, borrowed.
  explicit CAnlgEvent(std::recursive_mutex& lock);
  ~CAnlgEvent() override;
  CAnlgEvent(const CAnlgEvent&) = delete;
  CAnlgEvent& operator=(const CAnlgEvent&) = delete;

  // The first Start of the object also creates the hidden window on the
  // calling thread and the event thread; a later Start (after Stop) only
  // keeps the pointers and marks the source running.
  void Start(IanaAccess* access, AnaHw::IDownconverterStatus* kelvo, IInstrEvent* sink) override;
  // Removes the callback (one poll), stops and joins the event thread,
  // destroys the hidden window. Posts not yet handled are dropped.
  void Stop() override;
  AnaHw::Status OnEvent(uint32_t word) override;
  void ForwardInvalidSyscalData(const wchar_t* file, const char* tag) override;
  void ForwardInvalidPowerOnTestData(const char* text) override;
  void Poll() override;
  void SetCallback(Callback callback, uintptr_t user) override;

  // Keeps the three pointers and marks the source running without thread
  // or window: for code that delivers only through Poll and OnEvent.
  void Attach(IanaAccess* access, AnaHw::IDownconverterStatus* kelvo, IInstrEvent* sink);

  bool IsRunning() const { return running_; }
  bool HasEventThread() const { return thread_.joinable(); }
  // The private window messages (event word, status word in lParam).
  UINT EventMessage() const { return eventMsg_; }
  UINT StatusMessage() const { return statusMsg_; }
  HWND Window() const { return hwnd_; }

 private:
  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void CreateHiddenWindow();
  void EventLoop();
  // Collects under the analog lock: one word (host commands) or all.
  std::vector<uint32_t> Collect(bool hostCommands, bool one);
  void PostStatus();
  void HandleMessage(UINT msg, LPARAM lParam);

  std::recursive_mutex& lock_;
  const UINT eventMsg_;
  const UINT statusMsg_;
  std::atomic<IanaAccess*> access_{nullptr};
  std::atomic<AnaHw::IDownconverterStatus*> kelvo_{nullptr};
  std::atomic<IInstrEvent*> sink_{nullptr};
  std::atomic<bool> running_{false};
  // Set and read under the analog lock.
  Callback callback_ = nullptr;
  uintptr_t user_ = 0;
  // The thread and the window: made by the first Start only.
  bool firstStart_ = true;
  HWND hwnd_ = nullptr;
  std::thread thread_;
  std::mutex waitMutex_;
  std::condition_variable wake_;
};
