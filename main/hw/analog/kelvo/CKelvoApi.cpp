// The register map of the accessory and the board operations built on the
// command set.
#include "hw/analog/kelvo/CKelvoApi.h"

#include <array>
#include <cstdint>
#include <ios>
#include <string>
#include <system_error>
#include <vector>

#include "fs/regular_file.h"
#include "hw/analog/common/HwPath.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/kelvo/CKelvoChannel.h"
#include "hw/analog/kelvo/KelvoStatus.h"
#include "stx/string.h"

namespace Kelvo {
namespace {

// Translates board settings into register addresses, codes and masks for the A12, A4, A5 and A6
// boards and sends them through one CKelvoChannel. Settings looked up in a table or limited to a
// range are checked first and refused with kE_INVALIDARG before any traffic. Channel calls that
// return a status run inside Guard, which turns exceptions into status codes, and the board
// operations reach it through the register calls. Several settings share a register, so setters
// change only their own mask, while the presets overwrite whole registers. The boards also share
// one DC bus, which an exclusive selection frees everywhere before connecting a source.
constexpr std::uint8_t kA12ProgramState = 0x01;
constexpr std::uint8_t kA12Dcbus = 0x18;
// The second channel's registers lie 0x20 higher, so A4 uses 0x80 and 0xA0, and A5 0x90 and 0xB0.
// kClearList and PulseA4IrqMask spell these addresses out and must change together with the bases.
constexpr std::uint8_t kA4Base = 0x80;
constexpr std::uint8_t kA5Base = 0x90;
constexpr std::uint8_t kA6Control = 0xC0;
constexpr std::uint8_t kA6Dcbus = 0xC1;
constexpr std::uint8_t kA6BoardId = 0xC4;
// The largest logic image the accessory takes, in bytes.
constexpr std::uintmax_t kMaxProgramBytes = 0x40000;

std::uint8_t A4(int channel, int offset) { return static_cast<std::uint8_t>(kA4Base + (channel ? 0x20 : 0) + offset); }
std::uint8_t A5(int channel, int offset) { return static_cast<std::uint8_t>(kA5Base + (channel ? 0x20 : 0) + offset); }
// The two channel registers are 0xC0 and 0xC2; 0xC1 between them is the board's DC-bus register.
std::uint8_t A6(int channel) { return static_cast<std::uint8_t>(kA6Control + (channel ? 2 : 0)); }

// Every code is even and fits mask 0x3E, because bit 0 of the same register holds the polarity.
constexpr std::array<std::uint8_t, 5> kLoopGainCodes = {0x08, 0x0E, 0x04, 0x1C, 0x2C};
// Indexed by source number, so the order matters: source 19 gives 0x27 and source 20 gives 0x26.
// Sorting the table would connect the wrong points.
constexpr std::array<std::uint8_t, 21> kA4DcbusCodes = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                                        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                                        0x20, 0x21, 0x22, 0x24, 0x25, 0x27, 0x26};
constexpr std::array<std::uint8_t, 10> kA5DcbusCodes = {0x01, 0x05, 0x09, 0x02, 0x06, 0x0A, 0x0E, 0x16, 0x1A, 0x1E};
constexpr std::array<std::uint8_t, 8> kA6DcbusCodes = {0x08, 0x0A, 0x09, 0x0B, 0x0D, 0x0C, 0x0E, 0x0F};
// The index is the caller's DAC number and the entry the code sent to the channel; DAC 2, for
// example, is code 4.
constexpr std::array<std::uint8_t, 5> kA4DacCodes = {0, 1, 4, 5, 6};
constexpr std::array<std::uint8_t, 2> kA5DacCodes = {0, 2};
// FBUS counter sources -1 (OFF) to 6; CLK24M and RES are crossed over.
constexpr std::array<std::uint8_t, 8> kFbusCodes = {7, 0, 1, 2, 3, 4, 6, 5};

// The bus is taken from every board before one source is put on it.
constexpr std::array<std::array<std::uint8_t, 3>, 6> kClearList = {{
    {0x18, 0x00, 0xFF}, {0x84, 0x00, 0x3F}, {0xA4, 0x00, 0x3F},
    {0x92, 0x00, 0x1F}, {0xB2, 0x00, 0x1F}, {0xC1, 0x00, 0x0F},
}};

// Leaves code untouched when the index is out of range. Callers whose sources start at -1 add 1
// first, so that the off state sits at index 0.
template <std::size_t N>
bool CodeOf(const std::array<std::uint8_t, N>& table, int index, std::uint8_t& code) {
  if (index < 0 || index >= static_cast<int>(N)) return false;
  code = table[static_cast<std::size_t>(index)];
  return true;
}

// A DC-bus source: -1 writes 0, others through the table.
template <std::size_t N>
bool DcbusCode(const std::array<std::uint8_t, N>& table, int source, std::uint8_t& code) {
  // Handled before the lookup, which would refuse a negative index. No DC-bus table contains 0, so
  // the off code cannot be mistaken for a source.
  if (source == -1) {
    code = 0;
    return true;
  }
  return CodeOf(table, source, code);
}

// Runs one channel operation and turns what it throws into an HRESULT.
template <class F>
AnaHw::Status Guard(F&& f) {
  // A KelvoError keeps its own code and any other exception becomes kE_FAIL, so none leaves the
  // call. Outputs assigned from a channel call's return value keep their earlier contents when
  // that call throws.
  try {
    f();
    return kS_OK;
  } catch (const KelvoError& error) {
    return error.Code();
  } catch (...) {
    return kE_FAIL;
  }
}

// The bit has opposite sense on the two channels: gain 1 is bit value 1 on channel 0 but 0 on
// channel 1.
std::uint8_t Gain1Bit(int channel, int gain) {
  const bool gain0 = gain == 1;
  return channel == 0 ? (gain0 ? 1 : 0) : (gain0 ? 0 : 1);
}

bool Gain2Code(int gain, std::uint8_t& code) {
  // Gains 1, 2 and 3 become 2, 0 and 4, placed for mask 0x06. A gain of 0 gives index -1 and is
  // refused.
  static constexpr std::array<std::uint8_t, 3> kCodes = {2, 0, 4};
  return CodeOf(kCodes, gain - 1, code);
}

// Fields 2 to 5 of an LO sequence as register codes; false for a value out
// of range.
bool ToFields(const LoSequence& v, LoSequenceFields& f) {
  // Only samplerIf, polarity, bandwidth and loopGain are checked; the attenuator and DAC values
  // are copied as they are. After a false return the fields may be incomplete and must not be
  // sent.
  if (v.samplerIf < 0 || v.samplerIf > 1 || v.polarity < 0 || v.polarity > 1 || v.bandwidth < 0 || v.bandwidth > 1)
    return false;
  if (!CodeOf(kLoopGainCodes, v.loopGain, f.loopGain)) return false;
  f.samplerIf = v.samplerIf ? 0x80 : 0x40;
  f.polarity = static_cast<std::uint8_t>(v.polarity);
  // Inverted as in SetSamplerZeroFreq: bandwidth 1 is written as 0.
  f.zeroFreq = v.bandwidth ? 0 : 1;
  f.samplerAtt = v.samplerAtt;
  f.outputAtt1 = v.outputAtt1;
  f.outputAtt2 = v.outputAtt2;
  f.pretuneDac = v.pretuneDac;
  f.pfdGainDac = v.pfdGainDac;
  f.samplerLevelDac = v.samplerLevelDac;
  f.att1Dac = v.att1Dac;
  f.att2Dac = v.att2Dac;
  return true;
}

}  // namespace

