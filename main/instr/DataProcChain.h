#pragma once
// The processing chain of an instrument: it turns the data blocks of a
// sweep into the traces the graph shows. The instrument hands it each block
// (SetInputBlock, then Update) and restarts it at every sweep start and
// abort; commands read and write its traces and set hold, smoothing,
// offset and math per trace.
//
// "trace" is the index of a trace chain; a trace that does not exist
// raises std::out_of_range. Trace arrays handed in must have the chain's
// number of points, and the Get... copies of traces need a vector of that
// size already (a broken invariant otherwise). The chains are in chain/
// (ProcChain.h).
//
// Thread: the UI thread.
#include <vector>

class IDataProcChain {
 public:
  virtual ~IDataProcChain() = default;
  // Replays the whole input buffer through the chain.
  virtual void Preset() = 0;
  // Pushes the input points up to index (-1: all) through the chain.
  virtual void Update(int index) = 0;
  // Every node starts a new sweep at point 0.
  virtual void Restart() = 0;
  // What the sweeps so far left in the chain (the traces and their raw
  // data, the averages, the held traces) is set aside before a sweep shows
  // its first part, and put back when that sweep fails before its end:
  // the chain is then as the sweep found it (the graph follows with
  // RefreshGraphs). The averaging count is not kept: only the last point
  // of a sweep advances it.
  virtual void KeepSweepData() = 0;
  virtual void TakeBackSweepData() = 0;
  // Copies points first .. first + count - 1 of a DSP block into the input.
  virtual void SetInputBlock(const double* items, int first, int count) = 0;
  // Resizes every buffer to n points, then restarts.
  virtual void SetPoints(int n) = 0;
  virtual void SetReverse(bool on) = 0;
  virtual void SetTraceActive(int trace, bool on) = 0;
  virtual const std::vector<double>& GetOutData(int trace) = 0;
  virtual const std::vector<double>& GetOutMemo(int trace) = 0;
  virtual void SetOutData(int trace, const std::vector<double>& values) = 0;
  virtual void SetOutMemo(int trace, const std::vector<double>& values) = 0;
  virtual void SetUnfData(int trace, const std::vector<double>& values) = 0;
  virtual void GetUnfData(int trace, std::vector<double>& values) = 0;
  virtual void SetUnfMemo(int trace, const std::vector<double>& values) = 0;
  virtual void GetUnfMemo(int trace, std::vector<double>& values) = 0;
  virtual void SetHoldData(int trace, const std::vector<double>& values) = 0;
  virtual void GetHoldData(int trace, std::vector<double>& values) = 0;
  // The raw data in the mode's layout (one value per point, or the
  // records' values one after the other); GetRawData sizes the vector.
  virtual void SetRawData(const std::vector<double>& values) = 0;
  virtual void GetRawData(std::vector<double>& values) = 0;
  // 0 off, 1 minimum, 2 maximum.
  virtual void SetHoldMode(int trace, int mode) = 0;
  virtual int GetHoldMode(int trace) = 0;
  virtual void RestartHold(int trace) = 0;
  virtual void SetSmoothing(int trace, bool on) = 0;
  virtual bool GetSmoothing(int trace) = 0;
  // Percent of the span.
  virtual void SetSmoothingAperture(int trace, double percent) = 0;
  virtual void DataToMemory(int trace) = 0;
  // 0 none, 1 D+M, 2 D-M, 3 D*M, 4 D/M.
  virtual void SetMathOp(int trace, int op) = 0;
  virtual int GetMathOp(int trace) = 0;
  // Replays every trace's data and memory into the graph.
  virtual void RefreshGraphs() = 0;
  virtual void SetMemoSmoothing(int trace, bool on) = 0;
  virtual bool GetMemoSmoothing(int trace) = 0;
  virtual void SetMemoSmoothingAperture(int trace, double percent) = 0;
  virtual double GetMemoSmoothingAperture(int trace) = 0;
  virtual void SetOffset(int trace, double value) = 0;
  virtual double GetOffset(int trace) = 0;
  virtual void SetMemoOffset(int trace, double value) = 0;
  virtual double GetMemoOffset(int trace) = 0;
};
