// The rows of the offset modes PN, AM and BB, their set-ups before a
// sweep, and what only one of them has: PN's carrier range and Allan
// deviation, BB's cut-off and discharge.
#include <cmath>
#include <numbers>

#include "base/BrellModes.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/InstrOffset.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"

namespace BrellInstr {
namespace {

// The configuration switch of the software lock-in (PN and AM): 0 leaves
// the lock-in to the measurement itself and reads no carrier back.
bool SoftwareLockIn() { return GetAnaConfigValue("PN_CFG_SW_LOCKIN", 1.0) != 0; }

// W to dBm; exactly 0 W (no carrier measured) reads 0 dBm.
double CarrierDbm(double watts) { return watts == 0 ? 0 : 10 * std::log10(1000 * watts); }

AnaHw::Status SendConversion(COffsetInstr& instr, IMeasCtrl& ctrl) {
  const AnaHw::Status hr = ctrl.SetUdcOffsetState(instr.GetUdcState());
  return FAILED(hr) ? hr : ctrl.SetUdcOffsetFreq(instr.GetConvertedLo());
}

// The carrier the lock-in found, for the sweep to show with its data;
// values that cannot be read fail the set-up.
AnaHw::Status ReadCarrier(COffsetInstr& instr, IMeasCtrl& ctrl) {
  double hz = 0;
  double watts = 0;
  AnaHw::Status hr = ctrl.GetPnCarrierFreq(&hz);
  if (SUCCEEDED(hr)) hr = ctrl.GetPnCarrierPower(&watts);
  if (FAILED(hr)) return hr;
  instr.SetSweepCarrier(hz, CarrierDbm(watts));
  return hr;
}

AnaHw::Status SendWindow(COffsetInstr& instr, IMeasCtrl& ctrl) {
  return instr.Settings().window != -1 ? ctrl.SetIfAttenuation(instr.Settings().window) : ANA_S_OK;
}

// The lock-in's settings before the set-up.
AnaHw::Status SendLockIn(IMeasCtrl& ctrl, const OffsetSettings& s, int pllBandwidth, int loBandwidth) {
  AnaHw::Status hr = ctrl.SetPnNoiseGain(s.ifGain);
  if (SUCCEEDED(hr)) hr = ctrl.SetPnFreqBand(s.frequencyBand);
  if (SUCCEEDED(hr)) hr = ctrl.SetPnAttenuation(pllBandwidth, loBandwidth);
  return hr;
}

// Each step runs only when the ones before it succeeded: a set-up the
// hardware refused is not completed, and the sweep ends as failed.
AnaHw::Status SetupPn(COffsetInstr& instr, IMeasCtrl& ctrl) {
  const OffsetSettings& s = instr.Settings();
  const unsigned correlations = static_cast<unsigned>(std::max(s.correlationCount, 0));
  const double start = instr.GetStart(-1);
  const double stop = instr.GetStop(-1);
  const bool clearLock = s.spectrumMonitor && s.clearLock;
  const bool wide = s.wideCarrierRange && !clearLock;
  AnaHw::Status hr = SendConversion(instr, ctrl);
  if (SUCCEEDED(hr)) hr = ctrl.SetPnModeFlag(s.spectrumMonitor);
  if (SUCCEEDED(hr) && clearLock) hr = ctrl.ClearPnLock();
  const bool lockIn = SoftwareLockIn() && !s.spectrumMonitor;
  if (SUCCEEDED(hr) && lockIn) hr = SendLockIn(ctrl, s, s.pllBandwidth, s.loBandwidth);
  if (SUCCEEDED(hr))
    hr = ctrl.SetupPnSweep(true, lockIn, start, stop, correlations, s.detector, s.segmentQuality, wide ? 1 : 0,
                           s.downconverterBand, s.downconverterFrequency, true);
  if (SUCCEEDED(hr) && lockIn) hr = ReadCarrier(instr, ctrl);
  if (SUCCEEDED(hr)) hr = SendWindow(instr, ctrl);
  return hr;
}

AnaHw::Status SetupAm(COffsetInstr& instr, IMeasCtrl& ctrl) {
  const OffsetSettings& s = instr.Settings();
  const double start = instr.GetStart(-1);
  const double stop = instr.GetStop(-1);
  AnaHw::Status hr = SendConversion(instr, ctrl);
  const bool lockIn = SoftwareLockIn();
  // PLL bandwidth AUTO, LO bandwidth WIDE.
  if (SUCCEEDED(hr) && lockIn) hr = SendLockIn(ctrl, s, -1, 0);
  if (SUCCEEDED(hr))
    hr = ctrl.SetupAmSweep(true, lockIn, start, stop, s.correlationCount, s.detector, s.segmentQuality,
                           s.downconverterBand, s.downconverterFrequency, s.fastMeasurement, true, true);
  if (SUCCEEDED(hr) && lockIn) hr = ReadCarrier(instr, ctrl);
  if (SUCCEEDED(hr)) hr = SendWindow(instr, ctrl);
  return hr;
}

AnaHw::Status SetupBb(COffsetInstr& instr, IMeasCtrl& ctrl) {
  const OffsetSettings& s = instr.Settings();
  const AnaHw::Status hr = ctrl.SetupBbSweep(instr.GetStart(-1), instr.GetStop(-1), s.correlationCount, s.ifGain,
                                             s.cutoffType, s.detector, s.segmentQuality);
  return FAILED(hr) ? hr : SendWindow(instr, ctrl);
}

int PnGrid(IMeasCtrl& ctrl, double start, double stop, std::vector<double>* points) {
  return ctrl.GetPnCorrRange(start, stop, points);
}
int AmGrid(IMeasCtrl& ctrl, double start, double stop, std::vector<double>* points) {
  return ctrl.GetAmCorrRange(start, stop, points);
}
int BbGrid(IMeasCtrl& ctrl, double start, double stop, std::vector<double>* points) {
  return ctrl.GetBbCorrRange(start, stop, points);
}

template <class Chain>
std::unique_ptr<CProcChainNoise> MakeNoiseChain(int points, int traces, CInstrBase& instr) {
  return std::make_unique<Chain>(points, traces, instr);
}

const OffsetModeTraits kOffsetModes[] = {
    {inst_PN, 100e6, &BrellConst::GetStartOffsetList, &BrellConst::GetStopOffsetList, &PnGrid,
     &BrellConst::GetPnLeftLimits, &BrellConst::GetPnRightLimits, &BrellConst::GetPnBandLimits,
     {5e6, 20e6, 40e6, 100e6},
     {"[10M-41MHz]", "[39M-101MHz]", "[99M-1.5GHz]", "[300M-7GHz]"},
     {"[10M-41MHz]", "[39M-101MHz]", "[99M-1.5GHz]", "[300M-3GHz]"},
     "[250M-7GHz]", "[250M-3GHz]", 30, false, &SetupPn, true, true, true, true, true, "dBc/Hz",
     &MakeNoiseChain<CProcChainPN>},
    {inst_AM, 40e6, &BrellConst::GetAmStartOffsetList, &BrellConst::GetAmStopOffsetList, &AmGrid,
     &BrellConst::GetAmLeftLimits, &BrellConst::GetAmRightLimits, &BrellConst::GetAmBandLimits,
     {20e6, 20e6, 40e6, 40e6},
     {"[60M-111MHz]", "[60M-111MHz]", "[109M-1.5GHz]", "[250M-7GHz]"},
     {"[60M-111MHz]", "[60M-111MHz]", "[109M-1.5GHz]", "[250M-3GHz]"},
     nullptr, nullptr, 60, true, &SetupAm, true, true, true, false, false, "dBc/Hz",
     &MakeNoiseChain<CProcChainAM>},
    {inst_BB, 100e6, &BrellConst::GetStartOffsetList, &BrellConst::GetStopOffsetList, &BbGrid,
     &BrellConst::GetBbLeftLimits, &BrellConst::GetBbRightLimits, &BrellConst::GetBbBandLimits,
     {0, 0, 0, 0}, {}, {}, nullptr, nullptr, 60, false, &SetupBb, false, false, false, true, false, nullptr,
     &MakeNoiseChain<CProcChainBB>},
};

}  // namespace

const OffsetModeTraits& OffsetMode(inst_type type) {
  for (const OffsetModeTraits& row : kOffsetModes)
    if (row.type == type) return row;
  STX_ASSERT_MSG(false, "an offset mode");
  return kOffsetModes[0];
}

}  // namespace BrellInstr

