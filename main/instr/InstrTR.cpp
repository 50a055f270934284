/*
 * Runs a transient measurement in two sub-modes that share one sweep: a wide one on trace 0 and a
 * narrow one on the traces from kNarrowFirstTrace up, each with its own processing chain and time
 * axis. One of them is primary and delivers its blocks while the sweep runs; the other's record is
 * read when the last block arrives. Frequencies come in as displayed values and pass through
 * m_pWide, which points at the offset or the downconverter parameters, before m_ntr keeps them.
 * Anything that changes m_pWide must therefore read the displayed narrow values first and set them
 * again afterwards. BeforeSweep sends the whole set-up, OnSweepData feeds the chains, and the
 * narrow record can later be windowed again without a new sweep.
 */
#include "instr/InstrTR.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "base/BrellGlobals.h"
#include "base/BrellModes.h"
#include "base/UiSecurity.h"
#include "graphmgr/Axis.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/GraphUtil.h"
#include "graphmgr/MkrMgr.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/InstrGlobalParam.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"

namespace {

constexpr int kWideTrace = 0;
constexpr int kNarrowTraces = 3;
constexpr int kNarrowTableType = 2;
constexpr int kWideTableType = 0;
constexpr int kNarrowSweepCtrl = BrellModes::Dsp(BrellModes::DspId::NTR).sweepCtrl;
constexpr int kWideSweepCtrl = BrellModes::Dsp(BrellModes::DspId::WTR).sweepCtrl;
constexpr double kNarrowResolution = 1e-9;
constexpr double kWideResolution = 1e-8;
// Latest start, used for both time axes; it also extends the upper X-scale bounds set in the
// constructor.
constexpr double kHighestStart = 1.0;
constexpr double kNarrowLowestStart = -20.0;
constexpr double kTrXScaleMinSpan = 1e-8;
// The offset parameters' highest displayed frequency.
constexpr double kWideUpperLimit = BrellConst::kMaxCarrierFreq;
// The narrow target from which the 25.6 MHz and 80 MHz ranges are offered.
constexpr double kWideSpanFrom = 2e8;
// The trigger-output event of the last data of a sweep.
constexpr int kTrTrigOutMeasEnd = 1;
// Video modes 0 and 1 put the window centre on the hardware grid.
bool SnapsCentre(int mode) { return mode == 0 || mode == 1; }
// Input paths without the downconverter.
bool IsOffsetPath(int path) { return path == 0 || path == 1 || path == 8; }

// The narrow and wide lowest starts and the X-scale bounds.
double NarrowLowestStart() { return std::max(CInstrTR::kPreTriggerRatio * CInstrTR::kNarrowTimeLimit, kNarrowLowestStart); }
double WideLowestStart() { return CInstrTR::kPreTriggerRatio * CInstrTR::kWideTimeLimit; }

// A masked text keeps its length but shows at least four stars: "5" becomes "****", a
// six-character value six stars.
std::string TrMasked(bool masked, const std::string& text) {
  return masked ? std::string(std::max<size_t>(text.size(), 4), '*') : text;
}

// The reference lines run across the whole graticule from edge to edge; a
// line whose level or time lies off the scale is not drawn at all, rather
// than pressed onto the graticule's edge where it would read as a level.
void DrawRowAcross(HDC hdc, const RECT& grat, int y) {
  // The bottom row is excluded, as a RECT's bottom and right edges lie just outside it.
  if (y < grat.top || y >= grat.bottom) return;
  MoveToEx(hdc, grat.left, y, nullptr);
  // LineTo leaves out its end point, so the last pixel drawn is the column before grat.right.
  LineTo(hdc, grat.right, y);
}

void DrawColumnAcross(HDC hdc, const RECT& grat, int x) {
  if (x < grat.left || x >= grat.right) return;
  MoveToEx(hdc, x, grat.top, nullptr);
  LineTo(hdc, x, grat.bottom);
}

}  // namespace

// The narrow sweep controller goes to the base class and the wide one is kept in m_pWideSweep, so
// CInstrBase::GetSweepCtrl() means the narrow controller throughout. m_pWide starts on the offset
// parameters and stays there until UpdateInputPath picks by path.
CInstrTR::CInstrTR(Ibrell_instances& registry, CInstrGlobalParam* shared)
    : CAveragedInstr(registry, BrellModes::kModes[inst_TR].name, BrellModes::kModes[inst_TR].traces, kNarrowSweepCtrl,
                     shared),
      m_pNarrowChain(std::make_unique<CProcChainNTR>(kNarrowMaxPoints, kNarrowTraces, *this, kNarrowFirstTrace)),
      m_pWideChain(std::make_unique<CProcChainWTR>(kWideMaxPoints, 1, *this)),
      m_narrowStim(GetChangeScope(), kNarrowTableType),
      m_wideStim(GetChangeScope(), kWideTableType),
      m_pWideSweep(CreateSweepCtrl(registry, kWideSweepCtrl)),
      m_ntr(false),
      m_offsetParam(kWideUpperLimit),
      m_pWide(&m_offsetParam) {
  // The narrow chain's averager by the type; the wide chain has one.
  AddAveragers({m_pNarrowChain->GetLinearAverager(), m_pNarrowChain->GetLogAverager()});
  AddAveragers({m_pWideChain->GetLinearAverager(), m_pWideChain->GetLinearAverager()});
  CInstrChangeGuard change(GetChangeScope());
  m_narrowStim.Init(kNarrowMaxPoints, NarrowLowestStart(), kHighestStart, kNarrowResolution, false);
  m_wideStim.Init(kWideMaxPoints, WideLowestStart(), kHighestStart, kWideResolution, false);
  for (CStimulusTR* s : {&m_narrowStim, &m_wideStim}) {
    s->SetPreTriggerRatio(kPreTriggerRatio);
    // The span of the limits fitted to a table row: 10 s, 801 points.
    s->SetSpan(s->GetSpan());
  }
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  // Markers keep their time when the time axis changes.
  graph.GetMkrMgr()->m_bPointAnchored = false;
  // The upper X bound is the time limit plus the latest start, which is where the longest window
  // ends if it begins as late as allowed.
  for (int t = 0; t < GetMaxTrace(); ++t) {
    if (IsNarrowTrace(t))
      GetXScale(t).Reset(NarrowLowestStart(), kNarrowTimeLimit + kHighestStart, kTrXScaleMinSpan);
    else
      GetXScale(t).Reset(WideLowestStart(), kWideTimeLimit + kHighestStart, kTrXScaleMinSpan);
    graph.SetAxisType(t, 2, false);
    graph.SetScaleResolution(t, 1e-18, false);
    // Traces 0 and 1 may scale ten times higher than the others.
    graph.SetScaleMaxAbs(t, t <= 1 ? 5e11 : 5e10, false);
  }
  graph.SetTracePersistence(0, true);
  SetTraceLabel(0, "");
  graph.SetTraceColor(0, PALETTERGB(255, 255, 0), true);
}

