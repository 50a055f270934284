// The behaviour the offset instruments PN, AM and BB share: the axis, the
// averaging, the input path and downconverter limits, the sweep blocks,
// the annotation, the carrier text and the spur marks. What differs is in
// the mode's row (InstrOffsetModes.cpp).
#include "hw/analog/common/IgnoreResult.h"
#include "instr/InstrOffset.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "base/UiSecurity.h"
#include "base/brell_ver.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/GraphUtil.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/SweepCtrl.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"

namespace BrellInstr {
namespace {

constexpr double kOffsetResolution = 0.1;

std::string Stars(bool masked, const std::string& text) {
  return masked ? std::string(std::max<size_t>(text.size(), 4), '*') : text;
}

}  // namespace

// ---- the axis ----------------------------------------------------------------------------------

COffsetStimulus::COffsetStimulus(CInstrChangeScope& scope, const OffsetModeTraits& row, IMeasCtrl& ctrl)
    : CListStimulus(1, 1, true), m_scope(scope), m_row(row), m_ctrl(ctrl) {}

void COffsetStimulus::Init(int capacity, double min, double max, double, bool) {
  m_values.reserve(static_cast<size_t>(std::max(capacity, 0)));
  m_start = m_lowestStart = min;
  m_stop = m_maxStop = max;
  FetchGrid();
}

void COffsetStimulus::SetStart(double x) {
  CInstrChangeGuard change(m_scope);
  x = std::max(x, m_lowestStart);
  const std::vector<double> list = m_row.startOffsets();
  if (list.empty()) return;
  double snapped = list.back();
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    if (x < (list[i] + list[i + 1]) / 2) {
      snapped = list[i];
      break;
    }
  }
  m_start = snapped;
  FetchGrid();
}

void COffsetStimulus::SetStop(double x) {
  CInstrChangeGuard change(m_scope);
  const std::vector<double> list = m_row.stopOffsets();
  if (!list.empty() && x <= list.front()) x = list.front();
  if (x >= m_maxStop) x = m_maxStop;
  m_stop = x;
  FetchGrid();
}

void COffsetStimulus::SetCenter(double x) {
  CInstrChangeGuard change(m_scope);
  const double span = GetSpan();
  SetStart(x - span / 2);
  SetStop(x + span / 2);
}

void COffsetStimulus::SetSpan(double x) {
  CInstrChangeGuard change(m_scope);
  const double center = GetCenter();
  SetStart(center - x / 2);
  SetStop(center + x / 2);
}

void COffsetStimulus::SetMaxStop(double x) {
  CInstrChangeGuard change(m_scope);
  m_maxStop = x;
  if (m_stop > x) {
    m_stop = x;
    FetchGrid();
  }
}

void COffsetStimulus::SetLowestStart(double x) {
  CInstrChangeGuard change(m_scope);
  m_lowestStart = x;
  if (m_start < x) SetStart(x);
}

void COffsetStimulus::FetchGrid() { m_row.grid(m_ctrl, m_start, m_stop, &m_values); }

// ---- construction ------------------------------------------------------------------------------

COffsetInstr::COffsetInstr(Ibrell_instances& registry, inst_type type, IMeasCtrl* ctrl, CInstrGlobalParam* shared)
    : CInstrBase(registry, BrellModes::kModes[type].name, BrellModes::kModes[type].traces,
                 BrellModes::SweepCtrlType(type), shared),
      m_row(OffsetMode(type)),
      m_ctrl(ctrl ? *ctrl : CInstrBase::InstrMeasCtrl()),
      m_stimulus(GetChangeScope(), m_row, m_ctrl) {
  const BrellModes::ModeTraits& mode = BrellModes::kModes[type];
  m_pChain = m_row.makeChain(mode.maxPoints, mode.traces, *this);
  m_stimulus.Init(mode.maxPoints, mode.offsets.lowest, m_row.highestOffset, kOffsetResolution, true);
  m_pChain->SetPoints(m_stimulus.GetPoints());
  BrellConst::RangeRec left{};
  BrellConst::RangeRec right{};
  BrellConst::RangeRec band{};
  m_row.leftLimits(left);
  m_row.rightLimits(right);
  m_row.bandLimits(band);
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  for (int t = 0; t < GetMaxTrace(); ++t) {
    GetXScale(t).Reset(left.minimum, right.maximum, band.minimum);
    graph.SetAxisType(t, 2, false);
    graph.SetScaleResolution(t, 1e-18, false);
    graph.SetScaleMaxAbs(t, 5e10, false);
    ApplyTraceXAxis(t);
  }
  graph.SetTracePersistence(0, true);
  SetTraceLabel(0, "");
  graph.SetTraceColor(0, RGB(255, 255, 0), true);
}

