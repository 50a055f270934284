// The chains of the modes: each is a front row (what its DSP block holds
// and how it is averaged and converted) plus the kind of trace chain and
// format table of its traces.
#include <algorithm>
#include <cmath>

#include "hw/analog/MeasCtrlTypes.h"
#include "instr/InstrBase.h"
#include "instr/TraceLimit.h"
#include "instr/chain/ChainFront.h"
#include "instr/chain/ProcChain.h"
#include "instr/chain/TraceChain.h"

namespace BrellInstr {

// The noise modes: the front, the name of the component selectors and
// whether the traces carry BB's unit stage.
struct NoiseChainRow {
  FrontRow<PNInType> front;
  const char* paramName;
  bool formatted;
};

}  // namespace BrellInstr

namespace {

using BrellInstr::BlockLayout;
using BrellInstr::CFront;
using BrellInstr::FormatStage;
using BrellInstr::FrontRow;
using BrellInstr::RawLayout;

// The smallest normal float and double: added before a logarithm, they
// keep a zero input finite.
constexpr double kFloatTiny = 1.1754943508222875e-38;
constexpr double kDoubleTiny = 2.2250738585072014e-308;

// Linear noise ratios to dB, per component (a zero gives about -379.3).
PNInType F10Log10(const PNInType& x) {
  PNInType out;
  // The magnitude is taken because a negative average has no real logarithm; a ratio of 1e-10
  // gives -100 dB, and the added kFloatTiny is far too small to shift it.
  for (size_t i = 0; i < x.c.size(); ++i) out.c[i] = 10 * std::log10(std::fabs(x.c[i]) + kFloatTiny);
  return out;
}

// Baseband noise to dBV: dB plus 10 log10(50) - 30.
PNInType F10Log10dBV(const PNInType& x) {
  // 10 log10(50) is 16.99, so the constant is -13.01: a ratio of 1e-10 becomes -113.01 dBV. It
  // matches rule kDbV at an impedance of 50 ohm and is computed once, on the first call.
  static const double kToDbV = 10 * std::log10(50.0) - 30;
  PNInType out = F10Log10(x);
  for (double& v : out.c) v += kToDbV;
  return out;
}

// The spectrum's linear power (0.1 is 0 dBm) to dBm: 10 log10(x) + 10; no
// absolute value is taken.
double FmWatt2dBm(const double& x) { return 10 * (std::log10(x + kDoubleTiny) + 1); }

// The power of a transient or FP record from W to dBm; no value stays no
// value.
NTRInType FpowerW2dBm(const NTRInType& x) {
  NTRInType out = x;
  const double p = x.c[BrellInstr::kRecordPower];
  // Values at or above kNoValue, and NaN, fail this comparison and pass unconverted. Otherwise
  // 0.001 W gives 10 x (-3 + 3) = 0 dBm and 1 W gives 30 dBm; the tiny addend keeps 0 W finite.
  if (p < AnaHw::kNoValue) out.c[BrellInstr::kRecordPower] = 10 * (std::log10(std::fabs(p) + kDoubleTiny) + 3);
  return out;
}

// input, linear averager, conversion, log averager, raw data, block,
// raw layout, reversible, takes blocks
constexpr FrontRow<PNInType> NoiseFront(PNInType (*convert)(const PNInType&)) {
  return {true, "Linear Average", convert, true, true, BlockLayout::kPlanes, RawLayout::kValues, false, true};
}
const BrellInstr::NoiseChainRow kPnChain{NoiseFront(&F10Log10), "ParamPN", false};
const BrellInstr::NoiseChainRow kAmChain{NoiseFront(&F10Log10), "ParamAM", false};
const BrellInstr::NoiseChainRow kBbChain{NoiseFront(&F10Log10dBV), "ParamBB", true};
constexpr FrontRow<double> kSpFront{true, "Linear Average", &FmWatt2dBm, true, true, BlockLayout::kPlanes,
                                    RawLayout::kExact, false, true};
constexpr FrontRow<double> kWtrFront{true, "Average", nullptr, false, true, BlockLayout::kPlanes,
                                     RawLayout::kExact, false, true};
// FpowerW2dBm fits the FP and tester rows too because NTRInType and FPInType name the same type;
// with two types the function pointer would not convert.
constexpr FrontRow<NTRInType> kNtrFront{true, "Linear Average", &FpowerW2dBm, true, true, BlockLayout::kInterleaved,
                                        RawLayout::kRecords, false, true};
constexpr FrontRow<FPInType> kFpFront{true, "Linear Average", &FpowerW2dBm, true, true, BlockLayout::kInterleaved,
                                      RawLayout::kRecords, true, true};
// No input node, averagers or conversion, and no DSP blocks: the raw data is the start of this
// chain.
constexpr FrontRow<double> kZzFront{false, nullptr, nullptr, false, true, BlockLayout::kPlanes,
                                    RawLayout::kExact, false, false};
constexpr FrontRow<FPInType> kTesterFront{true, "Linear Average", &FpowerW2dBm, true, false,
                                          BlockLayout::kInterleaved, RawLayout::kRecords, false, true};

template <class Rec>
std::unique_ptr<BrellInstr::IChainFront> MakeFront(const FrontRow<Rec>& row, int points) {
  return std::make_unique<CFront<Rec>>(row, points);
}

}  // namespace

