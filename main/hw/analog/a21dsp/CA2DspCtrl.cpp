/*
 * Sets two DC outputs, channel 0 (power) and channel 1 (control), by turning voltages into DAC
 * codes with the constants of the loaded record. A command normally stores the wanted state first,
 * then an Apply method computes the codes, loads the DACs, waits for settling and clears the state
 * register. The control output also has a range switch, and range_ remembers its position so that
 * a sequence knows whether it must open the switch before loading new codes. Calibration set-ups
 * bypass the stored state, which is reapplied afterwards.
 */
#include "hw/analog/a21dsp/CA2DspCtrl.h"

#include <cmath>
#include <cstdint>

#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A2DcBus.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// Words of the configuration record.
enum A2Word {
  // The order is the record's layout: LoadConfig copies by position, so a word moved here would
  // read another word's value.
  kA2Kp, kA2Vop, kA2Kic, kA2Ioc, kA2Vzero, kA2Kc1, kA2Kc2, kA2Voc, kA2Vocpos, kA2Vocneg,
  kA2CorrPos, kA2CorrNeg, kA2VcDelay1, kA2VcDelay2, kA2GapDelay
};

// Range index -> code of register 7 bits 2-4.
constexpr uint16_t kA2RangeCodes[] = {20, 24, 28, 4, 4, 0};
// Indexes 3 and 4 share code 4, so only range_ tells the off state from calibration index 4. With
// 4, switching off still runs the 0 V sequence.
constexpr int kA2RangeOff = 3;
constexpr uint16_t kA2RangeMask = 0x1c;
constexpr uint16_t kA2DacStrobes[] = {0xfffe, 0xfffd, 0xfffb};

// A value's DAC code: truncated toward zero, low 16 bits. A value beyond
// any integer (a broken record) gives 0.
uint16_t DacCode(double value) {
  const double t = std::trunc(value);
  // The test comes before the cast because converting a double outside the int64 range is
  // undefined. -1.5 becomes -1 and so 0xffff; 65537.9 becomes 1.
  if (!std::isfinite(t) || std::fabs(t) > 9.0e18) return 0;
  return static_cast<uint16_t>(static_cast<int64_t>(t));
}

constexpr float kA2OneFourteenth = 0.071428575f;

}  // namespace

// The entries must follow the order of enum Reg, because R() uses the enumerator as index into
// this array.
CA2DspCtrl::CA2DspCtrl()
    : regs_{AnaHw::RegShadow(1, 1),      AnaHw::RegShadow(2, 7), AnaHw::RegShadow(3, 0),
            AnaHw::RegShadow(4, 0),      AnaHw::RegShadow(5, 0), AnaHw::RegShadow(6, 0xffff),
            AnaHw::RegShadow(7, 2),      AnaHw::RegShadow(8, 0)} {}

// The slot is set first, since the reset pulse below already writes to the board. The pulse holds
// register 1 at 0 for 10 microseconds.
AnaHw::Status CA2DspCtrl::Initialize(int32_t slot) {
  for (AnaHw::RegShadow& reg : regs_) reg.SetSlot(slot);
  R(kReset).Write(0);
  AnaHw::BoardWait(10);
  R(kReset).Write(1);
  return ANA_S_OK;
}

// Interrupts are masked and the strobes put at rest before any DAC is loaded. Both outputs then
// run their normal off sequences; the offset correction switch and the DC bus selection keep their
// values.
AnaHw::Status CA2DspCtrl::Preset() {
  R(kIrqMask).Write(7);
  R(kDacStrobe).Write(0xffff);
  control_ = {};
  power_ = {};
  lowNoise_ = true;
  IgnoreResult(ApplyControlOutput(false, 0.0f, useOffsetCorr_, true), Unchecked::kStep);
  IgnoreResult(ApplyPowerOutput(false, 0.0f), Unchecked::kStep);
  WriteOcancel(false);
  WriteOsense(false);
  WriteIrqMask(true);
  R(kAux).Write(0);
  return ANA_S_OK;
}

// The control output goes off before the power output. Both stored levels survive; only the on
// flags are dropped.
AnaHw::Status CA2DspCtrl::Close() {
  WriteIrqMask(true);
  IgnoreResult(OutputOff(1), Unchecked::kStep);
  IgnoreResult(OutputOff(0), Unchecked::kStep);
  return ClearState();
}