// Takes ownership of the channel. Later operations use it without a null test, so it must not be
// null.
CKelvoApi::CKelvoApi(std::unique_ptr<CKelvoChannel> channel) : channel_(std::move(channel)) {}
// Defined in this file because destroying the unique_ptr needs the complete CKelvoChannel type.
CKelvoApi::~CKelvoApi() = default;

AnaHw::Status CKelvoApi::UsbReset() { return Guard([&] { channel_->UsbReset(); }); }
AnaHw::Status CKelvoApi::Connect() { return Guard([&] { channel_->Connect(); }); }
bool CKelvoApi::IsOpen() const { return channel_->IsOpen(); }
AnaHw::Status CKelvoApi::Start() { return Guard([&] { channel_->Start(); }); }
AnaHw::Status CKelvoApi::ResetDevice() { return Guard([&] { channel_->ResetDevice(); }); }
AnaHw::Status CKelvoApi::Disconnect() { return Guard([&] { channel_->Disconnect(); }); }
AnaHw::Status CKelvoApi::GetFirmwareRevision(std::string& text) {
  return Guard([&] { text = channel_->GetFirmwareRevision(); });
}
AnaHw::Status CKelvoApi::WriteAuxByte(std::uint8_t value) { return Guard([&] { channel_->WriteAuxByte(value); }); }
AnaHw::Status CKelvoApi::ReadAuxFlag(int& flag) { return Guard([&] { flag = channel_->ReadAuxFlag(); }); }
AnaHw::Status CKelvoApi::WriteRegister(std::uint8_t address, std::uint8_t value) {
  return Guard([&] { channel_->WriteRegister(address, value); });
}
AnaHw::Status CKelvoApi::ReadRegister(std::uint8_t address, std::uint8_t& value) {
  // On failure value keeps what the caller put there, which is why callers that decode it start
  // from 0.
  return Guard([&] { value = channel_->ReadRegister(address); });
}
AnaHw::Status CKelvoApi::ModifyRegister(std::uint8_t address, std::uint8_t value, std::uint8_t mask) {
  return Guard([&] { channel_->ModifyRegister(address, value, mask); });
}
AnaHw::Status CKelvoApi::WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values) {
  return Guard([&] { channel_->WriteRegisters(count, addresses, values); });
}
AnaHw::Status CKelvoApi::TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in) {
  return Guard([&] { channel_->TransferBytes(count, out, in); });
}
AnaHw::Status CKelvoApi::ModifyRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values,
                                   const std::uint8_t* masks) {
  return Guard([&] { channel_->ModifyRegisters(count, addresses, values, masks); });
}
AnaHw::Status CKelvoApi::ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) {
  return Guard([&] { channel_->ReadAuxBytes(a, b, c); });
}
AnaHw::Status CKelvoApi::WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) {
  return Guard([&] { channel_->WriteBlock(address, length, bytes); });
}
AnaHw::Status CKelvoApi::ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) {
  return Guard([&] { channel_->ReadBlock(address, length, bytes); });
}
AnaHw::Status CKelvoApi::WriteEeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) {
  return Guard([&] { channel_->WriteEeprom(address, length, bytes); });
}
AnaHw::Status CKelvoApi::ReadEeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) {
  return Guard([&] { channel_->ReadEeprom(address, length, bytes); });
}
AnaHw::Status CKelvoApi::SetA12Dac(int dac, std::uint16_t value) {
  // Checked before the cast to 8 bits, where 256 would otherwise turn into DAC 0.
  if (dac < 0 || dac > 3) return kE_INVALIDARG;
  return Guard([&] { channel_->SetA12Dac(static_cast<std::uint8_t>(dac), value); });
}
AnaHw::Status CKelvoApi::GetA12Dac(int dac, std::uint16_t& value) {
  if (dac < 0 || dac > 3) return kE_INVALIDARG;
  return Guard([&] { value = channel_->GetA12Dac(static_cast<std::uint8_t>(dac)); });
}
AnaHw::Status CKelvoApi::MeasureA12Fbus(int source, double& frequency, int& overflow) {
  std::uint8_t code = 0;
  // Source -1 is index 0 and gives code 7, source 5 gives 6 and source 6 gives 5.
  if (!CodeOf(kFbusCodes, source + 1, code)) return kE_INVALIDARG;
  return Guard([&] {
    bool flag = false;
    channel_->MeasureA12Fbus(code, frequency, flag);
    overflow = flag ? 1 : 0;
  });
}
AnaHw::Status CKelvoApi::StartDcbusMeasure(int period, int points) {
  return Guard([&] { channel_->StartDcbusMeasure(period, points); });
}
AnaHw::Status CKelvoApi::ReadDcbusData(std::uint16_t& count, std::uint16_t* samples) {
  // No buffer size is passed, so the caller must provide room for as many samples as the channel
  // can return.
  return Guard([&] { count = static_cast<std::uint16_t>(channel_->ReadDcbusData(samples)); });
}
AnaHw::Status CKelvoApi::GetStatusFlags(std::uint8_t& flags) {
  // Zeroed first so that a failed read shows no flags instead of stale ones.
  flags = 0;
  return Guard([&] { flags = channel_->GetStatusFlags(); });
}
AnaHw::Status CKelvoApi::UnmaskStatusFlags(std::uint8_t mask) { return Guard([&] { channel_->UnmaskStatusFlags(mask); }); }
AnaHw::Status CKelvoApi::MaskStatusFlags(std::uint8_t mask) { return Guard([&] { channel_->MaskStatusFlags(mask); }); }
AnaHw::Status CKelvoApi::ClearDcbus() { return Guard([&] { channel_->ClearDcbus(); }); }
AnaHw::Status CKelvoApi::SetA4Dac(int channel, int dac, std::uint16_t value) {
  std::uint8_t code = 0;
  if (!CodeOf(kA4DacCodes, dac, code)) return kE_INVALIDARG;
  return Guard([&] { channel_->SetA4Dac(channel, code, value); });
}
AnaHw::Status CKelvoApi::GetA4Dac(int channel, int dac, std::uint16_t& value) {
  std::uint8_t code = 0;
  if (!CodeOf(kA4DacCodes, dac, code)) return kE_INVALIDARG;
  return Guard([&] { value = channel_->GetA4Dac(channel, code); });
}
AnaHw::Status CKelvoApi::SetA5Dac(int channel, int dac, std::uint16_t value) {
  std::uint8_t code = 0;
  if (!CodeOf(kA5DacCodes, dac, code)) return kE_INVALIDARG;
  return Guard([&] { channel_->SetA5Dac(channel, code, value); });
}
AnaHw::Status CKelvoApi::GetA5Dac(int channel, int dac, std::uint16_t& value) {
  std::uint8_t code = 0;
  if (!CodeOf(kA5DacCodes, dac, code)) return kE_INVALIDARG;
  return Guard([&] { value = channel_->GetA5Dac(channel, code); });
}
AnaHw::Status CKelvoApi::ClearA5PllUnlock(int channel) { return Guard([&] { channel_->ClearA5PllUnlock(channel); }); }
AnaHw::Status CKelvoApi::SetA6Idac(int channel, std::uint16_t value) {
  return Guard([&] { channel_->SetA6Idac(channel, value); });
}
AnaHw::Status CKelvoApi::GetA6Idac(int channel, std::uint16_t& value) {
  return Guard([&] { value = channel_->GetA6Idac(channel); });
}

