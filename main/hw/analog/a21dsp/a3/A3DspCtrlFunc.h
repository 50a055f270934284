#pragma once
// The board function sets of the A3 handlers: the work that differs
// between the A3 board (CA3DspCtrlFunc) and the A31 board
// (CA31DspCtrlFunc), done on board registers only. The A31 set also runs
// the board's two ADCs (DC-bus measurements) and its two-wire bus (the
// temperature sensor at 0x18 and the 256-byte EEPROM at 0x50).
//
// Every operation returns 0 or E_FAIL. Register reads answer their low 16
// bits; with a negative slot registers are neither read nor written. Every
// register or bus poll ends at the 6 s deadline (A3Deadline.h) with
// E_FAIL.
//
// Thread: the thread that runs the A3 commands, one command at a time.
#include <cstdint>

#include "hw/analog/common/ana_status.h"

class IanaAccess;

namespace AnaHw {
class CDeadlineTimer;
}

class IA3DspCtrlFunc {
 public:
  virtual ~IA3DspCtrlFunc() = default;
  virtual AnaHw::Status Init() = 0;
  virtual AnaHw::Status Reset() = 0;
  virtual AnaHw::Status GetStatusWord(uint16_t* status) = 0;
  virtual AnaHw::Status WriteParam32(uint32_t value) = 0;
  virtual AnaHw::Status SelectInput(bool a, bool b, bool c) = 0;
  virtual AnaHw::Status SetRegister5Code(int code) = 0;
  virtual AnaHw::Status GetRegister5Code(int* code) = 0;
  virtual AnaHw::Status GetDcbusMeasureA(int channel, double* value) = 0;
  virtual AnaHw::Status GetDcbusMeasureB(int channel, double* value) = 0;
  virtual AnaHw::Status GetTemperatureMeasure(int sensor, double* value) = 0;
  // 256 bytes, one per word.
  virtual AnaHw::Status ReadIdEeprom(int32_t* bytes) = 0;
  virtual AnaHw::Status SetClockReset(bool on) = 0;
  virtual AnaHw::Status SetClockOutput(bool on) = 0;
};

// The registers of one board slot.
class CA3BoardRegisters {
 public:
  // access and waits (the timer of the polls): borrowed, outlive the
  // object.
  CA3BoardRegisters(IanaAccess* access, int slot, AnaHw::CDeadlineTimer& waits)
      : access_(access), slot_(slot), waits_(waits) {}

 protected:
  uint16_t Read(int reg);
  void Write(int reg, uint32_t value);
  void SetBits(int reg, uint16_t bits, bool on);
  void Wait(uint32_t microseconds);
  // Reads reg until (value & mask) == want; false at the deadline.
  bool PollBits(int reg, uint16_t mask, uint16_t want);

 private:
  IanaAccess* access_;
  int slot_;
  AnaHw::CDeadlineTimer& waits_;
};

class CA3DspCtrlFunc final : public IA3DspCtrlFunc, private CA3BoardRegisters {
 public:
  using CA3BoardRegisters::CA3BoardRegisters;
  AnaHw::Status Init() override;
  AnaHw::Status Reset() override;
  AnaHw::Status GetStatusWord(uint16_t* status) override;
  AnaHw::Status WriteParam32(uint32_t value) override;
  AnaHw::Status SelectInput(bool a, bool b, bool c) override;
  AnaHw::Status SetRegister5Code(int code) override;
  AnaHw::Status GetRegister5Code(int* code) override;
  AnaHw::Status GetDcbusMeasureA(int channel, double* value) override;
  AnaHw::Status GetDcbusMeasureB(int channel, double* value) override;
  AnaHw::Status GetTemperatureMeasure(int sensor, double* value) override;
  AnaHw::Status ReadIdEeprom(int32_t* bytes) override;
  AnaHw::Status SetClockReset(bool) override { return ANA_S_OK; }
  AnaHw::Status SetClockOutput(bool) override { return ANA_S_OK; }
};

class CA31DspCtrlFunc final : public IA3DspCtrlFunc, private CA3BoardRegisters {
 public:
  using CA3BoardRegisters::CA3BoardRegisters;
  AnaHw::Status Init() override;
  AnaHw::Status Reset() override;
  AnaHw::Status GetStatusWord(uint16_t* status) override;
  AnaHw::Status WriteParam32(uint32_t value) override;
  AnaHw::Status SelectInput(bool, bool, bool) override { return ANA_S_OK; }
  AnaHw::Status SetRegister5Code(int) override { return ANA_S_OK; }
  AnaHw::Status GetRegister5Code(int* code) override;
  AnaHw::Status GetDcbusMeasureA(int channel, double* value) override;
  AnaHw::Status GetDcbusMeasureB(int channel, double* value) override;
  AnaHw::Status GetTemperatureMeasure(int sensor, double* value) override;
  AnaHw::Status ReadIdEeprom(int32_t* bytes) override;
  AnaHw::Status SetClockReset(bool on) override;
  AnaHw::Status SetClockOutput(bool on) override;

 private:
  // The serial port of the two ADCs.
  void AdcSelect(int adc);
  bool AdcTransfer(uint16_t word, uint16_t* received);
  bool AdcInit(int adc);
  bool AdcRead(int adc, int channel, double* volts);
  // The two-wire bus.
  bool BusStart(bool repeated);
  bool BusStop();
  bool BusTransfer(uint16_t word, uint16_t* received);
  bool BusSend(uint8_t byte);
  bool BusReceive(uint8_t* byte);
  bool ReadSensor(uint8_t reg, uint8_t* byte);
};