CInstrTR::~CInstrTR() = default;

// ---- traces and their sub-modes --------------------------------------------------------------------

int CInstrTR::TraceOf(int trace) {
  // A negative trace stands for the first trace of the primary sub-mode, so the answer depends on
  // which sub-mode is primary at the time of the call.
  if (trace >= 0) return trace;
  return IsNarrowPrimary() ? kNarrowFirstTrace : kWideTrace;
}

bool CInstrTR::IsNarrowTrace(int trace) const {
  if (trace < 0) return IsNarrowPrimary();
  return trace >= kNarrowFirstTrace;
}

IDataProcChain* CInstrTR::GetDataChain(int trace) const {
  if (IsNarrowTrace(trace)) return m_pNarrowChain.get();
  return m_pWideChain.get();
}

// Goes through the const overload so that the choice of chain is written once.
IDataProcChain* CInstrTR::GetChain(int trace) { return const_cast<const CInstrTR*>(this)->GetDataChain(trace); }

const IStimulus* CInstrTR::GetStimulus(int trace) const {
  if (IsNarrowTrace(trace)) return &m_narrowStim;
  return &m_wideStim;
}

IStimulus* CInstrTR::GetStimulus(int trace) {
  // Dropping const is allowed because the stimuli are members of this object, which is not const
  // in this overload.
  return const_cast<IStimulus*>(const_cast<const CInstrTR*>(this)->GetStimulus(trace));
}

// Follows the primary sub-mode. Code that needs the narrow controller whichever is primary has to
// call CInstrBase::GetSweepCtrl() explicitly, as Reprocess and ResetSweepInput do.
CSweepCtrl* CInstrTR::GetSweepCtrl() {
  return IsNarrowPrimary() ? CInstrBase::GetSweepCtrl() : m_pWideSweep.get();
}

double CInstrTR::GetXResolution() { return IsNarrowPrimary() ? kNarrowResolution : kWideResolution; }

void CInstrTR::SetTriggerSource(int code) {
  // Kept here as well because BeforeSweep and DrawTraces decide by it.
  m_nSource = code;
  CInstrBase::SetTriggerSource(code);
  // Both axes are told on every change, so the one that had the video trigger before loses it.
  m_narrowStim.SetVideoTrigger(code == BrellInstr::kTrigSourceNarrowVideo);
  m_wideStim.SetVideoTrigger(code == BrellInstr::kTrigSourceWideVideo);
}

void CInstrTR::SetTimeReference(int ref, int trace) {
  (IsNarrowTrace(TraceOf(trace)) ? m_nNarrowTimeRef : m_nWideTimeRef) = ref;
}

std::string CInstrTR::GetTraceYUnit(int trace) {
  trace = TraceOf(trace);
  return IsNarrowTrace(trace) ? m_pNarrowChain->GetUnit(trace) : m_pWideChain->GetUnit(trace);
}

// Unit 1 goes with frequency: the wide trace and narrow parameter 0. Narrow parameters 1 and 2
// share unit 2, which is also the answer after a failed assertion.
int CInstrTR::GetYUnitId(int trace) {
  trace = TraceOf(trace);
  if (!IsNarrowTrace(trace)) return 1;
  const int p = m_pNarrowChain->GetParameter(trace);
  if (p == 0) return 1;
  if (p == 1 || p == 2) return 2;
  STX_ASSERT_MSG(false, "TR narrow trace parameter outside 0..2");
  return 2;
}

void CInstrTR::SetTraceFail(int trace, int value) {
  PostTraceFail(BrellModes::LimitFailHappening(inst_TR), trace, value);
}

void CInstrTR::SetTraceParameter(int trace, int parameter) { m_pNarrowChain->SetParameter(trace, parameter); }
int CInstrTR::GetTraceParameter(int trace) { return m_pNarrowChain->GetParameter(trace); }
void CInstrTR::SetNarrowTraceFormat(int trace, int format) { m_pNarrowChain->SetFormat(trace, format); }
int CInstrTR::GetNarrowTraceFormat(int trace) { return m_pNarrowChain->GetFormat(trace); }
void CInstrTR::SetWideTraceFormat(int trace, int format) { m_pWideChain->SetFormat(trace, format); }
int CInstrTR::GetWideTraceFormat(int trace) { return m_pWideChain->GetFormat(trace); }
void CInstrTR::SetPhaseWrap(int trace, bool on) { m_pNarrowChain->SetPhaseWrap(trace, on); }
void CInstrTR::SetPhaseRefOffset(int trace, double v) { m_pNarrowChain->SetPhaseRefOffset(trace, v); }
double CInstrTR::GetPhaseRefOffset(int trace) { return m_pNarrowChain->GetPhaseRefOffset(trace); }
void CInstrTR::SetMemoryPhaseRefOffset(int trace, double v) { m_pNarrowChain->SetMemoPhaseRefOffset(trace, v); }
double CInstrTR::GetMemoryPhaseRefOffset(int trace) { return m_pNarrowChain->GetMemoPhaseRefOffset(trace); }
double CInstrTR::GetPhaseXReference(int trace) { return m_pNarrowChain->GetPhaseXRef(trace); }
void CInstrTR::SetMemoryPhaseXReference(int trace, double x) { m_pNarrowChain->SetMemoPhaseXRef(trace, x); }
double CInstrTR::GetMemoryPhaseXReference(int trace) { return m_pNarrowChain->GetMemoPhaseXRef(trace); }

