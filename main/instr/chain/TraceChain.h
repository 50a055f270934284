#pragma once
// The per-trace part of every chain. CTraceChain holds the nodes that
// every trace of every mode has and wires them, around the nodes a mode
// puts in between, into two paths:
//
//   data:   [entry ->] TrTraceRaw -> TrDataHold -> TrUnfData -> [format ->]
//           TrFmtData -> [spurs ->] TrSmoothing -> [spur merge ->] Offset
//           -> DataMath -> TrOutData -> graph
//   memory: TrUnfMemo -> [format ->] [spurs ->] TrSmoothingMemo -> [spur
//           merge ->] Offset -> TrOutMemo -> graph
//
// DataMath combines the data with TrOutMemo, the final memory trace. The
// format stage of a mode is either a shared unit callback with a node on
// each path (SP, BB, wide transient) or a format node on each path
// (narrow transient, FP).
//
//  - CTraceChain alone: the trace takes the chain's raw data at TrTraceRaw
//    (SP, wide transient, USER);
//  - CTraceChainIn<Rec>: the trace takes the chain's records at TrInData
//    and one component of them (FParam) feeds TrTraceRaw (narrow
//    transient, FP, and the parameter chains of the noise modes);
//  - CTraceChainPN: a noise trace (PN, AM, BB) with its parameter chain,
//    which holds the power of every point, and its spur nodes.
//
// Thread: the UI thread.
#include <array>
#include <memory>
#include <string>

#include "instr/chain/Formats.h"
#include "instr/chain/SpurNodes.h"
#include "instr/chain/TraceFunctors.h"

class CInstrBase;

namespace BrellInstr {

// The format stage of a trace; all members null in the modes without one.
struct FormatStage {
  std::unique_ptr<FFormatUnits> units;
  std::unique_ptr<Fcb<double, double>> unitsMemo;
  std::unique_ptr<Fcb<double, double>> unitsData;
  std::unique_ptr<FFormatBuf> nodeMemo;
  std::unique_ptr<FFormatBuf> nodeData;

  // A shared callback; its memory node registers first.
  static FormatStage Shared(std::unique_ptr<FFormatUnits> callback);
  // A format node of type Node per path.
  template <class Node>
  static FormatStage PerPath(int points) {
    FormatStage stage;
    stage.nodeMemo = std::make_unique<Node>("FmtForMemo", points);
    stage.nodeData = std::make_unique<Node>("FmtForData", points);
    return stage;
  }
  Fn<double, double>* Memo() const;
  Fn<double, double>* Data() const;
};

}  // namespace BrellInstr

class CTraceChain {
 public:
  CTraceChain(int points, BrellInstr::FormatStage format);
  virtual ~CTraceChain();
  CTraceChain(const CTraceChain&) = delete;
  CTraceChain& operator=(const CTraceChain&) = delete;

  // Resizes every buffer to n points and the graph arrays with them.
  virtual void SetPoints(int n);
  // An inactive trace stores what it receives and passes nothing on;
  // activating it replays the stored trace. Here: TrTraceRaw.
  virtual void SetActive(bool on) { TrTraceRaw.SetEnable(on); }
  virtual void SetReverse(bool on);
  // Memory := data: smoothing and offset settings, the unformatted and the
  // final trace, the format node's settings; then the memory is redrawn.
  virtual void DataToMemory();
  // Both graph outputs replay their traces.
  void RefreshGraphs();
  // The graph nodes draw trace `trace` of instr.
  void Bind(CInstrBase& instr, int trace);
  // The graph's trace number (-1 until bound).
  int GetTraceNumber() const { return m_nTrace; }

  const BrellInstr::FormatStage& Format() const { return m_format; }

  Fctrl<double> TrTraceRaw;
  Fctrl<double> TrUnfData;
  Fctrl<double> TrUnfMemo;
  Fctrlout<double> TrOutData;
  Fctrlout<double> TrOutMemo;
  Fdata<double> TrFmtData;
  FdataMath DataMath;
  FdataHold TrDataHold;
  Fsmoothing TrSmoothing;
  Fsmoothing TrSmoothingMemo;
  Foffset DataOffset;
  Foffset MemoOffset;
  FgraphData GraphData;
  FgraphMemo GraphMemo;

 protected:
  // The mode's nodes around the common ones; null where the mode has none.
  struct Pieces {
    FnOut<double>* entry = nullptr;
    Fn<double, double>* spursData = nullptr;
    Fn<double, double>* mergeData = nullptr;
    Fn<double, double>* spursMemo = nullptr;
    Fn<double, double>* mergeMemo = nullptr;
  };
  // The data and memory paths of a displayed trace.
  void WireTrace(const Pieces& pieces);
  // A parameter chain: entry -> raw -> hold -> unformatted data (-> format
  // -> TrOutData), and with a format the memory -> format -> TrOutMemo.
  void WireParameter(FnOut<double>& entry);

 private:
  // The nine buffers that are resized and reversed together.
  std::array<Fbuf<double>*, 9> BufferNodes();

  BrellInstr::FormatStage m_format;
  int m_nTrace = -1;
};

// A trace that takes the chain's raw data at TrTraceRaw.
class CTraceChainDirect final : public CTraceChain {
 public:
  CTraceChainDirect(int points, BrellInstr::FormatStage format) : CTraceChain(points, std::move(format)) {
    WireTrace({});
  }
};

// A trace that takes records: TrInData and the component selector.
template <class Rec>
class CTraceChainIn : public CTraceChain {
 public:
  enum class Role { kTrace, kParameter, kWiredByOwner };

  CTraceChainIn(int points, BrellInstr::FormatStage format, const std::string& paramName, int selection, Role role)
      : CTraceChain(points, std::move(format)), TrInData("TrInData", points), Param(paramName, selection) {
    Connect(TrInData, Param);
    if (role == Role::kTrace) WireTrace({&Param});
    if (role == Role::kParameter) WireParameter(Param);
  }

  void SetPoints(int n) override {
    TrInData.Resize(n);
    CTraceChain::SetPoints(n);
  }
  void SetActive(bool on) override { TrInData.SetEnable(on); }

  Fctrl<Rec> TrInData;
  FParam<Rec> Param;
};

// A noise trace (PN, AM, BB). The parameter chain shows nothing; it holds
// the power of every point, held like the trace and, in BB, formatted in
// the trace's unit. Its power buffers are the spur nodes' power traces.
class CTraceChainPN final : public CTraceChainIn<PNInType> {
 public:
  // formatted: BB's unit stage on both chains; paramName "ParamPN" ...
  CTraceChainPN(int points, CInstrBase& instr, bool formatted, const std::string& paramName);
  ~CTraceChainPN() override;

  void SetPoints(int n) override;
  void SetActive(bool on) override;
  void DataToMemory() override;

  CTraceChainIn<PNInType>& Parameter() { return *m_pParam; }

 private:
  // Made before the spur nodes, which keep references to its buffers.
  std::unique_ptr<CTraceChainIn<PNInType>> m_pParam;

 public:
  Fspurs SpursData;
  Fspurs SpursMemo;
  FMergeSpurs MergeData;
  FMergeSpurs MergeMemo;
};