// Makes the traces one by one: make gets the front's tail, connects a new trace to it and hands it
// back for AddTrace. Since edges are served in the order they were made, a point runs through all
// of trace 0 before trace 1 receives it.
template <class Rec, class Make>
void CProcChain::BuildTraces(int traces, CInstrBase& instr, Make make) {
  // The cast is unchecked, so Rec must be the record type of the row given to MakeFront in the
  // same constructor: PNInType for noise, double for SP, WTR and ZZ.
  FnOut<Rec>& tail = static_cast<CFront<Rec>&>(Front()).Tail();
  for (int i = 0; i < traces; ++i) AddTrace(make(tail), instr);
}

namespace {

// A trace that takes the raw data at TrTraceRaw.
std::unique_ptr<CTraceChain> DirectTrace(FnOut<double>& tail, int points, FormatStage format) {
  auto trace = std::make_unique<CTraceChainDirect>(points, std::move(format));
  // The edge stores the addresses of both nodes. The trace lives on the heap, so handing over the
  // unique_ptr afterwards leaves the edge valid.
  Connect(tail, trace->TrTraceRaw);
  return trace;
}

// A trace of three-value records whose format node Node shows one of
// them.
template <class Node>
std::unique_ptr<CTraceChain> MakeRecordTrace(FnOut<NTRInType>& tail, int points, const char* paramName) {
  using Trace = CTraceChainIn<NTRInType>;
  auto trace = std::make_unique<Trace>(points, FormatStage::PerPath<Node>(points), paramName, 0, Trace::Role::kTrace);
  Connect(tail, trace->TrInData);
  return trace;
}

}  // namespace

// ---- noise: PN, AM, BB -------------------------------------------------------------------------

CProcChainNoise::CProcChainNoise(const BrellInstr::NoiseChainRow& row, int points, int traces, CInstrBase& instr)
    : CProcChain(MakeFront(row.front, points), 0) {
  BuildTraces<PNInType>(traces, instr, [&](FnOut<PNInType>& tail) {
    auto trace = std::make_unique<CTraceChainPN>(points, instr, row.formatted, row.paramName);
    // The parameter chain first: when the trace's last point reaches the
    // spur detector, the power of that point is already there.
    Connect(tail, trace->Parameter().TrInData);
    Connect(tail, trace->TrInData);
    return trace;
  });
}

CProcChainPN::CProcChainPN(int points, int traces, CInstrBase& instr)
    : CProcChainNoise(kPnChain, points, traces, instr) {}
CProcChainAM::CProcChainAM(int points, int traces, CInstrBase& instr)
    : CProcChainNoise(kAmChain, points, traces, instr) {}
CProcChainBB::CProcChainBB(int points, int traces, CInstrBase& instr)
    : CProcChainNoise(kBbChain, points, traces, instr) {}

// Valid because the constructor makes its traces as CTraceChainPN; a trace of another kind added
// to this chain would break the methods below that go through here.
CTraceChainPN& CProcChainNoise::NoiseTrace(int trace) { return static_cast<CTraceChainPN&>(GetTrace(trace)); }

void CProcChainNoise::SetComponentData(const std::vector<double>& values) {
  Front().SetComponent(BrellInstr::kNoisePower, values);
}

