/*
 * Runs the trigger cycle idle, wait, run as a state machine. CTrigSys checks a request, updates
 * the channel flags and passes the event to the current state, which may call back to enter
 * another one. Entering a state notifies the callback and may move on at once, so one request can
 * pass through several states before it returns. Holds keep idle and wait from moving on until the
 * last Release, which repeats the check.
 */
#include "trigsys/TrigSys.h"

#include <stdexcept>

#include "stx/assert.h"

namespace {

// The condition text every refused request reports.
constexpr const char* kInvalidState = "!\"Invalid State\"";

}  // namespace

// ---- states -----------------------------------------------------------------------

bool CIdleState::OnRelease() {
  if (!m_pSys->IsHeld() && m_pSys->IsAnyChannelActive()) return m_pSys->EnterWait();
  return true;
}

// An active channel in idle means a hold has put off the move to wait.
bool CIdleState::IsConsistent() { return !m_pSys->IsAnyChannelActive(); }

// Flags and the averaging counter are reset before the callback hears of it. The closing OnRelease
// lets a channel that is still continuous go straight back to wait.
bool CIdleState::OnEnter() {
  m_pSys->ClearPending();
  m_pSys->ClearRunning();
  m_pSys->ResetAverageCounter();
  m_pSys->Notify(&ITrigCallback::OnTrigAbort);
  return OnRelease();
}

bool CWaitState::OnChanContinuousOff() { return m_pSys->IsAnyChannelActive() ? true : m_pSys->EnterIdle(); }

bool CWaitState::OnTrigger() { return m_pSys->EnterRun(); }

bool CWaitState::OnAbort() { return m_pSys->EnterIdle(); }

bool CWaitState::OnRelease() {
  if (!m_pSys->IsHeld() && m_pSys->m_bContinuous) return m_pSys->EnterRun();
  return true;
}

// Wait with the internal source on lasts only while held, and Trigger and Abort are refused in
// that condition.
bool CWaitState::IsConsistent() { return m_pSys->IsAnyChannelActive() && !m_pSys->m_bContinuous; }

bool CWaitState::OnEnter() {
  m_pSys->ClearRunning();
  // Notified before OnRelease may enter run, so the callback hears of the wait ahead of the start.
  m_pSys->Notify(&ITrigCallback::OnTrigWait);
  return OnRelease();
}

bool CRunState::OnAbort() { return m_pSys->EnterIdle(); }

bool CRunState::OnSweepDone() {
  // Must come first: it may arm a single channel again, and the next line decides between wait and
  // idle by that flag.
  m_pSys->StepAverage();
  return m_pSys->IsAnyChannelActive() ? m_pSys->EnterWait() : m_pSys->EnterIdle();
}

bool CRunState::OnEnter() {
  // The running marks are taken from the active flags, so this has to precede the clearing of the
  // pending ones.
  m_pSys->MarkRunning();
  m_pSys->ClearPending();
  m_pSys->Notify(&ITrigCallback::OnTrigStart);
  return true;
}

// ---- CTrigSys ---------------------------------------------------------------------

CTrigSys::CTrigSys() : m_idle(this), m_wait(this), m_run(this), m_pCurrent(&m_idle), m_pPrevious(&m_idle) {}

CTrigSys::~CTrigSys() = default;

void CTrigSys::Init(int nNumOfChan, ITrigCallback* pCallback) {
  if (!STX_VERIFY_MSG(!m_bInit, "!m_bInit")) return;
  if (!STX_VERIFY_MSG(nNumOfChan > 0, "nNumOfChan > 0")) return;
  if (!STX_VERIFY_MSG(m_vChan.empty(), "m_vChan.empty()")) return;
  m_vChan.resize(static_cast<size_t>(nNumOfChan));
  m_pCallback = pCallback;
  m_bInit = true;
}

bool CTrigSys::Initiate(unsigned nChan) {
  if (!STX_VERIFY_MSG(MayRequest(), kInvalidState)) return false;
  CChanState& chan = Chan(nChan);
  // A channel already armed, running or continuous is turned down quietly, with no failed check
  // reported.
  if (chan.m_bRunning || chan.m_bPending || chan.m_bContinuous) return false;
  chan.m_bPending = true;
  return m_pCurrent->OnInitiate();
}

