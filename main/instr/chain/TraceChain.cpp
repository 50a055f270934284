/*
 * Builds the path of a trace from its raw input to its graph, with a second branch that shows a
 * stored copy. The data branch runs from TrTraceRaw to GraphData; the memory branch starts at
 * TrUnfMemo, which DataToMemory fills from the data branch. A noise trace owns a second chain for
 * the power, whose buffers its spur and merge nodes read by reference. Point count, activation and
 * copying to memory therefore have to reach both chains.
 */
#include "instr/chain/TraceChain.h"

namespace {

// The power traces of a noise trace's spur nodes: in BB the formatted
// power, else the held power.
const std::vector<double>& PowerDataOf(CTraceChainIn<PNInType>& param, bool formatted) {
  // The spur and merge nodes keep the address of this buffer for life. Without a format stage
  // WireParameter ends the chain at TrUnfData, so the power has to be read there.
  return formatted ? param.TrOutData.GetBuffer() : param.TrUnfData.GetBuffer();
}

const std::vector<double>& PowerMemoOf(CTraceChainIn<PNInType>& param, bool formatted) {
  return formatted ? param.TrOutMemo.GetBuffer() : param.TrUnfMemo.GetBuffer();
}

BrellInstr::FormatStage NoiseFormat(bool formatted) {
  return formatted ? BrellInstr::FormatStage::Shared(std::make_unique<FFormatBB>()) : BrellInstr::FormatStage{};
}

}  // namespace

namespace BrellInstr {

FormatStage FormatStage::Shared(std::unique_ptr<FFormatUnits> callback) {
  FormatStage stage;
  stage.units = std::move(callback);
  // Both nodes point to the one units object the stage owns. Moving the stage leaves that object
  // where it is, so the pointers stay valid.
  stage.unitsMemo = std::make_unique<Fcb<double, double>>("FmtForMemo", stage.units.get());
  stage.unitsData = std::make_unique<Fcb<double, double>>("FmtForData", stage.units.get());
  return stage;
}

Fn<double, double>* FormatStage::Memo() const {
  if (unitsMemo) return unitsMemo.get();
  return nodeMemo.get();
}

Fn<double, double>* FormatStage::Data() const {
  if (unitsData) return unitsData.get();
  return nodeData.get();
}

}  // namespace BrellInstr

// ---- the common nodes ------------------------------------------------------------------------

CTraceChain::CTraceChain(int points, BrellInstr::FormatStage format)
    : TrTraceRaw("TrTraceRaw", points),
      TrUnfData("TrUnfData", points),
      TrUnfMemo("TrUnfMemo", points),
      TrOutData("TrOutData", points),
      TrOutMemo("TrOutMemo", points),
      TrFmtData("TrFmtData", points),
      DataMath("DataMath", TrOutMemo),
      TrDataHold("TrDataHold", points),
      TrSmoothing("TrSmoothing", points),
      TrSmoothingMemo("TrSmoothingMemo", points),
      DataOffset("Offset"),
      MemoOffset("Offset"),
      GraphData("Fn"),
      GraphMemo("Fn"),
      m_format(std::move(format)) {}

CTraceChain::~CTraceChain() = default;

// The buffers that are resized and reversed together. Format and spur nodes are not among them:
// SetPoints here and in CTraceChainPN resizes those separately.
std::array<Fbuf<double>*, 9> CTraceChain::BufferNodes() {
  return {&TrTraceRaw, &TrUnfData, &TrUnfMemo, &TrOutData, &TrOutMemo, &TrFmtData, &TrDataHold, &TrSmoothing,
          &TrSmoothingMemo};
}

void CTraceChain::SetPoints(int n) {
  // Only nodeMemo is tested, so a stage must have both of these nodes or neither.
  if (m_format.nodeMemo) {
    m_format.nodeMemo->Resize(n);
    m_format.nodeData->Resize(n);
  }
  for (Fbuf<double>* node : BufferNodes()) node->Resize(n);
  GraphData.SetPoints(n);
  GraphMemo.SetPoints(n);
}

void CTraceChain::SetReverse(bool on) {
  for (Fbuf<double>* node : BufferNodes()) node->SetReverse(on);
}