// The new reference must be converted by the controller before the chain can use it. That is done
// at once if the record can still be read; otherwise the next sweep's last block does it.
void CInstrTR::SetPhaseXReference(int trace, double x) {
  m_pNarrowChain->SetPhaseXRef(trace, x);
  if (TrIsReprocessValid() && FAILED(UpdatePhaseReference())) ShowRecordUnread();
}

void CInstrTR::SetReferenceFrequency(int trace, double hz) {
  if (IsNarrowTrace(trace))
    m_pNarrowChain->SetReferenceFrequency(trace, hz);
  else
    m_pWideChain->SetReferenceFrequency(trace, hz);
}

// A negative trace means the active trace here, not the primary sub-mode's as in TraceOf. The
// format numbers differ between the chains, so the same number may be relative in one and not in
// the other: 2 is relative only for the wide trace.
bool CInstrTR::IsRelativeYFormat(int trace) {
  if (trace < 0) trace = std::max(GetGraphMgr()->GetActiveTrace(), 0);
  if (IsNarrowTrace(trace)) {
    const int f = m_pNarrowChain->GetFormat(trace);
    return f == 1 || f == 10 || f == 11;
  }
  const int f = m_pWideChain->GetFormat(trace);
  return f == 1 || f == 2 || f == 3;
}

double CInstrTR::TrFpValue(int trace) {
  trace = TraceOf(trace);
  return IsNarrowTrace(trace) ? m_pNarrowChain->GetReferenceFrequency(trace)
                              : m_pWideChain->GetReferenceFrequency(trace);
}

double CInstrTR::ToAbsoluteY(double y, int trace) {
  trace = TraceOf(trace);
  return IsNarrowTrace(trace) ? m_pNarrowChain->ToAbsolute(trace, y) : m_pWideChain->ToAbsolute(trace, y);
}

// One sweep fills both records, so it lasts as long as the longer span: spans of 2 s and 5 s give
// 5 s.
double CInstrTR::GetSweepTime() { return std::max(m_narrowStim.GetSpan(), m_wideStim.GetSpan()); }

// ---- narrow frequencies --------------------------------------------------------------------------------

bool CInstrTR::IsDconvCurrent() const { return m_pWide == &m_dconvParam; }

double CInstrTR::GetNarrowFrequencyRangeValue() const { return TrSampleRate(m_ntr.GetRangeType()); }

void CInstrTR::SelectNarrowTable() {
  const int k = m_ntr.GetRangeType();
  if (!STX_VERIFY_MSG(k >= 0 && k < kTrRangeTypes, "TR range type outside the range table")) return;
  // Range type k uses stimulus table k + 1, so type 0 selects table 1.
  m_narrowStim.SelectTable(k + 1);
  // Setting the span to its own value is not idle: it fits the span to a row of the table just
  // selected.
  m_narrowStim.SetSpan(m_narrowStim.GetSpan());
}

void CInstrTR::SetNarrowFrequencyRange(int k) {
  if (!STX_VERIFY_MSG(k >= 0 && k < kTrRangeTypes, "TR range type outside the range table")) return;
  CInstrChangeGuard change(GetChangeScope());
  m_ntr.SetRangeType(k);
  SelectNarrowTable();
}

void CInstrTR::ApplyNarrowTarget(double hz) {
  CInstrChangeGuard change(GetChangeScope());
  m_ntr.SetTarget(m_pWide->ToInner(hz, true));
  // The range type is read from m_ntr again after the target is set, so the time table agrees with
  // whatever type is then in force.
  SelectNarrowTable();
}

// With the downconverter, a target outside the wide band moves the band first, because
// ApplyNarrowTarget converts through m_pWide and needs the right band in place. With the offset
// parameters the band is left alone.
void CInstrTR::SetNarrowTargetFrequency(double hz) {
  if (IsDconvCurrent()) {
    if (hz > m_pWide->GetMaxFrequency()) {
      m_pWide->SelectMaxFrequency(hz);
    } else if (hz < m_pWide->GetMinFrequency()) {
      m_pWide->SelectMinFrequency(hz);
      // If the selected minimum still lies above the target, the band steps down to the next lower
      // maximum.
      if (hz < m_pWide->GetMinFrequency()) m_pWide->SelectMaxFrequency(m_pWide->NeighbourMax(false));
    }
  }
  ApplyNarrowTarget(hz);
}

double CInstrTR::GetNarrowTargetFrequency() { return m_pWide->FromInner(m_ntr.GetTarget()); }

void CInstrTR::SetNarrowFrequencyReference(double hz) { m_ntr.SetDisplayReference(m_pWide->ToInner(hz, false)); }
double CInstrTR::GetNarrowFrequencyReference() { return m_pWide->FromInner(m_ntr.GetDisplayReference()); }

void CInstrTR::SetNarrowVideoCenter(double hz) {
  m_ntr.SetVideoCenter(m_pWide->ToInner(hz, false));
  // In the snapping modes the stored centre is replaced by the one in effect, so the getter
  // reports what the hardware uses and not what was entered.
  if (SnapsCentre(m_nNarrowVideoMode)) m_ntr.SetVideoCenter(m_ntr.GetVideoCenterInEffect());
}

double CInstrTR::GetNarrowVideoCenter() { return m_pWide->FromInner(m_ntr.GetVideoCenter()); }

void CInstrTR::SetNarrowVideoWidth(double hz) {
  m_ntr.SetVideoWidth(hz);
  // Setting the centre again runs the snap with the new width in place.
  SetNarrowVideoCenter(GetNarrowVideoCenter());
}

void CInstrTR::SetNarrowVideoMode(int mode) {
  // The mode must be stored first, because SetNarrowVideoCenter reads it to decide whether to
  // snap.
  m_nNarrowVideoMode = mode;
  if (!SnapsCentre(mode)) {
    // Modes with a free centre are held to decimations 3 to 5; the snapping modes below may use 0
    // to 6.
    m_ntr.SetDecimationLimits(3, 5);
    return;
  }
  SetNarrowVideoCenter(GetNarrowVideoCenter());
  m_ntr.SetDecimationLimits(0, 6);
}

