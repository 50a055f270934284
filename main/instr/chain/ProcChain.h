#pragma once
// The processing chains of the modes. A chain is made by its instrument
// with the number of points, the number of traces and the instrument, and
// lives as long as the instrument. It turns the data blocks of a sweep
// into traces through a front (input, averaging, conversion to dB, raw
// data) and one trace chain per trace (hold, format, smoothing, offset,
// math, memory, graph output); see TraceChain.h and ChainFront.h.
//
//  - CProcChain: IDataProcChain once for every mode, over the trace
//    chains; per-trace operations take the instrument's trace number and
//    raise std::out_of_range ("invalid vector<T> subscript") for a trace
//    that is not the chain's.
//  - CProcChainPN, CProcChainAM, CProcChainBB: noise traces of records
//    (noise, power) from a DSP block of two planes, with the power held
//    in a parameter chain per trace, and spur detection (Spurs.h); BB
//    shows dBV/Hz or dBm/Hz.
//  - CProcChainSP: spectrum power (W) in nine units.
//  - CProcChainWTR, CProcChainNTR: the wide (frequency) and narrow
//    (frequency, power, phase; first trace 1) transient chains.
//  - CProcChainFP: frequency, power and current per stimulus point, with
//    the tuning sensitivity; CProcChainTester its one-point companion.
//  - CProcChainZZ: one USER trace, fed through its raw data only.
//
// The settings that a mode's instrument owns (averaging, formats, spur
// settings, phase references) are set through the operations below; the
// chain refreshes what a change affects, and only that.
//
// Thread: the UI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instr/DataProcChain.h"
#include "instr/chain/ChainFaces.h"

class CInstrBase;
class CTraceChain;
class CTraceChainPN;
class FFormatBuf;
class FFormatNTR;
class FFormatFP;
class FFormatUnits;
template <class Rec>
class CTraceChainIn;

namespace BrellInstr {
class IChainFront;
struct NoiseChainRow;
template <int N>
struct ChainRecord;
}  // namespace BrellInstr

class CProcChain : public IDataProcChain {
 public:
  ~CProcChain() override;
  CProcChain(const CProcChain&) = delete;
  CProcChain& operator=(const CProcChain&) = delete;

  // ---- IDataProcChain ---------------------------------------------------------------------
  void Preset() override;
  // A broken invariant outside -1 .. points - 1 (nothing is pushed).
  void Update(int index) override;
  void Restart() override;
  void KeepSweepData() override;
  void TakeBackSweepData() override;
  // Points outside the chain are a broken invariant and left out.
  void SetInputBlock(const double* items, int first, int count) override;
  void SetPoints(int n) override;
  // Only FP reverses (its input, raw data and trace buffers).
  void SetReverse(bool on) override;
  void SetTraceActive(int trace, bool on) override;
  const std::vector<double>& GetOutData(int trace) override;
  const std::vector<double>& GetOutMemo(int trace) override;
  void SetOutData(int trace, const std::vector<double>& values) override;
  void SetOutMemo(int trace, const std::vector<double>& values) override;
  void SetUnfData(int trace, const std::vector<double>& values) override;
  void GetUnfData(int trace, std::vector<double>& values) override;
  void SetUnfMemo(int trace, const std::vector<double>& values) override;
  void GetUnfMemo(int trace, std::vector<double>& values) override;
  void SetHoldData(int trace, const std::vector<double>& values) override;
  void GetHoldData(int trace, std::vector<double>& values) override;
  void SetRawData(const std::vector<double>& values) override;
  void GetRawData(std::vector<double>& values) override;
  void SetHoldMode(int trace, int mode) override;
  int GetHoldMode(int trace) override;
  void RestartHold(int trace) override;
  void SetSmoothing(int trace, bool on) override;
  bool GetSmoothing(int trace) override;
  void SetSmoothingAperture(int trace, double percent) override;
  void DataToMemory(int trace) override;
  void SetMathOp(int trace, int op) override;
  int GetMathOp(int trace) override;
  void RefreshGraphs() override;
  void SetMemoSmoothing(int trace, bool on) override;
  bool GetMemoSmoothing(int trace) override;
  void SetMemoSmoothingAperture(int trace, double percent) override;
  double GetMemoSmoothingAperture(int trace) override;
  void SetOffset(int trace, double value) override;
  double GetOffset(int trace) override;
  void SetMemoOffset(int trace, double value) override;
  double GetMemoOffset(int trace) override;