void CTraceChain::DataToMemory() {
  // The settings go over with the contents, so that a later run of the memory branch from
  // TrUnfMemo formats, smooths and shifts as the data branch did.
  if (m_format.nodeMemo) m_format.nodeMemo->CopySettings(*m_format.nodeData);
  TrSmoothingMemo.CopySettings(TrSmoothing);
  MemoOffset.SetOffset(DataOffset.GetOffset());
  TrUnfMemo.CopyBuffer(TrUnfData);
  TrUnfMemo.CopyEnable(TrUnfData);
  // The finished output is copied too. TrOutData lies behind DataMath, which the memory branch
  // lacks, so the copy holds the result of the math.
  TrOutMemo.CopyBuffer(TrOutData);
  TrOutMemo.CopyEnable(TrOutData);
  TrOutMemo.Refresh();
}

void CTraceChain::RefreshGraphs() {
  GraphData.Refresh();
  GraphMemo.Refresh();
}

void CTraceChain::Bind(CInstrBase& instr, int trace) {
  m_nTrace = trace;
  GraphData.Bind(instr, trace);
  GraphMemo.Bind(instr, trace);
  GraphData.SetPoints(TrOutData.GetSize());
  GraphMemo.SetPoints(TrOutMemo.GetSize());
}

void CTraceChain::WireTrace(const Pieces& pieces) {
  if (pieces.entry) Connect(*pieces.entry, TrTraceRaw);
  // The merge comes after the smoothing, which would otherwise flatten the spur powers, and before
  // the offset, which thus shifts them along with the noise.
  JoinNodes<double>({&TrTraceRaw, &TrDataHold, &TrUnfData, m_format.Data(), &TrFmtData, pieces.spursData, &TrSmoothing,
            pieces.mergeData, &DataOffset, &DataMath, &TrOutData, &GraphData});
  JoinNodes<double>({&TrUnfMemo, m_format.Memo(), pieces.spursMemo, &TrSmoothingMemo, pieces.mergeMemo, &MemoOffset, &TrOutMemo,
            &GraphMemo});
}

void CTraceChain::WireParameter(FnOut<double>& entry) {
  Connect(entry, TrTraceRaw);
  JoinNodes<double>({&TrTraceRaw, &TrDataHold, &TrUnfData});
  // Without a format stage nothing feeds TrOutData or TrOutMemo, and the values end in TrUnfData.
  if (!m_format.Data()) return;
  JoinNodes<double>({&TrUnfData, m_format.Data(), &TrOutData});
  JoinNodes<double>({&TrUnfMemo, m_format.Memo(), &TrOutMemo});
}

// ---- noise traces -------------------------------------------------------------------------------

CTraceChainPN::CTraceChainPN(int points, CInstrBase& instr, bool formatted, const std::string& paramName)
    : CTraceChainIn<PNInType>(points, NoiseFormat(formatted), paramName, BrellInstr::kNoiseValue,
                              Role::kWiredByOwner),
      m_pParam(std::make_unique<CTraceChainIn<PNInType>>(points, NoiseFormat(formatted), paramName,
                                                         BrellInstr::kNoisePower, Role::kParameter)),
      SpursData(PowerDataOf(*m_pParam, formatted), points, instr, nullptr, "Spurs Cancel"),
      SpursMemo(PowerMemoOf(*m_pParam, formatted), points, instr, &SpursData, "Spurs Cancel Memory"),
      MergeData(PowerDataOf(*m_pParam, formatted), SpursData),
      MergeMemo(PowerMemoOf(*m_pParam, formatted), SpursMemo) {
  // Wired here and not in the base constructor, because the spur and merge nodes do not exist yet
  // while that runs. They take their power from m_pParam, so it has to be constructed before them,
  // and SpursData before SpursMemo, which registers itself there.
  WireTrace({&Param, &SpursData, &MergeData, &SpursMemo, &MergeMemo});
}

CTraceChainPN::~CTraceChainPN() = default;

void CTraceChainPN::SetPoints(int n) {
  // The spur flags and the power trace have to end up with the same length, or the spur nodes stop
  // correcting.
  SpursData.Resize(n);
  SpursMemo.Resize(n);
  m_pParam->SetPoints(n);
  CTraceChainIn<PNInType>::SetPoints(n);
}

void CTraceChainPN::SetActive(bool on) {
  // The power first: a replayed trace meets the spur detector with it.
  m_pParam->SetActive(on);
  TrInData.SetEnable(on);
}

void CTraceChainPN::DataToMemory() {
  // Mode and flags go first and the stored power next, so both are in place when the base call
  // refreshes the memory output.
  SpursMemo.TakeOver(SpursData);
  m_pParam->DataToMemory();
  CTraceChain::DataToMemory();
}
