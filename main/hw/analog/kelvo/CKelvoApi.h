#pragma once
// The accessory's register map and board operations over one owned
// CKelvoChannel. Every operation returns S_OK, the HRESULT a failing
// command threw, E_FAIL for any other exception, or E_INVALIDARG without
// sending anything when an enumeration argument is out of range.
// Operations of several commands stop at the first failure.
//
// Channels: 0 is channel 1, any other value channel 2 (A4/A5 registers
// +0x20, A6 registers +2).
//
// Thread: any; each command is atomic, a sequence of several is not.
#include <cstdint>
#include <memory>
#include <string>

#include "hw/analog/common/ana_status.h"

namespace Kelvo {

class CKelvoChannel;

// The controller's LO sequence values of one channel (enumerations of the
// controller in fields 2 to 5: IF 0/1, polarity 0/1, loop gain 0..4,
// bandwidth 0 wide / 1 narrow).
struct LoSequence {
  int samplerIf = 0;
  int polarity = 0;
  int loopGain = 0;
  int bandwidth = 0;
  std::uint8_t samplerAtt = 0;
  std::uint8_t outputAtt1 = 0;
  std::uint8_t outputAtt2 = 0;
  std::uint16_t pretuneDac = 0;
  std::uint16_t pfdGainDac = 0;
  std::uint16_t samplerLevelDac = 0;
  std::uint16_t att1Dac = 0;
  std::uint16_t att2Dac = 0;
};

// The values of SetA6Both for one channel.
struct A6Stages {
  int gain1 = 1;  // 1 GAIN0, 2 GAIN20
  int gain2 = 1;  // 1 GAIN0, 2 GAIN10, 3 THRU port
  int att = 0;
};

class CKelvoApi {
 public:
  explicit CKelvoApi(std::unique_ptr<CKelvoChannel> channel);
  virtual ~CKelvoApi();
  CKelvoApi(const CKelvoApi&) = delete;
  CKelvoApi& operator=(const CKelvoApi&) = delete;

  HRESULT UsbReset();
  HRESULT Connect();
  bool IsOpen() const;
  HRESULT Start();
  HRESULT ResetDevice();
  HRESULT Disconnect();
  HRESULT GetFirmwareRevision(std::string& text);
  HRESULT WriteAuxByte(std::uint8_t value);
  HRESULT ReadAuxFlag(int& flag);
  HRESULT WriteRegister(std::uint8_t address, std::uint8_t value);
  HRESULT ReadRegister(std::uint8_t address, std::uint8_t& value);
  HRESULT ModifyRegister(std::uint8_t address, std::uint8_t value, std::uint8_t mask);
  HRESULT WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values);
  HRESULT TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in);
  HRESULT ModifyRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values,
                          const std::uint8_t* masks);
  HRESULT ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c);
  HRESULT WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes);
  HRESULT ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes);
  HRESULT WriteEeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes);
  HRESULT ReadEeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes);
  HRESULT SetA12Dac(int dac, std::uint16_t value);
  HRESULT GetA12Dac(int dac, std::uint16_t& value);
  HRESULT MeasureA12Fbus(int source, double& frequency, int& overflow);
  HRESULT StartDcbusMeasure(int period, int points);
  HRESULT ReadDcbusData(std::uint16_t& count, std::uint16_t* samples);
  HRESULT GetStatusFlags(std::uint8_t& flags);
  HRESULT UnmaskStatusFlags(std::uint8_t mask);
  HRESULT MaskStatusFlags(std::uint8_t mask);
  HRESULT ClearDcbus();
  HRESULT SetA4Dac(int channel, int dac, std::uint16_t value);
  HRESULT GetA4Dac(int channel, int dac, std::uint16_t& value);
  HRESULT SetA5Dac(int channel, int dac, std::uint16_t value);
  HRESULT GetA5Dac(int channel, int dac, std::uint16_t& value);
  HRESULT ClearA5PllUnlock(int channel);
  HRESULT SetA6Idac(int channel, std::uint16_t value);
  HRESULT GetA6Idac(int channel, std::uint16_t& value);

  HRESULT ReadProgramState(std::uint8_t& state);
  HRESULT GetA12DcbusSelect(int& source);
  HRESULT PresetA4(int channel);
  HRESULT GetA4BoardId(int channel, std::uint8_t& id);
  HRESULT GetA4Status(int channel, std::uint8_t& status);
  HRESULT SetSamplerIf(int channel, int samplerIf);
  HRESULT SetSamplerPolarity(int channel, int polarity);
  HRESULT SetSamplerLoopGain(int channel, int gain);
  HRESULT SetSamplerZeroFreq(int channel, int bandwidth);
  HRESULT SetSamplerReference(int channel, int divider);
  HRESULT SetOutputAtt1(int channel, int setting);
  HRESULT SetOutputAtt2(int channel, int setting);
  HRESULT SetSamplerAtt(int channel, int setting);
  HRESULT SetA4Fbus(int channel, int source);
  HRESULT SetA4IrqMask(int channel, bool masked);
  HRESULT PulseA4IrqMask();
  HRESULT PresetA5(int channel);
  HRESULT GetA5BoardId(int channel, std::uint8_t& id);
  HRESULT SetA5PllGain(int channel, int gain);
  HRESULT GetA5PllState(int channel, int& locked);
  HRESULT SetA5PllLoop(int channel, bool open);
  HRESULT SetA5Reference(int channel, int reference);
  HRESULT PresetA6();
  HRESULT GetA6BoardId(std::uint8_t& id);
  HRESULT SetA6Gain1(int channel, int gain);
  HRESULT SetA6Gain2(int channel, int gain);
  HRESULT SetA6Att(int channel, int setting);
  HRESULT SetA6Both(const A6Stages& channel1, const A6Stages& channel2);
  HRESULT SelectA12Dcbus(int source, bool exclusive);
  HRESULT SelectA4Dcbus(int channel, int source, bool exclusive);
  HRESULT SelectA5Dcbus(int channel, int source, bool exclusive);
  HRESULT SelectA6Dcbus(int source, bool exclusive);
  HRESULT SetLoSequence(int channel, const LoSequence& values, std::uint32_t yigWait, std::uint32_t pllWait);
  HRESULT SetLoSequenceBoth(const LoSequence values[2], std::uint32_t yigWait, std::uint32_t pllWait);
  HRESULT LoadProgramFile(const wchar_t* path);

 private:
  struct Triple {
    std::uint8_t address, value, mask;
  };
  HRESULT Rmw(std::uint8_t address, std::uint8_t value, std::uint8_t mask);
  HRESULT SelectExclusive(const Triple& target, bool routed);
  HRESULT SelectTarget(const Triple& target, bool exclusive, bool routed);

  std::unique_ptr<CKelvoChannel> channel_;
};

}  // namespace Kelvo
