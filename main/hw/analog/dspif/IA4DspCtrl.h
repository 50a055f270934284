#pragma once
// IA4DspCtrl: the executing side of the A4 commands for one channel of the
// A4 board (CA4DspCtrl). The A4 dispatcher calls the operations that carry
// a command; the measurement handlers call the others directly (frequency
// changes, lock checks, the board temperature, the status). Every
// operation returns 0 or an HRESULT-style failure; results go to the out
// arguments. The host execution (a21dsp/DspHostParts.h) owns the two
// objects.
//
// Thread: the thread that runs the command or the measurement handler;
// the callers serialise them (no lock here).
#include <cstdint>

#include "hw/analog/common/ana_status.h"

class IA4DspCtrl {
 public:
  virtual ~IA4DspCtrl() = default;

  // Life cycle: binds the board slot and loads defaults; the register preset.
  virtual HRESULT Initialize(int slot) = 0;
  virtual HRESULT PresetRegisters() = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT IsInitialized(bool* on) = 0;
  // Stored bandwidth settings; apply also writes the board.
  virtual HRESULT SetFrcnBw(int value, bool apply) = 0;
  virtual HRESULT GetFrcnBw(int* value) = 0;
  virtual HRESULT SetSamplerBw(int value, bool apply) = 0;
  virtual HRESULT GetSamplerBw(int* value) = 0;
  // Frequency programming: 9 MHz .. 8 GHz, or -1 (within 0.01) to park.
  virtual HRESULT SetFrequency(double hz) = 0;
  virtual HRESULT GetFrequency(double* hz) = 0;
  virtual HRESULT SetFrequencyPair(double channel0Hz, double channel1Hz) = 0;
  // VCXO reference.
  virtual HRESULT SetRefMode(bool on) = 0;
  virtual HRESULT GetRefMode(bool* on) = 0;
  virtual HRESULT SetExtRef(bool on) = 0;
  virtual HRESULT GetExtRefSetting(bool* on) = 0;
  virtual HRESULT GetExtRef(bool* on) = 0;
  virtual HRESULT SetI2Ref(bool on) = 0;
  virtual HRESULT GetI2Ref(bool* on) = 0;
  // Channel select: 0 or 1, else E_FAIL and nothing written.
  virtual HRESULT SelectChannel(int channel) = 0;
  virtual HRESULT GetSelectedChannel(int* channel) = 0;
  virtual HRESULT SetReg81(bool on) = 0;
  virtual HRESULT GetReg81(bool* on) = 0;
  // Of the last frequency change.
  virtual HRESULT GetFrcnRatio(double* ratio) = 0;
  virtual HRESULT GetPretuneValue(double* value) = 0;
  // The 64-bit counter, frozen while it is read.
  virtual HRESULT ReadCounter(uint32_t* high, uint32_t* low) = 0;
  virtual HRESULT SetRefSelect(int select) = 0;
  virtual HRESULT GetRefSelect(int* select) = 0;
  virtual HRESULT SetIntRef(int value) = 0;
  virtual HRESULT GetIntRef(int* value) = 0;
  virtual HRESULT SetIntA1(bool on) = 0;
  virtual HRESULT GetIntA1(bool* on) = 0;
  virtual HRESULT SetIntOut(bool on) = 0;
  virtual HRESULT GetIntOut(bool* on) = 0;
  virtual HRESULT SetPllInteg(bool on) = 0;
  virtual HRESULT GetPllInteg(bool* on) = 0;
  virtual HRESULT SetPllBw(int value) = 0;
  virtual HRESULT GetPllBw(int* value) = 0;
  virtual HRESULT SetEfcShift(bool on) = 0;
  virtual HRESULT GetEfcShift(bool* on) = 0;
  // Status word of the lock latches; their clearing.
  virtual HRESULT GetStatus(int* status) = 0;
  virtual HRESULT ClearStatus() = 0;
  // 0x4310 (raised as an event too) when the local oscillator lost lock.
  virtual HRESULT CheckLocalLock() = 0;
  virtual HRESULT ClearLockLatch() = 0;
  virtual HRESULT WriteReg3(uint16_t value) = 0;
  virtual HRESULT ReadReg3(uint16_t* value) = 0;
  virtual HRESULT WriteReg2(uint16_t value) = 0;
  virtual HRESULT ReadReg2(uint16_t* value) = 0;
  // Configuration from the controller: count must be at most 64 rows /
  // exactly 14 values, else E_FAIL and nothing is taken.
  virtual HRESULT SetPfdTable(int count, const float* hz, const int32_t* a, const int32_t* b) = 0;
  virtual HRESULT SetConfig(int count, const double* values) = 0;
  // ALC EEPROM words (addresses modulo 1024).
  virtual HRESULT EepromWrite(uint16_t start, uint16_t count, const uint16_t* words) = 0;
  virtual HRESULT EepromRead(uint16_t start, uint16_t count, uint16_t* words) = 0;
  // Board temperature class of the VCXO tuning word.
  virtual HRESULT ClearTempClass() = 0;
  virtual HRESULT SetTemperature(double celsius) = 0;
  // Monitor buses: a code outside the table / a value outside 0..3 is E_FAIL.
  virtual HRESULT SetDcBus(int code) = 0;
  virtual HRESULT GetDcBus(int* code) = 0;
  virtual HRESULT SetFBus(int select) = 0;
  virtual HRESULT GetFBus(int* select) = 0;
  // The ten ALC calibration levels (count must be 10) and their EEPROM block.
  virtual HRESULT SetAlcCalData(int count, const uint16_t* levels) = 0;
  virtual HRESULT GetAlcCalData(int count, uint16_t* levels) = 0;
  virtual HRESULT StoreAlcCalData() = 0;
  virtual HRESULT LoadAlcCalData() = 0;
  virtual HRESULT ExecuteSynthLo(uint16_t a, uint16_t b, double hz) = 0;
  // Registers by index 0..27, else E_FAIL.
  virtual HRESULT WriteRegByIndex(int index, uint16_t value) = 0;
  virtual HRESULT ReadRegByIndex(int index, uint16_t* value) = 0;
  // The frequency-sequence mask; selector must be 0.
  virtual HRESULT SetFreqSequence(int selector, double mask) = 0;
  virtual HRESULT GetFreqSequence(int selector, double* mask) = 0;
};