void CProcChainNoise::GetComponentData(std::vector<double>& values) {
  Front().GetComponent(BrellInstr::kNoisePower, values);
}

void CProcChainNoise::SetParamHoldMode(int trace, int mode) {
  NoiseTrace(trace).Parameter().TrDataHold.ChangeMode(mode);
}

void CProcChainNoise::RestartParamHold(int trace) { NoiseTrace(trace).Parameter().TrDataHold.RestartHold(); }

void CProcChainNoise::SetParamUnfData(int trace, const std::vector<double>& values) {
  CTraceChainPN& t = NoiseTrace(trace);
  // A vector of another size is refused by Assign: the old power stays and neither replay below
  // runs.
  if (!t.Parameter().TrUnfData.Assign(values)) return;
  // BB formats the power again; then the trace meets the new power.
  t.Parameter().TrUnfData.Refresh();
  t.TrTraceRaw.Refresh();
}

const std::vector<double>& CProcChainNoise::GetParamUnfData(int trace) {
  return NoiseTrace(trace).Parameter().TrUnfData.GetBuffer();
}

// The order is power memory, memory trace, then data math, so that the memory trace meets the new
// power and the math meets the new memory trace. With operator 0 the math is not replayed.
void CProcChainNoise::SetParamUnfMemo(int trace, const std::vector<double>& values) {
  CTraceChainPN& t = NoiseTrace(trace);
  if (!t.Parameter().TrUnfMemo.Assign(values)) return;
  t.Parameter().TrUnfMemo.Refresh();
  t.TrUnfMemo.Refresh();
  if (t.DataMath.GetOperator() != 0) t.DataMath.Refresh();
}

const std::vector<double>& CProcChainNoise::GetParamUnfMemo(int trace) {
  return NoiseTrace(trace).Parameter().TrUnfMemo.GetBuffer();
}

void CProcChainNoise::SetSpurOmission(int trace, bool on) { NoiseTrace(trace).SpursData.SetOmission(on); }
bool CProcChainNoise::IsSpurOmission(int trace) { return NoiseTrace(trace).SpursData.IsOmission(); }
void CProcChainNoise::SetSpurPowerMode(int trace, bool on) { NoiseTrace(trace).SpursData.SetPowerMode(on); }
bool CProcChainNoise::IsSpurPowerMode(int trace) { return NoiseTrace(trace).SpursData.IsPowerMode(); }
void CProcChainNoise::SetMemoSpurOmission(int trace, bool on) { NoiseTrace(trace).SpursMemo.SetOmission(on); }
bool CProcChainNoise::IsMemoSpurOmission(int trace) { return NoiseTrace(trace).SpursMemo.IsOmission(); }
void CProcChainNoise::SetMemoSpurPowerMode(int trace, bool on) { NoiseTrace(trace).SpursMemo.SetPowerMode(on); }
bool CProcChainNoise::IsMemoSpurPowerMode(int trace) { return NoiseTrace(trace).SpursMemo.IsPowerMode(); }
// The smoothing, threshold, level and mode settings go to SpursData alone; of the settings here,
// SpursMemo takes just omission and power mode.
void CProcChainNoise::SetSpurSmoothingSpan(int trace, int n) { NoiseTrace(trace).SpursData.SetSmoothingSpan(n); }
int CProcChainNoise::GetSpurSmoothingSpan(int trace) { return NoiseTrace(trace).SpursData.GetSmoothingSpan(); }
void CProcChainNoise::SetSpurThresholdSpan(int trace, int n) { NoiseTrace(trace).SpursData.SetThresholdSpan(n); }
int CProcChainNoise::GetSpurThresholdSpan(int trace) { return NoiseTrace(trace).SpursData.GetThresholdSpan(); }
void CProcChainNoise::SetSpurThresholdRatio(int trace, double ratio) {
  NoiseTrace(trace).SpursData.SetThresholdRatio(ratio);
}
double CProcChainNoise::GetSpurThresholdRatio(int trace) { return NoiseTrace(trace).SpursData.GetThresholdRatio(); }
void CProcChainNoise::SetSpurMinLevel(int trace, double level) { NoiseTrace(trace).SpursData.SetMinLevel(level); }
double CProcChainNoise::GetSpurMinLevel(int trace) { return NoiseTrace(trace).SpursData.GetMinLevel(); }
void CProcChainNoise::SetSpurMode(int trace, int mode) { NoiseTrace(trace).SpursData.SetSpurMode(mode); }
int CProcChainNoise::GetSpurMode(int trace) { return NoiseTrace(trace).SpursData.GetSpurMode(); }