// This test and the next use the target as m_ntr holds it, after conversion, which can differ from
// the displayed frequency when a converter is in use.
bool CInstrTR::IsWideSpanEnabled() const { return m_ntr.GetTarget() >= kWideSpanFrom; }
bool CInstrTR::Is80MSpanEnabled() const { return m_ntr.GetBandLimit() <= m_ntr.GetTarget(); }

// ---- wide frequencies ------------------------------------------------------------------------------------

void CInstrTR::SetWideMaxFrequency(double hz) {
  // The narrow getters convert through m_pWide, so the displayed values are taken before the new
  // maximum changes that conversion.
  const double target = GetNarrowTargetFrequency();
  const double reference = GetNarrowFrequencyReference();
  const double centre = GetNarrowVideoCenter();
  m_pWide->SelectMaxFrequency(hz);
  // Sets the width to its own value so that width and centre are applied again within the new
  // band.
  SetWideVideoWidth(GetWideVideoWidth());
  if (!IsDconvCurrent()) return;
  // ApplyNarrowTarget is used and not SetNarrowTargetFrequency, which could select another maximum
  // and undo the one just chosen.
  ApplyNarrowTarget(target);
  SetNarrowFrequencyReference(reference);
  SetNarrowVideoCenter(centre);
}

double CInstrTR::GetWideMaxFrequency() { return m_pWide->GetMaxFrequency(); }
double CInstrTR::GetWideMinFrequency() { return m_pWide->GetMinFrequency(); }
double CInstrTR::StepWideMaxFrequency(bool up) { return m_pWide->NeighbourMax(up); }
double CInstrTR::GetTableFrequencyLimit() { return m_pWide->GetSpan(); }
double CInstrTR::GetTableVideoFrequencyLimit() { return m_pWide->GetVideoCenterStep(); }
double CInstrTR::GetWideVideoCenter() { return m_pWide->GetVideoCenter(); }
double CInstrTR::GetWideVideoWidth() { return m_pWide->GetVideoWidth(); }

void CInstrTR::SetWideVideoCenter(double hz) {
  m_pWide->SetVideoCenter(hz);
  // Same rule as for the narrow centre: the value in effect replaces the entered one when the mode
  // snaps.
  if (SnapsCentre(m_nWideVideoMode)) m_pWide->SetVideoCenter(m_pWide->GetVideoCenterInEffect());
}

void CInstrTR::SetWideVideoWidth(double hz) {
  m_pWide->SetVideoWidth(hz);
  SetWideVideoCenter(m_pWide->GetVideoCenter());
}

void CInstrTR::SetWideVideoMode(int mode) {
  m_nWideVideoMode = mode;
  const bool snaps = SnapsCentre(mode);
  if (snaps) SetWideVideoCenter(m_pWide->GetVideoCenter());
  // m_pWide points at one of the two objects that follow, but both get the limits, so a later
  // change of the input path finds them already set.
  for (MeasTRCtrl::IWTRParam* p : {m_pWide, static_cast<MeasTRCtrl::IWTRParam*>(&m_offsetParam),
                                   static_cast<MeasTRCtrl::IWTRParam*>(&m_dconvParam)})
    p->SetDecimationLimits(snaps ? 0 : 3, snaps ? 6 : 5);
}

// ---- input path and converter -------------------------------------------------------------------------------

AnaHw::Status CInstrTR::UpdateInputPath() {
  CInstrChangeGuard change(GetChangeScope());
  const int path = InputPath();
  // The downconverter's direct input ends below the analyzer's own.
  const int topBand = path == BrellConst::kDconvDirectBand ? path : BrellConst::kDirectInputBand;
  // The direct input band's maximum serves as the top for every path except the downconverter's
  // direct one, which uses its own.
  const double top = BrellConst::kInputBands[topBand].maximum;
  m_offsetParam.SetFrequency(top);
  m_ntr.SetMaxTarget(top);
  // The displayed maximum and target are read while m_pWide still points at the old parameters;
  // after the switch the same calls would convert differently.
  const double maximum = GetWideMaxFrequency();
  const double target = GetNarrowTargetFrequency();
  m_pWide = IsOffsetPath(path) ? static_cast<MeasTRCtrl::IWTRParam*>(&m_offsetParam) : &m_dconvParam;
  // The flag is not the same test as IsOffsetPath: path 8 uses the offset parameters and still
  // sets it.
  m_ntr.SetBandFlag(path != 0 && path != 1);
  // The wide maximum goes first, since with the downconverter the target may then move the band to
  // contain itself.
  SetWideMaxFrequency(maximum);
  SetNarrowTargetFrequency(target);
  // The reference and video centre are not carried over from the old path; both start again at the
  // target.
  SetNarrowFrequencyReference(target);
  SetNarrowVideoCenter(target);
  AutoScaleNarrowFrequency(false);
  AutoScaleWideFrequency(false);
  return CInstrBase::UpdateInputPath();
}

void CInstrTR::ApplyUdcSettings() {
  // As in SetWideMaxFrequency, the displayed values are saved because the new offset changes how
  // m_pWide converts them.
  const double target = GetNarrowTargetFrequency();
  const double reference = GetNarrowFrequencyReference();
  const double centre = GetNarrowVideoCenter();
  // The offset is the LO times its harmonic: 1 GHz at harmonic 2 gives 2 GHz.
  m_offsetParam.SetUdcOffset(GetUdcLo() * GetUdcHarmonic(), GetUdcState(), GetUdcMode() == 0);
  ApplyNarrowTarget(target);
  const double now = GetNarrowTargetFrequency();
  // The target may not be reachable with the new offset. If it reads back unchanged, reference and
  // centre are restored; if it moved, both follow it so that they do not stay behind in a range
  // that was left.
  const bool moved = now != target;
  SetNarrowFrequencyReference(moved ? now : reference);
  SetNarrowVideoCenter(moved ? now : centre);
  CInstrBase::ApplyUdcSettings();
}

// ---- time axes ---------------------------------------------------------------------------------------------------

