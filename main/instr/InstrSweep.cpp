// The life of one sweep as the instrument base runs it, all on the UI
// thread: the trigger system's three callbacks, the start, the blocks and
// the progress from the sweep control, the end of a sweep (markers,
// trigger output, handler port, limit report, hand-back to the trigger
// system), an abort, and a sweep that failed (timed out, or its hardware
// did not start).
#include "ScpiMgr/ScpiError.h"
#include "anapci/anapci.h"
#include "base/Beeper.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/DataProcChain.h"
#include "instr/InstrBase.h"
#include "instr/TraceLimit.h"
#include "stx/assert.h"

namespace {

// The trigger-output events: the last data of a sweep arrived, and the
// sweep ended.
constexpr int kTrigOutMeasEnd = 1;
constexpr int kTrigOutSweepEnd = 0;

// The error a sweep that failed shows and queues for the remote sessions.
constexpr int kSweepFailedError = scpi_errors::kSystemError;

// A signal the hardware did not give. An output or port the hardware
// lacks (no DSP object, a server without the operation) answers
// E_ACCESSDENIED or E_NOTIMPL: the signal is skipped, as without the part.
bool NotSignalled(HRESULT hr) { return FAILED(hr) && hr != E_ACCESSDENIED && hr != E_NOTIMPL; }

// The registry's handler port; none (the handler signals are skipped)
// when the program has no digital I/O object.
CAnapciPtr<IAnapciIo24> HandlerPort(Ibrell_instances& registry) {
  IAnapciIo24* io24 = nullptr;
  if (FAILED(registry.GetIo24(&io24))) io24 = nullptr;
  CAnapciPtr<IAnapciIo24> handler;
  handler.Attach(io24);
  return handler;
}

}  // namespace

// A trigger output the hardware did not pulse is a System error; the
// sweep goes on.
void CInstrBase::PulseTrigOutput(int event) {
  if (CTrigOutput* out = m_registry.GetTrigOutput())
    if (NotSignalled(out->Pulse(event))) BrellInstr::ReportHardwareFailure();
}

// An external trigger that could not be armed never comes: a System error.
bool CInstrBase::OnTrigWait() {
  if (m_nTrigSource == BrellInstr::kTrigSourceExternal)
    if (BrellParts::IPanelHardware* trigger = m_registry.GetExtTrig())
      if (NotSignalled(trigger->ArmExtTrig())) BrellInstr::ReportHardwareFailure();
  BrellEvent::TriggerStateChanged(m_strName, m_trigSys.GetPreviousState() == m_trigSys.GetIdleState(),
                                  m_trigSys.IsAveragingPending());
  return true;
}

bool CInstrBase::OnTrigStart() {
  // Averaging restarts only with the first sweep of an averaging group.
  if (GetAverageTrigger() && m_trigSys.GetAverageState() && m_trigSys.GetAverageCounter() == 1) ClearAveraging();
  StartSweep();
  return true;
}

bool CInstrBase::OnTrigAbort() {
  // On the way out: the trigger is not waited for whatever the input answers.
  if (BrellParts::IPanelHardware* trigger = m_registry.GetExtTrig())
    AnaHw::IgnoreResult(trigger->DisarmExtTrig(), AnaHw::Unchecked::kRestore);
  if (m_bSweepRunning) AbortSweep(true);
  BrellEvent::SweepAborted(m_strName);
  if (m_pGraphWnd) m_pGraphWnd->UpdateScrollBar();
  return true;
}

// A set-up the hardware refused starts no measurement: the sweep is
// reported as failed by its DSP object, after this call, as a start the
// hardware refused is. So is an AFC run the hardware stopped: the sweep is
// not set up.
void CInstrBase::StartSweep() {
  BrellEvent::SweepStarted(m_strName);
  const AnaHw::Status afc = PrepareAfc();
  const AnaHw::Status setup = FAILED(afc) ? afc : BeforeSweep();
  m_pLimitMgr->SetReported(false);
  ResetSweepInput();
  CSweepCtrl* sweep = GetSweepCtrl();
  if (!sweep) return;
  sweep->SetCallback(this);
  m_pKeptChain = nullptr;
  const int count = IsTesterMode() ? 1 : GetPoints(-1);
  m_bSweepRunning = true;
  if (FAILED(setup))
    sweep->StartFailed(count);
  else
    sweep->Start(GetSweepStartParam(), count);
}

void CInstrBase::OnSweepProgress(int done, int total) {
  if (!m_bProgressDisplay) return;
  if (total == 0 || (m_nProgressTotal != 0 && m_nProgressTotal != total)) {
    ClearProgress();
  } else {
    ++m_nProgressSteps;
    m_nProgressTotal = total;
    m_nProgressDone = done;
  }
  RefreshGraphWnd();
}