  // ---- the chain ----------------------------------------------------------------------------
  int GetTraceCount() const { return static_cast<int>(m_traces.size()); }
  // The trace number of the chain's first trace (0, or 1 in the narrow
  // transient chain, the trace's own number in a USER chain).
  int GetFirstTraceIndex() const { return m_nFirst; }
  CTraceChain& GetTrace(int trace);
  const CTraceChain& GetTrace(int trace) const;
  Ictrl& GetInputCtrl();
  int GetPoints() const;
  // The sweep-to-sweep averagers: before the conversion to dB (the only
  // one of the wide transient chain) and after it; null where there is
  // none.
  IAveraging* GetLinearAverager();
  IAveraging* GetLogAverager();

 protected:
  CProcChain(std::unique_ptr<BrellInstr::IChainFront> front, int first);
  BrellInstr::IChainFront& Front() { return *m_front; }
  // Stores a trace chain as the next trace and binds its graph output to
  // the instrument's trace of that number.
  void AddTrace(std::unique_ptr<CTraceChain> trace, CInstrBase& instr);
  // Adds `traces` trace chains made by make(tail), which also joins the
  // new chain to the tail of the front (of records Rec). Defined where the
  // mode chains are made.
  template <class Rec, class Make>
  void BuildTraces(int traces, CInstrBase& instr, Make make);
  // The format parts of a trace of a mode that has them.
  FFormatUnits& UnitsOf(int trace);
  FFormatBuf& FormatMemoOf(int trace);
  FFormatBuf& FormatDataOf(int trace);

 private:
  std::unique_ptr<BrellInstr::IChainFront> m_front;
  std::vector<std::unique_ptr<CTraceChain>> m_traces;
  int m_nFirst;
};

// PN, AM and BB: structure and operations are the same; the rows differ in
// the conversion to dB (BB: dBV) and BB's unit stage.
class CProcChainNoise : public CProcChain {
 public:
  // The power of every raw record; at least one value per point (a
  // broken invariant otherwise); the traces are recomputed.
  void SetComponentData(const std::vector<double>& values);
  // The powers, one per point (the vector is sized to the points).
  void GetComponentData(std::vector<double>& values);
  // The hold of the trace's power: a new mode restarts it, mode 0 also
  // recomputes it.
  void SetParamHoldMode(int trace, int mode);
  void RestartParamHold(int trace);
  // The held power of the trace; the trace is recomputed against it.
  void SetParamUnfData(int trace, const std::vector<double>& values);
  const std::vector<double>& GetParamUnfData(int trace);
  void SetParamUnfMemo(int trace, const std::vector<double>& values);
  const std::vector<double>& GetParamUnfMemo(int trace);