void CInstrTR::SetNarrowAutoMode(bool on) { m_narrowStim.SetAdvancedMode(on); }
void CInstrTR::SetWideAutoMode(bool on) { m_wideStim.SetAdvancedMode(on); }
void CInstrTR::SetNarrowTimeResolution(double s) { m_narrowStim.SetTimeResolution(s); }
void CInstrTR::SetWideTimeResolution(double s) { m_wideStim.SetTimeResolution(s); }
void CInstrTR::SetNarrowFrequencyResolution(int n) { m_narrowStim.SetBlockLength(n); }
void CInstrTR::SetWideFftPoints(int n) { m_wideStim.SetBlockLength(n); }

// The narrow record can be windowed again only if it is not already shown in full, the trigger
// system is idle, and either the raw data are valid or no new sweep is due. Reprocess does not
// test this itself, so its callers do.
bool CInstrTR::TrIsReprocessValid() {
  return !m_narrowStim.IsFullRecord() && GetTrigSys().IsIdle() && (m_bRawValid || !GetSweepFlag());
}

bool CInstrTR::TrCanShiftTime() {
  return IsNarrowTrace(std::max(GetGraphMgr()->GetActiveTrace(), 0)) && !m_narrowStim.IsFullRecord() &&
         !m_narrowStim.IsZoomOut();
}

void CInstrTR::TrGetSweepRange(int& first, int& last, int& shownFirst, int& shownCount) {
  m_narrowStim.GetSweepRange(first, last, shownFirst, shownCount);
  // When no window can be moved, the shown part is reported as the whole range: first 0 and last
  // 800 give a start of 0 and a count of 800.
  if (!TrIsReprocessValid() || m_narrowStim.IsZoomOut()) {
    shownFirst = first;
    shownCount = last - first;
  }
}

// Moves by n steps of the time resolution: n = 3 at 1 us from a display start of 10 us gives 13
// us. Without fromDisplayStart the steps count from the start of the record.
void CInstrTR::TrShiftTime(int n, bool fromDisplayStart) {
  const double from = fromDisplayStart ? m_narrowStim.GetDisplayStart() : m_narrowStim.GetStart();
  SetNarrowDisplayStart(from + n * m_narrowStim.GetTimeResolution());
}

// What the controller could not read from the narrow record (a window, a
// phase reference) is not shown: the shown data are marked stale and the
// user learns why.
void CInstrTR::ShowRecordUnread() {
  SetSweepFlag();
  BrellInstr::ReportHardwareFailure();
}

bool CInstrTR::Reprocess() {
  const std::vector<double>& x = m_narrowStim.GetPointValues();
  const int points = static_cast<int>(x.size());
  // Stays null if the controller cannot compute the range or the data cannot be read; one test
  // below covers both.
  double* data = nullptr;
  if (SUCCEEDED(InstrMeasCtrl().GetTrCalcRange(x))) {
    // The window may have changed its length (zoom-out): the chain follows
    // before it takes the points.
    if (m_pNarrowChain->GetPoints() != points) m_pNarrowChain->SetPoints(points);
    CSweepCtrl* narrow = CInstrBase::GetSweepCtrl();
    // The count is held to what the chain has room for, as it may take fewer points than the axis
    // asks for.
    narrow->SetCount(std::min(points, m_pNarrowChain->GetPoints()));
    narrow->GetData(&data);
  }
  if (!data) return false;
  // The chain is emptied before the block goes in at index 0, so no point of the former window
  // remains.
  m_pNarrowChain->Restart();
  m_pNarrowChain->SetInputBlock(data, 0, CInstrBase::GetSweepCtrl()->GetCount());
  m_pNarrowChain->Preset();
  return true;
}

bool CInstrTR::MoveNarrowWindow(double s) {
  CInstrChangeGuard change(GetChangeScope());
  m_narrowStim.SetDisplayStart(s);
  // Averages gathered for the former window belong to other times and cannot be continued.
  ClearAveraging();
  // True also when there was nothing to read: with no usable record or while zoomed out, moving
  // the axis is all there is to do. False means that a read was tried and failed.
  return !TrIsReprocessValid() || m_narrowStim.IsZoomOut() || Reprocess();
}

void CInstrTR::SetNarrowDisplayStart(double s) {
  if (!MoveNarrowWindow(s)) ShowRecordUnread();
}

void CInstrTR::SetNarrowZoomOut(bool on) {
  CInstrChangeGuard change(GetChangeScope());
  m_narrowStim.SetZoomOut(on);
  ClearAveraging();
  if (TrIsReprocessValid() && !Reprocess()) ShowRecordUnread();
}

void CInstrTR::SetWideDisplayStart(double s) { m_wideStim.SetDisplayStart(s); }

// The windows are read in turn (none reports on its own); one the
// controller could not read ends the record, which then is none: no file
// holds a window of what was shown before in its place. The display goes
// back to its window either way; if that cannot be read the shown data
// are marked stale.
std::optional<std::vector<double>> CInstrTR::GetLongData(int trace) {
  // An empty vector says that the trace has no long record; nullopt is kept for a record that
  // could not be read. Callers must tell the two apart.
  if (trace < 0 || !IsNarrowTrace(trace) || !TrIsReprocessValid()) return std::vector<double>{};
  if (m_narrowStim.IsFullRecord()) return GetFormattedData(trace);
  const double displayStart = m_narrowStim.GetDisplayStart();
  const bool zoomOut = m_narrowStim.IsZoomOut();
  const int record = m_narrowStim.GetRecordPoints();
  std::vector<double> out(static_cast<size_t>(record), 0.0);
  // MoveNarrowWindow reads nothing while zoomed out, so zoom-out has to be off during the loop.
  if (zoomOut) m_narrowStim.SetZoomOut(false);
  double x = GetStart(trace);
  // Starts at 1 because each pass steps back by one: neighbouring windows share a point, the last
  // of one being the first of the next. With a record of 2001 points and windows of 801, the
  // passes fill 0 to 800, 800 to 1600 and 1600 to 2000.
  int pos = 1;
  bool read = true;
  while (read && pos < record) {
    pos -= 1;
    read = MoveNarrowWindow(x);
    if (!read) break;
    const std::vector<double>& window = m_pNarrowChain->GetOutData(trace);
    const size_t room = static_cast<size_t>(record - pos);
    const size_t n = std::min(window.size(), room);
    // Without points the loop could not advance, so it ends; places not reached keep their 0.0.
    if (n == 0) break;
    // Points are taken from the window's end, which matters for the last pass: in the example only
    // 401 places are left, and they get the last 401 points, as fits a window held back to end
    // with the record.
    std::copy(window.end() - static_cast<long>(n), window.end(), out.begin() + pos);
    pos += static_cast<int>(n);
    // The next window begins at the last time of this one, which gives the shared point.
    x = GetLastX(trace);
  }
  bool back = MoveNarrowWindow(displayStart);
  if (zoomOut) {
    CInstrChangeGuard change(GetChangeScope());
    m_narrowStim.SetZoomOut(true);
    ClearAveraging();
    // Reprocess stands before back so that it runs even if moving the window has already failed.
    back = (!TrIsReprocessValid() || Reprocess()) && back;
  }
  if (!back) SetSweepFlag();
  if (!read) return std::nullopt;
  return out;
}

