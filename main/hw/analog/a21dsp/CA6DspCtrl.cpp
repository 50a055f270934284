/*
 * Carries out the A6 settings by storing them in a per-channel record and then writing them as
 * masked fields of register copies. The gain picks a row of the gain table, and that row with the
 * low-pass column picks the offset-cancel entry, which ends up as a DAC value and three switches.
 * Open must come first, because it sets the slot and reads the board type and revision that decide
 * which fields get written; Preset then brings the registers to a known state. Several setters
 * report success even if the register step inside them was refused.
 */
#include "hw/analog/a21dsp/CA6DspCtrl.h"

#include <algorithm>
#include <cmath>

#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// The IF gain table by gain index: G1L, G1H, G2, G3, IF amplifier, AC gain.
struct A6GainRow {
  // The first four are arguments for the G field encoders; amp and ac are passed on to SetIfFamp
  // and SetIfAcGain.
  int g1l, g1h, g2, g3, amp;
  double ac;
};
// LookupEntry uses the same row number for the offset-cancel table, so moving or inserting a row
// here shifts every later entry there as well.
constexpr A6GainRow kA6GainRows[22] = {
    {0, 0, 0, 0, 10, 0.0}, {0, 0, 0, 2, 10, 0.0}, {0, 2, 0, 0, 20, 0.0}, {0, 2, 0, 2, 20, 0.0},
    {0, 2, 0, 0, 20, 0.0}, {1, 2, 0, 0, 20, 0.0}, {2, 2, 0, 0, 20, 0.0}, {2, 2, 0, 2, 20, 0.0},
    {2, 2, 2, 0, 20, 0.0}, {2, 2, 2, 2, 20, 0.0}, {0, 1, 0, 0, 10, 0.0}, {0, 1, 0, 0, 10, 2.5},
    {1, 1, 0, 0, 15, 0.0}, {1, 1, 0, 0, 15, 2.5}, {1, 1, 0, 0, 20, 0.0}, {1, 1, 0, 0, 20, 2.5},
    {2, 2, 0, 0, 20, 0.0}, {2, 2, 0, 0, 20, 2.5}, {1, 1, 0, 2, 20, 0.0}, {1, 1, 0, 2, 20, 2.5},
    {2, 2, 0, 2, 20, 0.0}, {2, 2, 0, 2, 20, 2.5},
};

// The gain row of (gain, gain type), limited to the table; an unknown type
// takes row 0.
int32_t A6GainIndex(double gain, int32_t type) {
  int32_t index = -1;
  // Adding 0.5 before the cut rounds a positive gain to the nearest 10. Type 0 starts at row 4: a
  // gain of 20 gives trunc(2.5) + 4 = row 6.
  if (type == 0) index = static_cast<int32_t>(std::trunc(gain * 0.1 + 0.5)) + 4;
  if (type == 1) index = static_cast<int32_t>(std::trunc(gain * 0.1 + 0.5));
  // Type 2 moves one row per 2.5 from row 10 on: a gain of 7.5 gives trunc(3.5) + 10 = row 13.
  if (type == 2) index = static_cast<int32_t>(std::trunc(gain * 0.4 + 0.5)) + 10;
  return std::clamp(index, 0, 21);
}

// Largest DAC value that fits above the four low bits of the 16-bit serial word.
constexpr int32_t kA6DacMax = 4095;
// Upper limit for a total, references included, before Split divides it up.
constexpr double kA6TotalMax = 24575;
constexpr uint32_t kA6DcBlockWaitUs = 10000;
constexpr int kA6SerialPortReg = 33;
constexpr int kA6DcbusReg = 48;
// By DC block mode, the value of bits 1 to 3 of the register. The three non-zero codes have bit 1
// in common, which is the bit RestartDcBlock drops for a while.
constexpr uint16_t kA6DcBlockCodes[] = {0, 6, 2, 10};

}  // namespace

CA6DspCtrl::CA6DspCtrl() = default;