// Board operations -----------------------------------------------------------

AnaHw::Status CKelvoApi::Rmw(std::uint8_t address, std::uint8_t value, std::uint8_t mask) {
  return ModifyRegister(address, value, mask);
}

AnaHw::Status CKelvoApi::ReadProgramState(std::uint8_t& state) { return ReadRegister(kA12ProgramState, state); }

AnaHw::Status CKelvoApi::GetA12DcbusSelect(int& source) {
  std::uint8_t value = 0;
  const HRESULT hr = ReadRegister(kA12Dcbus, value);
  // Bit 0x20 marks a connected source and the low five bits are its number. After an exclusive
  // selection on A4, A5 or A6 the register holds the route value 0x2F, which reads back as source
  // 15.
  if (hr == kS_OK) source = (value & 0x20) ? (value & 0x1F) : -1;
  return hr;
}

AnaHw::Status CKelvoApi::PresetA4(int channel) {
  const std::uint8_t addresses[] = {A4(channel, 2), A4(channel, 3), A4(channel, 4), A4(channel, 6), A4(channel, 7)};
  // In terms of the setters below: 0x6C is sampler IF 0, loop gain 4 and polarity 0; 0xC2 is a
  // masked interrupt, reference index 0 and bandwidth 1; 0x40 switches FBUS and DC bus off. The
  // two 0xFF bytes set both output attenuators to 63 and, with the top bits of 0xC2, the sampler
  // attenuator to 63.
  const std::uint8_t values[] = {0x6C, 0xC2, 0x40, 0xFF, 0xFF};
  return WriteRegisters(5, addresses, values);
}

