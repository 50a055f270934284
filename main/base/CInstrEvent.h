#pragma once
// The application's instrument event sink: maps each hardware report to
// its status message (BrellEvent.h), to the external reference-input
// states (BrellAppEvents.h) and to warning boxes. Owned by the instance
// registry for the life of the program.
//
// Thread: any. Calls made off the UI thread are queued for it through the
// program context's dispatcher (UiDispatch.h) with copies of their texts, so
// the reference flags below are touched on the UI thread only. The
// dispatcher must be destroyed before the sink.
#include "base/IInstrEvent.h"

class CInstrEvent : public IInstrEvent {
 public:
  void OnEvent(unsigned code) override;
  void OnDcPowerOverload() override;
  void OnDcControlOverload() override;
  void OnInvalidSyscalData(const wchar_t* file, const char* tag) override;
  void OnInvalidPowerOnTestData(const char* detail) override;
  void OnDownconverterStatus(int flags) override;

 private:
  // One external reference input: both flags start false, so the first
  // report of an input fixes its shown state.
  struct RefInput {
    bool locked = false;
    bool present = false;
  };
  enum class RefChange { kPresent, kAbsent, kUnlocked, kLocked };

  void HandleEvent(unsigned code);
  static void HandleDownconverterStatus(int flags);
  static void UpdateRefInput(RefInput& input, RefChange change, void (*setState)(int));

  RefInput ref2_;
  RefInput ref1_;
};
