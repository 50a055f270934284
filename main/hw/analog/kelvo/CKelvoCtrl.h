#pragma once
// The downconverter controller (IKelvoCtrl): keeps the settings of both
// channels, connects to the accessory and resets it, checks the connection
// when devices change, runs the LO, IF and reference algorithms, owns the
// seven correction objects and the six board tests, and stores corrections
// and limits in the accessory's EEPROM and in XML files.
//
// One lives in the hardware controllers' set of the program context; it
// touches the accessory only from Initialize on. The connected flag is
// atomic: the analog event thread polls the status flags while the UI
// thread runs sequences; the controller holds no lock while it waits.
//
// Thread: see IKelvoCtrl.h.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/kelvo/KelvoEnv.h"

namespace Kelvo {

class CKelvoApi;
class CA4Corr;
class CA5Corr;
class CA6Corr;
class CA6Conversion;
class CA12Corr;
class CBdTest;
struct LoSequence;

inline constexpr std::size_t kEepromHeaderSize = 256;

class CKelvoCtrl : public IKelvoCtrl {
 public:
  explicit CKelvoCtrl(KelvoEnv env = {});
  // The access object of the caller's (tests).
  CKelvoCtrl(KelvoEnv env, std::unique_ptr<CKelvoApi> api);
  ~CKelvoCtrl() override;
  CKelvoCtrl(const CKelvoCtrl&) = delete;
  CKelvoCtrl& operator=(const CKelvoCtrl&) = delete;