  // Spur omission and power mode exclude each other.
  void SetSpurOmission(int trace, bool on);
  bool IsSpurOmission(int trace);
  void SetSpurPowerMode(int trace, bool on);
  bool IsSpurPowerMode(int trace);
  void SetMemoSpurOmission(int trace, bool on);
  bool IsMemoSpurOmission(int trace);
  void SetMemoSpurPowerMode(int trace, bool on);
  bool IsMemoSpurPowerMode(int trace);
  // The detector settings of the data path (the memory path takes them
  // with DataToMemory).
  void SetSpurSmoothingSpan(int trace, int n);
  int GetSpurSmoothingSpan(int trace);
  void SetSpurThresholdSpan(int trace, int n);
  int GetSpurThresholdSpan(int trace);
  void SetSpurThresholdRatio(int trace, double ratio);
  double GetSpurThresholdRatio(int trace);
  void SetSpurMinLevel(int trace, double level);
  double GetSpurMinLevel(int trace);
  void SetSpurMode(int trace, int mode);
  int GetSpurMode(int trace);
  // Entries of kThresholdEntryValues numbers: start X, minimum and
  // maximum threshold; clients and files fill at most kMaxThresholdEntries.
  static constexpr int kThresholdEntryValues = 3;
  static constexpr int kMaxThresholdEntries = 20;
  void SetSpurThresholdTable(int trace, const std::vector<double>& values);
  const std::vector<double>& GetSpurThresholdTable(int trace);
  // One flag per point: 1 at a spur found in power mode; all 0 otherwise.
  const std::vector<std::uint8_t>& GetSpurResult(int trace);
  const std::vector<std::uint8_t>& GetMemoSpurResult(int trace);

 protected:
  CProcChainNoise(const BrellInstr::NoiseChainRow& row, int points, int traces, CInstrBase& instr);
  CTraceChainPN& NoiseTrace(int trace);
};

class CProcChainPN final : public CProcChainNoise {
 public:
  CProcChainPN(int points, int traces, CInstrBase& instr);
};

class CProcChainAM final : public CProcChainNoise {
 public:
  CProcChainAM(int points, int traces, CInstrBase& instr);
};

class CProcChainBB final : public CProcChainNoise {
 public:
  CProcChainBB(int points, int traces, CInstrBase& instr);
  // 0 dBV/Hz, 1 dBm/Hz; the power and the trace are shown in it.
  void SetFormat(int trace, int format);
  std::string GetUnit(int trace);
};

class CProcChainSP final : public CProcChain {
 public:
  CProcChainSP(int points, int traces, CInstrBase& instr);
  // The equivalent noise bandwidth (Hz) of the per-hertz formats; 0 keeps
  // the one there is.
  void SetResolutionBandwidth(double hz);
  // 0 dBm, 1 dBV, 2 dBuV, 3 W, 4 V, 5 dBm/Hz, 6 dBV/Hz, 7 W/Hz, 8 V/Hz.
  void SetFormat(int trace, int format);
  std::string GetUnit(int trace);
};

class CProcChainWTR final : public CProcChain {
 public:
  CProcChainWTR(int points, int traces, CInstrBase& instr);
  // 0 Hz, 1 Hz relative to the reference, 2 %, 3 ppm.
  void SetFormat(int trace, int format);
  int GetFormat(int trace);
  void SetReferenceFrequency(int trace, double hz);
  double GetReferenceFrequency(int trace);
  // A value of the relative formats back to a frequency.
  double ToAbsolute(int trace, double value);
  std::string GetUnit(int trace);
};

// The chains whose traces each show one quantity of a three-value record
// through a format node on each path (narrow transient, FP). A setting of
// "both" goes to the memory node first, then to the data node.
class CProcChainRecords : public CProcChain {
 public:
  // The quantity of the record: 0 frequency, 1 power, 2 phase or current.
  void SetParameter(int trace, int parameter);
  int GetParameter(int trace);
  // Both nodes; a broken invariant when they disagree.
  void SetFormat(int trace, int format);
  int GetFormat(int trace);
  // A value of the relative formats back to a frequency.
  double ToAbsolute(int trace, double value);
  std::string GetUnit(int trace);

 protected:
  using CProcChain::CProcChain;
  void SetReference(int trace, double hz);
  double GetReference(int trace);
  CTraceChainIn<BrellInstr::ChainRecord<3>>& RecordTrace(int trace);
};

