#pragma once
// One operation per command of the downconverter's command set, over one
// owned device and transfer. Every operation returns normally or throws a
// Kelvo::KelvoError with the failure code of the status
// (Kelvo::KelvoStatusToHresult, KelvoStatus.h); outputs are valid only
// after a normal return. Each command holds the transfer's lock from its
// first parameter to its last reply field, so several threads may share a
// channel; nothing is sent at construction.
//
// Thread: any.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Kelvo {

class CKelvoDevice;
class IKelvoTransfer;

// The parameters of command 31 (channel, then fields 2 to 15) as sent; the
// codes of fields 2 to 5 are register codes already.
struct LoSequenceFields {
  std::uint8_t samplerIf = 0;
  std::uint8_t polarity = 0;
  std::uint8_t loopGain = 0;
  std::uint8_t zeroFreq = 0;
  std::uint8_t samplerAtt = 0;
  std::uint8_t outputAtt1 = 0;
  std::uint8_t outputAtt2 = 0;
  std::uint16_t pretuneDac = 0;
  std::uint16_t pfdGainDac = 0;
  std::uint16_t samplerLevelDac = 0;
  std::uint16_t att1Dac = 0;
  std::uint16_t att2Dac = 0;
};

class CKelvoChannel {
 public:
  explicit CKelvoChannel(const char* deviceName);
  // A transfer of the caller's (tests record what goes out).
  CKelvoChannel(std::unique_ptr<CKelvoDevice> device, std::unique_ptr<IKelvoTransfer> transfer);
  virtual ~CKelvoChannel();
  CKelvoChannel(const CKelvoChannel&) = delete;
  CKelvoChannel& operator=(const CKelvoChannel&) = delete;

  bool IsOpen() const { return open_; }
  void Connect();
  void Start();
  void ResetDevice();
  void Disconnect();
  void UsbReset();

  std::string GetFirmwareRevision();
  void WriteRegister(std::uint8_t address, std::uint8_t value);
  std::uint8_t ReadRegister(std::uint8_t address);
  void ModifyRegister(std::uint8_t address, std::uint8_t value, std::uint8_t mask);
  void WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values);
  void TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in);
  void ModifyRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values,
                       const std::uint8_t* masks);
  void WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes);
  void ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes);
  void WriteEeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes);
  void ReadEeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes);
  void SetA12Dac(std::uint8_t dac, std::uint16_t value);
  std::uint16_t GetA12Dac(std::uint8_t dac);
  // Frequency in Hz (the count times 1000) and the overflow flag.
  void MeasureA12Fbus(std::uint8_t source, double& frequency, bool& overflow);
  // period in µs (sent in units of 10 µs, 1 to 255); points 1 to 4096.
  void StartDcbusMeasure(int period, int points);
  // The samples received (room for 4096); returns their number.
  int ReadDcbusData(std::uint16_t* samples);
  std::uint8_t GetStatusFlags();
  void UnmaskStatusFlags(std::uint8_t mask);
  void MaskStatusFlags(std::uint8_t mask);
  void WriteAuxByte(std::uint8_t value);
  int ReadAuxFlag();
  void ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c);
  // At most 0x40000 bytes (the caller checks).
  void LoadProgram(const std::uint8_t* image, std::uint32_t size);
  void SetA4Dac(int channel, std::uint8_t dac, std::uint16_t value);
  std::uint16_t GetA4Dac(int channel, std::uint8_t dac);
  void SetLoSequence(int channel, const LoSequenceFields& fields, std::uint32_t yigWait, std::uint32_t pllWait);
  void SetLoSequenceBoth(const LoSequenceFields fields[2], std::uint32_t yigWait, std::uint32_t pllWait);
  void SetA5Dac(int channel, std::uint8_t dac, std::uint16_t value);
  std::uint16_t GetA5Dac(int channel, std::uint8_t dac);
  void ClearA5PllUnlock(int channel);
  void SetA6Idac(int channel, std::uint16_t value);
  std::uint16_t GetA6Idac(int channel);
  void ClearDcbus();

 private:
  class Exchange;
  // Lock, Execute (code, -1), Unlock: the status byte, never thrown.
  int Bare(std::uint8_t code);
  // An area of bytes (board block or EEPROM) written or read by command code.
  void WriteArea(std::uint8_t code, std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes);
  void ReadArea(std::uint8_t code, std::uint16_t address, std::uint16_t length, std::uint8_t* bytes);

  std::atomic<bool> open_{false};
  std::atomic<bool> started_{false};
  std::unique_ptr<CKelvoDevice> device_;
  std::unique_ptr<IKelvoTransfer> transfer_;
};

}  // namespace Kelvo