void CProcChainNoise::SetSpurThresholdTable(int trace, const std::vector<double>& values) {
  NoiseTrace(trace).SpursData.SetThresholdTable(values);
}

const std::vector<double>& CProcChainNoise::GetSpurThresholdTable(int trace) {
  return NoiseTrace(trace).SpursData.GetThresholdTable();
}

const std::vector<std::uint8_t>& CProcChainNoise::GetSpurResult(int trace) {
  return NoiseTrace(trace).SpursData.GetResult();
}

const std::vector<std::uint8_t>& CProcChainNoise::GetMemoSpurResult(int trace) {
  return NoiseTrace(trace).SpursMemo.GetResult();
}

// The power and the trace have separate unit callbacks, present because kBbChain sets formatted.
// Both take the same number; changing just one would leave noise and spur power in different
// units.
void CProcChainBB::SetFormat(int trace, int format) {
  // The power first: the trace's spur nodes read it in the new unit.
  NoiseTrace(trace).Parameter().Format().units->Select(format);
  UnitsOf(trace).Select(format);
}

std::string CProcChainBB::GetUnit(int trace) { return UnitsOf(trace).GetUnit(); }

// ---- SP ------------------------------------------------------------------------------------------

CProcChainSP::CProcChainSP(int points, int traces, CInstrBase& instr) : CProcChain(MakeFront(kSpFront, points), 0) {
  BuildTraces<double>(traces, instr, [&](FnOut<double>& tail) {
    // Every trace gets its own FFormatSP, so traces can show different units, while the data and
    // memory nodes inside one trace share it and cannot differ.
    return DirectTrace(tail, points, FormatStage::Shared(std::make_unique<FFormatSP>()));
  });
}

void CProcChainSP::SetResolutionBandwidth(double hz) {
  // One bandwidth serves all traces, unlike the format. Rule kDbmPerHz subtracts 10 log10(hz): at
  // 1000 Hz, -100 dBm is shown as -130 dBm per hertz. Trace numbers start at GetFirstTraceIndex,
  // hence the offset.
  for (int i = 0; i < GetTraceCount(); ++i) UnitsOf(GetFirstTraceIndex() + i).SetBandwidth(hz);
}

void CProcChainSP::SetFormat(int trace, int format) { UnitsOf(trace).Select(format); }
std::string CProcChainSP::GetUnit(int trace) { return UnitsOf(trace).GetUnit(); }

// ---- wide transient --------------------------------------------------------------------------------

CProcChainWTR::CProcChainWTR(int points, int traces, CInstrBase& instr)
    : CProcChain(MakeFront(kWtrFront, points), 0) {
  BuildTraces<double>(traces, instr, [&](FnOut<double>& tail) {
    return DirectTrace(tail, points, FormatStage::Shared(std::make_unique<FFormatWTR>()));
  });
}

void CProcChainWTR::SetFormat(int trace, int format) { UnitsOf(trace).Select(format); }
int CProcChainWTR::GetFormat(int trace) { return UnitsOf(trace).GetFormat(); }
void CProcChainWTR::SetReferenceFrequency(int trace, double hz) { UnitsOf(trace).SetReference(hz); }
double CProcChainWTR::GetReferenceFrequency(int trace) { return UnitsOf(trace).GetReference(); }
// Undoes the relative formats with the trace's own reference: a shown 2 ppm of 1e9 Hz is
// 1000002000 Hz. In other formats the value comes back unchanged.
double CProcChainWTR::ToAbsolute(int trace, double value) { return UnitsOf(trace).ToAbsolute(value); }
std::string CProcChainWTR::GetUnit(int trace) { return UnitsOf(trace).GetUnit(); }

// ---- narrow transient and FP: a quantity of a record per trace ---------------------------------

CTraceChainIn<NTRInType>& CProcChainRecords::RecordTrace(int trace) {
  return static_cast<CTraceChainIn<NTRInType>&>(GetTrace(trace));
}

