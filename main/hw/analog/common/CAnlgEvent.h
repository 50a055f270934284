#pragma once
// The analog event source (IAnlgEvent) as far as the DSP commands need it:
// the pointers Start keeps, the delivery and the synchronous Poll under the
// analog lock. The event thread, its window and the downconverter's status
// poll belong to the measurement controller's opening.
//
// Thread: see IAnlgEvent.h. The analog lock (AnaHw::AnalogLock) is a
// re-entrant lock: Poll takes it again while a command holds it.
#include <atomic>
#include <mutex>

#include "hw/analog/IAnlgEvent.h"

class AnlgEventQueue;

class CAnlgEvent final : public IAnlgEvent {
 public:
  // lock: the analog lock; queue: the software event queue. Both borrowed.
  CAnlgEvent(std::recursive_mutex& lock, AnlgEventQueue& queue) : lock_(lock), queue_(queue) {}

  void Start(IanaAccess* access, IKelvoCtrl* kelvo, IInstrEvent* sink) override;
  void Stop() override;
  int32_t OnEvent(uint32_t word) override;
  void ForwardInvalidSyscalData(const wchar_t* file, const char* tag) override;
  void ForwardInvalidPowerOnTestData(const char* text) override;
  void Poll() override;
  void SetCallback(Callback callback, uintptr_t user) override;

  bool IsRunning() const { return running_; }

 private:
  std::recursive_mutex& lock_;
  AnlgEventQueue& queue_;
  std::atomic<IanaAccess*> access_{nullptr};
  std::atomic<IKelvoCtrl*> kelvo_{nullptr};
  std::atomic<IInstrEvent*> sink_{nullptr};
  std::atomic<bool> running_{false};
  // Set and read under the analog lock.
  Callback callback_ = nullptr;
  uintptr_t user_ = 0;
};
