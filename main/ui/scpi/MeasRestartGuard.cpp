/*
 * Stops a running sweep before a setting changes and starts it again afterwards. The guard
 * constructors pass a trigger system to Pause, which fills two flags; the destructors first
 * refresh the instruments, then hand the same flags to Resume. A null trigger system pointer means
 * nothing was paused, so nothing is resumed.
 */
#include "ui/scpi/MeasRestartGuard.h"

#include "instr/Afc.h"
#include "instr/InstrBase.h"
#include "instr/InstrGlobalParam.h"
#include "instr/Meas.h"
#include "ui/scpi/MeasNodes.h"

namespace {

// Channel 0 of a trigger system that was not idle: continuous off, abort.
void Pause(CTrigSys& sys, bool& wasIdle, bool& wasContinuous) {
  // Both flags are read before any change: once the continuous flag is cleared, Resume could no
  // longer tell a continuous run from a single sweep.
  wasIdle = sys.IsIdle();
  wasContinuous = sys.GetChannel(0).m_bContinuous;
  if (wasIdle) return;
  sys.SetChannelContinuous(false, 0);
  sys.Abort();
}

// Continuous again, or one new sweep; the trigger system reports its own
// refusals.
void Resume(CTrigSys& sys, bool wasIdle, bool wasContinuous) {
  if (wasIdle) return;
  if (wasContinuous)
    sys.SetChannelContinuous(true, 0);
  else
    sys.Initiate(0);
}

}  // namespace

MeasRestartGuard::MeasRestartGuard(CInstrBase* instr) : MeasRestartGuard(BrellScpiMeas::Meas(), instr) {}

MeasRestartGuard::MeasRestartGuard(CMeas* meas, CInstrBase* instr) : m_pMeas(meas), m_pInstr(instr) {
  // The fallback picks only what is paused; m_pInstr stays null, which makes the destructor
  // refresh the whole list.
  CInstrBase* paused = instr ? instr : (meas ? meas->GetActiveInstr() : nullptr);
  if (!paused) return;
  m_pTrigSys = &paused->GetTrigSys();
  Pause(*m_pTrigSys, m_bWasIdle, m_bWasContinuous);
}

MeasRestartGuard::~MeasRestartGuard() {
  if (m_pInstr) {
    m_pInstr->SetSweepFlag();
    m_pInstr->ClearAveraging();
  } else if (m_pMeas) {
    for (CInstrBase* instr : m_pMeas->GetInstrList()) {
      instr->SetSweepFlag();
      instr->ClearAveraging();
    }
  }
  // Resuming comes last, so the new sweep starts with the flags set and the averaging already
  // cleared.
  if (m_pTrigSys) Resume(*m_pTrigSys, m_bWasIdle, m_bWasContinuous);
}

AfcRestartGuard::AfcRestartGuard(bool force) : AfcRestartGuard(BrellScpiMeas::Meas(), force) {}

AfcRestartGuard::AfcRestartGuard(CMeas* meas, bool force) : m_pMeas(meas) {
  CInstrGlobalParam* params = meas ? &meas->GlobalParam() : nullptr;
  // force replaces only the AFC state test; with source voltage 0 off, even a forced guard does
  // nothing.
  m_bRelevant = params && params->GetSourceVoltageState(0) && (force || params->Afc().GetState());
  if (!m_bRelevant) return;
  CInstrBase* active = meas->GetActiveInstr();
  // m_bRelevant is already true here, so the AFC-capable instruments are still refreshed although
  // nothing was paused.
  if (!active || !active->IsAfcCapable()) return;
  m_pTrigSys = &active->GetTrigSys();
  Pause(*m_pTrigSys, m_bWasIdle, m_bWasContinuous);
}

AfcRestartGuard::~AfcRestartGuard() {
  if (!m_bRelevant) return;
  if (m_pMeas)
    for (CInstrBase* instr : m_pMeas->GetInstrList())
      if (instr->IsAfcCapable()) {
        instr->SetSweepFlag();
        instr->ClearAveraging();
      }
  if (m_pTrigSys) Resume(*m_pTrigSys, m_bWasIdle, m_bWasContinuous);
}

void RestartMeasurement(CInstrBase& instr) {
  CTrigSys& sys = instr.GetTrigSys();
  bool wasIdle = true;
  bool wasContinuous = false;
  Pause(sys, wasIdle, wasContinuous);
  instr.ClearAveraging();
  Resume(sys, wasIdle, wasContinuous);
}
