#pragma once
// The analog-interrupt manager: the board raises an interrupt when its DC
// source outputs may have changed state; each interrupt is acknowledged at
// the board's DSP object (re-arming it) and the measurement object's
// input-overload check runs on the UI thread. Without the board server's
// interrupt object nothing arrives.
//
// Thread: Connect and Disconnect on the UI thread; interrupts arrive on
// the server's thread.
#include "anapci/anapci.h"
#include "com/hresult.h"

class IInstrEvent;

namespace BrellInstr {
class IMeasurement;
}

class CAnlgIntrMgr final : private IAnapciInterruptSink {
 public:
  // sink: where the overload reports go (borrowed; lives longer).
  explicit CAnlgIntrMgr(IInstrEvent* sink) : m_sink(sink) {}
  ~CAnlgIntrMgr() { Disconnect(); }
  CAnlgIntrMgr(const CAnlgIntrMgr&) = delete;
  CAnlgIntrMgr& operator=(const CAnlgIntrMgr&) = delete;

  // E_POINTER for no DSP object. Attaches to the interrupt object when the
  // server has one and arms the board's interrupt; S_OK also without the
  // interrupt object. meas: the measurement object whose DC outputs an
  // interrupt checks (borrowed until Disconnect; null: none).
  HRESULT Connect(IAnapciDsp* board, BrellInstr::IMeasurement* meas);
  // Stops the interrupt and lets both objects go.
  void Disconnect();
  bool IsAttached() const { return static_cast<bool>(m_source); }

 private:
  void OnInterrupt() override;

  IInstrEvent* m_sink;
  BrellInstr::IMeasurement* m_meas = nullptr;
  CAnapciPtr<IAnapciDsp> m_board;
  CAnapciPtr<IAnapciAnlgInt> m_source;
};
