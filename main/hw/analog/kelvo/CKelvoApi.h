/*
 * Gives callers a status-returning front to CKelvoChannel, whose commands report failures by
 * throwing. Results come back through reference and pointer parameters, because the return value
 * is taken up by the status. The first methods largely share their names with channel commands,
 * while the later ones speak in board terms such as gains, attenuators and bus sources. LoSequence
 * and A6Stages are plain value sets that a caller fills in and passes whole. A session follows the
 * channel's order: Connect, then Start, then commands, then Disconnect.
 */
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

// The forward declaration is enough to declare the unique_ptr member. Destroying it needs the
// complete type, so the destructor must be defined where CKelvoChannel is fully known.
class CKelvoChannel;

// The controller's LO sequence values of one channel (enumerations of the
// controller in fields 2 to 5: IF 0/1, polarity 0/1, loop gain 0..4,
// bandwidth 0 wide / 1 narrow).
struct LoSequence {
  // As an int, an out-of-range enumeration value stays visible to the range check. Squeezed into a
  // byte first, 256 would turn into 0 and look valid.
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
  // The codes start at 1, so a zeroed struct holds no listed gain; the defaults pick GAIN0 for
  // both stages. The same code differs between stages: 2 is GAIN20 here but GAIN10 in gain2.
  int gain1 = 1;  // 1 GAIN0, 2 GAIN20
  int gain2 = 1;  // 1 GAIN0, 2 GAIN10, 3 THRU port
  int att = 0;
};

class CKelvoApi {
 public:
  // Takes over the channel, leaving the caller's pointer empty.
  explicit CKelvoApi(std::unique_ptr<CKelvoChannel> channel);
  virtual ~CKelvoApi();
  // One channel has one owner. Declaring the copy operations deleted also suppresses the implicit
  // moves, so an object stays where it was constructed.
  CKelvoApi(const CKelvoApi&) = delete;
  CKelvoApi& operator=(const CKelvoApi&) = delete;