// Data the controller could not read end the sweep as failed, before
// anything of the block is signalled or shown. A sweep that comes in
// blocks (SP, FP: each block spans every point done so far) shows each
// block as it comes, the progress the points done; its chain keeps what
// the sweeps before left in it from the first block that does not end the
// sweep on, so that a later block that fails can put it back.
void CInstrBase::OnSweepData(int first, int last) {
  CSweepCtrl* sweep = GetSweepCtrl();
  double* buffer = nullptr;
  sweep->GetData(&buffer);
  if (!buffer) {
    OnSweepFailed();
    return;
  }
  if (last >= sweep->GetCount() - 1) {
    PulseTrigOutput(kTrigOutMeasEnd);
    TakeSweepReadings();
  }
  TakeSweepBlock(buffer, first, last);
}

void CInstrBase::TakeSweepBlock(double* buffer, int first, int last) {
  const int count = GetSweepCtrl()->GetCount();
  const bool ends = last >= count - 1;
  if (ends)
    ClearProgress();
  else
    OnSweepProgress(last - first + 1, count);
  // A block beyond the points of the trace ends the sweep but is not shown.
  if (first >= 0 && last < GetPoints(-1)) {
    IDataProcChain* chain = GetChain(-1);
    if (!ends && !m_pKeptChain) {
      chain->KeepSweepData();
      m_pKeptChain = chain;
    }
    chain->SetInputBlock(buffer, first, last - first + 1);
    chain->Update(last);
    RefreshGraphWnd();
  }
  if (ends) OnSweepEnd();
}

void CInstrBase::OnSweepEnd() {
  m_bSweepRunning = false;
  m_pKeptChain = nullptr;
  ClearSweepFlag();
  if (!m_pGraphMgr->GetMkrMgr()->TrackSearchAll()) WarnMarkerTrackingFailed();
  PulseTrigOutput(kTrigOutSweepEnd);
  // The handler port that could not be told of the end is a System error.
  CAnapciPtr<IAnapciIo24> handler = HandlerPort(m_registry);
  if (handler && NotSignalled(handler->SignalSweepEnd())) BrellInstr::ReportHardwareFailure();
  ReportLimitResult(true, -1);
  m_pLimitMgr->SetReported(true);
  BrellEvent::SweepEnded(m_strName);
  m_trigSys.SweepDone();
}

void CInstrBase::ReportLimitResult(bool pass, int trace) {
  if (!m_pLimitMgr->CheckResultOnce(pass, trace)) return;
  CAnapciPtr<IAnapciIo24> handler = HandlerPort(m_registry);
  if (handler && NotSignalled(handler->SetPassFailStrobed(pass ? 1 : 0))) BrellInstr::ReportHardwareFailure();
  if (pass) return;
  try {
    BeepWarning();
  } catch (const ScpiException&) {
    // No beeper commands in this tree: nothing to sound.
  }
}

void CInstrBase::UpdateLimitFail(int trace, int point) {
  if (point == 0) SetTraceFail(trace, 0);
  // The failure is reported as such also when the first point fails.
  if (!m_pLimitMgr->GetTrace(trace).IsPass()) SetTraceFail(trace, 1);
  ReportLimitResult(false, trace);
}

void CInstrBase::EndSweepEarly() {
  ClearProgress();
  m_bSweepRunning = false;
  m_pKeptChain = nullptr;
  ResetSweepInput();
  for (int t = 0; t < m_nMaxTrace; ++t) m_pGraphMgr->SetTraceInfoParam(t, -1);
  m_pLimitMgr->SetReported(true);
  for (int c = 0; c < GetChainCount(); ++c) GetChain(c)->RefreshGraphs();
  if (IsTesterMode()) RestartTester();
}

void CInstrBase::AbortSweep(bool wait) {
  STX_ASSERT_MSG(m_type != inst_ZZ, "sweep abort asked of USER, which has no sweep");
  ClearProgress();
  if (CSweepCtrl* sweep = GetSweepCtrl()) sweep->Stop(wait);
  EndSweepEarly();
  BrellEvent::SweepEndedAborted(m_strName);
}

void BrellInstr::ReportHardwareFailure() {
  ShowErrorMessage(kSweepFailedError);
  BrellEvent::PostStatusHappening(ScpiErrorCode(kSweepFailedError));
}

// Nothing measured: the shown data stay stale (the blocks a sweep showed
// before it failed are taken back), and the remote sessions, which may
// wait for the sweep's end, learn why it ended. The hardware's
// measurement is stopped (a part that went on would keep the next sweep
// from starting). The failure ends the sweeping too: continuous sweeping
// is switched off and the trigger system goes idle (an averaging group
// ends), so that hardware that keeps failing is not driven again at once
// and the error is queued once.
void CInstrBase::OnSweepFailed() {
  if (CSweepCtrl* sweep = GetSweepCtrl()) sweep->Stop(false);
  if (m_pKeptChain) m_pKeptChain->TakeBackSweepData();
  EndSweepEarly();
  BrellInstr::ReportHardwareFailure();
  BrellEvent::SweepEndedAborted(m_strName);
  m_trigSys.SetChannelContinuous(false, 0);
  m_trigSys.Abort();
}