AnaHw::Status CA2DspCtrl::LoadConfig(const float* words) {
  for (int i = 0; i < A2Ctrl::kConfigWords; ++i) config_[i] = words[i];
  return ANA_S_OK;
}

CA2DspCtrl::Output* CA2DspCtrl::OutputOf(int32_t channel) {
  if (channel == 0) return &power_;
  if (channel == 1) return &control_;
  return nullptr;
}

// The state is stored even if the hardware is left alone: applyMode 2 only stores for channel 0,
// applyMode 1 only for channel 1. ReapplyOutput can carry it out later.
AnaHw::Status CA2DspCtrl::SetOutput(int32_t channel, bool on, float level, int32_t applyMode) {
  Output* out = OutputOf(channel);
  if (!out) return ANA_E_FAIL;
  *out = {level, on};
  if (channel == 0) return applyMode == 2 ? ANA_S_OK : ApplyPowerOutput(on, level);
  return applyMode == 1 ? ANA_S_OK : ApplyControlOutput(on, level, useOffsetCorr_, lowNoise_);
}

AnaHw::Status CA2DspCtrl::GetOutput(int32_t channel, bool* on, float* level) {
  const Output* out = OutputOf(channel);
  if (!out) return ANA_E_FAIL;
  *on = out->on;
  *level = out->level;
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::ReapplyOutput(int32_t channel) {
  if (channel == 0) return ApplyPowerOutput(power_.on, power_.level);
  if (channel == 1) return ApplyControlOutput(control_.on, control_.level, useOffsetCorr_, lowNoise_);
  return ANA_E_FAIL;
}

// Tries a level without storing it, with low noise off for the control output. ReapplyOutput
// brings back the stored level and low noise setting. An output that is off stays at its off
// state.
AnaHw::Status CA2DspCtrl::ApplyLevel(int32_t channel, float level) {
  if (channel == 0) return ApplyPowerOutput(power_.on, level);
  if (channel == 1) return ApplyControlOutput(control_.on, level, useOffsetCorr_, false);
  return ANA_E_FAIL;
}

AnaHw::Status CA2DspCtrl::SetLnmode(bool on) {
  lowNoise_ = on;
  WriteLowNoise(on);
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::GetLnmode(bool* on) {
  *on = lowNoise_;
  return ANA_S_OK;
}

// Set-ups 0 to 3 load the DACs without corrections for a fixed level in a
// range chosen here; 4 ends the calibration (the caller reapplies the
// output).
AnaHw::Status CA2DspCtrl::SetCalMode(int32_t mode) {
  struct Setup {
    int range;
    double level;
    bool ocancel;
  };
  const Setup setups[] = {{4, 0.0, false},
                          {5, 15.0 - config_[kA2Vocneg], false},
                          {4, 5.0 - config_[kA2Vocpos], true},
                          {5, 20.0, true}};
  // The range and DACs stay as the set-up left them. As range_ is then 4 or 5, which
  // CalcControlDacs never returns, reapplying an output that is on takes the full range change.
  if (mode == 4) {
    WriteOsense(false);
    WriteOcancel(false);
    WriteLowNoise(lowNoise_);
    return ANA_S_OK;
  }
  if (mode < 0 || mode > 3) return ANA_S_OK;
  const Setup& s = setups[mode];
  WriteRange(s.range);
  ControlDacs dacs;
  // Only the codes are used; the range that CalcControlDacs picks is ignored in favour of the
  // set-up's own. Level 20.0 is thus converted by the 0 to 20 V formula but output with range
  // index 5. A level it refuses leaves the DACs unchanged.
  if (CalcControlDacs(s.level, false, dacs)) LoadControlDacs(dacs);
  WriteOsense(true);
  WriteOcancel(s.ocancel);
  WriteLowNoise(false);
  WaitMs(kA2GapDelay);
  return ANA_S_OK;
}

// Overwrites two words of the record, so a later LoadConfig replaces them. With a = 2 and b = 1
// the negative correction is 0.1; with c = 2 and d = 1 the positive one is -0.1. Outputs change
// only at their next apply with corrections in use.
AnaHw::Status CA2DspCtrl::SetOffsetCorr(float a, float b, float c, float d) {
  config_[kA2CorrNeg] = static_cast<float>((double{a} - b) * 0.1);
  config_[kA2CorrPos] = static_cast<float>((double{c} - d) * -0.1);
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::SetOffsetCorrUse(bool on) {
  useOffsetCorr_ = on;
  return ANA_S_OK;
}

// A code outside the table goes to register 8 as its low 16 bits.
AnaHw::Status CA2DspCtrl::SetDcbusSelect(int32_t code) {
  dcbusCode_ = code;
  const AnaHw::A2DcBusSource* row = AnaHw::A2DcBusOf(code);
  R(kDcbus).Write(row ? row->register8 : static_cast<uint16_t>(code));
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::GetDcbusSelect(int32_t* code) {
  *code = dcbusCode_;
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::ScaleDcbus(int32_t code, float reading, float* volts) {
  // Scale 0: the reading is not scaled, the result is left unwritten.
  const AnaHw::A2DcBusSource* row = AnaHw::A2DcBusOf(code);
  // An unknown code also leaves volts unwritten and still answers ANA_S_OK, so the caller must
  // preset it.
  if (row && row->scale != 0.0f) *volts = static_cast<float>(double{reading} * row->scale);
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::CalcSupplyCurrent(float a, float b, float* current) {
  if (debugCurrent_ == 1) {
    *current = a;
  } else if (debugCurrent_ == 2) {
    *current = b;
  } else {
    // With Vzero = 0.5, a = 3.0 and b = 3.9 the difference is 1.4 and v is 0.1. Ioc = 0.02 and Kic
    // = 2 then give 0.16.
    const double v = (double{b} - (double{a} - config_[kA2Vzero])) * kA2OneFourteenth;
    *current = static_cast<float>((v - config_[kA2Ioc]) * config_[kA2Kic]);
  }
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::MaskIrq(bool masked) {
  WriteIrqMask(masked);
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::GetStateBits(bool* bit0, bool* bit1, bool* bit2) {
  const uint16_t state = R(kState).Read();
  *bit0 = (state & 1) != 0;
  *bit1 = (state & 2) != 0;
  *bit2 = (state & 4) != 0;
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::ClearState() {
  R(kState).Write(0);
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::OutputOff(int32_t channel) {
  if (channel == 1) {
    control_.on = false;
    return ApplyControlOutput(false, control_.level, useOffsetCorr_, lowNoise_);
  }
  if (channel == 0) {
    power_.on = false;
    return ApplyPowerOutput(false, power_.level);
  }
  return ANA_E_FAIL;
}

AnaHw::Status CA2DspCtrl::GetRange(int32_t* range) {
  *range = range_;
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::SetDebugcurr(int32_t mode) {
  debugCurrent_ = mode;
  return ANA_S_OK;
}

AnaHw::Status CA2DspCtrl::SetControlBits(uint16_t mask, uint16_t value) {
  R(kControl).WriteMasked(mask, value);
  return ANA_S_OK;
}

// ---- arithmetic and sequences ----------------------------------------------------

bool CA2DspCtrl::CalcControlDacs(double v, bool useCorrections, ControlDacs& out) const {
  double a = config_[kA2Vocpos];
  double b = config_[kA2Vocneg];
  if (useCorrections) {
    a = static_cast<float>(a + config_[kA2CorrPos]);
    b = static_cast<float>(b + config_[kA2CorrNeg]);
  }
  const double voc = config_[kA2Voc];
  const double s = double{config_[kA2Kc1]} * 3000.0;
  double realised = 0.0;
  // The three branches shift the level by 15 V, 0 or -15 V onto one coarse scale. With Kc1 = 1 and
  // zero offsets, -5, 10 and 25 V all give code 30000. Exactly 0 V and 20 V belong to range 2; NaN
  // fails each test and is refused.
  if (v >= -15.0 && v < 0.0) {
    out.range = 1;
    out.coarse = DacCode((v + 15.0 - (b + voc)) * s + 0.5);
    realised = b + voc + out.coarse / s - 15.0;
  } else if (v >= 0.0 && v <= 20.0) {
    out.range = 2;
    out.coarse = DacCode((v - voc) * s + 0.5);
    realised = voc + out.coarse / s;
  } else if (v > 20.0 && v <= 35.0) {
    out.range = 0;
    out.coarse = DacCode((v - 15.0 - (a + voc)) * s + 0.5);
    realised = a + voc + out.coarse / s + 15.0;
  } else {
    return false;
  }
  // The fine DAC makes up what coarse rounding left, around mid code 2048. With both gains 1 and
  // zero offsets, 10.0001 V gives coarse 30000, a rest of 0.0001 V and fine code 2067.
  out.fine = DacCode(double{config_[kA2Kc2]} * (v - realised) * 186000.0 + 2048.5);
  return true;
}

AnaHw::Status CA2DspCtrl::ApplyPowerOutput(bool on, float level) {
  // Off still loads a code, the one for 0 V, so the offset Vop stays compensated.
  const double x = on ? double{level} : 0.0;
  WriteDac(0, DacCode((x - config_[kA2Vop]) * config_[kA2Kp] * 3700.0 + 0.5));
  WaitMs(kA2VcDelay1);
  return ClearState();
}

AnaHw::Status CA2DspCtrl::ApplyControlOutput(bool on, float level, bool useCorrections, bool lowNoise) {
  ControlDacs dacs;
  if (on) {
    // Computed before the first register write, so a refused level leaves the output as it was.
    if (!CalcControlDacs(level, useCorrections, dacs)) return ANA_E_FAIL;
    const int previous = range_;
    WriteLowNoise(false);
    // Going from 10 V to 25 V changes range 2 to 0. The switch opens first, because the new codes
    // in the old range would put out a wrong voltage, and it closes on the new range only after
    // the DACs have settled. WriteRange overwrites range_, hence the copy in previous.
    if (dacs.range != previous) WriteRange(kA2RangeOff);
    LoadControlDacs(dacs);
    WaitMs(kA2VcDelay1);
    if (lowNoise) WriteLowNoise(true);
    if (dacs.range == previous) return ClearState();
    WriteRange(dacs.range);
    WaitMs(kA2VcDelay2);
    return ClearState();
  }
  // Off: the DACs go to 0 V in range 2 first, unless the output is off
  // already; then the range switch opens.
  if (range_ != kA2RangeOff && CalcControlDacs(0.0, useCorrections, dacs)) {
    const bool change = dacs.range != range_;
    WriteLowNoise(false);
    if (change) WriteRange(kA2RangeOff);
    LoadControlDacs(dacs);
    WaitMs(kA2VcDelay1);
    if (change) {
      WriteRange(dacs.range);
      WaitMs(kA2VcDelay2);
    }
  }
  WriteRange(kA2RangeOff);
  WriteLowNoise(lowNoise);
  WaitMs(kA2VcDelay2);
  return ClearState();
}

void CA2DspCtrl::LoadControlDacs(const ControlDacs& dacs) {
  WriteDac(1, dacs.coarse);
  WriteDac(2, dacs.fine);
}

void CA2DspCtrl::WriteRange(int index) {
  // Later sequences compare this index, so the range field must be changed only through here. The
  // index is not checked and must be 0 to 5.
  range_ = index;
  R(kControl).WriteMasked(kA2RangeMask, kA2RangeCodes[index]);
}

void CA2DspCtrl::WriteLowNoise(bool on) { R(kControl).WriteMasked(0x01, on ? 0 : 0x01); }
void CA2DspCtrl::WriteOsense(bool on) { R(kControl).WriteMasked(0x40, on ? 0 : 0x40); }
void CA2DspCtrl::WriteOcancel(bool on) { R(kControl).WriteMasked(0x80, on ? 0x80 : 0); }
void CA2DspCtrl::WriteIrqMask(bool masked) { R(kIrqMask).Write(masked ? 7 : 0); }

// DAC 0 belongs to the power output; 1 and 2 are the control output's coarse and fine DACs. The
// code must be in the data register before the strobe falls.
void CA2DspCtrl::WriteDac(int dac, uint16_t code) {
  R(kDacData).Write(code);
  R(kDacStrobe).Write(kA2DacStrobes[dac]);
  R(kDacStrobe).Write(0xffff);
}

// A wait of the record, in milliseconds; a negative or absurd value waits
// nothing.
void CA2DspCtrl::WaitMs(int word) {
  // 2.5 ms waits 2500 microseconds, while 0.0004 ms truncates to 0 and waits nothing. The upper
  // bound keeps the cast within uint32_t, and NaN fails both tests.
  const double us = std::trunc(double{config_[word]} * 1000.0);
  if (us > 0.0 && us < 4.0e9) AnaHw::BoardWait(static_cast<uint32_t>(us));
}
