#pragma once
// The trigger system of one measurement instrument: it decides when a sweep
// may start and what follows its end, from the initiate, trigger,
// continuous, abort and hold requests that reach it. It measures nothing;
// it moves between three states and tells the instrument through its
// ITrigCallback:
//
//   idle --(a channel initiated or continuous)--> wait
//   wait --(Trigger, or at once with the continuous trigger)--> run
//   run  --(SweepDone: a channel still active)--> wait, else --> idle
//   wait, run --(Abort)--> idle
//
// A channel is one independently initiated stream of sweeps sharing the
// trigger: its continuous flag (INITiate:CONTinuous), its pending flag (one
// INITiate:IMMediate not served yet) and its running flag (it takes part in
// the sweep in progress). The instruments use one channel, number 0.
//
// Holds (Hold/Release, counted) stop the moves out of idle and wait; a
// running sweep still ends into wait or idle and stays there until the
// last Release.
//
// Requests answer true when accepted or nothing was needed, false when
// refused. A request the current state cannot take is a caller's fault: it
// is reported as the assertion "!\"Invalid State\"", changes nothing and
// answers false. A channel number out of range throws std::out_of_range.
//
// Thread: UI thread only; no locks. The callback runs synchronously inside
// the request that caused the transition.
#include <cstddef>
#include <vector>

// What the instrument is told; the results are ignored.
class ITrigCallback {
 public:
  // The machine entered idle: stop the sweep (an abort when IsAborting()).
  virtual bool OnTrigAbort() = 0;
  // The machine entered wait: arm for a trigger.
  virtual bool OnTrigWait() = 0;
  // The machine entered run: start one sweep.
  virtual bool OnTrigStart() = 0;

 protected:
  ~ITrigCallback() = default;
};

class CTrigSys;

// One state of the machine; the base answers every request with true and
// does nothing. Owned by its CTrigSys; transitions only move a pointer.
class CTrigState {
 public:
  explicit CTrigState(CTrigSys* sys) : m_pSys(sys) {}
  virtual ~CTrigState() = default;
  CTrigState(const CTrigState&) = delete;
  CTrigState& operator=(const CTrigState&) = delete;

  virtual bool OnInitiate() { return true; }
  virtual bool OnChanContinuousOn() { return true; }
  virtual bool OnChanContinuousOff() { return true; }
  virtual bool OnTrigger() { return true; }
  virtual bool OnContinuousOn() { return true; }
  virtual bool OnContinuousOff() { return true; }
  virtual bool OnAbort() { return true; }
  virtual bool OnRelease() { return true; }
  virtual bool OnSweepDone() { return true; }
  // Whether the machine's flags agree with this state, so that it may take
  // a request.
  virtual bool IsConsistent() { return true; }
  virtual bool OnEnter() { return true; }

 protected:
  CTrigSys* m_pSys;
};

class CIdleState : public CTrigState {
 public:
  using CTrigState::CTrigState;
  bool OnInitiate() override { return OnRelease(); }
  bool OnChanContinuousOn() override { return OnRelease(); }
  bool OnTrigger() override { return false; }
  bool OnRelease() override;
  bool IsConsistent() override;
  bool OnEnter() override;
};

class CWaitState : public CTrigState {
 public:
  using CTrigState::CTrigState;
  bool OnChanContinuousOff() override;
  bool OnTrigger() override;
  bool OnContinuousOn() override { return OnRelease(); }
  bool OnAbort() override;
  bool OnRelease() override;
  bool IsConsistent() override;
  bool OnEnter() override;
};

class CRunState : public CTrigState {
 public:
  using CTrigState::CTrigState;
  bool OnTrigger() override { return false; }
  bool OnAbort() override;
  bool OnSweepDone() override;
  bool OnEnter() override;
};

class CTrigSys {
 public:
  // A channel's flags; a channel is active when pending or continuous.
  class CChanState {
   public:
    virtual ~CChanState() = default;
    bool IsActive() const { return m_bPending || m_bContinuous; }