COffsetInstr::~COffsetInstr() = default;

IDataProcChain* COffsetInstr::GetDataChain(int) const { return m_pChain.get(); }
IDataProcChain* COffsetInstr::GetChain(int) { return m_pChain.get(); }

void COffsetInstr::RefreshAll() {
  if (m_pChain->GetPoints() != m_stimulus.GetPoints()) m_pChain->SetPoints(m_stimulus.GetPoints());
  CInstrBase::RefreshAll();
}

void COffsetInstr::SetTraceFail(int trace, int value) {
  if (!STX_VERIFY_MSG(trace >= 0, "trace >= 0") || !STX_VERIFY_MSG(trace < GetMaxTrace(), "trace < GetMaxTrace()"))
    return;
  BrellEvent::PostStatusHappening(BrellModes::LimitFailHappening(m_row.type) + trace + (value != 0 ? 0 : 15));
}

bool COffsetInstr::IsAfcCapable() {
  if (!m_row.afc) return false;
  int path = -1;
  AnaHw::IgnoreResult(m_ctrl.GetDconvBand(&path), AnaHw::Unchecked::kAlwaysOk);
  return path != 8;
}

double COffsetInstr::GetSweepTime() {
  double seconds = m_row.secondsPerCorrelation * m_settings.correlationCount;
  if (m_row.twoPasses && !m_settings.fastMeasurement) seconds *= 2;
  return seconds;
}

std::string COffsetInstr::GetTraceYUnit(int trace) {
  if (m_row.type == inst_PN && m_settings.spectrumMonitor) return "dBm";
  if (m_row.yUnit) return m_row.yUnit;
  return static_cast<CProcChainBB&>(*m_pChain).GetUnit(trace);
}

// ---- the sweep ---------------------------------------------------------------------------------

void COffsetInstr::OnSweepData(int first, int last) {
  // AM's first pass arrives as a block of its own; only the whole sweep
  // is shown.
  if (m_row.twoPasses && last - first < GetSweepCtrl()->GetCount() - 1) return;
  CInstrBase::OnSweepData(first, last);
}

AnaHw::Status COffsetInstr::BeforeSweep() {
  m_sweepCarrier.reset();
  return m_row.setup(*this, m_ctrl);
}

void COffsetInstr::TakeSweepReadings() {
  if (!m_sweepCarrier) return;
  m_settings.carrierFrequency = m_sweepCarrier->hz;
  m_settings.carrierPower = m_sweepCarrier->dbm;
  m_sweepCarrier.reset();
}

AnaHw::Status COffsetInstr::UpdateInputPath() {
  if (m_row.downconverter) {
    SetFrequencyBand(3);
    int path = -1;
    AnaHw::IgnoreResult(m_ctrl.GetDconvBand(&path), AnaHw::Unchecked::kAlwaysOk);
    if (path == 2) SetDownconverterUse(0);
    SetDownconverterFrequency(m_settings.downconverterFrequency);
  }
  return CInstrBase::UpdateInputPath();
}

// ---- bands and the downconverter -------------------------------------------------------------

void COffsetInstr::SetFrequencyBand(int band) {
  if (m_row.bandStops[0] > 0) {
    if (STX_VERIFY_MSG(band >= 0 && band <= 3, "frequency band outside 0..3"))
      m_stimulus.SetMaxStop(m_row.bandStops[static_cast<size_t>(band)]);
  }
  m_settings.frequencyBand = band;
}

void COffsetInstr::SetDownconverterUse(int band) {
  m_settings.downconverterBand = band;
  SetDownconverterFrequency(m_settings.downconverterFrequency);
}

void COffsetInstr::SetDownconverterFrequency(double hz) {
  int path = -1;
  AnaHw::IgnoreResult(m_ctrl.GetDconvBand(&path), AnaHw::Unchecked::kAlwaysOk);
  double low = 0;
  double high = 0;
  if (path != 0 && path != 1 && path != 8) {
    AnaHw::IgnoreResult(m_ctrl.GetInputFreqRange(&low, &high), AnaHw::Unchecked::kAlwaysOk);
    if (path == 2) {
      if (m_settings.downconverterBand == 0) high = 10e9;
      if (m_settings.downconverterBand == 1) low = 9e9;
    }
  }
  if (!(hz > low)) hz = low;
  if (!(hz < high)) hz = high;
  m_settings.downconverterFrequency = hz;
}