AnaHw::Status CKelvoApi::GetA4BoardId(int channel, std::uint8_t& id) { return ReadRegister(A4(channel, 0), id); }

AnaHw::Status CKelvoApi::GetA4Status(int channel, std::uint8_t& status) {
  const HRESULT hr = ReadRegister(A4(channel, 1), status);
  // Only bit 0 is reported, and it means something only when the returned status is kS_OK.
  status &= 1;
  return hr;
}

AnaHw::Status CKelvoApi::SetSamplerIf(int channel, int samplerIf) {
  if (samplerIf < 0 || samplerIf > 1) return kE_INVALIDARG;
  // Exactly one of the two top bits is set. Polarity and loop gain share this register, so the
  // mask must stay at 0xC0.
  return Rmw(A4(channel, 2), samplerIf ? 0x80 : 0x40, 0xC0);
}

AnaHw::Status CKelvoApi::SetSamplerPolarity(int channel, int polarity) {
  if (polarity < 0 || polarity > 1) return kE_INVALIDARG;
  return Rmw(A4(channel, 2), static_cast<std::uint8_t>(polarity), 0x01);
}

AnaHw::Status CKelvoApi::SetSamplerLoopGain(int channel, int gain) {
  std::uint8_t code = 0;
  if (!CodeOf(kLoopGainCodes, gain, code)) return kE_INVALIDARG;
  return Rmw(A4(channel, 2), code, 0x3E);
}

