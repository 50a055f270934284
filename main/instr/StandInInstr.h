#pragma once
// The instruments until each mode has its own: an instrument of the mode's
// name, traces, sweep control and limit happenings, with one stimulus
// shared by its traces, the least sweep set-up and a pass-through chain. The chain hands the first
// value of each point of a DSP block unchanged to every trace: into the
// trace's data, the graph and the limit test, as the graph output of a
// real chain does. It keeps the per-trace settings (hold, smoothing, math,
// offsets) that commands and labels read, without computing them.
//
// Thread: the UI thread.
#include <memory>
#include <vector>

#include "app/BrellConst.h"
#include "instr/DataProcChain.h"
#include "instr/InstrBase.h"
#include "instr/Stimulus.h"

namespace BrellInstr {

class CPassThroughChain final : public IDataProcChain {
 public:
  // stride: doubles per point record of the DSP block (the first is
  // taken).
  CPassThroughChain(CInstrBase& instr, int traces, int stride);

  void Preset() override;
  void Update(int index) override;
  void Restart() override { m_emitted = 0; }
  void SetInputBlock(const double* items, int first, int count) override;
  void SetPoints(int n) override;
  void SetReverse(bool) override {}
  void SetTraceActive(int trace, bool on) override { Trace(trace).active = on; }
  const std::vector<double>& GetOutData(int trace) override { return Trace(trace).outData; }
  const std::vector<double>& GetOutMemo(int trace) override { return Trace(trace).outMemo; }
  void SetOutData(int trace, const std::vector<double>& values) override;
  void SetOutMemo(int trace, const std::vector<double>& values) override;
  void SetUnfData(int trace, const std::vector<double>& values) override;
  void GetUnfData(int trace, std::vector<double>& values) override;
  void SetUnfMemo(int trace, const std::vector<double>& values) override;
  void GetUnfMemo(int trace, std::vector<double>& values) override;
  void SetHoldData(int trace, const std::vector<double>& values) override;
  void GetHoldData(int trace, std::vector<double>& values) override;
  void SetRawData(const std::vector<double>& values) override;
  void GetRawData(std::vector<double>& values) override { values = m_input; }
  void SetHoldMode(int trace, int mode) override { Trace(trace).holdMode = mode; }
  int GetHoldMode(int trace) override { return Trace(trace).holdMode; }
  void RestartHold(int trace) override;
  void SetSmoothing(int trace, bool on) override { Trace(trace).smoothing = on; }
  bool GetSmoothing(int trace) override { return Trace(trace).smoothing; }
  void SetSmoothingAperture(int trace, double percent) override { Trace(trace).aperture = percent; }
  void DataToMemory(int trace) override;
  void SetMathOp(int trace, int op) override { Trace(trace).mathOp = op; }
  int GetMathOp(int trace) override { return Trace(trace).mathOp; }
  void RefreshGraphs() override;
  void SetMemoSmoothing(int trace, bool on) override { Trace(trace).memoSmoothing = on; }
  bool GetMemoSmoothing(int trace) override { return Trace(trace).memoSmoothing; }
  void SetMemoSmoothingAperture(int trace, double percent) override { Trace(trace).memoAperture = percent; }
  double GetMemoSmoothingAperture(int trace) override { return Trace(trace).memoAperture; }
  void SetOffset(int trace, double value) override { Trace(trace).offset = value; }
  double GetOffset(int trace) override { return Trace(trace).offset; }
  void SetMemoOffset(int trace, double value) override { Trace(trace).memoOffset = value; }
  double GetMemoOffset(int trace) override { return Trace(trace).memoOffset; }

 private:
  struct TraceState {
    std::vector<double> unfData, unfMemo, outData, outMemo, hold;
    bool active = true;
    int holdMode = 0;
    bool smoothing = false;
    double aperture = 0;
    bool memoSmoothing = false;
    double memoAperture = 0;
    int mathOp = 0;
    double offset = 0;
    double memoOffset = 0;
  };
  // std::out_of_range for a trace that does not exist.
  TraceState& Trace(int trace) { return m_traces.at(static_cast<size_t>(trace)); }
  // The point into the trace's data, the graph and the limit test.
  void Emit(int trace, int point);
  void ShowMemory(int trace);
  static bool SameSize(const std::vector<double>& a, const std::vector<double>& b);

  CInstrBase& m_instr;
  int m_stride;
  int m_points = 0;
  int m_emitted = 0;
  std::vector<double> m_input;
  std::vector<TraceState> m_traces;
};

class CStandInInstr final : public CInstrBase {
 public:
  CStandInInstr(Ibrell_instances& registry, inst_type type);

  IDataProcChain* GetDataChain(int /*trace*/) const override { return m_chain.get(); }
  IDataProcChain* GetChain(int /*trace*/) override { return m_chain.get(); }
  int GetChainCount() override { return 1; }
  void SetTraceFail(int trace, int value) override;
  const IStimulus* GetStimulus(int /*trace*/) const override { return &m_stimulus; }
  IStimulus* GetStimulus(int /*trace*/) override { return &m_stimulus; }
  bool IsTraceXLog(int /*trace*/) override { return m_stimulus.IsLog(); }
  // The least set-up the measurement controller needs before it can
  // deliver the mode's data: the points of the spectrum and the FP sweep.
  void BeforeSweep() override;

 private:
  inst_type m_type;
  CStimulus m_stimulus;
  std::unique_ptr<CPassThroughChain> m_chain;
};

}  // namespace BrellInstr