void CProcChainRecords::SetParameter(int trace, int parameter) { RecordTrace(trace).Param.SetSelection(parameter); }
int CProcChainRecords::GetParameter(int trace) { return RecordTrace(trace).Param.GetSelection(); }

void CProcChainRecords::SetFormat(int trace, int format) {
  // Each path has its own format node, so both must be set or the assertion in GetFormat fails.
  // Memory goes first, so the data replay meets a memory trace already in the new format.
  FormatMemoOf(trace).SetFormat(format);
  FormatDataOf(trace).SetFormat(format);
}

int CProcChainRecords::GetFormat(int trace) {
  STX_ASSERT_MSG(FormatDataOf(trace).GetFormat() == FormatMemoOf(trace).GetFormat(),
                 "data and memory formats of a trace differ");
  return FormatDataOf(trace).GetFormat();
}

double CProcChainRecords::ToAbsolute(int trace, double value) { return FormatDataOf(trace).ToAbsolute(value); }
std::string CProcChainRecords::GetUnit(int trace) { return FormatDataOf(trace).GetUnit(); }

void CProcChainRecords::SetReference(int trace, double hz) {
  FormatMemoOf(trace).SetReference(hz);
  FormatDataOf(trace).SetReference(hz);
}

double CProcChainRecords::GetReference(int trace) {
  STX_ASSERT_MSG(FormatDataOf(trace).GetReference() == FormatMemoOf(trace).GetReference(),
                 "data and memory frequency references of a trace differ");
  return FormatDataOf(trace).GetReference();
}

// ---- narrow transient ------------------------------------------------------------------------------

CProcChainNTR::CProcChainNTR(int points, int traces, CInstrBase& instr, int first)
    : CProcChainRecords(MakeFront(kNtrFront, points), first) {
  BuildTraces<NTRInType>(traces, instr,
                         [&](FnOut<NTRInType>& tail) { return MakeRecordTrace<FFormatNTR>(tail, points, "ParamNTR"); });
}

FFormatNTR& CProcChainNTR::PhaseData(int trace) { return static_cast<FFormatNTR&>(FormatDataOf(trace)); }
FFormatNTR& CProcChainNTR::PhaseMemo(int trace) { return static_cast<FFormatNTR&>(FormatMemoOf(trace)); }

void CProcChainNTR::SetPhaseWrap(int trace, bool on) {
  PhaseMemo(trace).SetPhaseWrap(on);
  PhaseData(trace).SetPhaseWrap(on);
}

bool CProcChainNTR::GetPhaseWrap(int trace) { return PhaseData(trace).GetPhaseWrap(); }

// Neither node refreshes, so points already converted keep the old phase slope until something
// replays them; set the axis before the sweep or the replay that depends on it.
void CProcChainNTR::SetTimeAxis(int trace, double start, double span) {
  PhaseMemo(trace).SetTimeAxis(start, span);
  PhaseData(trace).SetTimeAxis(start, span);
}

// Goes to the data node alone and causes no refresh. It matters when the data shows a window of a
// longer record, where the X reference may lie outside.
void CProcChainNTR::SetRecordAxis(int trace, double start, double span) {
  PhaseData(trace).SetRecordAxis(start, span);
}

// Data and memory keep separate offsets, so changing one leaves the correction of the other alone.
// An offset of 10 Hz adds one full turn of phase every 0.1 s, and this ramp is what the node
// removes.
void CProcChainNTR::SetPhaseRefOffset(int trace, double hz) { PhaseData(trace).SetPhaseRefOffset(hz); }
double CProcChainNTR::GetPhaseRefOffset(int trace) { return PhaseData(trace).GetPhaseRefOffset(); }
void CProcChainNTR::SetMemoPhaseRefOffset(int trace, double hz) { PhaseMemo(trace).SetPhaseRefOffset(hz); }
double CProcChainNTR::GetMemoPhaseRefOffset(int trace) { return PhaseMemo(trace).GetPhaseRefOffset(); }
void CProcChainNTR::SetPhaseXRef(int trace, double x) { PhaseData(trace).SetPhaseXRef(x); }
double CProcChainNTR::GetPhaseXRef(int trace) { return PhaseData(trace).GetPhaseXRef(); }
void CProcChainNTR::SetMemoPhaseXRef(int trace, double x) { PhaseMemo(trace).SetPhaseXRef(x); }
double CProcChainNTR::GetMemoPhaseXRef(int trace) { return PhaseMemo(trace).GetPhaseXRef(); }
// Radians, whichever phase unit is shown. It stands in for the phase at the X reference when that
// point is outside the window and so does not arrive.
void CProcChainNTR::SetPhaseRefValue(int trace, double rad) { PhaseData(trace).SetPhaseRefValue(rad); }

