#pragma once
// The controller of the external downconverter (main/hw/analog/kelvo):
// its connection, its boards' registers and DACs, the LO, IF and reference
// settings, the DC-bus and FBUS measurements, the corrections and test
// limits with their XML and EEPROM stores, and the board tests. The
// hardware controllers' set owns one (HwGetters.h), the same with and
// without simulation; GetKelvoCtrl hands out the published set's.
//
// Every operation that talks to the accessory returns S_OK or E_FAIL (the
// access layer's own code is not passed on); settings are stored even when
// the accessory does not answer, so that a reset re-applies them. Channels
// are 0 (channel 1) and 1 (channel 2).
//
// Thread: the UI and SCPI threads; GetStatusFlags also from the analog
// event thread. Each accessory command is atomic; the callers serialise
// sequences of them.
#include <cstdint>
#include <memory>
#include <string>

#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/ana_status.h"

namespace Kelvo {
// Local time of the last connection (the layout of a SYSTEMTIME).
struct ConnectionTime {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};
}  // namespace Kelvo

// The analog event source reads its status flags (AnaHw::IDownconverterStatus).
class IKelvoCtrl : public AnaHw::IDownconverterStatus {
 public:
  virtual ~IKelvoCtrl() = default;
  // Re-initialises the accessory unless it is connected with an unchanged
  // EEPROM header (*unchanged true then); the re-initialisation's first
  // failed step (no accessory on the bus is none).
  virtual AnaHw::Status CheckConnection(bool* unchanged) = 0;
  // Switched on from off it runs a check; when that check fails the
  // switch stays off and the check's failure is the answer.
  virtual AnaHw::Status SetAutoConnectionCheck(bool on) = 0;
  virtual bool GetAutoConnectionCheck() = 0;
  // Folder holding "kelvo\measctrl.xsvf" and folder holding "waittime.xml".
  virtual AnaHw::Status SetFolders(const wchar_t* dataFolder, const wchar_t* configFolder) = 0;
  // Start-up: connect, start, program the logic when needed, reset.
  virtual AnaHw::Status Initialize() = 0;
  // Reads the downconverter's wait times again.
  virtual AnaHw::Status LoadConfig() = 0;
  virtual AnaHw::Status UsbReset() = 0;
  // True while the accessory is open.
  virtual bool IsConnected() = 0;
  virtual AnaHw::Status Connect() = 0;
  virtual AnaHw::Status StartDevice() = 0;
  // Accessory reset (instrument reset).
  virtual AnaHw::Status SetReset() = 0;
  virtual AnaHw::Status Disconnect() = 0;
  virtual AnaHw::Status GetFwrevision(std::string& text) = 0;
  virtual AnaHw::Status WriteAuxByte(std::uint8_t value) = 0;
  virtual AnaHw::Status ReadAuxFlag(int& flag) = 0;
  // Registers 0 to 255; an address or value outside a byte is E_FAIL and
  // nothing is sent.
  virtual AnaHw::Status SetAregister(int address, int value) = 0;
  virtual AnaHw::Status GetAregister(int address, std::uint8_t& value) = 0;
  virtual AnaHw::Status WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values) = 0;
  virtual AnaHw::Status TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in) = 0;
  virtual AnaHw::Status WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) = 0;
  virtual AnaHw::Status ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) = 0;
  virtual AnaHw::Status ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) = 0;
  virtual AnaHw::Status SetCpldload(const wchar_t* path) = 0;
  virtual AnaHw::Status SetA12Reset() = 0;
  virtual AnaHw::Status SetA12Eeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) = 0;
  virtual AnaHw::Status GetA12Eeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) = 0;
  virtual AnaHw::Status SetA12Dacefc1(int dac, std::uint16_t value) = 0;
  virtual AnaHw::Status GetA12Dacefc1(int dac, std::uint16_t& value) = 0;
  // source -1 (OFF) to 6; frequency in Hz.
  virtual AnaHw::Status GetFbusmeasure(int source, double& frequency, bool& overflow) = 0;
  // period in µs.
  virtual AnaHw::Status GetA12DcbusMeasureA(int period, int points) = 0;
  // samples: room for 4096.
  virtual AnaHw::Status GetA12DcbusMeasureB(int& count, std::uint16_t* samples) = 0;
  virtual AnaHw::Status SetDcbusSelectA12(int source, bool exclusive) = 0;
  virtual AnaHw::Status GetA12DcbusSelect(int& source) = 0;
  // 0 NORMal, 1 SHIFt.
  virtual AnaHw::Status SetA12Refmode(int mode) = 0;
  // 0 while not connected.
  AnaHw::Status GetStatusFlags(int& flags) override = 0;
  // The mean of the samples as a bus voltage.
  virtual AnaHw::Status GetDcbusMeasure(int period, int points, double& volts) = 0;
  virtual AnaHw::Status SetA4ChannelReset(int channel) = 0;
  virtual AnaHw::Status GetA4ChannelBdid(int channel, int& id) = 0;
  virtual AnaHw::Status GetA4ChannelStatus(int channel, int& status) = 0;
  virtual AnaHw::Status SetA4ChannelSamplerIf(int channel, int samplerIf) = 0;
  virtual AnaHw::Status SetA4ChannelSamplerPolarity(int channel, int polarity) = 0;
  virtual AnaHw::Status SetA4ChannelSamplerGain(int channel, int gain) = 0;
  virtual AnaHw::Status SetA4ChannelSamplerBw(int channel, int bandwidth) = 0;
  virtual AnaHw::Status SetA4ChannelSamplerReference(int channel, int divider) = 0;
  virtual AnaHw::Status SetA4ChannelAttout1(int channel, double dB) = 0;
  virtual AnaHw::Status SetA4ChannelAttout2(int channel, double dB) = 0;
  virtual AnaHw::Status SetA4ChannelAttsmpl(int channel, double dB) = 0;
  virtual AnaHw::Status SetA4ChannelDacpretune(int channel, int dac, std::uint16_t value) = 0;
  virtual AnaHw::Status GetA4ChannelDacpretune(int channel, int dac, std::uint16_t& value) = 0;
  virtual AnaHw::Status SetA4ChannelFbusselect(int channel, int source) = 0;
  virtual AnaHw::Status SetDcbusSelectA4(int channel, int source, bool exclusive) = 0;
  virtual AnaHw::Status GetDcbusSelectA4(int channel, int& source) = 0;
  virtual AnaHw::Status SetA4ChannelIrqmask(int channel, bool masked) = 0;
  // Hz; placed on the LO grid (odd multiples of 25 MHz).
  virtual AnaHw::Status SetChannelLofrequency(int channel, double frequency) = 0;
  virtual AnaHw::Status GetChannelLofrequency(int channel, double& frequency) = 0;
  virtual AnaHw::Status SetLoFrequencies(double channel1, double channel2) = 0;
  virtual AnaHw::Status SetChannelLolevel(int channel, double level) = 0;
  virtual AnaHw::Status GetChannelLolevel(int channel, double& level) = 0;
  // 0 wide, 1 narrow.
  virtual AnaHw::Status SetChannelLobw(int channel, int bandwidth) = 0;
  virtual AnaHw::Status GetChannelLobw(int channel, int& bandwidth) = 0;
  virtual AnaHw::Status PulseA4IrqMask() = 0;
  virtual AnaHw::Status SetA5ChannelReset(int channel) = 0;
  virtual AnaHw::Status GetA5ChannelBdid(int channel, int& id) = 0;
  virtual AnaHw::Status SetA5ChannelPllunlkclr(int channel) = 0;
  virtual AnaHw::Status SetA5ChannelPllgain(int channel, int gain) = 0;
  virtual AnaHw::Status GetA5ChannelPllstate(int channel, bool& locked) = 0;
  virtual AnaHw::Status SetA5ChannelPllloop(int channel, bool open) = 0;
  virtual AnaHw::Status SetA5ChannelReference(int channel, int reference) = 0;
  virtual AnaHw::Status SetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t value) = 0;
  virtual AnaHw::Status GetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t& value) = 0;
  virtual AnaHw::Status SetDcbusSelectA5(int channel, int source, bool exclusive) = 0;
  virtual AnaHw::Status GetDcbusSelectA5(int channel, int& source) = 0;
  virtual AnaHw::Status SetA6Reset() = 0;
  virtual AnaHw::Status GetA6Bdid(int& id) = 0;
  virtual AnaHw::Status SetA6ChannelGain1(int channel, int gain) = 0;
  virtual AnaHw::Status SetA6ChannelGain2(int channel, int gain) = 0;
  virtual AnaHw::Status SetA6ChannelDport(int channel, int port) = 0;
  virtual AnaHw::Status SetA6ChannelAttenuator(int channel, int setting) = 0;
  virtual AnaHw::Status SetA6ChannelIdac(int channel, std::uint16_t value) = 0;
  virtual AnaHw::Status GetA6ChannelIdac(int channel, std::uint16_t& value) = 0;
  virtual AnaHw::Status SetDcbusSelectA6(int source, bool exclusive) = 0;
  virtual AnaHw::Status GetA6DcbusSelect(int& source) = 0;
  virtual AnaHw::Status SetChannelMixerBias(int channel, double bias) = 0;
  virtual AnaHw::Status GetChannelMixerBias(int channel, double& bias) = 0;
  // dB, clamped to 0 to 40.
  virtual AnaHw::Status SetChannelIfgain(int channel, int gain) = 0;
  virtual AnaHw::Status GetChannelIfgain(int channel, int& gain) = 0;
  virtual AnaHw::Status SetIfGainBoth(int channel1, int channel2) = 0;
  // The accessory's model and product names, as the title bar shows them.
  virtual std::string GetModelName() = 0;
  virtual std::string GetProductName() = 0;
  virtual AnaHw::Status SetCorrectionLoadxml(const wchar_t* folder) = 0;
  virtual AnaHw::Status SetCorrectionStoreXml(const wchar_t* folder) = 0;
  virtual AnaHw::Status SetCorrectionLoadeeprom() = 0;
  virtual AnaHw::Status SetCorrectionStoreEeprom() = 0;
  // The accessory's identification: maker, model, serial number and
  // firmware revision, comma-separated; "0,0,0,0" while it is absent.
  virtual AnaHw::Status GetDconverterIdn(std::string& out) = 0;
  virtual AnaHw::Status GetConnectionTime(Kelvo::ConnectionTime& time) = 0;
  // The serial number of the accessory's identification record;
  // "(No Information)" when the record fails its check. E_FAIL and empty
  // while the accessory is not connected.
  virtual AnaHw::Status GetSerialNumber(std::string& serial) = 0;
  // ADC voltage of a raw sample; the bus voltage of the selected source.
  virtual AnaHw::Status GetA12DcbusData(double raw, double& volts) = 0;
  virtual AnaHw::Status GetA12DcbusMeasureC(double raw, double& volts) = 0;
  virtual AnaHw::Status GetProgramAndFormatInfo(int& program, int& correctionFormat, int& limitFormat) = 0;
  virtual AnaHw::Status SetDcbusClear() = 0;
  // mode 0 internal, 1 external, 2 free run; status: lock status bits.
  virtual AnaHw::Status SetReferenceMode(int mode, int& status) = 0;
  virtual AnaHw::Status GetReferenceModeValue(int& mode) = 0;
  virtual AnaHw::Status GetReferenceLockStatus(int& status) = 0;
  virtual AnaHw::Status GetChannelIflevel(int channel, double frequency, double& dbm) = 0;
  // measure: run the oven check of both channels first.
  virtual AnaHw::Status GetOvenStatus(int& status, bool measure) = 0;
  // harmonic (1 or 3) and side (non-zero: low side) of the mixing.
  virtual AnaHw::Status SetCorrFrequency(int channel, double harmonic, int lowSide) = 0;
  // a: the IF frequency (values A and B), b: the RF frequency (C and D).
  virtual AnaHw::Status GetCorrValueA(int channel, double a, double b, double& value) = 0;
  virtual AnaHw::Status GetCorrValueB(int channel, double a, double b, double& value) = 0;
  virtual AnaHw::Status GetCorrValueC(int channel, double a, double b, double& value) = 0;
  virtual AnaHw::Status GetCorrValueD(int channel, double a, double b, double& value) = 0;
  // The smallest factors of the channel's RF and IF mixer tables for its
  // mixing (SetCorrFrequency); 1.0 while no correction is loaded.
  virtual AnaHw::Status GetMinCorrFactors(int channel, double& rf, double& ifMixer) = 0;
  virtual AnaHw::Status GetCorrFreqRange(int channel, double& minimum, double& maximum) = 0;
  virtual AnaHw::Status SetCorrectionStateRf(bool on) = 0;
  virtual AnaHw::Status SetCorrectionStateIfmixer(bool on) = 0;
  virtual AnaHw::Status SetCorrectionStateIfgainA(bool on) = 0;
  virtual AnaHw::Status SetCorrectionStateIfgainB(bool on) = 0;
  virtual AnaHw::Status SetCorrectionStateIfatt(bool on) = 0;
  virtual AnaHw::Status SetCorrectionStateThrupath(bool on) = 0;
  virtual AnaHw::Status SetCorrectionStateIfpath(bool on) = 0;
  virtual AnaHw::Status GetCorrectionDatavalid(bool& valid) = 0;
  virtual AnaHw::Status SetTestlimitLoadxml(const wchar_t* folder) = 0;
  virtual AnaHw::Status SetTestlimitStoreXml(const wchar_t* folder) = 0;
  virtual AnaHw::Status SetTestlimitLoadeeprom() = 0;
  virtual AnaHw::Status SetTestlimitStoreEeprom() = 0;
  virtual AnaHw::Status SetTestexecute(bool& pass) = 0;
  virtual AnaHw::Status GetTestpassfail(bool& pass) = 0;
  // board: "A4", "A14", "A5", "A15", "A6" or "A12".
  virtual AnaHw::Status GetBoardTestFailBits(const char* board, int& bits) = 0;
  virtual AnaHw::Status SetTestdisplayA4(const char* board, std::string& text) = 0;
  virtual AnaHw::Status GetTestlimitDatavalid(bool& valid) = 0;
};

// Stores the downconverter controller of the published hardware set;
// ANA_E_FAIL and null while none is published.
AnaHw::Status GetKelvoCtrl(IKelvoCtrl** out);

namespace AnaHw {

// A new downconverter controller (main/hw/analog/kelvo): it opens the
// accessory's device only when initialised.
std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl();

}  // namespace AnaHw