// ---- PN --------------------------------------------------------------------------------------------

CInstrPN::CInstrPN(Ibrell_instances& registry, IMeasCtrl* ctrl, CInstrGlobalParam* shared)
    : COffsetInstr(registry, inst_PN, ctrl, shared) {}

void CInstrPN::SetFrequencyBand(int band) {
  if (!Settings().wideCarrierRange) {
    COffsetInstr::SetFrequencyBand(band);
    return;
  }
  OffsetStimulus().SetMaxStop(40e6);
  Settings().frequencyBand = 3;
}

void CInstrPN::SetCarrierRange(bool wide) {
  Settings().wideCarrierRange = wide;
  SetFrequencyBand(Settings().frequencyBand);
}

double CInstrPN::ComputeAllanVariance(int trace, bool data, double tau, double fmax) {
  const std::vector<double>& x = GetXValues(trace);
  const std::vector<double>& y = data ? NoiseChain().GetOutData(trace) : NoiseChain().GetOutMemo(trace);
  const std::vector<std::uint8_t>& spurs =
      data ? NoiseChain().GetSpurResult(trace) : NoiseChain().GetMemoSpurResult(trace);
  const int nop = GetPoints(trace);
  if (!STX_VERIFY_MSG(static_cast<int>(x.size()) == nop, "X values differ from the trace's point count") ||
      !STX_VERIFY_MSG(static_cast<int>(y.size()) == nop, "Y values differ from the trace's point count") ||
      !STX_VERIFY_MSG(static_cast<int>(spurs.size()) == nop, "spur flags differ from the trace's point count"))
    return 0;
  const double f0 = GetCarrierFrequency();
  // Without a carrier (none measured yet) there is nothing to relate to.
  if (f0 <= 0 || nop < 2 || fmax < x[1]) return 0;
  constexpr double pi = std::numbers::pi;
  double discrete = 0;
  double integral = 0;
  bool started = false;
  double previousX = 0;
  double previousH = 0;
  for (int i = 0; i < nop - 1 && x[static_cast<size_t>(i)] <= fmax; ++i) {
    const size_t k = static_cast<size_t>(i);
    const double f = x[k];
    const double dx = i == 0 ? x[1] - x[0] : x[k] - x[k - 1];
    const double sPhi = 2 * std::pow(10.0, y[k] / 10);
    double h = 0;
    if (1 / (4 * tau) >= dx) {
      // (1 - cos^2) * sinc^2 written as sin^4 / (pi tau f)^2: the same
      // value, and finite where sin(pi tau f) is 0.
      const double a = pi * tau * f;
      const double s = std::sin(a);
      h = s * s * s * s / (a * a) * sPhi * (f / f0) * (f / f0);
    } else {
      h = 3 * sPhi / (8 * pi * pi * tau * tau * f0 * f0);
    }
    if (spurs[k] != 0) {
      discrete += h;
      continue;
    }
    if (started) integral += (h + previousH) / 2 * (f - previousX);
    started = true;
    previousX = f;
    previousH = h;
  }
  return std::sqrt(2 * (discrete + integral));
}

// ---- AM --------------------------------------------------------------------------------------------

CInstrAM::CInstrAM(Ibrell_instances& registry, IMeasCtrl* ctrl, CInstrGlobalParam* shared)
    : COffsetInstr(registry, inst_AM, ctrl, shared) {}

// ---- BB --------------------------------------------------------------------------------------------

CInstrBB::CInstrBB(Ibrell_instances& registry, IMeasCtrl* ctrl, CInstrGlobalParam* shared)
    : COffsetInstr(registry, inst_BB, ctrl, shared) {}

void CInstrBB::SetCutoffFrequency(int type) {
  if (type != 1 && type != 2 && type != 3) return;
  OffsetStimulus().SetLowestStart(type == 2 ? 1e3 : 1);
  Settings().cutoffType = type;
}

void CInstrBB::SetTraceFormat(int trace, int format) {
  static_cast<CProcChainBB&>(NoiseChain()).SetFormat(trace, format);
}

AnaHw::Status CInstrBB::Discharge() { return Ctrl().BbDischarge(); }
