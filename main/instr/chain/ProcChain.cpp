// The chain base: IDataProcChain over the front and the trace chains, the
// same for every mode.
#include "instr/chain/ProcChain.h"

#include <stdexcept>

#include "instr/chain/ChainFront.h"
#include "instr/chain/TraceChain.h"

namespace {

// Gate for the getters that copy into the caller's vector: the vector must already have the
// trace's length, since it is never resized here. With 201 points and a vector of 200 the check
// fails and the caller's values stay as they were.
bool SameSizeAsTrace(const std::vector<double>& trace, const std::vector<double>& values) {
  return STX_VERIFY_MSG(trace.size() == values.size(), "values differ in count from the trace");
}

}  // namespace

// The chain starts without traces; the derived chains add them through AddTrace, and first fixes
// the number of the one added first.
CProcChain::CProcChain(std::unique_ptr<BrellInstr::IChainFront> front, int first)
    : m_front(std::move(front)), m_nFirst(first) {}

// Defined here because the header only forward-declares the front and the trace chain, and
// unique_ptr needs the complete types to delete them. Members go in reverse order, so the traces
// are destroyed before the front that feeds them.
CProcChain::~CProcChain() = default;

// Bind comes before push_back because the number is taken from the count so far: with first 1 and
// two traces stored, the new one is bound as trace 3. The pointer must not be null.
void CProcChain::AddTrace(std::unique_ptr<CTraceChain> trace, CInstrBase& instr) {
  trace->Bind(instr, m_nFirst + GetTraceCount());
  m_traces.push_back(std::move(trace));
}

CTraceChain& CProcChain::GetTrace(int trace) {
  // With first 1, trace 1 gives index 0 and trace 0 gives -1, which is rejected below before the
  // cast to size_t could turn it into a huge index.
  const int i = trace - m_nFirst;
  if (i < 0 || i >= GetTraceCount()) throw std::out_of_range("invalid vector<T> subscript");
  return *m_traces[static_cast<size_t>(i)];
}

// Shares the range check of the other overload; the cast is harmless because that overload
// modifies nothing.
const CTraceChain& CProcChain::GetTrace(int trace) const { return const_cast<CProcChain*>(this)->GetTrace(trace); }

Ictrl& CProcChain::GetInputCtrl() { return m_front->InputCtrl(); }
int CProcChain::GetPoints() const { return m_front->GetPoints(); }
IAveraging* CProcChain::GetLinearAverager() { return m_front->LinearAverager(); }
IAveraging* CProcChain::GetLogAverager() { return m_front->LogAverager(); }

// These three dereference the format pointers without a check, so only chains whose traces have
// these parts may call them.
FFormatUnits& CProcChain::UnitsOf(int trace) { return *GetTrace(trace).Format().units; }
FFormatBuf& CProcChain::FormatMemoOf(int trace) { return *GetTrace(trace).Format().nodeMemo; }
FFormatBuf& CProcChain::FormatDataOf(int trace) { return *GetTrace(trace).Format().nodeData; }

// ---- sweeps --------------------------------------------------------------------------------------

void CProcChain::Preset() { GetInputCtrl().Preset(); }
void CProcChain::Update(int index) { GetInputCtrl().UpdateTo(index); }
void CProcChain::Restart() { GetInputCtrl().Restart(); }
void CProcChain::KeepSweepData() { m_front->KeepFromInput(); }
void CProcChain::TakeBackSweepData() { m_front->TakeBackFromInput(); }

// A null block is reported and dropped; first and count go on unchanged, and the range is left to
// the front.
void CProcChain::SetInputBlock(const double* items, int first, int count) {
  if (STX_VERIFY(items != nullptr)) m_front->SetInputBlock(items, first, count);
}

// The restart comes last, so that it meets a front and traces that already have the new length.
void CProcChain::SetPoints(int n) {
  m_front->Resize(n);
  for (const auto& trace : m_traces) trace->SetPoints(n);
  Restart();
}

void CProcChain::SetReverse(bool on) {
  // Leaving before any change keeps the front and the traces in the same direction.
  if (!m_front->IsReversible()) return;
  m_front->SetReverse(on);
  for (const auto& trace : m_traces) trace->SetReverse(on);
}

void CProcChain::SetTraceActive(int trace, bool on) { GetTrace(trace).SetActive(on); }

void CProcChain::RefreshGraphs() {
  for (int i = 0; i < GetTraceCount(); ++i) GetTrace(m_nFirst + i).RefreshGraphs();
}

// ---- trace arrays ------------------------------------------------------------------------------

const std::vector<double>& CProcChain::GetOutData(int trace) { return GetTrace(trace).TrOutData.GetBuffer(); }
// Returns a reference to the trace's own buffer, not a copy, so later changes to the buffer show
// through it.
const std::vector<double>& CProcChain::GetOutMemo(int trace) { return GetTrace(trace).TrOutMemo.GetBuffer(); }