AnaHw::Status CKelvoApi::SetSamplerZeroFreq(int channel, int bandwidth) {
  if (bandwidth < 0 || bandwidth > 1) return kE_INVALIDARG;
  // The bit is the inverse of the argument: bandwidth 1 clears it and 0 sets it.
  return Rmw(A4(channel, 3), bandwidth ? 0 : 1, 0x01);
}

AnaHw::Status CKelvoApi::SetSamplerReference(int channel, int divider) {
  // The argument is an index from 0 to 2, not a division ratio; it selects register code 2, 0 or
  // 6.
  static constexpr std::array<std::uint8_t, 3> kCodes = {2, 0, 6};
  std::uint8_t code = 0;
  if (!CodeOf(kCodes, divider, code)) return kE_INVALIDARG;
  return Rmw(A4(channel, 3), code, 0x06);
}

AnaHw::Status CKelvoApi::SetOutputAtt1(int channel, int setting) {
  // Settings wrap modulo 64, so 64 acts as 0. The top two bits of this register and of the one for
  // attenuator 2 belong to the sampler attenuator.
  return Rmw(A4(channel, 6), static_cast<std::uint8_t>(setting & 0x3F), 0x3F);
}

AnaHw::Status CKelvoApi::SetOutputAtt2(int channel, int setting) {
  return Rmw(A4(channel, 7), static_cast<std::uint8_t>(setting & 0x3F), 0x3F);
}