bool CTrigSys::SetChannelContinuous(bool bOn, unsigned nChan) {
  if (!STX_VERIFY_MSG(MayRequest(), kInvalidState)) return false;
  // Stored before the state is told, since wait looks at the channel flags to decide whether to
  // leave.
  Chan(nChan).m_bContinuous = bOn;
  return bOn ? m_pCurrent->OnChanContinuousOn() : m_pCurrent->OnChanContinuousOff();
}

bool CTrigSys::Trigger() {
  if (!STX_VERIFY_MSG(!IsHeld() && m_pCurrent->IsConsistent(), kInvalidState)) return false;
  return m_pCurrent->OnTrigger();
}

bool CTrigSys::SetContinuous(bool bOn) {
  if (!STX_VERIFY_MSG(MayRequest(), kInvalidState)) return false;
  m_bContinuous = bOn;
  return bOn ? m_pCurrent->OnContinuousOn() : m_pCurrent->OnContinuousOff();
}

bool CTrigSys::Abort() {
  // A pending initiate under a hold would fail the consistency check below, so this case is
  // settled first. The request is dropped without a notification, and a continuous channel stays
  // on.
  if (IsHeld() && IsIdle()) {
    ClearPending();
    ClearRunning();
    return true;
  }
  if (!STX_VERIFY_MSG(m_pCurrent->IsConsistent(), kInvalidState)) return false;
  // Cleared however the state's abort is left (a callback may throw).
  struct AbortingFlag {
    bool& flag;
    explicit AbortingFlag(bool& f) : flag(f) { flag = true; }
    ~AbortingFlag() { flag = false; }
  } aborting(m_bAborting);
  // Idle entry happens inside this call, so its notification still sees the aborting flag, as does
  // a wait or start that follows at once.
  return m_pCurrent->OnAbort();
}

bool CTrigSys::Hold() {
  ++m_nHold;
  return true;
}

bool CTrigSys::Release() {
  if (!STX_VERIFY_MSG(m_nHold >= 1, kInvalidState)) return false;
  // Holds nest: after two holds the first release only counts down and the second one moves.
  if (--m_nHold > 0) return true;
  return m_pCurrent->OnRelease();
}

bool CTrigSys::SweepDone() { return m_pCurrent->OnSweepDone(); }

bool CTrigSys::IsAnyChannelActive() const {
  for (const CChanState& chan : m_vChan)
    if (chan.IsActive()) return true;
  return false;
}

const CTrigSys::CChanState& CTrigSys::GetChannel(unsigned nChan) const {
  if (nChan >= m_vChan.size()) throw std::out_of_range("invalid vector<T> subscript");
  return m_vChan[nChan];
}

// Dropping const is valid because this member is non-const; the range check stays in one place.
CTrigSys::CChanState& CTrigSys::Chan(unsigned nChan) { return const_cast<CChanState&>(GetChannel(nChan)); }

void CTrigSys::ClearPending() {
  for (CChanState& chan : m_vChan) chan.m_bPending = false;
}

void CTrigSys::ClearRunning() {
  for (CChanState& chan : m_vChan) chan.m_bRunning = false;
}

void CTrigSys::MarkRunning() {
  for (CChanState& chan : m_vChan) chan.m_bRunning = chan.IsActive();
}

void CTrigSys::RearmSingleChannels() {
  for (CChanState& chan : m_vChan)
    if (chan.m_bRunning && !chan.m_bContinuous) chan.m_bPending = true;
}

// Counts the sweeps of an averaging group; while the group is not complete
// a single channel is armed again for the next sweep.
void CTrigSys::StepAverage() {
  // With a count of 3 the counter goes 1, 2, 3 and the channel is armed again after sweeps 1 and
  // 2. The third sweep takes it to 4 without arming, and idle resets it. Under a continuous
  // channel it rests at count + 1.
  if (!m_bAverage || m_nAverageCounter > m_nAverageCount) return;
  if (m_nAverageCounter < m_nAverageCount) RearmSingleChannels();
  ++m_nAverageCounter;
}

bool CTrigSys::Enter(CTrigState& target) {
  if (m_pCurrent == &target) return false;
  // Both pointers are set before OnEnter, so a callback can read where the move came from, and a
  // nested Enter starts from the right state.
  m_pPrevious = m_pCurrent;
  m_pCurrent = &target;
  return target.OnEnter();
}

void CTrigSys::Notify(bool (ITrigCallback::*what)()) {
  if (m_pCallback) (m_pCallback->*what)();
}