// ---- sweep -----------------------------------------------------------------------------------------------------

void CInstrTR::ResetSweepInput() {
  m_pNarrowChain->Restart();
  m_pWideChain->Restart();
  CInstrBase::GetSweepCtrl()->SetCount(m_narrowStim.GetPoints());
  m_pWideSweep->SetCount(m_wideStim.GetPoints());
}

// The fields of the set-up record are stored in turn; the first that
// failed stops the set-up before the board's.
AnaHw::Status CInstrTR::BeforeSweep() {
  IMeasCtrl& ctrl = InstrMeasCtrl();
  // Every setter in a chain of << is called, even after one has failed; steps only keeps the first
  // failure, which is looked at once all fields are stored.
  AnaHw::FirstFailure steps;
  steps << ctrl.SetUdcOffsetState(GetUdcState()) << ctrl.SetUdcOffsetFreq(GetConvertedLo())
        << ctrl.SetInputAttenuation(GlobalParam().GetAttenuation() / 5);  // the index of the 5 dB steps

  const int source = m_nSource;
  // Indexed by the trigger source: 1 gives 1, 5 gives 2 and the others 0. Entry 0 is only a
  // filler, as the check below admits 1 to 6.
  static constexpr int kParamA[] = {0, 1, 0, 0, 0, 2, 0};
  if (source == BrellInstr::kTrigSourceNarrowVideo)
    steps << ctrl.SetTrParamB(3);
  else if (STX_VERIFY_MSG(source >= 1 && source <= 6, "TR trigger source outside 1..6"))
    steps << ctrl.SetTrParamA(kParamA[source]);
  const bool timed = source == BrellInstr::kTrigSourceInternal || source == BrellInstr::kTrigSourceBus ||
                     source == BrellInstr::kTrigSourceManual;
  // The sweep time in whole milliseconds, cut off and not rounded: 12.7 ms becomes 12. Sources
  // that wait for a signal get -1.
  m_nStartParam = timed ? static_cast<int>(GetSweepTime() * 1000) : -1;

  const bool narrowPrimary = IsNarrowPrimary();
  int flag = 0, division = 0;
  double lower = 0, upper = 0;
  m_pWide->GetSegment(flag, division, lower, upper);
  steps << ctrl.SetTrSegment(flag, division, lower, upper)
        << ctrl.SetTrTableE(m_wideStim.GetTableType(), m_wideStim.GetCurrentRow())
        << ctrl.SetTrValueF(m_wideStim.GetStart());
  // Segment and time table are sent for both sub-modes, but the video settings only for the
  // primary one.
  if (!narrowPrimary) {
    steps << ctrl.SetTrParamJ(m_nWideVideoMode) << ctrl.SetTrValueI(m_pWide->GetVideoWidth())
          << ctrl.SetTrValueH(m_pWide->GetVideoCenterInEffectIf()) << ctrl.SetTrValueG(m_pWide->GetVideoCenterIf());
  }

  // These are the values as m_ntr holds them, already converted from the displayed frequencies.
  steps << ctrl.SetTrValueK(m_ntr.GetTarget()) << ctrl.SetTrParamM(m_ntr.GetRangeType())
        << ctrl.SetTrValueL(m_ntr.GetDisplayReference()) << ctrl.SetTrValueU(m_dMaxInputLevel)
        << ctrl.SetTrTableN(m_narrowStim.GetTableType(), m_narrowStim.GetCurrentRow())
        << ctrl.SetTrValueO(m_narrowStim.GetStart());
  if (narrowPrimary) {
    steps << ctrl.SetTrParamT(m_nNarrowVideoMode) << ctrl.SetTrValueR(m_ntr.GetVideoWidth())
          << ctrl.SetTrValueQ(m_ntr.GetStartOffset()) << ctrl.SetTrValueP(m_ntr.GetStopOffset())
          << ctrl.SetTrValueS(m_dNarrowThreshold);
  }
  steps << ctrl.SetTrFlagC(true) << ctrl.SetTrValueD(m_dValueD);
  if (FAILED(steps.Result())) return steps.Result();

  bool inverted = false;
  // An LO of 0, harmonic 1 and no inversion stand for a path without the downconverter.
  double lo = 0.0, harmonic = 1.0;
  if (IsDconvCurrent()) m_dconvParam.GetMixing(lo, harmonic, inverted);
  AnaHw::Status hr = ctrl.SetupTrSweep(!narrowPrimary, inverted, lo, harmonic);
  // In advanced mode the point times are sent as well, and only after the sweep has been set up.
  if (SUCCEEDED(hr) && m_narrowStim.IsAdvancedMode()) hr = ctrl.GetTrCalcRange(m_narrowStim.GetPointValues());
  return hr;
}

// Every phase trace's reference is converted before any is set: a value
// the controller cannot convert leaves every reference as it was (the
// sweep fails and shows nothing) and answers its failure.
AnaHw::Status CInstrTR::UpdatePhaseReference() {
  IMeasCtrl& ctrl = InstrMeasCtrl();
  std::vector<std::pair<int, double>> values;
  for (int t = kNarrowFirstTrace; t < kNarrowFirstTrace + kNarrowTraces; ++t) {
    // Parameter 2 is the phase; the other narrow traces need no reference value.
    if (m_pNarrowChain->GetParameter(t) != 2) continue;
    double value = 0;
    const AnaHw::Status hr = ctrl.ConvertTrValue(m_pNarrowChain->GetPhaseXRef(t), &value);
    if (FAILED(hr)) return hr;
    values.emplace_back(t, value);
  }
  for (const auto& [trace, value] : values) m_pNarrowChain->SetPhaseRefValue(trace, value);
  return ANA_S_OK;
}

