#pragma once
// The scope a setting change that the running measurement depends on is
// made in. Construction pauses one trigger system: that of the given
// instrument, or of the active instrument when none is given. If it was
// not idle, channel 0's continuous flag is cleared and the sweep aborted.
// Destruction, also when an exception leaves the scope, refreshes the
// instrument (sweep flag, averaging restart; every instrument when none
// was given) and resumes the paused trigger system the way it ran: an
// idle one stays idle, a continuous one becomes continuous again, a
// single sweep is initiated once more.
//
// Nested guards on one trigger system: the inner one finds it idle and
// only refreshes, so the measurement restarts once, when the outer ends.
//
// Leaves whose Apply opens a guard set the item attribute bMeasRestart in
// their Init; WithRestart checks that pairing.
//
// Thread: the UI thread (SCPI execution).
#include <utility>

#include "ScpiMgr/ScpiItem.h"
#include "stx/assert.h"

class CInstrBase;
class CMeas;
class CTrigSys;

class MeasRestartGuard {
 public:
  // On the program's measurement object (none: the guard does nothing
  // unless an instrument is given).
  explicit MeasRestartGuard(CInstrBase* instr);
  MeasRestartGuard(CMeas* meas, CInstrBase* instr);
  ~MeasRestartGuard();
  MeasRestartGuard(const MeasRestartGuard&) = delete;
  MeasRestartGuard& operator=(const MeasRestartGuard&) = delete;

 private:
  CMeas* m_pMeas;
  CInstrBase* m_pInstr;
  CTrigSys* m_pTrigSys = nullptr;
  bool m_bWasIdle = true;
  bool m_bWasContinuous = false;
};

// The restart guard of the automatic frequency control's settings: it
// acts only while the control-voltage output is on and, unless forced, the
// AFC is on. Then it pauses the active instrument when that one uses AFC,
// and at its end refreshes every instrument that uses AFC and resumes the
// paused one as MeasRestartGuard does.
class AfcRestartGuard {
 public:
  explicit AfcRestartGuard(bool force);
  AfcRestartGuard(CMeas* meas, bool force);
  ~AfcRestartGuard();
  AfcRestartGuard(const AfcRestartGuard&) = delete;
  AfcRestartGuard& operator=(const AfcRestartGuard&) = delete;

 private:
  CMeas* m_pMeas;
  bool m_bRelevant = false;
  CTrigSys* m_pTrigSys = nullptr;
  bool m_bWasIdle = true;
  bool m_bWasContinuous = false;
};

// Pauses and resumes one trigger system around a change, as a restart
// guard does, but restarts only the averaging (no sweep flag): the
// INITiate:<mode>:restart command.
void RestartMeasurement(CInstrBase& instr);

namespace BrellScpiMeas {

// Runs change inside a restart guard on instr (null: the active
// measurement). The item must carry the restart attribute.
template <class Change>
void WithRestart(const ScpiItem& item, CInstrBase* instr, Change&& change) {
  STX_ASSERT_MSG(item.GetUserAttr(), "restarting change on a leaf without the restart attribute");
  MeasRestartGuard guard(instr);
  std::forward<Change>(change)();
}

}  // namespace BrellScpiMeas