int COffsetInstr::ExecuteSignalSearch() {
  double found = 0;
  int status = 0;
  const HRESULT hr = m_ctrl.DconvSignalSearch(m_settings.downconverterBand, m_settings.downconverterFrequency, &found,
                                              &status);
  if (FAILED(hr)) return status | 2;
  if (status != 0) return status;
  SetDownconverterFrequency(found);
  return 0;
}

// ---- averaging ---------------------------------------------------------------------------------

IAveraging& COffsetInstr::ActiveAverager() {
  return m_settings.averagingType ? *m_pChain->GetLogAverager() : *m_pChain->GetLinearAverager();
}

IAveraging& COffsetInstr::OtherAverager() {
  return m_settings.averagingType ? *m_pChain->GetLinearAverager() : *m_pChain->GetLogAverager();
}

namespace {

// The on flag; the count restarts only when the flag changes.
void SwitchAverager(IAveraging& averager, bool on) {
  if (averager.IsOn() == on) return;
  averager.SetOn(on);
  averager.SetCount(0);
}

}  // namespace

void COffsetInstr::SetAveraging(bool on) { SwitchAverager(ActiveAverager(), on); }

void COffsetInstr::SetAveragingCount(int n) {
  const unsigned factor = static_cast<unsigned>(std::max(n, 0));
  for (IAveraging* averager : {m_pChain->GetLinearAverager(), m_pChain->GetLogAverager()}) {
    averager->SetFactor(factor);
    if (averager->GetCount() > factor) averager->SetCount(factor);
  }
}

void COffsetInstr::ClearAveraging() {
  m_pChain->GetLinearAverager()->SetCount(0);
  m_pChain->GetLogAverager()->SetCount(0);
}

void COffsetInstr::StepAveraging() {
  IAveraging& averager = ActiveAverager();
  if (averager.IsOn() && averager.GetCount() < averager.GetFactor()) averager.SetCount(averager.GetCount() + 1);
}

bool COffsetInstr::GetAveraging() { return ActiveAverager().IsOn(); }
int COffsetInstr::GetAveragingCount() { return static_cast<int>(ActiveAverager().GetFactor()); }
int COffsetInstr::GetAveragingCurrent() { return static_cast<int>(ActiveAverager().GetCount()); }

void COffsetInstr::SetAveragingType(int type) {
  const bool log = type != 0;
  if (log == m_settings.averagingType) return;
  if (ActiveAverager().IsOn()) {
    SwitchAverager(ActiveAverager(), false);
    SwitchAverager(OtherAverager(), true);
  }
  m_settings.averagingType = log;
}

// ---- trace operations --------------------------------------------------------------------------

void COffsetInstr::SetDataHold(int trace, int mode) {
  m_pChain->SetParamHoldMode(trace, mode);
  CInstrBase::SetDataHold(trace, mode);
}

void COffsetInstr::RestartDataHold(int trace) {
  m_pChain->RestartParamHold(trace);
  CInstrBase::RestartDataHold(trace);
}

bool COffsetInstr::SpurPowerDisplay(int trace, bool data) {
  return data ? m_pChain->IsSpurPowerMode(trace) : m_pChain->IsMemoSpurPowerMode(trace);
}

bool COffsetInstr::IsSpurAt(bool data, double x, int trace) {
  if (!STX_VERIFY_MSG(trace == 0, "trace == 0")) return false;
  if (!SpurPowerDisplay(trace, data)) return false;
  const std::vector<std::uint8_t>& flags = data ? m_pChain->GetSpurResult(trace) : m_pChain->GetMemoSpurResult(trace);
  for (double index : {std::floor(x), std::ceil(x)})
    if (index >= 0 && index < static_cast<double>(flags.size()) && flags[static_cast<size_t>(index)] != 0) return true;
  return false;
}

namespace {

std::vector<double> FlagsAsDoubles(const std::vector<std::uint8_t>& flags) {
  std::vector<double> out(flags.size());
  std::transform(flags.begin(), flags.end(), out.begin(), [](std::uint8_t f) { return f != 0 ? 1.0 : 0.0; });
  return out;
}

}  // namespace

std::vector<std::uint8_t> COffsetInstr::GetDataSpurVector(int trace) { return m_pChain->GetSpurResult(trace); }

std::vector<double> COffsetInstr::GetDataSpurCopy(int trace) { return FlagsAsDoubles(m_pChain->GetSpurResult(trace)); }
std::vector<double> COffsetInstr::GetMemorySpurCopy(int trace) {
  return FlagsAsDoubles(m_pChain->GetMemoSpurResult(trace));
}

