// The measurement handler's set-up and calibration routines (SP and BB
// sweeps, IF gain choice, test-bus measurements, IF offset cancellation),
// the input level check and the reference-input supervision. Board results
// inside the routines are not checked unless a routine says so.
#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/common/CanaAccess.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA2DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace {

constexpr double kLowBandLimit = 3.0e7;
constexpr double kImageSideLimit = 5.0e9;
constexpr double kBbLo = 1.0e9;
constexpr double kLevelOffsetDb = 5.0;
constexpr int32_t kOfsSearchStep = 1228;
constexpr int32_t kOfsSearchLimit = 0x5fff;

double AttenuatorDb(int32_t index) { return 5.0 * std::clamp(index, 0, 7); }

}  // namespace

int32_t CMeasDspCtrl::CorrectInputLevel(float level, float* out) {
  *out = levelOffset_ && !skipLevelCheck_ ? level - static_cast<float>(kLevelOffsetDb) : level;
  return ANA_S_OK;
}

// The comparisons are made on the single-precision difference.
int32_t CMeasDspCtrl::SelectIfGain(int32_t att, int32_t mode, float level, double* gain, bool fine) {
  if (ifGainFixed_) {
    *gain = fixedIfGain_;
    return ANA_S_OK;
  }
  float x = 0.0f;
  CorrectInputLevel(level, &x);
  if (mode == 1) x = x + 7.0f - ifGainOffsets_[1];
  if (mode == 3) x = x + 7.0f - ifGainOffsets_[2];
  const float diff = x - static_cast<float>(AttenuatorDb(att));
  if (fine) {
    *gain = diff >= 1 ? 0 : diff >= -4 ? 5 : diff >= -9 ? 10 : diff >= -14 ? 15 : diff >= -19 ? 20 : diff >= -22 ? 25 : 27.5;
  } else {
    *gain = diff >= -2 ? 0 : diff >= -12 ? 10 : diff >= -22 ? 20 : 30;
  }
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::ResetA6Channels() {
  if (boards_.a6) {
    boards_.a6->SetIfHpf(0, 2);
    boards_.a6->SetIfHpf(1, 2);
  }
  if (boards_.a3) boards_.a3->SetDetectorMode(0, 0);
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::MeasureIfOffset(int32_t ch, int32_t averages, double* volts) {
  *volts = 0.0;
  if (!boards_.a3) return ANA_E_FAIL;
  boards_.a3->SetupMode6(ch, 0.0, 0, 512, averages);
  AnaHw::BoardWait(20000);
  boards_.a3->StartOp364();
  boards_.a3->WaitDone(10000);
  return boards_.a3->GetOp1441(ch, volts);
}

int32_t CMeasDspCtrl::CalibrateA6Offset(int32_t ch, int32_t column, double gain, int32_t type) {
  IA6DspCtrl* a6 = boards_.a6;
  if (!a6) return ANA_E_FAIL;
  a6->SetIfGain(ch, 0.0, 1, true);
  a6->SetOffsetCancelOffset(ch, 0);
  a6->SetOffsetCancelMode(ch, 0);
  double v = 0.0;
  MeasureIfOffset(ch, 4, &v);
  a6->SetIfGain(ch, gain, type, true);
  int32_t o = 0, s = 0;
  a6->GetOffsetCancelOffset(ch, &o);
  a6->ComputeOffsetCancelSteps(ch, v, column, 0.0, 1, &s);
  a6->SetOffsetCancelOffset(ch, o + s);
  MeasureIfOffset(ch, 200, &v);
  a6->GetOffsetCancelOffset(ch, &o);
  a6->ComputeOffsetCancelSteps(ch, v, column, gain, type, &s);
  a6->SetOffsetCancelOffset(ch, o + s);
  CheckLocalLockOf(ch);
  return ANA_S_OK;
}

// The first A6 steps of an SP set-up on one channel.
void CMeasDspCtrl::SpSetupChannel(int32_t ch, double f, int32_t band) {
  IA6DspCtrl* a6 = boards_.a6;
  a6->SetPathMode(ch, 0);
  a6->SetRfBandSelect(ch, 0);
  a6->SetFrequency(ch, f);
  a6->SetIfLpf(ch, band, true);
}

int32_t CMeasDspCtrl::SetupSpSweep(int32_t channel, double center, double span, int32_t decimation, float level,
                                   int32_t a, int32_t b, bool c, int32_t points, int32_t* pointsOut) {
  *pointsOut = points;
  const bool a31 = boards_.a3 && boards_.a3->IsA31();
  const int32_t band = center < kLowBandLimit ? 0 : 1;
  double ifHz = band == 0 ? (a31 ? 3.90625e6 : 4.0e6) : (a31 ? 1.2451171875e7 : 1.25e7);
  const double limit = band == 0 ? 6.0e6 : 1.5e7;
  if (center <= kImageSideLimit) ifHz = -ifHz;
  double lo = center - ifHz;
  if (spOptimize_) {
    const double r = std::ldexp(a31 ? 2.5e8 : 1.0e8, -decimation);
    const double z = r / 2.0;
    const double lower = ifHz - span / 2.0, upper = ifHz + span / 2.0;
    double g = std::floor(lower / z + 0.5);
    const double h = std::ceil(upper / z - 0.5);
    const double e = std::ceil(span / z);
    if (h - g + 1 > e) {
      g = g + 1;
      const double j = g * z - r / 4.0 - lower;
      const double q = upper - (h * z - r / 4.0);
      const double shift = j < q ? q : -j;
      if (span + 2.0 * std::fabs(shift) <= limit) {
        lo += shift;
        ifHz -= shift;
      }
    }
  }
  spChannel_ = channel;
  ResetA6Channels();
  pn_->ClearLock();
  if (!skipLevelCheck_) CheckInputLevel(center);
  for (IA4DspCtrl* a4 : boards_.a4) {
    if (!a4) continue;
    a4->SetFrcnBw(1, false);
    a4->SetSamplerBw(0, false);
    a4->SetPllBw(0);
  }
  if (A4(0)) A4(0)->SetFrequencyPair(lo, lo);
  if (IA6DspCtrl* a6 = boards_.a6) {
    const int32_t ch = channel != 0 ? 1 : 0;
    SpSetupChannel(ch, center, band);
    int32_t rfBand = 0;
    a6->GetRfBand(ch, &rfBand);
    double gain = 0.0;
    SelectIfGain(attIndex_, rfBand, level, &gain, false);
    a6->SetIfGain(ch, gain, 1, true);
    a6->SetRfDividerEnable(0, false);
    CalibrateA6Offset(ch, band, gain, 1);
    a6->SetOffsetCancelMode(ch, 0);
    const int32_t other = 1 - ch;
    SpSetupChannel(other, center, band);
    a6->SetIfGain(other, gain, 1, true);
    CalibrateA6Offset(other, band, gain, 1);
    a6->SetOffsetCancelMode(other, 0);
  }
  if (!boards_.a3) return ANA_E_FAIL;
  return boards_.a3->SetupSpMeasurement(channel, ifHz, span, decimation, a, b, c ? 1 : 0, points);
}

// Both channels' offsets at once: a coarse pass at gain 0 and a fine pass
// at the set-up's gain.
int32_t CMeasDspCtrl::CalibrateBothOffsets(int32_t column, double gain, int32_t type) {
  IA6DspCtrl* a6 = boards_.a6;
  IA3DspCtrl* a3 = boards_.a3;
  if (!a6 || !a3) return ANA_E_FAIL;
  for (int ch = 0; ch < 2; ++ch) {
    a6->SetIfGain(ch, 0.0, 1, true);
    a6->SetOffsetCancelOffset(ch, 0);
    a6->SetOffsetCancelMode(ch, 0);
  }
  auto measure = [&](int32_t averages, double v[2]) {
    a3->SetupMode6(3, 0.0, 0, 512, averages);
    AnaHw::BoardWait(20000);
    a3->StartOp364();
    a3->WaitDone(10000);
    a3->GetOp1441(0, &v[0]);
    a3->GetOp1441(1, &v[1]);
  };
  auto adjust = [&](int ch, double v, double g, int32_t t) {
    int32_t o = 0, s = 0;
    a6->GetOffsetCancelOffset(ch, &o);
    a6->ComputeOffsetCancelSteps(ch, v, column, g, t, &s);
    a6->SetOffsetCancelOffset(ch, o + s);
  };
  double v[2] = {0, 0};
  measure(4, v);
  for (int ch = 0; ch < 2; ++ch) {
    a6->SetIfGain(ch, gain, type, true);
    adjust(ch, v[ch], 0.0, 1);
  }
  measure(200, v);
  for (int ch = 0; ch < 2; ++ch) adjust(ch, v[ch], gain, type);
  CheckLocalLockOf(0);
  CheckLocalLockOf(1);
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::SetupBbSweep(double a, double b, int32_t c, double d, int32_t dcBlock, int32_t e, int32_t g) {
  ResetA6Channels();
  IA6DspCtrl* a6 = boards_.a6;
  if (a6) {
    a6->SetDcBlock(dcBlock);
    a6->SetRfBandSelect(0, 2);
    a6->SetRfBandSelect(1, 2);
  }
  if (A4(0)) A4(0)->SetFrequencyPair(kBbLo, kBbLo);
  const int32_t column = boards_.a3 && boards_.a3->IsA31() ? 3 : 2;
  if (a6) {
    a6->SetIfLpf(0, column, true);
    a6->SetIfLpf(1, column, true);
    a6->SetRfDividerEnable(0, false);
  }
  CalibrateBothOffsets(column, d, d < 20 ? 1 : 0);
  return boards_.a3 ? boards_.a3->SetupPnMeasurement(a, b, c, e, g, 0) : ANA_E_FAIL;
}

int32_t CMeasDspCtrl::ResetDcBus() {
  if (boards_.a1) boards_.a1->SetDcbusSelect(0x1005);
  if (boards_.a2) boards_.a2->SetDcbusSelect(0x2000);
  if (boards_.a3) boards_.a3->SetRegister5Code(0x3000);
  for (IA4DspCtrl* a4 : boards_.a4)
    if (a4) a4->SetDcBus(0x4000);
  if (boards_.a6) boards_.a6->SelectDcbus(0x6000);
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::MeasureDcBus(int32_t code, int32_t gain, int32_t a4Channel, double* volts) {
  *volts = 0.0;
  ResetDcBus();
  IA1DspCtrl* a1 = boards_.a1;
  if (!a1) return ANA_E_FAIL;
  switch (code & 0xF000) {
    case 0x1000: a1->SetDcbusSelect(code); break;
    case 0x2000:
      if (boards_.a2) boards_.a2->SetDcbusSelect(code);
      a1->SetDcbusSelect(0x1004);
      break;
    case 0x3000:
      if (boards_.a3) boards_.a3->SetRegister5Code(code);
      a1->SetDcbusSelect(0x1004);
      break;
    case 0x4000:
      if (a4Channel != 1 && a4Channel != 2) return ANA_E_FAIL;
      if (A4(a4Channel - 1)) A4(a4Channel - 1)->SetDcBus(code);
      a1->SetDcbusSelect(0x1004);
      break;
    case 0x6000:
      if (boards_.a6) boards_.a6->SelectDcbus(code);
      a1->SetDcbusSelect(0x1004);
      break;
    default: return ANA_E_FAIL;
  }
  a1->SetDcbusAverage(static_cast<uint32_t>(gain));
  a1->SetMeasMode(3);
  a1->Measure();
  const int32_t hr = a1->GetDcbusVoltage(volts);
  ResetDcBus();
  return hr;
}

int32_t CMeasDspCtrl::MeasureFbus(int32_t select, double gate, int32_t a4Channel, double* value) {
  *value = 0.0;
  IA4DspCtrl* a4 = A4(a4Channel == 1 ? 0 : 1);
  IA1DspCtrl* a1 = boards_.a1;
  if (!a4 || !a1) return ANA_E_FAIL;
  a4->SetFBus(select);
  a1->SetFreqPrescale(1);
  a1->SetFreqGateTime(std::clamp(gate, 0.0, 0.01023));
  a1->SetMeasMode(4);
  const int32_t hr = a1->Measure();
  a1->GetMeasuredFrequency(value);
  a4->SetFBus(0);
  return hr;
}

int32_t CMeasDspCtrl::MeasureDividedRfEx(int32_t range, int32_t ratio, int32_t waitUs, bool abortable,
                                         double* value) {
  *value = 0.0;
  IA1DspCtrl* a1 = boards_.a1;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a1 || !a6) return ANA_E_FAIL;
  a1->SetFreqGateTime(0.001);
  a6->SetRfDivider(0, range != 0 ? 1 : 0, ratio);
  a1->SetFreqPrescale(static_cast<uint32_t>(ratio));
  a6->SetRfDividerEnable(0, true);
  a1->SetMeasMode(1);
  if (abortable && GetAnaAccessCpuUtil().AbortRequested()) return AnaHw::Meas::kAbort;
  if (waitUs > 0) AnaHw::BoardWait(static_cast<uint32_t>(waitUs));
  const int32_t hr = a1->Measure();
  a1->GetMeasuredFrequency(value);
  a6->SetRfDividerEnable(0, false);
  return hr;
}

int32_t CMeasDspCtrl::MeasureDividedRf(int32_t range, int32_t ratio, double* value) {
  return MeasureDividedRfEx(range, ratio, 100, false, value);
}

int32_t CMeasDspCtrl::A6OfsCancelTable(int32_t ch, double gain, int32_t gainType, int32_t* value, int32_t* steps) {
  *value = *steps = 0;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a6) return ANA_E_FAIL;
  a6->SetIfGain(ch, 0.0, 1, true);
  int32_t column = 0, t0 = 0;
  double g0 = 0.0;
  a6->GetIfLpf(ch, &column);
  a6->GetIfGain(ch, &g0, &t0);
  a6->SetOffsetCancelOffset(ch, 0);
  a6->SetOffsetCancelMode(ch, 0);
  double v = 0.0;
  MeasureIfOffset(ch, 200, &v);
  a6->ComputeOffsetCancelSteps(ch, v, column, g0, t0, steps);
  a6->SetOffsetCancelOffset(ch, *steps);
  int32_t code = 0;
  bool r[3] = {false, false, false};
  double kdc = 0.0, vr[3] = {0, 0, 0};
  a6->LookupOffsetCancel(ch, column, gain, gainType, *steps, &code, &r[0], &r[1], &r[2], &kdc);
  a6->GetOffsetCancelVrefs(ch, &vr[0], &vr[1], &vr[2]);
  a6->SetIfDac(ch, code, r[0], r[1], r[2]);
  a6->SetIfGain(ch, gain, gainType, false);
  double total = code;
  for (int i = 0; i < 3; ++i)
    if (r[i]) total += vr[i];
  *value = static_cast<int32_t>(total + 0.5);
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::A6OfsCancelLoop(int32_t ch, double gain, int32_t gainType, double* volts) {
  *volts = 0.0;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a6) return ANA_E_FAIL;
  a6->SetIfGain(ch, gain, gainType, false);
  int32_t q = 0, last = 0, upper = 0;
  double v = 0.0;
  for (;;) {
    a6->SetIfDacTotal(ch, q);
    MeasureIfOffset(ch, 4, &v);
    if (v <= 0) {
      upper = q;
      break;
    }
    last = q;
    q += kOfsSearchStep;
    if (q > kOfsSearchLimit) {
      upper = 0;
      break;
    }
  }
  if (last >= upper) return ANA_S_OK;
  const int32_t step = gainType != 0 ? 100 : gain >= 50 ? 12 : gain >= 40 ? 38 : 100;
  q = last;
  int32_t qp = last;
  double vp = 0.0;
  for (;;) {
    a6->SetIfDacTotal(ch, q);
    MeasureIfOffset(ch, 4, &v);
    if (v <= 0) break;
    qp = q, vp = v;
    q += step;
    if (q >= upper + step) {
      q = last;
      break;
    }
  }
  if (qp >= q) return ANA_S_OK;
  if (v != vp) {
    a6->SetIfDacTotal(ch, qp + (q - qp) / (v - vp) * (-vp));
    MeasureIfOffset(ch, 200, volts);
  }
  return ANA_S_OK;
}

// ---- input level check and reference supervision ------------------------------

int32_t CMeasDspCtrl::CheckInputLevel(double) {
  IA1DspCtrl* a1 = boards_.a1;
  if (!a1) return ANA_E_FAIL;
  double t = 0.0;
  a1->MeasureTemperature(&t);
  a1->SetCorrTemperature(t);
  a1->SetFreqPrescale(64);
  a1->SetPowerRange(2);
  a1->SetFreqGateTime(0.001);
  a1->SetPowerGate(100);
  a1->SetNominalFrequency(5.0e7);
  a1->SetMeasMode(0);
  AnaHw::BoardWait(100);
  a1->Measure();
  double p = 0.0;
  a1->GetPowerW(&p);
  if (boards_.a6) boards_.a6->SetRfDividerEnable(0, false);
  const double level = p > 0 ? 10.0 * std::log10(p * 1000.0) : -200.0;
  if (a1->GetLevelStatus() == AnaHw::kEventRfOverload && boards_.events) boards_.events->Raise(AnaHw::kEventRfOverload);
  if (level - AttenuatorDb(attIndex_) > 7.0 && boards_.events) boards_.events->Raise(AnaHw::kEventIfOverload);
  return ANA_S_OK;
}

void CMeasDspCtrl::UpdateA4Temperature(int which) {
  double t = 0.0;
  if (boards_.a1) boards_.a1->MeasureTemperature(&t);
  if (which != 1 && A4(0)) A4(0)->SetTemperature(t);
  if (which != 0 && A4(1)) A4(1)->SetTemperature(t);
}

void CMeasDspCtrl::OnReferencePresent(int channel, bool present) {
  IA4DspCtrl* a4 = A4(channel);
  if (!a4) return;
  int b = 0;
  a4->GetPllBw(&b);
  if (b == 1) a4->SetPllBw(0);
  refPresent_[channel] = present;
  if (present) {
    a4->SetRefSelect(1);
    a4->SetIntRef(1);
  } else {
    a4->SetIntRef(0);
    a4->SetRefSelect(0);
  }
  UpdateA4Temperature(channel);
  AnaHw::BoardWait(100000);
  if (b == 1) {
    a4->SetPllBw(1);
    AnaHw::BoardWait(200000);
  }
}

void CMeasDspCtrl::OnReferenceLock(int channel, bool locked) {
  refLocked_[channel] = locked;
  if (!locked) UpdateA4Temperature(channel);
}

namespace {

struct RefCodes {
  int32_t present, absent, unlock, lock;
};
constexpr RefCodes kRefCodes[2] = {
    {AnaHw::kEventRef1Present, AnaHw::kEventRef1Absent, AnaHw::kEventRef1Unlocked, AnaHw::kEventRef1Locked},
    {AnaHw::kEventRef2Present, AnaHw::kEventRef2Absent, AnaHw::kEventRef2Unlocked, AnaHw::kEventRef2Locked},
};
constexpr uint16_t kClearMask = 0xffd2;

}  // namespace

void CMeasDspCtrl::ArmChannel(int channel) {
  IA4DspCtrl* a4 = A4(channel);
  if (!a4) return;
  const RefCodes& codes = kRefCodes[channel];
  auto raise = [&](int32_t code) {
    if (boards_.events) boards_.events->Raise(code);
  };
  a4->WriteReg3(0);
  uint16_t status = 0, armed = 0;
  a4->ReadReg3(&status);
  a4->ReadReg2(&armed);
  armed &= kClearMask;
  a4->WriteReg2(armed);
  const bool present = (status & 0x04) != 0;
  OnReferencePresent(channel, present);
  raise(present ? codes.present : codes.absent);
  armed |= present ? 0x08 : 0x04;
  const bool unlocked = (status & 0x01) != 0;
  OnReferenceLock(channel, !unlocked);
  raise(unlocked ? codes.unlock : codes.lock);
  armed |= unlocked ? 0x20 : 0x01;
  a4->WriteReg3(kClearMask);
  a4->WriteReg2(armed);
}

int32_t CMeasDspCtrl::ArmReferenceInterrupts() {
  ArmChannel(1);
  ArmChannel(0);
  interruptsArmed_ = true;
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::ServiceReferenceInterrupt(int32_t channel) {
  if (!interruptsArmed_) return ANA_S_OK;
  if (channel != 1 && channel != 2) return channel;
  const int index = channel - 1;
  IA4DspCtrl* a4 = A4(index);
  if (!a4) return ANA_E_FAIL;
  const RefCodes& codes = kRefCodes[index];
  auto raise = [&](int32_t code) {
    if (boards_.events) boards_.events->Raise(code);
  };
  uint16_t status = 0, armed = 0;
  a4->ReadReg3(&status);
  a4->ReadReg2(&armed);
  a4->WriteReg2(static_cast<uint16_t>(armed & kClearMask));
  const uint16_t f = static_cast<uint16_t>(status & armed & 0xff);
  if (f & 0x01) {
    OnReferenceLock(index, false), raise(codes.unlock);
    armed = static_cast<uint16_t>((armed & ~0x01) | 0x20);
  } else if (f & 0x20) {
    OnReferenceLock(index, true), raise(codes.lock);
    armed = static_cast<uint16_t>((armed & ~0x20) | 0x01);
  }
  if (f & 0x04) {
    OnReferencePresent(index, true), raise(codes.present);
    armed = static_cast<uint16_t>((armed & ~0x04) | 0x08);
  } else if (f & 0x08) {
    OnReferencePresent(index, false), raise(codes.absent);
    armed = static_cast<uint16_t>((armed & ~0x08) | 0x04);
  }
  a4->WriteReg3(kClearMask);
  return a4->WriteReg2(armed);
}
