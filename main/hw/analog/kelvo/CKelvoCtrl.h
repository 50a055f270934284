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

  bool CheckConnection() override;
  HRESULT SetAutoConnectionCheck(bool on) override;
  bool GetAutoConnectionCheck() override { return autoCheck_; }
  HRESULT SetFolders(const wchar_t* dataFolder, const wchar_t* configFolder) override;
  HRESULT Initialize() override;
  HRESULT LoadConfig() override;
  HRESULT UsbReset() override;
  bool IsConnected() override;
  HRESULT Connect() override;
  HRESULT StartDevice() override;
  HRESULT SetReset() override;
  HRESULT Disconnect() override;
  HRESULT GetFwrevision(std::string& text) override;
  HRESULT WriteAuxByte(std::uint8_t value) override;
  HRESULT ReadAuxFlag(int& flag) override;
  HRESULT SetAregister(int address, int value) override;
  HRESULT GetAregister(int address, std::uint8_t& value) override;
  HRESULT WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values) override;
  HRESULT TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in) override;
  HRESULT WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) override;
  HRESULT ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) override;
  HRESULT ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) override;
  HRESULT SetCpldload(const wchar_t* path) override;
  HRESULT SetA12Reset() override;
  HRESULT SetA12Eeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) override;
  HRESULT GetA12Eeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) override;
  HRESULT SetA12Dacefc1(int dac, std::uint16_t value) override;
  HRESULT GetA12Dacefc1(int dac, std::uint16_t& value) override;
  HRESULT GetFbusmeasure(int source, double& frequency, bool& overflow) override;
  HRESULT GetA12DcbusMeasureA(int period, int points) override;
  HRESULT GetA12DcbusMeasureB(int& count, std::uint16_t* samples) override;
  HRESULT SetDcbusSelectA12(int source, bool exclusive) override;
  HRESULT GetA12DcbusSelect(int& source) override;
  HRESULT SetA12Refmode(int mode) override;
  HRESULT GetStatusFlags(int& flags) override;
  HRESULT GetDcbusMeasure(int period, int points, double& volts) override;
  HRESULT SetA4ChannelReset(int channel) override;
  HRESULT GetA4ChannelBdid(int channel, int& id) override;
  HRESULT GetA4ChannelStatus(int channel, int& status) override;
  HRESULT SetA4ChannelSamplerIf(int channel, int samplerIf) override;
  HRESULT SetA4ChannelSamplerPolarity(int channel, int polarity) override;
  HRESULT SetA4ChannelSamplerGain(int channel, int gain) override;
  HRESULT SetA4ChannelSamplerBw(int channel, int bandwidth) override;
  HRESULT SetA4ChannelSamplerReference(int channel, int divider) override;
  HRESULT SetA4ChannelAttout1(int channel, double dB) override;
  HRESULT SetA4ChannelAttout2(int channel, double dB) override;
  HRESULT SetA4ChannelAttsmpl(int channel, double dB) override;
  HRESULT SetA4ChannelDacpretune(int channel, int dac, std::uint16_t value) override;
  HRESULT GetA4ChannelDacpretune(int channel, int dac, std::uint16_t& value) override;
  HRESULT SetA4ChannelFbusselect(int channel, int source) override;
  HRESULT SetDcbusSelectA4(int channel, int source, bool exclusive) override;
  HRESULT GetDcbusSelectA4(int channel, int& source) override;
  HRESULT SetA4ChannelIrqmask(int channel, bool masked) override;
  HRESULT SetChannelLofrequency(int channel, double frequency) override;
  HRESULT GetChannelLofrequency(int channel, double& frequency) override;
  HRESULT SetLoFrequencies(double channel1, double channel2) override;
  HRESULT SetChannelLolevel(int channel, double level) override;
  HRESULT GetChannelLolevel(int channel, double& level) override;
  HRESULT SetChannelLobw(int channel, int bandwidth) override;
  HRESULT GetChannelLobw(int channel, int& bandwidth) override;
  HRESULT PulseA4IrqMask() override;
  HRESULT SetA5ChannelReset(int channel) override;
  HRESULT GetA5ChannelBdid(int channel, int& id) override;
  HRESULT SetA5ChannelPllunlkclr(int channel) override;
  HRESULT SetA5ChannelPllgain(int channel, int gain) override;
  HRESULT GetA5ChannelPllstate(int channel, bool& locked) override;
  HRESULT SetA5ChannelPllloop(int channel, bool open) override;
  HRESULT SetA5ChannelReference(int channel, int reference) override;
  HRESULT SetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t value) override;
  HRESULT GetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t& value) override;
  HRESULT SetDcbusSelectA5(int channel, int source, bool exclusive) override;
  HRESULT GetDcbusSelectA5(int channel, int& source) override;
  HRESULT SetA6Reset() override;
  HRESULT GetA6Bdid(int& id) override;
  HRESULT SetA6ChannelGain1(int channel, int gain) override;
  HRESULT SetA6ChannelGain2(int channel, int gain) override;
  HRESULT SetA6ChannelDport(int channel, int port) override;
  HRESULT SetA6ChannelAttenuator(int channel, int setting) override;
  HRESULT SetA6ChannelIdac(int channel, std::uint16_t value) override;
  HRESULT GetA6ChannelIdac(int channel, std::uint16_t& value) override;
  HRESULT SetDcbusSelectA6(int source, bool exclusive) override;
  HRESULT GetA6DcbusSelect(int& source) override;
  HRESULT SetChannelMixerBias(int channel, double bias) override;
  HRESULT GetChannelMixerBias(int channel, double& bias) override;
  HRESULT SetChannelIfgain(int channel, int gain) override;
  HRESULT GetChannelIfgain(int channel, int& gain) override;
  HRESULT SetIfGainBoth(int channel1, int channel2) override;
  std::string GetModelName() override { return "Kelvox"; }
  std::string GetProductName() override { return "Microwave Downconverter"; }
  HRESULT SetCorrectionLoadxml(const wchar_t* folder) override;
  HRESULT SetCorrectionStoreXml(const wchar_t* folder) override;
  HRESULT SetCorrectionLoadeeprom() override;
  HRESULT SetCorrectionStoreEeprom() override;
  HRESULT GetDconverterIdn(std::string& out) override;
  HRESULT GetConnectionTime(ConnectionTime& time) override;
  HRESULT GetSerialNumber(std::string& serial) override;
  HRESULT GetA12DcbusData(double raw, double& volts) override;
  HRESULT GetA12DcbusMeasureC(double raw, double& volts) override;
  HRESULT GetProgramAndFormatInfo(int& program, int& correctionFormat, int& limitFormat) override;
  HRESULT SetDcbusClear() override;
  HRESULT SetReferenceMode(int mode, int& status) override;
  HRESULT GetReferenceModeValue(int& mode) override;
  HRESULT GetReferenceLockStatus(int& status) override;
  HRESULT GetChannelIflevel(int channel, double frequency, double& dbm) override;
  HRESULT GetOvenStatus(int& status, bool measure) override;
  HRESULT SetCorrFrequency(int channel, double harmonic, int lowSide) override;
  HRESULT GetCorrValueA(int channel, double a, double b, double& value) override;
  HRESULT GetCorrValueB(int channel, double a, double b, double& value) override;
  HRESULT GetCorrValueC(int channel, double a, double b, double& value) override;
  HRESULT GetCorrValueD(int channel, double a, double b, double& value) override;
  HRESULT GetMinCorrFactors(int channel, double& rf, double& ifMixer) override;
  HRESULT GetCorrFreqRange(int channel, double& minimum, double& maximum) override;
  HRESULT SetCorrectionStateRf(bool on) override;
  HRESULT SetCorrectionStateIfmixer(bool on) override;
  HRESULT SetCorrectionStateIfgainA(bool on) override;
  HRESULT SetCorrectionStateIfgainB(bool on) override;
  HRESULT SetCorrectionStateIfatt(bool on) override;
  HRESULT SetCorrectionStateThrupath(bool on) override;
  HRESULT SetCorrectionStateIfpath(bool on) override;
  HRESULT GetCorrectionDatavalid(bool& valid) override;
  HRESULT SetTestlimitLoadxml(const wchar_t* folder) override;
  HRESULT SetTestlimitStoreXml(const wchar_t* folder) override;
  HRESULT SetTestlimitLoadeeprom() override;
  HRESULT SetTestlimitStoreEeprom() override;
  HRESULT SetTestexecute(bool& pass) override;
  HRESULT GetTestpassfail(bool& pass) override;
  HRESULT GetBoardTestFailBits(const char* board, int& bits) override;
  HRESULT SetTestdisplayA4(const char* board, std::string& text) override;
  HRESULT GetTestlimitDatavalid(bool& valid) override;

  // The YIG tuning wait (µs) for a step between two LO frequencies.
  std::uint32_t YigWait(double from, double to) const;
  // The channel's IF path as its calibration describes it for the IF gain
  // stages and attenuator set now (a copy the caller owns).
  std::unique_ptr<CA6Conversion> CurrentA6Conversion(int channel) const;

 private:
  struct LoPlan;
  struct Settings;

  void Defaults();
  void Reinitialise();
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
