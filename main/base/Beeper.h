#pragma once
// The instrument's two beeps and its trigger output line.
//
// CBeeper plays the warning beep (kind 0) and the operation-complete beep
// (kind 1) on the analog board's beeper, or, on the hardware simulation,
// itself: a warning beep is 2000 Hz for 200 ms, a complete beep 1000 Hz
// for 20 ms, any other kind is silent. The host has no speaker of its own,
// so a simulated beep is announced to a sink and then lasts its duration.
// Beeps without wait go to the beeper's worker thread ("ZQA Beeper"); the
// request is one slot, so several that arrive before the worker takes them
// give one beep of the last kind.
//
// CTrigOutput drives the external trigger output line through the board's
// DSP object: switched on and off, given a polarity and an event selection
// by the TRIGger:OUTPut commands, and pulsed by the instruments at the end
// of a sweep (event 0, "EOM") and after each analog measurement (event 1,
// "INDex").
//
// Thread: the UI thread for both, except that the beeper's simulated beeps
// play on its worker and the sink is called there.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "anapci/anapci.h"

namespace BrellBeep {

inline constexpr int kWarning = 0;
inline constexpr int kComplete = 1;

// Where simulated beeps go. Called on the thread that plays the beep, at
// its start; the beeper then waits for its duration.
class IBeepSink {
 public:
  virtual void OnBeep(int kind, unsigned frequencyHz, unsigned durationMs) = 0;

 protected:
  ~IBeepSink() = default;
};

}  // namespace BrellBeep

class CBeeper {
 public:
  // Simulated beeps are announced to sink (borrowed; null: none).
  explicit CBeeper(BrellBeep::IBeepSink* sink = nullptr);
  // Shuts down when the owner did not.
  ~CBeeper();
  CBeeper(const CBeeper&) = delete;
  CBeeper& operator=(const CBeeper&) = delete;

  // Simulation: starts the worker thread (E_FAIL when it cannot be made).
  // Hardware: keeps a reference to the board's beeper (E_POINTER for null).
  HRESULT Init(IAnapciBeep* beeper, bool simulation);
  // Simulation: with wait the beep plays on the caller's thread and the
  // call returns when it ends; without, the worker plays it. Hardware: the
  // board's beep method with the wait flag, and its result; nothing without
  // a beeper or for another kind.
  HRESULT Beep(int kind, bool wait);
  // Releases the board's beeper; stops and joins the worker.
  void Shutdown();

 private:
  void Play(int kind);
  void WorkerLoop();

  BrellBeep::IBeepSink* sink_;
  CAnapciPtr<IAnapciBeep> beeper_;
  bool simulation_ = false;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int pendingKind_ = BrellBeep::kWarning;
  bool beepRequested_ = false;
  bool stopRequested_ = false;
};

class CTrigOutput {
 public:
  // Keeps a reference to the DSP object (E_POINTER for null).
  HRESULT SetHardware(IAnapciDsp* dsp);
  // Gives the DSP object back (exit).
  void Release();

  // Switching on drives the line to its idle level. Always S_OK.
  HRESULT SetState(bool enabled);
  bool GetState() const { return enabled_; }
  // True for positive. Without hardware (no DSP object, or one that
  // answers E_NOTIMPL: a board without the line) E_ACCESSDENIED and nothing
  // changes; otherwise the DSP gets it first and the result is the DSP's.
  HRESULT SetPolarity(bool positive);
  bool GetPolarity() const { return positive_; }
  // 0: end of sweep, 1: end of each analog measurement.
  void SetSelect(int event) { select_ = event; }
  int GetSelect() const { return select_; }
  // A pulse on the line (active, then at once idle) when the output is on
  // and the event is the selected one: E_ACCESSDENIED without hardware (as
  // for SetPolarity), the first failing DSP result, else S_OK. S_OK
  // without effect otherwise.
  HRESULT Pulse(int event);

 private:
  CAnapciPtr<IAnapciDsp> dsp_;
  bool enabled_ = false;
  bool positive_ = true;
  int select_ = 0;
};
