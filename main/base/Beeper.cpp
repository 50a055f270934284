/*
 * Sounds the two beeps and drives the trigger output line. Init chooses the path Beep takes: a
 * direct call on the board's object, or, in simulation, a one-slot request guarded by mutex_ that
 * WorkerLoop picks up and hands to Play. Until Init has succeeded, Beep returns S_OK without a
 * sound. CTrigOutput remembers its own switch, polarity and selection and passes levels to the DSP
 * object while it holds one.
 */
#include "base/Beeper.h"

#include <chrono>
#include <system_error>

#include "base/IgnoreHresult.h"
#include "stx/thread_name.h"

namespace {

struct Tone {
  unsigned frequencyHz;
  unsigned durationMs;
};

// Indexed by kind.
constexpr Tone kTones[] = {{2000, 200}, {1000, 20}};

// The kind is also the index into kTones, so this test is what keeps Play inside the array; a new
// kind needs a row there and a term here.
constexpr bool IsBeepKind(int kind) { return kind == BrellBeep::kWarning || kind == BrellBeep::kComplete; }

constexpr long kIdleLevel = 0;
constexpr long kActiveLevel = 1;

}  // namespace

CBeeper::CBeeper(BrellBeep::IBeepSink* sink) : sink_(sink) {}

CBeeper::~CBeeper() { Shutdown(); }

HRESULT CBeeper::Init(IAnapciBeep* beeper, bool simulation) {
  simulation_ = simulation;
  if (!simulation) {
    if (!beeper) return E_POINTER;
    beeper_ = CAnapciPtr<IAnapciBeep>(beeper);
    return S_OK;
  }
  // A repeated Init keeps the running worker. Assigning a new thread over a joinable one would
  // terminate the program.
  if (worker_.joinable()) return S_OK;
  {
    // Cleared before the thread starts; otherwise a worker started after a Shutdown would see the
    // old stop request and return at once.
    std::scoped_lock lock(mutex_);
    stopRequested_ = false;
    beepRequested_ = false;
  }
  try {
    worker_ = std::thread(&CBeeper::WorkerLoop, this);
  } catch (const std::system_error&) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CBeeper::Beep(int kind, bool wait) {
  if (!simulation_) {
    if (!beeper_ || !IsBeepKind(kind)) return S_OK;
    const VARIANT_BOOL waitFlag = wait ? VARIANT_TRUE : VARIANT_FALSE;
    return kind == BrellBeep::kComplete ? beeper_->CompleteBeep(waitFlag) : beeper_->WarningBeep(waitFlag);
  }
  if (wait) {
    Play(kind);
    return S_OK;
  }
  {
    std::scoped_lock lock(mutex_);
    pendingKind_ = kind;
    beepRequested_ = true;
  }
  wake_.notify_one();
  return S_OK;
}

void CBeeper::Shutdown() {
  beeper_.Reset();
  if (!worker_.joinable()) return;
  {
    // Set under the mutex so that the worker cannot miss the stop between testing its condition
    // and going to sleep. The join below waits out a beep that is already sounding, up to 200 ms
    // for a warning.
    std::scoped_lock lock(mutex_);
    stopRequested_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void CBeeper::Play(int kind) {
  if (!IsBeepKind(kind)) return;
  const Tone& tone = kTones[kind];
  if (sink_) sink_->OnBeep(kind, tone.frequencyHz, tone.durationMs);
  std::this_thread::sleep_for(std::chrono::milliseconds(tone.durationMs));
}

// A stop wins over a pending beep. The request is taken before the beep
// plays, so one that arrives while a beep sounds is played after it.
void CBeeper::WorkerLoop() {
  stx::SetThreadName("ZQA Beeper");
  for (;;) {
    int kind = BrellBeep::kWarning;
    {
      std::unique_lock lock(mutex_);
      // The condition covers spurious wake-ups and a request made before the wait began, whose
      // notification reached nobody.
      wake_.wait(lock, [this] { return stopRequested_ || beepRequested_; });
      if (stopRequested_) return;
      kind = pendingKind_;
      beepRequested_ = false;
    }
    // Played with the mutex released, so Beep can store the next request without waiting for the
    // tone to end.
    Play(kind);
  }
}

HRESULT CTrigOutput::SetHardware(IAnapciDsp* dsp) {
  if (!dsp) return E_POINTER;
  dsp_ = CAnapciPtr<IAnapciDsp>(dsp);
  return S_OK;
}

void CTrigOutput::Release() { dsp_.Reset(); }

HRESULT CTrigOutput::SetState(bool enabled) {
  enabled_ = enabled;
  if (enabled_ && dsp_)
    BrellEvent::IgnoreHresult(dsp_->SetTrigOutLevel(kIdleLevel), BrellEvent::Unchecked::kSettingKept);
  return S_OK;
}

HRESULT CTrigOutput::SetPolarity(bool positive) {
  if (!dsp_) return E_ACCESSDENIED;
  const HRESULT hr = dsp_->SetTrigOutPolarity(positive);
  // Tested before positive_ is stored, so the remembered polarity stays as it was. Any other
  // result, a failure included, stores the new one.
  if (hr == E_NOTIMPL) return E_ACCESSDENIED;  // a DSP without the output line
  positive_ = positive;
  return hr;
}

HRESULT CTrigOutput::Pulse(int event) {
  if (!enabled_ || event != select_) return S_OK;
  if (!dsp_) return E_ACCESSDENIED;
  const HRESULT active = dsp_->SetTrigOutLevel(kActiveLevel);
  // Sent even when the active level failed, so that the line is not left active; the two results
  // are examined only afterwards.
  const HRESULT idle = dsp_->SetTrigOutLevel(kIdleLevel);
  if (active == E_NOTIMPL) return E_ACCESSDENIED;  // a DSP without the output line
  if (FAILED(active)) return active;
  return FAILED(idle) ? idle : S_OK;
}