// ---- FP ----------------------------------------------------------------------------------------

CProcChainFP::CProcChainFP(int points, int traces, CInstrBase& instr)
    : CProcChainRecords(MakeFront(kFpFront, points), 0) {
  BuildTraces<FPInType>(traces, instr,
                        [&](FnOut<FPInType>& tail) { return MakeRecordTrace<FFormatFP>(tail, points, "ParamFP"); });
}

FFormatFP& CProcChainFP::FpData(int trace) { return static_cast<FFormatFP&>(FormatDataOf(trace)); }
FFormatFP& CProcChainFP::FpMemo(int trace) { return static_cast<FFormatFP&>(FormatMemoOf(trace)); }

void CProcChainFP::SetAperture(int trace, double percent) {
  FpMemo(trace).SetAperture(percent);
  FpData(trace).SetAperture(percent);
}

double CProcChainFP::GetAperture(int trace) { return FpData(trace).GetAperture(); }

// Takes the width of the stimulus, stop minus start, for all traces. The sensitivity depends on it
// through the step per point: with 0.01 V per point and a window of 10 points, a rise of 2 MHz
// gives 2e6 / 0.1 = 2e7 Hz/V.
void CProcChainFP::SetStimulusValue(double span) {
  const int first = GetFirstTraceIndex();
  for (int i = 0; i < GetTraceCount(); ++i) FpMemo(first + i).SetStimulusSpan(span);
  for (int i = 0; i < GetTraceCount(); ++i) FpData(first + i).SetStimulusSpan(span);
}

// ---- USER ------------------------------------------------------------------------------------------

CProcChainZZ::CProcChainZZ(int points, int traces, CInstrBase& instr, int first)
    : CProcChain(MakeFront(kZzFront, points), first) {
  BuildTraces<double>(traces, instr, [&](FnOut<double>& tail) { return DirectTrace(tail, points, {}); });
}

// ---- the FP tester -----------------------------------------------------------------------------

// The frequency of the record in the tester's format; power and current
// pass.
class FformatTester final : public Fn<FPInType, FPInType> {
 public:
  FformatTester() : Fn<FPInType, FPInType>("Fn"), format("FFormatFP", 1) {}
  void Compute() override {
    m_out = m_in;
    m_out.c[BrellInstr::kRecordFrequency] = format.Convert(m_in.c[BrellInstr::kRecordFrequency]);
  }
  // Serves as a converter only: it is not connected into the graph, so points do not pass through
  // its buffer, and Compute calls Convert, which stores nothing.
  FFormatFP format;
};

// In tester mode, limit traces 0, 1 and 2 test the frequency, the power
// and the current of the record; then every trace's fail state follows.
class FlimitTester final : public Fn<FPInType, FPInType> {
 public:
  explicit FlimitTester(CInstrBase& instr) : Fn<FPInType, FPInType>("Fn"), m_instr(instr) {}
  void Compute() override {
    m_out = m_in;
    if (!m_instr.IsTesterMode()) return;
    CLimitMgr* limits = m_instr.GetLimitMgr();
    if (!STX_VERIFY_MSG(limits, "tester without the instrument's limit manager") ||
        !STX_VERIFY_MSG(limits->GetTraceCount() >= 3, "tester needs limits for three traces"))
      return;
    // The trace number doubles as the component index, which relies on the record order frequency,
    // power, current. The tester has a single point, hence index 0.
    for (int t = 0; t < 3; ++t) limits->GetTrace(t).TestPoint(0, m_in.c[static_cast<size_t>(t)]);
    // A separate loop, so that fail states are updated only after all three tests. It covers at
    // most four traces: 0 to 2 with three limit traces, 0 to 3 with four or more.
    for (int t = 0; t < std::min(4, limits->GetTraceCount()); ++t) m_instr.UpdateLimitFail(t, 0);
  }