AnaHw::Status CKelvoApi::SetSamplerAtt(int channel, int s) {
  // The six-bit setting is spread over the top two bits of three registers. For s = 45 (binary
  // 101101) offset 6 gets 0x40 from bits 0 and 1, offset 7 gets 0xC0 from bits 2 and 3, and offset
  // 3 gets 0x80 from bits 4 and 5. A failing write ends the sequence, and the registers already
  // written keep their new bits.
  HRESULT hr = Rmw(A4(channel, 6), static_cast<std::uint8_t>((s << 6) & 0xFF), 0xC0);
  if (hr == kS_OK) hr = Rmw(A4(channel, 7), static_cast<std::uint8_t>(((s >> 2) & 3) << 6), 0xC0);
  if (hr == kS_OK) hr = Rmw(A4(channel, 3), static_cast<std::uint8_t>(((s >> 4) & 3) << 6), 0xC0);
  return hr;
}

AnaHw::Status CKelvoApi::SetA4Fbus(int channel, int source) {
  static constexpr std::array<std::uint8_t, 3> kCodes = {0x40, 0x00, 0x01};
  std::uint8_t code = 0;
  if (!CodeOf(kCodes, source + 1, code)) return kE_INVALIDARG;
  // Mask 0x43 shares its low two bits with the DC-bus field (mask 0x3F) of the same register, so
  // choosing an FBUS source also changes a DC-bus code that is still selected there. Clear the DC
  // bus first, as the A4 board test does.
  return Rmw(A4(channel, 4), code, 0x43);
}

// The register bit is an enable: masking writes 0 and unmasking writes 8.
AnaHw::Status CKelvoApi::SetA4IrqMask(int channel, bool masked) { return Rmw(A4(channel, 3), masked ? 0 : 8, 0x08); }

AnaHw::Status CKelvoApi::PulseA4IrqMask() {
  // These are the offset 3 registers of both A4 channels. Each enable bit is cleared and then set
  // in one batch, so both interrupts end up unmasked whatever their state was before.
  const std::uint8_t addresses[] = {0x83, 0xA3, 0x83, 0xA3};
  const std::uint8_t values[] = {0, 0, 8, 8};
  const std::uint8_t masks[] = {8, 8, 8, 8};
  return ModifyRegisters(4, addresses, values, masks);
}

AnaHw::Status CKelvoApi::PresetA5(int channel) {
  const std::uint8_t addresses[] = {A5(channel, 1), A5(channel, 2)};
  // 0xFF selects PLL gain 1 and reference 1; 0xC0 leaves the loop closed and the DC bus off.
  const std::uint8_t values[] = {0xFF, 0xC0};
  return WriteRegisters(2, addresses, values);
}

AnaHw::Status CKelvoApi::GetA5BoardId(int channel, std::uint8_t& id) { return ReadRegister(A5(channel, 0), id); }

AnaHw::Status CKelvoApi::SetA5PllGain(int channel, int gain) {
  if (gain < 1 || gain > 2) return kE_INVALIDARG;
  return Rmw(A5(channel, 1), gain == 1 ? 0x40 : 0, 0x40);
}

AnaHw::Status CKelvoApi::GetA5PllState(int channel, int& locked) {
  // Starting from 0 makes a failed read report unlocked.
  std::uint8_t value = 0;
  const HRESULT hr = ReadRegister(A5(channel, 5), value);
  locked = value & 1;
  return hr;
}

// The loop bit lies just above the DC-bus field (mask 0x1F) of the same register, so neither
// setter disturbs the other.
AnaHw::Status CKelvoApi::SetA5PllLoop(int channel, bool open) { return Rmw(A5(channel, 2), open ? 0x20 : 0, 0x20); }

AnaHw::Status CKelvoApi::SetA5Reference(int channel, int reference) {
  if (reference < 1 || reference > 2) return kE_INVALIDARG;
  return Rmw(A5(channel, 1), reference == 1 ? 0x20 : 0, 0x20);
}