    bool m_bContinuous = false;
    bool m_bPending = false;
    bool m_bRunning = false;
  };

  CTrigSys();
  virtual ~CTrigSys();
  CTrigSys(const CTrigSys&) = delete;
  CTrigSys& operator=(const CTrigSys&) = delete;

  // Once, before any request: nNumOfChan fresh channels and the sink. The
  // machine stays idle and nobody is notified.
  void Init(int nNumOfChan, ITrigCallback* pCallback);

  // Arms the channel for one sweep (false when it is already running,
  // pending or continuous).
  bool Initiate(unsigned nChan);
  bool SetChannelContinuous(bool bOn, unsigned nChan);
  // A trigger event: starts a sweep when waiting, false otherwise.
  bool Trigger();
  // The continuous trigger (trigger source internal): a waiting machine
  // starts the sweep itself.
  bool SetContinuous(bool bOn);
  bool Abort();
  bool Hold();
  bool Release();
  // The end of the running sweep.
  bool SweepDone();

  // Averaging: with it on and count N, one initiate of a single channel
  // yields N sweeps. The count is at least 1.
  void SetAverageState(bool bOn) { m_bAverage = bOn; }
  void SetAverageCount(int nCount) { m_nAverageCount = nCount > 0 ? nCount : 1; }
  // True until the last sweep of the averaging group has ended.
  bool IsAveragingPending() const { return m_bAverage && m_nAverageCounter <= m_nAverageCount; }

  bool IsAnyChannelActive() const;
  bool IsIdle() const { return m_pCurrent == &m_idle; }

  // What the instruments, commands and menus read.
  int GetHoldCount() const { return m_nHold; }
  // True only while an abort request is handed to the current state, so an
  // idle notification can tell an abort from a normal end.
  bool IsAborting() const { return m_bAborting; }
  bool GetContinuous() const { return m_bContinuous; }
  bool GetAverageState() const { return m_bAverage; }
  int GetAverageCount() const { return m_nAverageCount; }
  // Number of the sweep within the averaging group, 1-based (count + 1
  // once the group is complete).
  int GetAverageCounter() const { return m_nAverageCounter; }
  // Throws std::out_of_range for a channel that does not exist.
  const CChanState& GetChannel(unsigned nChan) const;
  size_t GetChannelCount() const { return m_vChan.size(); }
  const CTrigState* GetCurrentState() const { return m_pCurrent; }
  // The state before the last transition (read in the wait notification).
  const CTrigState* GetPreviousState() const { return m_pPrevious; }
  const CTrigState* GetIdleState() const { return &m_idle; }
  const CTrigState* GetWaitState() const { return &m_wait; }
  const CTrigState* GetRunState() const { return &m_run; }

 private:
  friend class CIdleState;
  friend class CWaitState;
  friend class CRunState;

  bool IsHeld() const { return m_nHold >= 1; }
  // Whether a request may go to the current state: while held always (it
  // is recorded, the move waits for the release), else when the flags
  // agree with the state.
  bool MayRequest() { return IsHeld() || m_pCurrent->IsConsistent(); }
  CChanState& Chan(unsigned nChan);

  void ClearPending();
  void ClearRunning();
  void MarkRunning();
  void RearmSingleChannels();
  void ResetAverageCounter() { m_nAverageCounter = 1; }
  void StepAverage();

  bool EnterIdle() { return Enter(m_idle); }
  bool EnterWait() { return Enter(m_wait); }
  bool EnterRun() { return Enter(m_run); }
  bool Enter(CTrigState& target);
  void Notify(bool (ITrigCallback::*what)());

  ITrigCallback* m_pCallback = nullptr;
  CIdleState m_idle;
  CWaitState m_wait;
  CRunState m_run;
  CTrigState* m_pCurrent;
  CTrigState* m_pPrevious;
  bool m_bInit = false;
  bool m_bContinuous = false;
  bool m_bAborting = false;
  int m_nHold = 0;
  bool m_bAverage = false;
  int m_nAverageCount = 1;
  int m_nAverageCounter = 1;
  std::vector<CChanState> m_vChan;
};