  AnaHw::Status CheckConnection(bool* unchanged) override;
  AnaHw::Status SetAutoConnectionCheck(bool on) override;
  bool GetAutoConnectionCheck() override { return autoCheck_; }
  AnaHw::Status SetFolders(const wchar_t* dataFolder, const wchar_t* configFolder) override;
  AnaHw::Status Initialize() override;
  AnaHw::Status LoadConfig() override;
  AnaHw::Status UsbReset() override;
  bool IsConnected() override;
  AnaHw::Status Connect() override;
  AnaHw::Status StartDevice() override;
  AnaHw::Status SetReset() override;
  AnaHw::Status Disconnect() override;
  AnaHw::Status GetFwrevision(std::string& text) override;
  AnaHw::Status WriteAuxByte(std::uint8_t value) override;
  AnaHw::Status ReadAuxFlag(int& flag) override;
  AnaHw::Status SetAregister(int address, int value) override;
  AnaHw::Status GetAregister(int address, std::uint8_t& value) override;
  AnaHw::Status WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values) override;
  AnaHw::Status TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in) override;
  AnaHw::Status WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) override;
  AnaHw::Status ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) override;
  AnaHw::Status ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) override;
  AnaHw::Status SetCpldload(const wchar_t* path) override;
  AnaHw::Status SetA12Reset() override;
  AnaHw::Status SetA12Eeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) override;
  AnaHw::Status GetA12Eeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) override;
  AnaHw::Status SetA12Dacefc1(int dac, std::uint16_t value) override;
  AnaHw::Status GetA12Dacefc1(int dac, std::uint16_t& value) override;
  AnaHw::Status GetFbusmeasure(int source, double& frequency, bool& overflow) override;
  AnaHw::Status GetA12DcbusMeasureA(int period, int points) override;
  AnaHw::Status GetA12DcbusMeasureB(int& count, std::uint16_t* samples) override;
  AnaHw::Status SetDcbusSelectA12(int source, bool exclusive) override;
  AnaHw::Status GetA12DcbusSelect(int& source) override;
  AnaHw::Status SetA12Refmode(int mode) override;
  AnaHw::Status GetStatusFlags(int& flags) override;
  AnaHw::Status GetDcbusMeasure(int period, int points, double& volts) override;
  AnaHw::Status SetA4ChannelReset(int channel) override;
  AnaHw::Status GetA4ChannelBdid(int channel, int& id) override;
  AnaHw::Status GetA4ChannelStatus(int channel, int& status) override;
  AnaHw::Status SetA4ChannelSamplerIf(int channel, int samplerIf) override;
  AnaHw::Status SetA4ChannelSamplerPolarity(int channel, int polarity) override;
  AnaHw::Status SetA4ChannelSamplerGain(int channel, int gain) override;
  AnaHw::Status SetA4ChannelSamplerBw(int channel, int bandwidth) override;
  AnaHw::Status SetA4ChannelSamplerReference(int channel, int divider) override;
  AnaHw::Status SetA4ChannelAttout1(int channel, double dB) override;
  AnaHw::Status SetA4ChannelAttout2(int channel, double dB) override;
  AnaHw::Status SetA4ChannelAttsmpl(int channel, double dB) override;
  AnaHw::Status SetA4ChannelDacpretune(int channel, int dac, std::uint16_t value) override;
  AnaHw::Status GetA4ChannelDacpretune(int channel, int dac, std::uint16_t& value) override;
  AnaHw::Status SetA4ChannelFbusselect(int channel, int source) override;
  AnaHw::Status SetDcbusSelectA4(int channel, int source, bool exclusive) override;
  AnaHw::Status GetDcbusSelectA4(int channel, int& source) override;
  AnaHw::Status SetA4ChannelIrqmask(int channel, bool masked) override;
  AnaHw::Status SetChannelLofrequency(int channel, double frequency) override;
  AnaHw::Status GetChannelLofrequency(int channel, double& frequency) override;
  AnaHw::Status SetLoFrequencies(double channel1, double channel2) override;
  AnaHw::Status SetChannelLolevel(int channel, double level) override;
  AnaHw::Status GetChannelLolevel(int channel, double& level) override;
  AnaHw::Status SetChannelLobw(int channel, int bandwidth) override;
  AnaHw::Status GetChannelLobw(int channel, int& bandwidth) override;
  AnaHw::Status PulseA4IrqMask() override;
  AnaHw::Status SetA5ChannelReset(int channel) override;
  AnaHw::Status GetA5ChannelBdid(int channel, int& id) override;
  AnaHw::Status SetA5ChannelPllunlkclr(int channel) override;
  AnaHw::Status SetA5ChannelPllgain(int channel, int gain) override;
  AnaHw::Status GetA5ChannelPllstate(int channel, bool& locked) override;
  AnaHw::Status SetA5ChannelPllloop(int channel, bool open) override;
  AnaHw::Status SetA5ChannelReference(int channel, int reference) override;
  AnaHw::Status SetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t value) override;
  AnaHw::Status GetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t& value) override;
  AnaHw::Status SetDcbusSelectA5(int channel, int source, bool exclusive) override;
  AnaHw::Status GetDcbusSelectA5(int channel, int& source) override;
  AnaHw::Status SetA6Reset() override;
  AnaHw::Status GetA6Bdid(int& id) override;
  AnaHw::Status SetA6ChannelGain1(int channel, int gain) override;
  AnaHw::Status SetA6ChannelGain2(int channel, int gain) override;
  AnaHw::Status SetA6ChannelDport(int channel, int port) override;
  AnaHw::Status SetA6ChannelAttenuator(int channel, int setting) override;
  AnaHw::Status SetA6ChannelIdac(int channel, std::uint16_t value) override;
  AnaHw::Status GetA6ChannelIdac(int channel, std::uint16_t& value) override;
  AnaHw::Status SetDcbusSelectA6(int source, bool exclusive) override;
  AnaHw::Status GetA6DcbusSelect(int& source) override;
  AnaHw::Status SetChannelMixerBias(int channel, double bias) override;
  AnaHw::Status GetChannelMixerBias(int channel, double& bias) override;
  AnaHw::Status SetChannelIfgain(int channel, int gain) override;
  AnaHw::Status GetChannelIfgain(int channel, int& gain) override;
  AnaHw::Status SetIfGainBoth(int channel1, int channel2) override;
  std::string GetModelName() override { return "Kelvox"; }
  std::string GetProductName() override { return "Microwave Downconverter"; }
  AnaHw::Status SetCorrectionLoadxml(const wchar_t* folder) override;
  AnaHw::Status SetCorrectionStoreXml(const wchar_t* folder) override;
  AnaHw::Status SetCorrectionLoadeeprom() override;
  AnaHw::Status SetCorrectionStoreEeprom() override;
  AnaHw::Status GetDconverterIdn(std::string& out) override;
  AnaHw::Status GetConnectionTime(ConnectionTime& time) override;
  AnaHw::Status GetSerialNumber(std::string& serial) override;
  AnaHw::Status GetA12DcbusData(double raw, double& volts) override;
  AnaHw::Status GetA12DcbusMeasureC(double raw, double& volts) override;
  AnaHw::Status GetProgramAndFormatInfo(int& program, int& correctionFormat, int& limitFormat) override;
  AnaHw::Status SetDcbusClear() override;
  AnaHw::Status SetReferenceMode(int mode, int& status) override;
  AnaHw::Status GetReferenceModeValue(int& mode) override;
  AnaHw::Status GetReferenceLockStatus(int& status) override;
  AnaHw::Status GetChannelIflevel(int channel, double frequency, double& dbm) override;
  AnaHw::Status GetOvenStatus(int& status, bool measure) override;
  AnaHw::Status SetCorrFrequency(int channel, double harmonic, int lowSide) override;
  AnaHw::Status GetCorrValueA(int channel, double a, double b, double& value) override;
  AnaHw::Status GetCorrValueB(int channel, double a, double b, double& value) override;
  AnaHw::Status GetCorrValueC(int channel, double a, double b, double& value) override;
  AnaHw::Status GetCorrValueD(int channel, double a, double b, double& value) override;
  AnaHw::Status GetMinCorrFactors(int channel, double& rf, double& ifMixer) override;
  AnaHw::Status GetCorrFreqRange(int channel, double& minimum, double& maximum) override;
  AnaHw::Status SetCorrectionStateRf(bool on) override;
  AnaHw::Status SetCorrectionStateIfmixer(bool on) override;
  AnaHw::Status SetCorrectionStateIfgainA(bool on) override;
  AnaHw::Status SetCorrectionStateIfgainB(bool on) override;
  AnaHw::Status SetCorrectionStateIfatt(bool on) override;
  AnaHw::Status SetCorrectionStateThrupath(bool on) override;
  AnaHw::Status SetCorrectionStateIfpath(bool on) override;
  AnaHw::Status GetCorrectionDatavalid(bool& valid) override;
  AnaHw::Status SetTestlimitLoadxml(const wchar_t* folder) override;
  AnaHw::Status SetTestlimitStoreXml(const wchar_t* folder) override;
  AnaHw::Status SetTestlimitLoadeeprom() override;
  AnaHw::Status SetTestlimitStoreEeprom() override;
  AnaHw::Status SetTestexecute(bool& pass) override;
  AnaHw::Status GetTestpassfail(bool& pass) override;
  AnaHw::Status GetBoardTestFailBits(const char* board, int& bits) override;
  AnaHw::Status SetTestdisplayA4(const char* board, std::string& text) override;
  AnaHw::Status GetTestlimitDatavalid(bool& valid) override;

  // The YIG tuning wait (µs) for a step between two LO frequencies.
  std::uint32_t YigWait(double from, double to) const;
  // The channel's IF path as its calibration describes it for the IF gain
  // stages and attenuator set now (a copy the caller owns).
  std::unique_ptr<CA6Conversion> CurrentA6Conversion(int channel) const;

 private:
  struct LoPlan;
  struct Settings;

  void Defaults();
  // Disconnects, connects, starts, programs the logic and resets; the
  // first step that failed.
  [[nodiscard]] AnaHw::Status Reinitialise();
  void ProgramLogicIfNeeded();
  HRESULT YigExercise();
  HRESULT A4DacDefaults(int channel);
  HRESULT A5DacDefaults(int channel);
  HRESULT LockWait();
  LoPlan PlanLo(int channel, double frequency);
  HRESULT RunHostLo(int channel, const LoPlan& plan, double step);
  HRESULT MeasureOneVolt(double& volts);
  HRESULT ReferenceInputCheck(int mode, int& bits);
  HRESULT OvenCheck(bool channel1, bool channel2);
  double DcbusFactor() const;
  void ShowMessage(const std::string& text, unsigned ms);
  void ReportSyscal(const std::wstring& file, const std::string& tag);
  void Sleep(unsigned ms);
  CBdTest* BoardTest(const char* board);
  // One correction switch of both A6 objects.
  HRESULT BothA6(void (CA6Corr::*setter)(bool), bool on);

  // EEPROM store (CKelvoCtrlStore.cpp).
  HRESULT ReadHeader(std::array<std::uint8_t, kEepromHeaderSize>& header);
  HRESULT ReadRecordData(const std::uint8_t* record, bool correction, std::vector<std::uint8_t>& data);
  bool HeaderUnchanged();
  HRESULT ReloadWhenChanged();
  HRESULT WriteIdentificationIfInvalid(const std::uint8_t* header);
  std::string SerialText() const;

  KelvoEnv env_;
  std::unique_ptr<CKelvoApi> api_;
  std::unique_ptr<CA4Corr> a4Corr_[2];
  std::unique_ptr<CA5Corr> a5Corr_[2];
  std::unique_ptr<CA6Corr> a6Corr_[2];
  std::unique_ptr<CA12Corr> a12Corr_;
  std::unique_ptr<CBdTest> tests_[6];  // A4, A14, A5, A15, A6, A12
  bool eepromMessageShown_ = false;
  bool initialised_ = false;
  std::atomic<bool> autoCheck_{true};
  std::wstring dataFolder_, configFolder_;
  int yigWait_ = 0;
  int pllWait_ = 20000;
  unsigned resetWait_ = 100000;
  int sequenceInAccessory_ = 1;
  std::unique_ptr<Settings> s_;
  std::array<std::uint8_t, kEepromHeaderSize> headerCache_{};
  ConnectionTime connectionTime_;
};

}  // namespace Kelvo