AnaHw::Status CKelvoApi::PresetA6() {
  const std::uint8_t addresses[] = {0xC0, 0xC2, 0xC1};
  // 0xFB is attenuator setting 31 with gain 2 at 1. Its low bit is 1 on both channels, which
  // through the inverted sense means gain 1 at 1 on the first channel and at 2 on the second.
  const std::uint8_t values[] = {0xFB, 0xFB, 0x00};
  return WriteRegisters(3, addresses, values);
}

AnaHw::Status CKelvoApi::GetA6BoardId(std::uint8_t& id) { return ReadRegister(kA6BoardId, id); }

AnaHw::Status CKelvoApi::SetA6Gain1(int channel, int gain) {
  if (gain < 1 || gain > 2) return kE_INVALIDARG;
  return Rmw(A6(channel), Gain1Bit(channel, gain), 0x01);
}

AnaHw::Status CKelvoApi::SetA6Gain2(int channel, int gain) {
  std::uint8_t code = 0;
  if (!Gain2Code(gain, code)) return kE_INVALIDARG;
  return Rmw(A6(channel), code, 0x06);
}

AnaHw::Status CKelvoApi::SetA6Att(int channel, int setting) {
  // The setting occupies the upper five bits, so 31 becomes 0xF8 and 32 wraps to 0.
  return Rmw(A6(channel), static_cast<std::uint8_t>((setting << 3) & 0xFF), 0xF8);
}

AnaHw::Status CKelvoApi::SetA6Both(const A6Stages& channel1, const A6Stages& channel2) {
  std::uint8_t addresses[6], values[6], masks[6];
  const A6Stages* stages[2] = {&channel1, &channel2};
  for (int c = 0; c < 2; ++c) {
    const A6Stages& s = *stages[c];
    std::uint8_t gain2 = 0;
    // Both channels are checked in this loop before the batch is sent, so a bad value for the
    // second leaves the first unchanged as well.
    if (s.gain1 < 1 || s.gain1 > 2 || !Gain2Code(s.gain2, gain2)) return kE_INVALIDARG;
    // Each channel takes three entries with the same address and separate masks. On the second
    // channel, gain1 = 1, gain2 = 3 and att = 2 give the values 0, 4 and 0x10 at entries 3 to 5.
    const int i = c * 3;
    addresses[i] = addresses[i + 1] = addresses[i + 2] = A6(c);
    values[i] = Gain1Bit(c, s.gain1);
    masks[i] = 0x01;
    values[i + 1] = gain2;
    masks[i + 1] = 0x06;
    values[i + 2] = static_cast<std::uint8_t>((s.att << 3) & 0xFF);
    masks[i + 2] = 0xF8;
  }
  return ModifyRegisters(6, addresses, values, masks);
}

// The clear list, the route entry for sources off A12, then the target.
AnaHw::Status CKelvoApi::SelectExclusive(const Triple& target, bool routed) {
  std::vector<std::uint8_t> addresses, values, masks;
  // The order of the batch matters: the target comes last, so its register is cleared by the list
  // before the source is connected and no two sources are meant to share the bus.
  for (const auto& entry : kClearList) {
    addresses.push_back(entry[0]);
    values.push_back(entry[1]);
    masks.push_back(entry[2]);
  }
  // The clear list has just written 0 to this A12 register, so the route entry has to follow it. A
  // routed selection sends 6 + 1 + 1 = 8 entries.
  if (routed) {
    addresses.push_back(kA12Dcbus);
    values.push_back(0x2F);
    masks.push_back(0xFF);
  }
  addresses.push_back(target.address);
  values.push_back(target.value);
  masks.push_back(target.mask);
  return ModifyRegisters(static_cast<int>(addresses.size()), addresses.data(), values.data(), masks.data());
}

AnaHw::Status CKelvoApi::SelectTarget(const Triple& target, bool exclusive, bool routed) {
  if (exclusive) return SelectExclusive(target, routed);
  // Without exclusive only the target register changes. Sources on other boards stay connected and
  // the A12 route is not set, so the caller has to look after both.
  return Rmw(target.address, target.value, target.mask);
}