// Traces first .. first + traces - 1. Formats: 0 Hz, 1 Hz relative, 2 dBm,
// 3 dBV, 4 dBuV, 5 W, 6 V, 7 deg, 8 rad, 9 grad, 10 %, 11 ppm.
class CProcChainNTR final : public CProcChainRecords {
 public:
  CProcChainNTR(int points, int traces, CInstrBase& instr, int first);
  void SetPhaseWrap(int trace, bool on);
  bool GetPhaseWrap(int trace);
  void SetReferenceFrequency(int trace, double hz) { SetReference(trace, hz); }
  double GetReferenceFrequency(int trace) { return GetReference(trace); }
  // Start and span (s) of the trace's data; no refresh.
  void SetTimeAxis(int trace, double start, double span);
  // Start and span (s) of the whole record; no refresh.
  void SetRecordAxis(int trace, double start, double span);
  void SetPhaseRefOffset(int trace, double hz);
  double GetPhaseRefOffset(int trace);
  void SetMemoPhaseRefOffset(int trace, double hz);
  double GetMemoPhaseRefOffset(int trace);
  void SetPhaseXRef(int trace, double x);
  double GetPhaseXRef(int trace);
  void SetMemoPhaseXRef(int trace, double x);
  double GetMemoPhaseXRef(int trace);
  void SetPhaseRefValue(int trace, double rad);
  CTraceChain& GetTraceChecked(int trace) { return GetTrace(trace); }

 private:
  FFormatNTR& PhaseData(int trace);
  FFormatNTR& PhaseMemo(int trace);
};

// Formats: 0 Hz, 1 Hz/V, 2 dBm, 3 dBV, 4 dBuV, 5 W, 6 V, 7 A, 8 Hz
// relative, 9 %, 10 ppm.
class CProcChainFP final : public CProcChainRecords {
 public:
  CProcChainFP(int points, int traces, CInstrBase& instr);
  // The window of the tuning sensitivity, percent of the trace.
  void SetAperture(int trace, double percent);
  double GetAperture(int trace);
  void SetFreqRef(int trace, double hz) { SetReference(trace, hz); }
  double GetFreqRef(int trace) { return GetReference(trace); }
  // Stop - start of the stimulus, for the tuning sensitivity of every
  // trace.
  void SetStimulusValue(double span);

 private:
  FFormatFP& FpData(int trace);
  FFormatFP& FpMemo(int trace);
};

// One USER trace (number first): the user's values enter as raw data.
class CProcChainZZ final : public CProcChain {
 public:
  CProcChainZZ(int points, int traces, CInstrBase& instr, int first);
};

// The FP tester: one record per sweep, averaged, converted, formatted and
// tested against single-value limits of traces 0 to 2 (frequency, power,
// current) while the instrument is in tester mode.
class CProcChainTester {
 public:
  explicit CProcChainTester(CInstrBase& instr);
  virtual ~CProcChainTester();
  CProcChainTester(const CProcChainTester&) = delete;
  CProcChainTester& operator=(const CProcChainTester&) = delete;

  // The first record (frequency, power, current) of a sweep's block.
  void SetInput(const double* record);
  // Runs the record through the chain and the limit test.
  void Run();
  // The result in the output goes through the limit test again.
  void Retest();
  // The tester's result, written or read directly (nothing runs).
  void SetTesterValues(double frequency, double power, double current);
  void GetTesterValues(double& frequency, double& power, double& current) const;
  // Type 0: the frequency format (the sensitivity, 1, becomes 0); types 1
  // and 2 accept only dBm (2) and A (7).
  void SetFormat(int type, int format);
  int GetFormat(int type) const;
  // Trace 0 the frequency's unit, 1 "dBm", 2 "A".
  std::string GetUnit(int trace) const;
  void SetFreqRef(int type, double hz);
  IAveraging* GetLinearAverager();
  IAveraging* GetLogAverager();

 private:
  struct Nodes;
  std::unique_ptr<Nodes> m_nodes;
};