void CProcChain::SetOutData(int trace, const std::vector<double>& values) {
  CTraceChain& t = GetTrace(trace);
  if (t.TrOutData.Assign(values)) t.TrOutData.Refresh();
}

// The memory is refreshed before the math, which would otherwise combine the data with the old
// memory. With operator 0 the data does not depend on the memory and is left alone.
void CProcChain::SetOutMemo(int trace, const std::vector<double>& values) {
  CTraceChain& t = GetTrace(trace);
  if (!t.TrOutMemo.Assign(values)) return;
  t.TrOutMemo.Refresh();
  // The data trace is computed against the memory.
  if (t.DataMath.GetOperator() != 0) t.DataMath.Refresh();
}

void CProcChain::SetUnfData(int trace, const std::vector<double>& values) {
  CTraceChain& t = GetTrace(trace);
  if (t.TrUnfData.Assign(values)) t.TrUnfData.Refresh();
}

void CProcChain::GetUnfData(int trace, std::vector<double>& values) {
  const std::vector<double>& data = GetTrace(trace).TrUnfData.GetBuffer();
  if (SameSizeAsTrace(data, values)) values = data;
}

// Same order as SetOutMemo, but the values enter at TrUnfMemo, and refused values recompute
// nothing.
void CProcChain::SetUnfMemo(int trace, const std::vector<double>& values) {
  CTraceChain& t = GetTrace(trace);
  if (!t.TrUnfMemo.Assign(values)) return;
  t.TrUnfMemo.Refresh();
  if (t.DataMath.GetOperator() != 0) t.DataMath.Refresh();
}

void CProcChain::GetUnfMemo(int trace, std::vector<double>& values) {
  const std::vector<double>& memo = GetTrace(trace).TrUnfMemo.GetBuffer();
  if (SameSizeAsTrace(memo, values)) values = memo;
}

void CProcChain::SetHoldData(int trace, const std::vector<double>& values) {
  CTraceChain& t = GetTrace(trace);
  if (t.TrDataHold.Assign(values)) t.TrDataHold.Refresh();
}

void CProcChain::GetHoldData(int trace, std::vector<double>& values) {
  const std::vector<double>& held = GetTrace(trace).TrDataHold.GetBuffer();
  if (SameSizeAsTrace(held, values)) values = held;
}

// Raw data takes no trace number because it belongs to the front, which all traces share.
void CProcChain::SetRawData(const std::vector<double>& values) { m_front->SetRawData(values); }
void CProcChain::GetRawData(std::vector<double>& values) { m_front->GetRawData(values); }

// ---- per-trace settings ----------------------------------------------------------------------

void CProcChain::SetHoldMode(int trace, int mode) { GetTrace(trace).TrDataHold.ChangeMode(mode); }

int CProcChain::GetHoldMode(int trace) { return GetTrace(trace).TrDataHold.GetMode(); }
void CProcChain::RestartHold(int trace) { GetTrace(trace).TrDataHold.RestartHold(); }

void CProcChain::SetSmoothing(int trace, bool on) { GetTrace(trace).TrSmoothing.ChangeOn(on); }

bool CProcChain::GetSmoothing(int trace) { return GetTrace(trace).TrSmoothing.IsOn(); }

void CProcChain::SetSmoothingAperture(int trace, double percent) {
  GetTrace(trace).TrSmoothing.ChangeAperture(percent);
}

void CProcChain::DataToMemory(int trace) { GetTrace(trace).DataToMemory(); }

// Any operator other than 0 also makes later writes to the memory recompute the data trace, see
// SetOutMemo and SetUnfMemo.
void CProcChain::SetMathOp(int trace, int op) { GetTrace(trace).DataMath.ChangeOperator(op); }

int CProcChain::GetMathOp(int trace) { return GetTrace(trace).DataMath.GetOperator(); }

// The memory path has its own smoothing node, so its switch and aperture are independent of those
// of the data.
void CProcChain::SetMemoSmoothing(int trace, bool on) { GetTrace(trace).TrSmoothingMemo.ChangeOn(on); }

bool CProcChain::GetMemoSmoothing(int trace) { return GetTrace(trace).TrSmoothingMemo.IsOn(); }

void CProcChain::SetMemoSmoothingAperture(int trace, double percent) {
  GetTrace(trace).TrSmoothingMemo.ChangeAperture(percent);
}

double CProcChain::GetMemoSmoothingAperture(int trace) { return GetTrace(trace).TrSmoothingMemo.GetAperture(); }

void CProcChain::SetOffset(int trace, double value) { GetTrace(trace).DataOffset.ChangeOffset(value); }

double CProcChain::GetOffset(int trace) { return GetTrace(trace).DataOffset.GetOffset(); }

// Kept in a node apart from the data offset; setting one leaves the other unchanged.
void CProcChain::SetMemoOffset(int trace, double value) { GetTrace(trace).MemoOffset.ChangeOffset(value); }

double CProcChain::GetMemoOffset(int trace) { return GetTrace(trace).MemoOffset.GetOffset(); }