AnaHw::Status CKelvoApi::SelectA12Dcbus(int source, bool exclusive) {
  if (source < -1 || source > 31) return kE_INVALIDARG;
  // Source 5 is written as 0x25, while -1 clears the connect bit along with the number.
  const auto value = static_cast<std::uint8_t>(source == -1 ? 0 : 0x20 + source);
  // Not routed, because the target is the very register that the route entry would write.
  if (exclusive) return SelectExclusive(Triple{kA12Dcbus, value, 0xFF}, false);
  return WriteRegister(kA12Dcbus, value);
}

AnaHw::Status CKelvoApi::SelectA4Dcbus(int channel, int source, bool exclusive) {
  std::uint8_t code = 0;
  if (!DcbusCode(kA4DcbusCodes, source, code)) return kE_INVALIDARG;
  // Mask 0x3F leaves bit 0x40, the FBUS off code, as it was.
  return SelectTarget(Triple{A4(channel, 4), code, 0x3F}, exclusive, true);
}

AnaHw::Status CKelvoApi::SelectA5Dcbus(int channel, int source, bool exclusive) {
  std::uint8_t code = 0;
  if (!DcbusCode(kA5DcbusCodes, source, code)) return kE_INVALIDARG;
  return SelectTarget(Triple{A5(channel, 2), code, 0x1F}, exclusive, true);
}

AnaHw::Status CKelvoApi::SelectA6Dcbus(int source, bool exclusive) {
  std::uint8_t code = 0;
  if (!DcbusCode(kA6DcbusCodes, source, code)) return kE_INVALIDARG;
  // One register serves the whole board, so there is no channel to pass.
  return SelectTarget(Triple{kA6Dcbus, code, 0x0F}, exclusive, true);
}

AnaHw::Status CKelvoApi::SetLoSequence(int channel, const LoSequence& values, std::uint32_t yigWait,
                                 std::uint32_t pllWait) {
  LoSequenceFields fields;
  if (!ToFields(values, fields)) return kE_INVALIDARG;
  return Guard([&] { channel_->SetLoSequence(channel, fields, yigWait, pllWait); });
}

AnaHw::Status CKelvoApi::SetLoSequenceBoth(const LoSequence values[2], std::uint32_t yigWait, std::uint32_t pllWait) {
  LoSequenceFields fields[2];
  // Both sequences are converted before anything is sent, so neither channel is programmed when
  // one of them has a value out of range. The array must hold two entries.
  if (!ToFields(values[0], fields[0]) || !ToFields(values[1], fields[1])) return kE_INVALIDARG;
  return Guard([&] { channel_->SetLoSequenceBoth(fields, yigWait, pllWait); });
}

// The file is read whole before anything is sent; a path outside the home
// or anything but a regular file (a FIFO is refused at once, never waited
// on) counts as a file that cannot be opened.
AnaHw::Status CKelvoApi::LoadProgramFile(const wchar_t* path) {
  torva_fs::RegularFileReader file;
  // A null path is treated as an empty one instead of being dereferenced.
  if (!AnaHw::OpenHwFile(stx::WideToUtf8(path ? path : L""), file)) return kE_ACCESSDENIED;
  // Accepts 1 to 0x40000 bytes inclusive. The bound is tested before the buffer is allocated and
  // also keeps the later cast of the size to 32 bits exact.
  if (file.Size() < 1 || file.Size() > kMaxProgramBytes) return kE_FAIL;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(file.Size()));
  const auto read = file.sgetn(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // A short read is refused, so a partial image never reaches the accessory.
  if (read != static_cast<std::streamsize>(image.size()) || file.ReadFailed()) return kE_FAIL;
  return Guard([&] { channel_->LoadProgram(image.data(), static_cast<std::uint32_t>(image.size())); });
}

}  // namespace Kelvo