void COffsetInstr::SetSpurSmoothingSpan(int trace, int n) { m_pChain->SetSpurSmoothingSpan(trace, n); }
int COffsetInstr::GetSpurSmoothingSpan(int trace) { return m_pChain->GetSpurSmoothingSpan(trace); }
void COffsetInstr::SetSpurThresholdSpan(int trace, int n) { m_pChain->SetSpurThresholdSpan(trace, n); }
int COffsetInstr::GetSpurThresholdSpan(int trace) { return m_pChain->GetSpurThresholdSpan(trace); }
void COffsetInstr::SetSpurThresholdRatio(int trace, double ratio) { m_pChain->SetSpurThresholdRatio(trace, ratio); }
double COffsetInstr::GetSpurThresholdRatio(int trace) { return m_pChain->GetSpurThresholdRatio(trace); }
void COffsetInstr::SetSpurDetectMode(int trace, int mode) { m_pChain->SetSpurMode(trace, mode); }
int COffsetInstr::GetSpurDetectMode(int trace) { return m_pChain->GetSpurMode(trace); }

// ---- annotation --------------------------------------------------------------------------------

std::string COffsetInstr::BandText() {
  int path = -1;
  AnaHw::IgnoreResult(m_ctrl.GetDconvBand(&path), AnaHw::Unchecked::kAlwaysOk);
  const int band = m_settings.frequencyBand;
  if (path == 0 || path == 1 || path == 8) {
    if (!STX_VERIFY_MSG(band >= 0 && band <= 3, "frequency band outside 0..3")) return {};
    const bool path1 = path == 1;
    const char* revB = path1 ? m_row.band3RevBPath1 : m_row.band3RevB;
    if (band == 3 && revB && brell_ver_is_model_rev_b()) return revB;
    return (path1 ? m_row.bandTextsPath1 : m_row.bandTexts)[static_cast<size_t>(band)];
  }
  static const char* const kDownconverterBands[] = {"[3G-10GHz]", "[9G-26.5GHz]"};
  const int use = m_settings.downconverterBand;
  if (!STX_VERIFY_MSG(use == 0 || use == 1, "downconverter band other than 0 or 1")) return {};
  return kDownconverterBands[use];
}

void COffsetInstr::GetMeasAnnotation(std::vector<std::string>& lines1, std::vector<std::string>& lines2) {
  lines1.clear();
  lines2.clear();
  if (!IsMeasAnnotation()) return;
  const bool frequencies = UiUtil::IsMasked(1);
  const bool values = UiUtil::IsMasked(2);
  if (m_settings.correlationCount > 1)
    lines2.push_back("Corre " + Stars(values, std::to_string(m_settings.correlationCount)));
  if (m_row.ifGainLine && !m_settings.wideCarrierRange)
    lines1.push_back("IF Gain " + std::to_string(m_settings.ifGain) + "dB");
  if (m_settings.wideCarrierRange) lines1.push_back("Wide");
  if (m_row.bandStops[0] > 0) lines1.push_back("Freq Band " + (frequencies ? std::string("[**-**Hz]") : BandText()));
  bool spur = false;
  bool omit = false;
  for (int t = 0; t < GetMaxTrace(); ++t) {
    spur = spur || m_pChain->IsSpurPowerMode(t);
    omit = omit || m_pChain->IsSpurOmission(t);
  }
  if (spur) lines1.push_back("Spur");
  if (omit) lines1.push_back("Omit");
  if (m_row.loOptLine) {
    if (frequencies)
      lines1.push_back("LO Opt [***Hz]");
    else if (m_settings.loBandwidth == 0)
      lines1.push_back("LO Opt [<150kHz]");
    else if (m_settings.loBandwidth == 1)
      lines1.push_back("LO Opt [>150kHz]");
  }
  lines1.push_back(Stars(values, std::to_string(GetPoints(-1))) + "pts");
}

std::string COffsetInstr::GetTraceAnnotation(int) {
  if (!m_row.carrier || !m_settings.carrierDisplay) return {};
  const double f = m_settings.carrierFrequency;
  const int digits = f > 0 ? static_cast<int>(std::floor(std::log10(f))) + 1 : 1;
  const std::string frequency = Stars(UiUtil::IsMasked(1), MathUtil::NumToEng(f, digits, 2));
  const std::string power = Stars(UiUtil::IsMasked(2), MathUtil::NumToFixed(m_settings.carrierPower, 8, 4, 0, false,
                                                                            false, true, '\0'));
  return "Carrier " + frequency + "Hz" + "     " + power + "dBm";
}

// ---- drawing -----------------------------------------------------------------------------------