// Null for any channel but 0 and 1; the public methods test this before they use the write
// helpers, which index channels_ unchecked.
CA6DspCtrl::Channel* CA6DspCtrl::ChannelOf(int32_t ch) {
  return ch == 0 || ch == 1 ? &channels_[static_cast<size_t>(ch)] : nullptr;
}

// ---- register fields ------------------------------------------------------------------

AnaHw::Status CA6DspCtrl::WriteField(AnaHw::RegShadow& reg, const std::optional<A6Ctrl::Field>& field) {
  // An encoder returns no field for a setting it cannot express; the register then stays as it
  // was.
  if (!field) return ANA_E_FAIL;
  reg.WriteMasked(field->mask, field->value);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::WriteBand(int32_t ch, int32_t band) {
  const std::optional<uint16_t> code = A6Ctrl::BandCode(band);
  if (!code) return ANA_E_FAIL;
  RfReg(ch).WriteMasked(0x000f, *code);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::WriteLowPass(int32_t ch, int32_t code) {
  // Code 3 is passed over on a type-6 board and still counts as success, so the earlier filter
  // bits stay in place.
  if (!notType6_ && code == 3) return ANA_S_OK;
  return WriteField(IfReg(ch), A6Ctrl::LowPassField(ch, code));
}

// The path bits exist on type-6 boards only; channel 0's RF path bit is
// set except in path mode 3.
void CA6DspCtrl::WritePathBits(int32_t ch, int32_t mode) {
  if (notType6_) return;
  if (ch == 0) rf0_.WriteMasked(0x8000, mode == 3 ? 0 : 0x8000);
  IfReg(ch).WriteMasked(0x0003, mode == 1 ? 1 : 0);
}

// Writes the four G fields of the stored row, so the caller must set the row first. The amplifier
// and AC gain of the row are left to SetIfGain.
void CA6DspCtrl::WriteGainRow(int32_t ch) {
  const A6GainRow& row = kA6GainRows[channels_[static_cast<size_t>(ch)].row];
  IgnoreResult(WriteField(IfReg(ch), A6Ctrl::G1lField(row.g1l, revision3_)), Unchecked::kValidArgument);
  // On a type-6 board a row with G1H 1, such as rows 10 to 15, leaves the G1H bits as they stand.
  if (notType6_ || row.g1h != 1)
    IgnoreResult(WriteField(IfReg(ch), A6Ctrl::G1hField(row.g1h)), Unchecked::kValidArgument);
  IgnoreResult(WriteField(IfReg(ch), A6Ctrl::G2Field(row.g2)), Unchecked::kValidArgument);
  IgnoreResult(WriteField(IfReg(ch), A6Ctrl::G3Field(row.g3)), Unchecked::kValidArgument);
}

// One bit of three selects the filter: setting 0 sets 0x80, 1 sets 0x40 and 2 sets 0x20. Without
// the field the call succeeds before the setting is checked.
AnaHw::Status CA6DspCtrl::WriteHpf(int32_t ch) {
  if (!Fielded()) return ANA_S_OK;
  constexpr uint16_t kCodes[] = {0x80, 0x40, 0x20};
  const int32_t setting = channels_[static_cast<size_t>(ch)].hpf;
  if (setting < 0 || setting > 2) return ANA_E_FAIL;
  RfReg(ch).WriteMasked(0x00e0, kCodes[setting]);
  return ANA_S_OK;
}

void CA6DspCtrl::WriteFamp(int32_t ch) {
  if (!Fielded()) return;
  const int32_t famp = channels_[static_cast<size_t>(ch)].famp;
  // The codes do not rise with the gain: 10 is 0, 15 is 0x4000 and 20 is 0x2000. SetIfFamp stores
  // no other values.
  IfReg(ch).WriteMasked(0x6000, famp == 10 ? 0 : famp == 15 ? 0x4000 : 0x2000);
}

void CA6DspCtrl::WriteAcGain(int32_t ch) {
  if (!Fielded()) return;
  // This is also the lowest of the path bits that WritePathBits writes. The two cannot clash, as
  // path bits are written on type-6 boards and this one on the others.
  IfReg(ch).WriteMasked(0x0001, channels_[static_cast<size_t>(ch)].acGain != 0.0 ? 1 : 0);
}

void CA6DspCtrl::WriteDac(int32_t ch, int32_t value) {
  const int32_t limited = std::clamp(value, 0, kA6DacMax);
  // The value sits in bits 4 to 15 and the channel in the low bits: value 100 on channel 1 gives
  // 1601. The limit above keeps the largest word, 4095 * 16 + 1 = 65521, within 16 bits.
  const auto word = static_cast<uint16_t>(limited * 16 + ch);
  A6Ctrl::WriteSerialDac(word, [this](uint16_t v) { AnaHw::WriteBoardReg(slot_, kA6SerialPortReg, v); });
  // The limited value is kept, so GetIfDac reports what was sent and not what was asked for.
  channels_[static_cast<size_t>(ch)].dac = limited;
}

void CA6DspCtrl::WriteSwitches(int32_t ch, const std::array<bool, 3>& s) {
  const A6Ctrl::Field field = A6Ctrl::SwitchField(ch, s[0], s[1], s[2]);
  // The switches of both channels are in channel 1's RF register; the mask from SwitchField, not
  // the choice of register, tells the channels apart.
  rf1_.WriteMasked(field.mask, field.value);
  channels_[static_cast<size_t>(ch)].switches = s;
}

// ---- life cycle ------------------------------------------------------------------------

AnaHw::Status CA6DspCtrl::Open(bool revision3, int32_t slot) {
  revision3_ = revision3;
  slot_ = slot;
  // The copies need the slot before any of them is used, or their writes would go to another slot.
  for (AnaHw::RegShadow* reg : {&rf0_, &rf1_, &if0_, &if1_, &dcBlockReg_}) reg->SetSlot(slot);
  const uint16_t id = AnaHw::ReadBoardReg(slot, 0);
  // The low four bits of register 0 are the board type and the next four its revision: 0x26 means
  // type 6, revision 2.
  notType6_ = (id & 0xf) != 6;
  revision_ = static_cast<uint16_t>((id >> 4) & 0xf);
  return ANA_S_OK;
}

// Brings both channels to their defaults, going through the public setters so that records and
// registers agree. A step that fails does not stop the ones after it. Loaded offset-cancel tables
// are kept.
AnaHw::Status CA6DspCtrl::Preset() {
  AnaHw::WriteBoardReg(slot_, 1, 0);
  AnaHw::WriteBoardReg(slot_, 1, 1);
  for (AnaHw::RegShadow* reg : {&rf0_, &rf1_, &if0_, &if1_}) reg->Write(0);
  // The DC block register is not among those cleared above, since switching it off has its own
  // order and wait.
  IgnoreResult(SetDcBlock(0), Unchecked::kStep);
  // These fields are set first because the steps below read them: UpdateRfBand needs the frequency
  // and band selection, and the offset cancel needs its mode.
  for (Channel& c : channels_) {
    c.frequency = 1e7;
    c.pathMode = 0;
    c.bandSelect = 0;
    c.ocMode = 1;
  }
  dividerRange_ = 1;
  dividerRatio_ = 64;
  dividerEnable_ = false;
  IgnoreResult(SetRfDividerEnable(0, false), Unchecked::kStep);
  IgnoreResult(SetRfDivider(0, 1, 64), Unchecked::kStep);
  for (int32_t ch = 0; ch < 2; ++ch) {
    IgnoreResult(UpdateRfBand(ch), Unchecked::kStep);
    // Offset cancel is held back here and in SetIfGain, as column and gain are not both set yet;
    // the second loop applies it once they are.
    IgnoreResult(SetIfLpf(ch, 2, false), Unchecked::kStep);
    IgnoreResult(SetIfGain(ch, 0.0, 1, false), Unchecked::kStep);
    IgnoreResult(SetIfHpf(ch, 2), Unchecked::kStep);
    IgnoreResult(SetIfFamp(ch, 10), Unchecked::kStep);
    IgnoreResult(SetIfAcGain(ch, 0.0), Unchecked::kStep);
  }
  IgnoreResult(SelectDcbus(A6Ctrl::kDcbusOff), Unchecked::kStep);
  AnaHw::WriteBoardReg(slot_, 4, 0);
  for (int32_t ch = 0; ch < 2; ++ch) {
    IgnoreResult(SetOffsetCancelOffset(ch, 0), Unchecked::kStep);
    IgnoreResult(SetOffsetCancelMode(ch, channels_[static_cast<size_t>(ch)].ocMode), Unchecked::kStep);
    IgnoreResult(SetPathMode(ch, channels_[static_cast<size_t>(ch)].pathMode), Unchecked::kStep);
  }
  // Turned on last, so the divider step above still ran with the earlier setting; the band is
  // written by UpdateRfBand in either case.
  pathChange_ = true;
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::Close() { return ANA_S_OK; }

// ---- RF input -------------------------------------------------------------------------

AnaHw::Status CA6DspCtrl::SetPathMode(int32_t ch, int32_t mode) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  // Stored ahead of the check, so GetPathMode also returns a mode that was refused.
  c->pathMode = mode;
  if (mode < 0 || mode > 4 || (mode == 2 && ch != 0)) return ANA_E_FAIL;
  // Mode 2 exists on channel 0 alone and brings offset-cancel mode 2 with it. Leaving path mode 2
  // does not restore the earlier offset-cancel mode; the caller has to set it.
  if (mode == 2)
    if (HRESULT hr = SetOffsetCancelMode(ch, 2); hr != ANA_S_OK) return hr;
  WritePathBits(ch, mode);
  IgnoreResult(UpdateRfBand(ch), Unchecked::kSettingKept);
  // Modes 1 to 4 force their own low-pass code, while mode 0 goes back to the column chosen with
  // SetIfLpf. The -1 only fills the place of mode 0 and is not read.
  constexpr int32_t kLowPass[] = {-1, 0, 6, 5, 5};
  IgnoreResult(WriteLowPass(ch, mode == 0 ? c->column : kLowPass[mode]), Unchecked::kSettingKept);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetPathMode(int32_t ch, int32_t* mode) { return ReadChannel(ch, &Channel::pathMode, mode); }

AnaHw::Status CA6DspCtrl::SetRfBandSelect(int32_t ch, int32_t selection) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  // The selection stays stored even if UpdateRfBand refuses it; SetFrequency then fails too until
  // a selection of 0 to 2 is set.
  c->bandSelect = selection;
  return UpdateRfBand(ch);
}

AnaHw::Status CA6DspCtrl::GetRfBandSelect(int32_t ch, int32_t* selection) { return ReadChannel(ch, &Channel::bandSelect, selection); }

AnaHw::Status CA6DspCtrl::SetFrequency(int32_t ch, double hz) {
  Channel* c = ChannelOf(ch);
  // Written as a negated range test so that a NaN is refused as well.
  if (!c || !(hz >= 9e6 && hz <= 8e9)) return ANA_E_FAIL;
  c->frequency = hz;
  return UpdateRfBand(ch);
}

AnaHw::Status CA6DspCtrl::GetFrequency(int32_t ch, double* hz) { return ReadChannel(ch, &Channel::frequency, hz); }

AnaHw::Status CA6DspCtrl::GetRfBand(int32_t ch, int32_t* band) { return ReadChannel(ch, &Channel::band, band); }

AnaHw::Status CA6DspCtrl::SetRfBand(int32_t ch, int32_t band) {
  Channel* c = ChannelOf(ch);
  if (!c || !A6Ctrl::BandCode(band)) return ANA_E_FAIL;
  // Holds until the next UpdateRfBand, which SetFrequency, SetPathMode and others call and which
  // works the band out afresh.
  c->band = band;
  return WriteBand(ch, band);
}

AnaHw::Status CA6DspCtrl::UpdateRfBand(int32_t ch) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  int32_t band = 0;
  switch (c->bandSelect) {
    // The frequency counts for selection 0 alone: 2.4 GHz gives band 0, and exactly 2.5 GHz gives
    // band 1. Selections 1 and 2 fix bands 4 and 3.
    case 0: band = c->frequency < 2.5e9 ? 0 : 1; break;
    case 1: band = 4; break;
    case 2: band = 3; break;
    default: return ANA_E_FAIL;
  }
  c->band = band;
  return WriteBand(ch, band);
}

// Switches the divider of channel 0, using the range and ratio that SetRfDivider stored.
AnaHw::Status CA6DspCtrl::SetRfDividerEnable(int32_t ch, bool enable) {
  if (ch != 0) return ANA_E_FAIL;
  dividerEnable_ = enable;
  if (enable) {
    rf0_.WriteMasked(0x7f00, A6Ctrl::DividerCode(dividerRange_, dividerRatio_));
    // Band 4 goes to the register but not into the channel's record, so GetRfBand keeps reporting
    // the band from before. Switching the divider off brings the register back through
    // UpdateRfBand.
    if (pathChange_) IgnoreResult(WriteBand(0, 4), Unchecked::kSettingKept);
  } else {
    rf0_.WriteMasked(0x7f00, A6Ctrl::kDividerOff);
    if (pathChange_) IgnoreResult(UpdateRfBand(0), Unchecked::kSettingKept);
  }
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetRfDividerEnable(int32_t ch, bool* enable) {
  if (ch != 0) return ANA_E_FAIL;
  *enable = dividerEnable_;
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::SetRfDivider(int32_t ch, int32_t range, int32_t ratio) {
  // The ranges overlap, so a ratio such as 64 is valid in both and the caller has to say which one
  // is meant.
  const bool ok = ch == 0 && ((range == 0 && ratio >= 4 && ratio <= 128) || (range == 1 && ratio >= 32 && ratio <= 256));
  if (!ok) return ANA_E_FAIL;
  dividerRange_ = range;
  dividerRatio_ = ratio;
  // With the divider off the values are just stored; writing the code now would replace
  // kDividerOff in the same bits.
  if (dividerEnable_) rf0_.WriteMasked(0x7f00, A6Ctrl::DividerCode(range, ratio));
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetRfDivider(int32_t ch, int32_t* range, int32_t* ratio) {
  if (ch != 0) return ANA_E_FAIL;
  *range = dividerRange_;
  *ratio = dividerRatio_;
  return ANA_S_OK;
}

// ---- IF stages -----------------------------------------------------------------------------

AnaHw::Status CA6DspCtrl::SetIfLpf(int32_t ch, int32_t column, bool apply) {
  Channel* c = ChannelOf(ch);
  // Type-6 boards have no column 3, in step with WriteLowPass, which writes nothing for that code.
  const int32_t last = notType6_ ? 3 : 2;
  if (!c || column < 0 || column > last) return ANA_E_FAIL;
  c->column = column;
  IgnoreResult(WriteLowPass(ch, column), Unchecked::kSettingKept);
  // The column also selects the offset-cancel entry, so DAC and switches are out of date after a
  // change. A caller that passes false must apply them itself later.
  if (apply) IgnoreResult(ApplyOffsetCancel(ch), Unchecked::kSettingKept);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetIfLpf(int32_t ch, int32_t* column) { return ReadChannel(ch, &Channel::column, column); }

AnaHw::Status CA6DspCtrl::SetIfHpf(int32_t ch, int32_t setting) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  c->hpf = setting;
  IgnoreResult(WriteHpf(ch), Unchecked::kSettingKept);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetIfHpf(int32_t ch, int32_t* setting) { return ReadChannel(ch, &Channel::hpf, setting); }

AnaHw::Status CA6DspCtrl::ApplyG1hForPath(int32_t ch, bool low) {
  const Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  if (!Fielded()) return ANA_S_OK;
  int g1h = kA6GainRows[c->row].g1h;
  // Takes G1H one step down, 2 to 1 and otherwise to 0. The stored row is untouched, so a call
  // with low false puts the row's own value back.
  if (low) g1h = g1h == 2 ? 1 : 0;
  return WriteField(IfReg(ch), A6Ctrl::G1hField(g1h));
}

AnaHw::Status CA6DspCtrl::SetIfFamp(int32_t ch, int32_t value) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  // Snaps to the nearest of the three gains the field can hold: 12 becomes 10, 13 to 17 become 15,
  // and 18 becomes 20.
  c->famp = value <= 12 ? 10 : value < 18 ? 15 : 20;
  WriteFamp(ch);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetIfFamp(int32_t ch, int32_t* value) { return ReadChannel(ch, &Channel::famp, value); }

AnaHw::Status CA6DspCtrl::SetIfAcGain(int32_t ch, double gain) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  // The limit lies halfway between the two gains available, 0 and 2.5.
  c->acGain = gain < 1.25 ? 0.0 : 2.5;
  WriteAcGain(ch);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetIfAcGain(int32_t ch, double* gain) { return ReadChannel(ch, &Channel::acGain, gain); }

AnaHw::Status CA6DspCtrl::SetIfGain(int32_t ch, double gain, int32_t type, bool apply) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  c->gain = gain;
  c->gainType = type;
  // The row must be stored before WriteGainRow, which reads it from the channel. Example: gain 30
  // of type 1 gives row 3, with G1H 2, G3 2 and amplifier 20.
  c->row = A6GainIndex(gain, type);
  WriteGainRow(ch);
  // The row's amplifier and AC gain replace whatever was set before, so a caller wanting other
  // values must set them after the gain.
  if (HRESULT hr = SetIfFamp(ch, kA6GainRows[c->row].amp); hr != ANA_S_OK) return hr;
  if (HRESULT hr = SetIfAcGain(ch, kA6GainRows[c->row].ac); hr != ANA_S_OK) return hr;
  if (apply) IgnoreResult(ApplyOffsetCancel(ch), Unchecked::kSettingKept);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetIfGain(int32_t ch, double* gain, int32_t* type) {
  const Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  *gain = c->gain;
  *type = c->gainType;
  return ANA_S_OK;
}

// ---- DC block and test bus ---------------------------------------------------------------

AnaHw::Status CA6DspCtrl::SetDcBlock(int32_t mode) {
  if (mode < 0 || mode > 3) return ANA_E_FAIL;
  // Bit 0 is the on bit. Its state before the change decides whether a wait is needed.
  const bool wasOn = (dcBlockReg_.Read() & 1) != 0;
  dcBlock_ = mode;
  if (mode == 0) {
    if (wasOn) {
      // Switching off runs in the reverse order of switching on: on bit first, then the wait, then
      // the mode bits.
      dcBlockReg_.WriteMasked(0x0001, 0);
      AnaHw::BoardWait(kA6DcBlockWaitUs);
    }
    dcBlockReg_.WriteMasked(0x000e, 0);
    return ANA_S_OK;
  }
  // The mode bits are set before the on bit, with a wait between. If the block is already on, they
  // change in place without a wait.
  dcBlockReg_.WriteMasked(0x000e, kA6DcBlockCodes[mode]);
  if (!wasOn) {
    AnaHw::BoardWait(kA6DcBlockWaitUs);
    dcBlockReg_.WriteMasked(0x0001, 1);
  }
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetDcBlock(int32_t* mode) {
  *mode = dcBlock_;
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::RestartDcBlock(int32_t waitUs) {
  const uint16_t before = dcBlockReg_.Read();
  // A block that is off stays off, and this counts as success.
  if (!(before & 1)) return ANA_S_OK;
  dcBlockReg_.WriteMasked(0x0001, 0);
  AnaHw::BoardWait(kA6DcBlockWaitUs);
  // Drops bit 1 alone, for waitUs at least; bits 2 and 3 keep the mode until all three are
  // restored from the value read at the start.
  dcBlockReg_.WriteMasked(0x0002, 0);
  // The test also keeps a negative time from turning into a huge unsigned wait.
  if (waitUs > 0) AnaHw::BoardWait(static_cast<uint32_t>(waitUs));
  dcBlockReg_.WriteMasked(0x000e, before & 0x000e);
  AnaHw::BoardWait(kA6DcBlockWaitUs);
  dcBlockReg_.WriteMasked(0x0001, 1);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::SelectDcbus(int32_t code) {
  const std::optional<uint16_t> value = A6Ctrl::DcbusValue(code);
  if (!value) return ANA_E_FAIL;
  AnaHw::WriteBoardReg(slot_, kA6DcbusReg, *value);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::ModifyRfRegister(int32_t ch, uint16_t mask, uint16_t value) {
  if (!ChannelOf(ch)) return ANA_E_FAIL;
  // Changes the register past the channel's record: the getters do not show it, and the next
  // setter that covers these bits overwrites it. On channel 1 the register also holds the offset
  // switches of both channels.
  RfReg(ch).WriteMasked(mask, value);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::ModifyIfRegister(int32_t ch, uint16_t mask, uint16_t value) {
  if (!ChannelOf(ch)) return ANA_E_FAIL;
  IfReg(ch).WriteMasked(mask, value);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::SetPathChangeEnable(bool enable) {
  // Touches no register; it takes effect at the next SetRfDividerEnable.
  pathChange_ = enable;
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetPathChangeEnable(bool* enable) {
  *enable = pathChange_;
  return ANA_S_OK;
}

// ---- offset cancel ---------------------------------------------------------------------------

bool CA6DspCtrl::LookupEntry(const Channel& c, int32_t column, double gain, int32_t type, Lookup& out) const {
  if (column < 0 || column >= A6Ctrl::kColumns) return false;
  // The table runs row by row with four columns each: row 11, column 2 is entry 46. A6GainIndex
  // limits the row, so the column is the one index to check.
  const auto k = static_cast<size_t>(4 * A6GainIndex(gain, type) + column);
  out.dac = c.table.ndc[k] & 0xffff;
  out.switches = {c.table.ref1[k] != 0, c.table.ref2[k] != 0, c.table.ref3[k] != 0};
  out.kdc = c.table.kdc[k];
  return true;
}

void CA6DspCtrl::OffsetStep(const Channel& c, int32_t offset, Lookup& out) const {
  // Added in 64 bits, as a large offset could overflow 32.
  const int64_t moved = int64_t{out.dac} + offset;
  if (moved >= 0 && moved <= kA6DacMax) {
    out.dac = static_cast<int32_t>(moved);
    return;
  }
  // The DAC alone cannot make the step, so the references now on are added back and the total is
  // split anew. With references 8000, 4000 and 2000, the second on, DAC 4000 and offset 200, the
  // total is 4200 + 4000 = 8200, which becomes the first reference and DAC 200.
  double total = static_cast<double>(moved);
  for (size_t i = 0; i < 3; ++i)
    if (out.switches[i]) total += c.table.vref[i];
  // Split returns a fresh Lookup with kdc 0, so the entry's value is carried across.
  const double kdc = out.kdc;
  out = Split(c, total);
  out.kdc = kdc;
}

CA6DspCtrl::Lookup CA6DspCtrl::Split(const Channel& c, double total) const {
  Lookup out;
  double t = std::clamp(total, 0.0, kA6TotalMax);
  for (size_t i = 0; i < 3; ++i) {
    // Takes each reference in table order if it still fits, and leaves the rest to the DAC. A
    // total of 14500.4 with references 8000, 4000 and 2000 turns on all three and leaves 500.
    out.switches[i] = t >= c.table.vref[i];
    if (out.switches[i]) t -= c.table.vref[i];
  }
  out.dac = static_cast<int32_t>(std::trunc(t + 0.5));
  return out;
}

// Mode 1 uses the table entry as it is, mode 0 adds the stored offset, and mode 2 ignores the
// table and sets DAC 0 with the first switch on. Other modes fail before anything is written.
AnaHw::Status CA6DspCtrl::ApplyOffsetCancel(int32_t ch) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  Lookup set;
  if (c->ocMode == 0 || c->ocMode == 1) {
    if (!LookupEntry(*c, c->column, c->gain, c->gainType, set)) return ANA_E_FAIL;
    if (c->ocMode == 0) OffsetStep(*c, c->offset, set);
  } else if (c->ocMode == 2) {
    set.switches = {true, false, false};
  } else {
    return ANA_E_FAIL;
  }
  WriteDac(ch, set.dac);
  WriteSwitches(ch, set.switches);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::SetOffsetCancelMode(int32_t ch, int32_t mode) {
  Channel* c = ChannelOf(ch);
  if (!c || (mode == 2 && ch == 1)) return ANA_E_FAIL;
  c->ocMode = mode;
  IgnoreResult(ApplyOffsetCancel(ch), Unchecked::kSettingKept);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetOffsetCancelMode(int32_t ch, int32_t* mode) { return ReadChannel(ch, &Channel::ocMode, mode); }

AnaHw::Status CA6DspCtrl::SetOffsetCancelOffset(int32_t ch, int32_t steps) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  // Has an effect in offset-cancel mode 0 only; in the other modes it is stored for later.
  c->offset = steps;
  IgnoreResult(ApplyOffsetCancel(ch), Unchecked::kSettingKept);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetOffsetCancelOffset(int32_t ch, int32_t* steps) { return ReadChannel(ch, &Channel::offset, steps); }

// Halves round away from zero; a step size of 0 converts nothing.
AnaHw::Status CA6DspCtrl::ComputeOffsetCancelSteps(int32_t ch, double volts, int32_t column, double gain, int32_t type,
                                             int32_t* steps) {
  const Channel* c = ChannelOf(ch);
  Lookup entry;
  if (!c || !LookupEntry(*c, column, gain, type, entry) || entry.kdc == 0.0) return ANA_E_FAIL;
  // The sign is turned because the steps have to cancel the voltage: 0.01 V at 0.002 per step
  // gives -5.
  const double value = std::round(-volts / entry.kdc);
  // Refuses NaN and values too large for the cast to int32_t.
  if (!(std::fabs(value) < 2147483647.0)) return ANA_E_FAIL;
  *steps = static_cast<int32_t>(value);
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::LookupOffsetCancel(int32_t ch, int32_t column, double gain, int32_t type, int32_t offset,
                                       int32_t* dac, bool* r1, bool* r2, bool* r3, double* kdc) {
  const Channel* c = ChannelOf(ch);
  Lookup entry;
  if (!c || !LookupEntry(*c, column, gain, type, entry)) return ANA_E_FAIL;
  // Same result as offset-cancel mode 0 would give, but for the caller's own column, gain and
  // offset, and without writing to the board.
  OffsetStep(*c, offset, entry);
  *dac = entry.dac;
  *r1 = entry.switches[0];
  *r2 = entry.switches[1];
  *r3 = entry.switches[2];
  *kdc = entry.kdc;
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetOffsetCancelVrefs(int32_t ch, double* v1, double* v2, double* v3) {
  const Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  *v1 = c->table.vref[0];
  *v2 = c->table.vref[1];
  *v3 = c->table.vref[2];
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::LoadOffsetCancelTable(int32_t ch, const A6Ctrl::OffsetTable& table) {
  Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  // The board keeps its present DAC and switches until the next ApplyOffsetCancel.
  c->table = table;
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::SetIfDac(int32_t ch, int32_t value, bool r1, bool r2, bool r3) {
  if (!ChannelOf(ch)) return ANA_E_FAIL;
  // Bypasses the table and leaves the offset-cancel mode alone, so the next ApplyOffsetCancel
  // overwrites these values.
  WriteDac(ch, value);
  WriteSwitches(ch, {r1, r2, r3});
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::GetIfDac(int32_t ch, int32_t* value, bool* r1, bool* r2, bool* r3) {
  const Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  *value = c->dac;
  *r1 = c->switches[0];
  *r2 = c->switches[1];
  *r3 = c->switches[2];
  return ANA_S_OK;
}

AnaHw::Status CA6DspCtrl::SetIfDacTotal(int32_t ch, double total) {
  const Channel* c = ChannelOf(ch);
  if (!c) return ANA_E_FAIL;
  // Uses the references of the loaded table, so the channel's table must be loaded before a total
  // means anything.
  const Lookup split = Split(*c, total);
  return SetIfDac(ch, split.dac, split.switches[0], split.switches[1], split.switches[2]);
}