// The whole record of the sub-mode that did not sweep; null when the
// controller could not read it.
double* CInstrTR::ReadOtherRecord() {
  // The mirror image of GetSweepCtrl: it picks the controller that one does not.
  CSweepCtrl* other = IsNarrowPrimary() ? m_pWideSweep.get() : CInstrBase::GetSweepCtrl();
  double* data = nullptr;
  other->GetData(&data);
  return data;
}

void CInstrTR::FeedOtherRecord(double* data) {
  const bool narrowPrimary = IsNarrowPrimary();
  // The cast gives both branches the common base type, which the conditional operator needs to
  // bind a single reference.
  CProcChain& chain = narrowPrimary ? static_cast<CProcChain&>(*m_pWideChain) : *m_pNarrowChain;
  const CStimulusTR& stim = narrowPrimary ? m_wideStim : m_narrowStim;
  // Axis and chain can differ in length, so the smaller count keeps the block within both.
  const int count = std::min(stim.GetPoints(), chain.GetPoints());
  chain.SetInputBlock(data, 0, count);
  chain.Preset();
}

// Both sub-modes' records and the phase reference are read before anything
// of the sweep is signalled or shown: one that could not be read ends the
// sweep as failed, both traces as they were.
void CInstrTR::OnSweepData(int first, int last) {
  CSweepCtrl* sweep = GetSweepCtrl();
  // last is an index, so with 801 points the sweep ends at 800.
  const bool isLast = last >= sweep->GetCount() - 1;
  // The sweep made new records: the reads below take them.
  if (isLast) AnaHw::IgnoreResult(InstrMeasCtrl().InvalidateTrSetup(), AnaHw::Unchecked::kAlwaysOk);
  double* primary = nullptr;
  sweep->GetData(&primary);
  // Before the last block the other record is not read, and its null pointer is then no failure.
  double* other = primary && isLast ? ReadOtherRecord() : nullptr;
  if (!primary || (isLast && (!other || FAILED(UpdatePhaseReference())))) {
    OnSweepFailed();
    return;
  }
  if (isLast) {
    PulseTrigOutput(kTrTrigOutMeasEnd);
    // The other record goes in first, so both chains are filled when TakeSweepBlock handles the
    // closing block.
    FeedOtherRecord(other);
  }
  TakeSweepBlock(primary, first, last);
}

void CInstrTR::RefreshAll() {
  const int narrowPoints = m_narrowStim.GetPoints();
  const int widePoints = m_wideStim.GetPoints();
  // The chains are resized only when the count differs, and before the base class refreshes.
  if (m_pNarrowChain->GetPoints() != narrowPoints) m_pNarrowChain->SetPoints(narrowPoints);
  if (m_pWideChain->GetPoints() != widePoints) m_pWideChain->SetPoints(widePoints);
  const std::vector<double>& x = m_narrowStim.GetPointValues();
  for (int t = kNarrowFirstTrace; t < kNarrowFirstTrace + kNarrowTraces; ++t) {
    // Two axes are given: the record axis covers the whole record, the time axis just the points
    // now computed, which are fewer when a window is shown.
    m_pNarrowChain->SetRecordAxis(t, m_narrowStim.GetStart(), m_narrowStim.GetSpan());
    // front and back of an empty vector are undefined, so a chain keeps its time axis until there
    // are points.
    if (!x.empty()) m_pNarrowChain->SetTimeAxis(t, x.front(), x.back() - x.front());
  }
  CInstrBase::RefreshAll();
}

// ---- scales ---------------------------------------------------------------------------------------------------------

void CInstrTR::AutoScaleWideFrequency(bool full) {
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  // With a math operation the trace no longer shows plain frequency, so the band limits would not
  // fit its scale.
  if (m_pWideChain->GetMathOp(kWideTrace) != 0) return;
  const double lo = GetWideMinFrequency();
  const double hi = GetWideMaxFrequency();
  const std::pair<double, double> now = graph.GetStimulusRange(kWideTrace, false);
  // Without full, a scale inside the band is left as the user set it. A scale of 1 to 3 GHz
  // survives a band of 0 to 8 GHz but is replaced when the band shrinks to 0 to 2 GHz.
  if (full || now.first < lo || now.second > hi) graph.SetScale(kWideTrace, lo, hi, false);
  graph.InvalidateView(-1);
}

void CInstrTR::AutoScaleNarrowFrequency(bool full) {
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  const double target = GetNarrowTargetFrequency();
  const double width = GetNarrowFrequencyRangeValue();
  for (int t = kNarrowFirstTrace; t < kNarrowFirstTrace + kNarrowTraces; ++t) {
    if (m_pNarrowChain->GetParameter(t) != 0 || m_pNarrowChain->GetMathOp(t) != 0) continue;
    // Full shows the whole range around the target: 1 GHz with a 40 MHz range gives 980 to 1020
    // MHz. Otherwise only the reference level moves to the target.
    if (full)
      graph.SetScale(t, target - width / 2, target + width / 2, false);
    else
      graph.SetRefLevel(t, target);
    graph.InvalidateView(-1);
  }
}

// ---- annotation ------------------------------------------------------------------------------------------------------