void COffsetInstr::DrawTraces(HDC hdc, const RECT& rect) {
  if (m_row.carrier && m_settings.carrierDisplay) DrawCarrierText(hdc);
  DrawSpurMarks(hdc);
  CInstrBase::DrawTraces(hdc, rect);
}

void COffsetInstr::DrawCarrierText(HDC hdc) {
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  const RECT* grat = graph.GetGratRect(0);
  if (!grat) return;
  int path = -1;
  AnaHw::IgnoreResult(m_ctrl.GetDconvBand(&path), AnaHw::Unchecked::kAlwaysOk);
  int division = 1;
  AnaHw::IgnoreResult(m_ctrl.GetPnPrescalerDiv(&division), AnaHw::Unchecked::kAlwaysOk);
  // Behind an external prescaler the power read-out means nothing.
  const bool noPower = m_row.type == inst_PN && path != 0 && path != 1 && division > 1;
  const std::string power =
      noPower ? "---------- dBm"
              : Stars(UiUtil::IsMasked(2), MathUtil::NumToFixed(m_settings.carrierPower, 8, 4, 0, false, false, true,
                                                                '\0')) +
                    "dBm";
  const double f = m_settings.carrierFrequency;
  const int digits = f > 0 ? static_cast<int>(std::floor(std::log10(f))) + 1 : 1;
  const std::string frequency = Stars(UiUtil::IsMasked(1), MathUtil::NumToEng(f, digits, 2)) + "Hz";
  auto width = [hdc](const std::string& text) {
    SIZE size{};
    GetTextExtentPoint32(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  // On the title line, right of the title and up to the graticule's right
  // edge; what does not fit there is left out, the frequency first. The
  // frequency keeps its place beside the widest power where it can.
  RECT box = graph.GetTitleRoom(hdc, 0);
  box.right = std::min(box.right, grat->right);
  if (box.right - box.left < width(power)) return;
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, graph.GetTraceColor(0, true));
  DrawText(hdc, power.c_str(), static_cast<int>(power.size()), &box, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
  const std::pair<std::string, int> placings[] = {{"Carrier " + frequency, width("-0000.0000 dBm")},
                                                   {"Carrier " + frequency, width(power)},
                                                   {frequency, width(power)}};
  for (const auto& [text, beside] : placings) {
    RECT at = box;
    at.right -= beside + 10;
    if (at.right - at.left < width(text)) continue;
    DrawText(hdc, text.c_str(), static_cast<int>(text.size()), &at, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
    return;
  }
}

void COffsetInstr::DrawSpurMarks(HDC hdc) {
  GraphMgr::CGraphMgr& graph = *GetGraphMgr();
  for (int t = 0; t < GetMaxTrace(); ++t) {
    const RECT* grat = graph.GetGratRect(t);
    if (!grat) continue;
    bool memoryMarked = false;
    for (bool data : {false, true}) {
      if (!SpurPowerDisplay(t, data) || !graph.IsTraceVisible(t, data)) continue;
      const std::vector<double>& y = data ? m_pChain->GetOutData(t) : m_pChain->GetOutMemo(t);
      const std::vector<std::uint8_t>& flags = data ? m_pChain->GetSpurResult(t) : m_pChain->GetMemoSpurResult(t);
      const std::vector<double>& x = GetXValues(t);
      const size_t n = std::min({x.size(), y.size(), flags.size()});
      // The data trace again above the memory's marks.
      if (data && memoryMarked) graph.DrawPointArray(hdc, t, y, graph.GetTraceColor(t, true), -1);
      HPEN pen = CreatePen(PS_SOLID, 1, data ? RGB(192, 192, 255) : RGB(96, 96, 128));
      HGDIOBJ old = SelectObject(hdc, pen);
      // A flagged point, and the first unflagged one after it, get the line
      // from the point before; the others only move the pen.
      POINT previous = n > 0 ? graph.GetValuePixel(t, x[0], y[0]) : POINT{};
      MoveToEx(hdc, previous.x, previous.y, nullptr);
      for (size_t i = 1; i < n; ++i) {
        const POINT p = graph.GetValuePixel(t, x[i], y[i]);
        if (flags[i] != 0 || flags[i - 1] != 0)
          GraphUtil::ClipLine(hdc, *grat, p.x, p.y, previous.x, previous.y);
        else
          MoveToEx(hdc, p.x, p.y, nullptr);
        previous = p;
      }
      SelectObject(hdc, old);
      DeleteObject(pen);
      memoryMarked = memoryMarked || !data;
    }
  }
}

}  // namespace BrellInstr
