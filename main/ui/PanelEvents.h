#pragma once
// The external trigger input and the front-panel power button of the
// board server. A trigger edge triggers the active instrument when it
// waits for the external source (never TR or USER); the power button ends
// the program as SYST:POFF does, never the host machine.
//
// Thread: the UI thread only (the board objects fire on it).
#include <functional>

#include "anapci/anapci.h"

namespace BrellInstr {
class IInstrument;
}

namespace FKeys {

class CExtTrigMgr final : public IexttrigEvents {
 public:
  // The active instrument of the measurement object (null: none).
  using MeasSource = std::function<BrellInstr::IInstrument*()>;
  // The edge that triggers for the measurement controller: true for the
  // negative (falling) edge.
  using EdgeSink = std::function<void(bool negative)>;
  // log: where a missing trigger object is reported.
  CExtTrigMgr(MeasSource meas, EdgeSink edge, std::function<void(const char*)> log);
  ~CExtTrigMgr();
  CExtTrigMgr(const CExtTrigMgr&) = delete;
  CExtTrigMgr& operator=(const CExtTrigMgr&) = delete;

  // Keeps the DSP object and connects to the trigger input. E_POINTER for
  // a null DSP; S_OK also when the trigger object is missing (logged).
  HRESULT Connect(IAnapciDsp* dsp);
  void Release();
  // TRIG:EXT:SLOPe: true for POSitive. Negative after construction.
  HRESULT SetSlope(bool positive);
  bool IsSlopePositive() const { return slopePositive_; }
  // Start and stop waiting for an edge; E_ACCESSDENIED without the DSP.
  HRESULT Arm();
  HRESULT Disarm();
  void OnTrigger() override;

 private:
  MeasSource meas_;
  EdgeSink edge_;
  std::function<void(const char*)> log_;
  CAnapciPtr<IAnapciDsp> dsp_;
  CAnapciPtr<IAnapciExtTrig> trig_;
  bool slopePositive_ = false;
};

class CFPwrMgr final : public IpwrbtnEvents {
 public:
  // dsp: the board's DSP object of the moment (borrowed, may be null);
  // powerOff: what SYST:POFF does.
  CFPwrMgr(std::function<IAnapciDsp*()> dsp, std::function<void()> powerOff);
  ~CFPwrMgr();
  CFPwrMgr(const CFPwrMgr&) = delete;
  CFPwrMgr& operator=(const CFPwrMgr&) = delete;

  // Connects to the power button; silent when it is missing.
  void Start();
  void Stop();
  // Tells the board, then powers off like SYST:POFF.
  void OnPowerButton() override;

 private:
  std::function<IAnapciDsp*()> dsp_;
  std::function<void()> powerOff_;
  CAnapciPtr<IAnapciPwrBtn> button_;
};

}  // namespace FKeys