void CInstrTR::GetStimulusAnnotation(std::vector<std::string>& lines) {
  lines.clear();
  const bool masked = UiUtil::IsMasked(2);
  auto texts = [&](bool narrow) {
    const int t = narrow ? kNarrowFirstTrace : kWideTrace;
    const double res = narrow ? kNarrowResolution : kWideResolution;
    const int ref = narrow ? m_nNarrowTimeRef : m_nWideTimeRef;
    auto value = [&](double v) {
      // Values are rounded to the sub-mode's time resolution before formatting, so no digits finer
      // than the axis appear.
      return TrMasked(masked, MathUtil::NumToEng(MathUtil::NormRes(v, res), 0, 2)) + "s";
    };
    // The label follows the chosen time reference: 1 gives the centre, 2 the right edge, anything
    // else the left.
    std::string at = ref == 1 ? "Center " + value(GetCenter(t)) : ref == 2 ? "Right " + value(GetStop(t))
                                                                          : "Left " + value(GetStart(t));
    return std::vector<std::string>{std::string(narrow ? "NB: " : "WB: ") + at, "Span " + value(GetSpan(t))};
  };
  // A maximized trace gets its two texts on separate lines; otherwise each sub-mode has one joined
  // line, wide first.
  if (GetGraphMgr()->IsMaximize()) {
    lines = texts(IsNarrowTrace(std::max(GetGraphMgr()->GetActiveTrace(), 0)));
    return;
  }
  for (bool narrow : {false, true}) {
    const std::vector<std::string> t = texts(narrow);
    lines.push_back(t[0] + "  " + t[1]);
  }
}

void CInstrTR::GetMeasAnnotation(std::vector<std::string>& lines1, std::vector<std::string>& lines2) {
  lines1.clear();
  lines2.clear();
  if (!IsMeasAnnotation()) return;
  // Frequencies and the input level are masked separately: group 1 hides the frequencies, group 2
  // the level.
  const bool freqMasked = UiUtil::IsMasked(1);
  const bool allMasked = UiUtil::IsMasked(2);
  auto f = [&](double v) { return GraphUtil::FormatAxisValueOrStars(freqMasked, v, 4); };
  lines1.push_back("WB: " + f(GetWideMinFrequency()) + "-" + f(GetWideMaxFrequency()) + "Hz");
  lines1.push_back("Max Input " + GraphUtil::FormatAxisValueOrStars(allMasked, m_dMaxInputLevel, 4) + "dBm");
  const double target = GetNarrowTargetFrequency();
  const double width = GetNarrowFrequencyRangeValue();
  lines2.push_back("NB: " + f(target - width / 2) + "-" + f(target + width / 2) + "Hz");
}

// ---- drawing -----------------------------------------------------------------------------------------------------------

void CInstrTR::DrawVideoLines(HDC hdc, bool narrow) {
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  const int active = std::max(graph.GetActiveTrace(), 0);
  const int first = narrow ? kNarrowFirstTrace : kWideTrace;
  const int last = narrow ? kNarrowFirstTrace + kNarrowTraces : kWideTrace + 1;
  for (int t = first; t < last; ++t) {
    // The lines are frequencies, so narrow traces showing another parameter are passed over.
    if (narrow && m_pNarrowChain->GetParameter(t) != 0) continue;
    if (graph.IsMaximize() && t != active) continue;
    if (!graph.IsTraceShown(t)) continue;
    const RECT* grat = graph.GetGratRect(t);
    if (!grat) continue;
    // c is the centre in effect and carries the window's edges; r is the centre as set and gets a
    // line of its own.
    double c = narrow ? m_pWide->FromInner(m_ntr.GetVideoCenterInEffect()) : m_pWide->GetVideoCenterInEffect();
    double r = narrow ? GetNarrowVideoCenter() : GetWideVideoCenter();
    const double w = narrow ? m_ntr.GetVideoWidth() : GetWideVideoWidth();
    const int format = narrow ? m_pNarrowChain->GetFormat(t) : m_pWideChain->GetFormat(t);
    // Format 1 plots relative to the trace's reference frequency, so the lines are shifted by the
    // same amount. With a reference of 1 GHz, a centre of 1.01 GHz is drawn at 10 MHz.
    if (format == 1) {
      c -= TrFpValue(t);
      r -= TrFpValue(t);
    }
    HPEN pen = CreatePen(PS_DOT, 1, graph.GetTraceColor(t, true));
    HGDIOBJ old = SelectObject(hdc, pen);
    const CXScale& xs = GetXScale(t);
    auto horizontal = [&](double y) { DrawRowAcross(hdc, *grat, graph.GetValuePixel(t, xs.GetLeft(), y).y); };
    const int mode = narrow ? m_nNarrowVideoMode : m_nWideVideoMode;
    // A free centre is always drawn; in the snapping modes the line appears only if it is switched
    // on for this sub-mode.
    if (!SnapsCentre(mode) || (narrow ? m_bNarrowVideoLine : m_bWideVideoLine)) horizontal(r);
    horizontal(c - w / 2);
    horizontal(c + w / 2);
    // Time zero gets a vertical line if the X scale contains it.
    if (xs.GetLeft() <= 0 && 0 <= xs.GetRight()) DrawColumnAcross(hdc, *grat, graph.GetValuePixel(t, 0, 0).x);
    // The old pen goes back first, because GDI does not delete a pen that is still selected.
    SelectObject(hdc, old);
    DeleteObject(pen);
  }
}

void CInstrTR::DrawTraces(HDC hdc, const RECT& rect) {
  // The helper lines are drawn before the base class draws the traces, so the curves lie on top of
  // them.
  if (m_nSource == BrellInstr::kTrigSourceNarrowVideo || m_nSource == BrellInstr::kTrigSourceWideVideo)
    DrawVideoLines(hdc, m_nSource == BrellInstr::kTrigSourceNarrowVideo);
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  const int active = std::max(graph.GetActiveTrace(), 0);
  const double target = GetNarrowTargetFrequency();
  for (int t = kNarrowFirstTrace; t < kNarrowFirstTrace + kNarrowTraces; ++t) {
    if (m_pNarrowChain->GetParameter(t) != 0 || !graph.IsTraceShown(t)) continue;
    if (graph.IsMaximize() && t != active) continue;
    const RECT* grat = graph.GetGratRect(t);
    if (!grat) continue;
    HPEN pen = CreatePen(PS_DOT, 1, PALETTERGB(192, 192, 192));
    HGDIOBJ old = SelectObject(hdc, pen);
    // Marks the target frequency; the left scale edge only supplies a valid time, as just the row
    // of the pixel is used.
    DrawRowAcross(hdc, *grat, graph.GetValuePixel(t, GetXScale(t).GetLeft(), target).y);
    SelectObject(hdc, old);
    DeleteObject(pen);
  }
  DrawFreqRef(hdc);
  CInstrBase::DrawTraces(hdc, rect);
}