 private:
  CInstrBase& m_instr;
};

// The tester's own graph for one point: front, formatter, output, limit test. The output sits
// between formatting and testing so that Retest can repeat the test without converting again.
// Edges hold the addresses of these members, so the struct must stay where it was built.
struct CProcChainTester::Nodes {
  explicit Nodes(CInstrBase& instr) : front(kTesterFront, 1), output("OutData", 1), limit(instr) {
    Connect(front.Tail(), formatter);
    Connect(formatter, output);
    Connect(output, limit);
  }
  CFront<FPInType> front;
  FformatTester formatter;
  Fctrl<FPInType> output;
  FlimitTester limit;
};

CProcChainTester::CProcChainTester(CInstrBase& instr) : m_nodes(std::make_unique<Nodes>(instr)) {}
// Defined here, where Nodes is complete, because unique_ptr needs the full type to delete it.
CProcChainTester::~CProcChainTester() = default;

// The record must hold kSize doubles in record order, with the power in W; null changes nothing.
// The values are only stored in the input node: Run sends them on.
void CProcChainTester::SetInput(const double* record) {
  if (!STX_VERIFY(record != nullptr)) return;
  FPInType& in = m_nodes->front.Input().Elements().front();
  for (int c = 0; c < FPInType::kSize; ++c) in.c[static_cast<size_t>(c)] = record[c];
}

void CProcChainTester::Run() { m_nodes->front.Input().Preset(); }

// Starts at the output node, so its stored values are tested again without averaging or
// conversion, for example after SetTesterValues.
void CProcChainTester::Retest() { m_nodes->output.Preset(); }

void CProcChainTester::SetTesterValues(double frequency, double power, double current) {
  m_nodes->output.Elements().front() = FPInType{{frequency, power, current}};
}

void CProcChainTester::GetTesterValues(double& frequency, double& power, double& current) const {
  const FPInType& out = m_nodes->output.GetBuffer().front();
  frequency = out.c[BrellInstr::kRecordFrequency];
  power = out.c[BrellInstr::kRecordPower];
  current = out.c[BrellInstr::kRecordCurrent];
}

// Types 0, 1 and 2 are frequency, power and current. Just the frequency has a choice; the other
// two are fixed, so a call for them can only confirm the format.
void CProcChainTester::SetFormat(int type, int format) {
  switch (type) {
    case 0:
      // One point has no sensitivity: the frequency is shown in Hz.
      m_nodes->formatter.format.SetFormat(format == 1 ? 0 : format);
      // Needed because the format node has no predecessor, so its own refresh reaches nothing. The
      // formatter's refresh climbs to the nearest control node before it, which replays the record
      // through formatter, output and limit test.
      m_nodes->formatter.Refresh();
      break;
    case 1:
      STX_ASSERT_MSG(format == FFormatFP::DBM, "tester power format other than dBm");
      break;
    case 2:
      STX_ASSERT_MSG(format == FFormatFP::AMP, "tester current format other than A");
      break;
    default:
      break;
  }
}

int CProcChainTester::GetFormat(int type) const {
  switch (type) {
    case 0:
      // Gives the format in use, not the one asked for: after SetFormat(0, 1) this is 0.
      return m_nodes->formatter.format.GetFormat();
    case 1:
      return FFormatFP::DBM;
    case 2:
      return FFormatFP::AMP;
    default:
      STX_ASSERT_MSG(false, "tester format asked of a type outside 0..2");
      return 0;
  }
}

std::string CProcChainTester::GetUnit(int trace) const {
  if (!STX_VERIFY_MSG(trace >= 0 && trace < 3, "tester unit asked of a trace outside 0..2")) return "U";
  if (trace == 0) return m_nodes->formatter.format.GetUnit();
  return trace == 1 ? "dBm" : "A";
}

void CProcChainTester::SetFreqRef(int type, double hz) {
  // Power and current have no reference, so other types are ignored.
  if (type != 0) return;
  m_nodes->formatter.format.SetReference(hz);
  m_nodes->formatter.Refresh();
}

IAveraging* CProcChainTester::GetLinearAverager() { return m_nodes->front.LinearAverager(); }
IAveraging* CProcChainTester::GetLogAverager() { return m_nodes->front.LogAverager(); }