  AnaHw::Status UsbReset();
  AnaHw::Status Connect();
  bool IsOpen() const;
  AnaHw::Status Start();
  AnaHw::Status ResetDevice();
  // The channel closes the device before it throws a failure status, so a failure reported by the
  // accessory doesn't mean the device is still open.
  AnaHw::Status Disconnect();
  AnaHw::Status GetFirmwareRevision(std::string& text);
  AnaHw::Status WriteAuxByte(std::uint8_t value);
  AnaHw::Status ReadAuxFlag(int& flag);
  AnaHw::Status WriteRegister(std::uint8_t address, std::uint8_t value);
  AnaHw::Status ReadRegister(std::uint8_t address, std::uint8_t& value);
  AnaHw::Status ModifyRegister(std::uint8_t address, std::uint8_t value, std::uint8_t mask);
  // The arrays run in parallel: entry i of both forms one write. The channel's command refuses a
  // count of zero.
  AnaHw::Status WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values);
  // Both buffers need room for count bytes, since as many come in as go out; the channel's command
  // accepts 1 to 256.
  AnaHw::Status TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in);
  AnaHw::Status ModifyRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values,
                          const std::uint8_t* masks);
  AnaHw::Status ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c);
  AnaHw::Status WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes);
  AnaHw::Status ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes);
  AnaHw::Status WriteEeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes);
  AnaHw::Status ReadEeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes);
  AnaHw::Status SetA12Dac(int dac, std::uint16_t value);
  AnaHw::Status GetA12Dac(int dac, std::uint16_t& value);
  AnaHw::Status MeasureA12Fbus(int source, double& frequency, int& overflow);
  AnaHw::Status StartDcbusMeasure(int period, int points);
  // Provide room for 4096 samples whatever count is expected, as the channel's command may store
  // that many.
  AnaHw::Status ReadDcbusData(std::uint16_t& count, std::uint16_t* samples);
  AnaHw::Status GetStatusFlags(std::uint8_t& flags);
  AnaHw::Status UnmaskStatusFlags(std::uint8_t mask);
  AnaHw::Status MaskStatusFlags(std::uint8_t mask);
  AnaHw::Status ClearDcbus();
  AnaHw::Status SetA4Dac(int channel, int dac, std::uint16_t value);
  AnaHw::Status GetA4Dac(int channel, int dac, std::uint16_t& value);
  AnaHw::Status SetA5Dac(int channel, int dac, std::uint16_t value);
  AnaHw::Status GetA5Dac(int channel, int dac, std::uint16_t& value);
  AnaHw::Status ClearA5PllUnlock(int channel);
  AnaHw::Status SetA6Idac(int channel, std::uint16_t value);
  AnaHw::Status GetA6Idac(int channel, std::uint16_t& value);

  AnaHw::Status ReadProgramState(std::uint8_t& state);
  AnaHw::Status GetA12DcbusSelect(int& source);
  AnaHw::Status PresetA4(int channel);
  AnaHw::Status GetA4BoardId(int channel, std::uint8_t& id);
  AnaHw::Status GetA4Status(int channel, std::uint8_t& status);
  AnaHw::Status SetSamplerIf(int channel, int samplerIf);
  AnaHw::Status SetSamplerPolarity(int channel, int polarity);
  AnaHw::Status SetSamplerLoopGain(int channel, int gain);
  AnaHw::Status SetSamplerZeroFreq(int channel, int bandwidth);
  AnaHw::Status SetSamplerReference(int channel, int divider);
  AnaHw::Status SetOutputAtt1(int channel, int setting);
  AnaHw::Status SetOutputAtt2(int channel, int setting);
  AnaHw::Status SetSamplerAtt(int channel, int setting);
  AnaHw::Status SetA4Fbus(int channel, int source);
  AnaHw::Status SetA4IrqMask(int channel, bool masked);
  AnaHw::Status PulseA4IrqMask();
  AnaHw::Status PresetA5(int channel);
  AnaHw::Status GetA5BoardId(int channel, std::uint8_t& id);
  AnaHw::Status SetA5PllGain(int channel, int gain);
  AnaHw::Status GetA5PllState(int channel, int& locked);
  AnaHw::Status SetA5PllLoop(int channel, bool open);
  AnaHw::Status SetA5Reference(int channel, int reference);
  AnaHw::Status PresetA6();
  // Unlike the A4 and A5 versions, this and PresetA6 take no channel.
  AnaHw::Status GetA6BoardId(std::uint8_t& id);
  AnaHw::Status SetA6Gain1(int channel, int gain);
  AnaHw::Status SetA6Gain2(int channel, int gain);
  AnaHw::Status SetA6Att(int channel, int setting);
  AnaHw::Status SetA6Both(const A6Stages& channel1, const A6Stages& channel2);
  AnaHw::Status SelectA12Dcbus(int source, bool exclusive);
  AnaHw::Status SelectA4Dcbus(int channel, int source, bool exclusive);
  AnaHw::Status SelectA5Dcbus(int channel, int source, bool exclusive);
  AnaHw::Status SelectA6Dcbus(int source, bool exclusive);
  AnaHw::Status SetLoSequence(int channel, const LoSequence& values, std::uint32_t yigWait, std::uint32_t pllWait);
  // The bound in the parameter is not enforced, since the language passes a plain pointer; two
  // complete entries must be there.
  AnaHw::Status SetLoSequenceBoth(const LoSequence values[2], std::uint32_t yigWait, std::uint32_t pllWait);
  AnaHw::Status LoadProgramFile(const wchar_t* path);

 private:
  // One masked register change, with its members in the argument order of ModifyRegister.
  struct Triple {
    std::uint8_t address, value, mask;
  };
  AnaHw::Status Rmw(std::uint8_t address, std::uint8_t value, std::uint8_t mask);
  AnaHw::Status SelectExclusive(const Triple& target, bool routed);
  AnaHw::Status SelectTarget(const Triple& target, bool exclusive, bool routed);

  // Sole owner of the channel, which is destroyed together with this object.
  std::unique_ptr<CKelvoChannel> channel_;
};

}  // namespace Kelvo
