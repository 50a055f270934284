#pragma once
// The measurement object and its instruments as the rest of the program
// sees them: the registry, the start-up and the common commands hold the
// measurement object through IMeasurement and reach each instrument
// through IInstrument. CMeas and CInstrBase implement them; tests put
// recording objects in their place.
//
// Trigger-source codes (the TRIGger <mode>:SOURce mnemonics): 1 EXTernal,
// 2 INTernal, 3 BUS, 4 NVIDeo, 5 WVIDeo, 6 MANual. Instruments start on
// INTernal: their trigger system triggers itself whenever it waits.
//
// Thread: the UI thread.
#include <string>
#include <vector>

class IInstrEvent;

namespace BrellParts {
class IMeasView;
}
namespace GraphMgr {
class CGraphMgr;
}

namespace BrellInstr {

inline constexpr int kTrigSourceExternal = 1;
inline constexpr int kTrigSourceInternal = 2;
inline constexpr int kTrigSourceBus = 3;
inline constexpr int kTrigSourceNarrowVideo = 4;
inline constexpr int kTrigSourceWideVideo = 5;
inline constexpr int kTrigSourceManual = 6;

// One instrument (one measurement mode).
class IInstrument {
 public:
  // The mode mnemonic and the 1-based instrument number: "PN1".
  virtual std::string GetInstrName() = 0;
  // One of the trigger-source codes above.
  virtual int GetTriggerSource() = 0;
  // A trigger event for the instrument's trigger system: true when it
  // started a sweep (only while it waits and is not held).
  virtual bool Trigger() = 0;
  // The continuous-initiate flag of a trigger channel (0: the only one).
  virtual void SetChannelContinuous(bool on, int channel) = 0;
  virtual int GetTraceCount() = 0;
  // Rebuilds the analysis result box of one trace (variant 1, then 0 after
  // a change of the display security level).
  virtual void UpdateAnalysisAnnotation(int trace, int variant) = 0;
  // Shows or hides a trace.
  virtual void SetTraceDisplay(int trace, bool on) = 0;
  // The averaging type; the modes without averaging ignore it.
  virtual void SetAveragingType(int type) = 0;
  // The instrument's graph (owned by it).
  virtual GraphMgr::CGraphMgr* GetGraphMgr() = 0;

 protected:
  ~IInstrument() = default;
};

// The measurement object: every instrument, the active one (the only one
// that sweeps) and the two DC source outputs they share.
class IMeasurement {
 public:
  virtual ~IMeasurement() = default;
  // Holds the trigger system of every instrument (counted), aborting each
  // when reset is true; ResumeTriggers releases one hold of each.
  virtual void SuspendTriggers(bool reset) = 0;
  virtual void ResumeTriggers() = 0;
  // A bulk update of every instrument (nothing recomputed until its end).
  virtual void BeginBulkAll() = 0;
  virtual void EndBulkAll() = 0;
  virtual void ResetAllMarkers() = 0;
  virtual void SetMeasWnd(BrellParts::IMeasView* view) = 0;
  // Every instrument in creation order (FP, PN, SP, TR, AM, BB, USER).
  virtual std::vector<IInstrument*> Instruments() = 0;
  // The instrument that sweeps.
  virtual IInstrument* ActiveInstrument() = 0;
  // The instrument of the active graph window (the active one while the
  // measurement view has no graph windows): what the bare `instr` links,
  // the soft-key tree and the menus act on. Null when there is none.
  virtual IInstrument* WindowInstrument() = 0;
  // Makes the instrument of that full name ("SP1") the one that sweeps;
  // false for a name of no instrument.
  virtual bool SetActiveInstr(const std::string& name) = 0;
  // A bulk update of the two DC source outputs; closing re-checks limits.
  virtual void BeginSourceUpdate() = 0;
  virtual void EndSourceUpdate() = 0;
  virtual void SourceVoltagesOff() = 0;
  // The board's analog interrupt: the DC outputs' overload flags, reported
  // to sink (CInstrGlobalParam::CheckInputOverload).
  virtual void CheckInputOverload(IInstrEvent* sink) = 0;
};

}  // namespace BrellInstr
