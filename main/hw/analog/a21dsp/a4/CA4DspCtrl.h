#pragma once
// CA4DspCtrl: the executing side of the A4 commands for one channel of the
// A4 board. It turns each operation of IA4DspCtrl into accesses to the
// board registers of its slot through the board access published for the
// host execution (GetAnaAccess): 28 register objects keep the shadows, two
// synthesizer parts take the ratio words, the ALC EEPROM is driven bit by
// bit, and a frequency change runs up to five steps with settle delays.
//
// The two objects (channel 0 and 1) are made together (A4Channels) and
// owned by their host execution (DspHostParts). They share the board
// access and the serial device registers 0x50/0x51; a pair change programs
// both in one pass with the receiving object's settle times. The event
// interface is raised into once Initialize has run.
//
// Thread: the thread that runs the command or the measurement handler; the
// callers serialise the commands (no lock here).
#include <array>
#include <cstdint>
#include <memory>

#include "hw/analog/a21dsp/a4/A4Parts.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A4Commands.h"
#include "hw/analog/dspif/IA4DspCtrl.h"

class IInstrDspEvent;
struct A4Channels;

// What one frequency change computed; kept until the next.
struct A4SynthSettings {
  bool park = false;
  uint16_t pathCode = 0;      // register index 20
  uint16_t filterCode = 0;    // sampler filter, register index 19
  uint16_t x8Code = 0;        // 32: LO at 8 x VCO, 0: at 4 x VCO
  uint16_t signCode = 0;      // 0x80 for s = -1
  uint16_t fractionCode = 0;  // 2 for m = 1, 3 for m = 3
  uint16_t pllModeBits = 0;
  uint16_t bandwidthBit = 0;  // 64 with sampler bandwidth setting 0
  uint16_t loFlag = 0;        // 1: the sampler candidate lies below 190 MHz
  uint16_t pfdA = 0;
  uint16_t pfdB = 0;
  std::array<uint16_t, 4> alc = {};
  double vco = 0;         // Hz, 625 MHz .. 1.25 GHz
  double frcnOffset = 0;  // Hz, 8 L (200 MHz - sampler reference)
  double lo = 0;          // Hz, VCO x D
  double samplerRef = 0;  // Hz, LO / (N + s m / 8)
  double bandFactor = 0;
  int d = 0;
  int l = 0;
  int n = 0;
  int m = 0;
  int s = 0;
  double pretune = 0;
};

class CA4DspCtrl final : public IA4BoardIf, public IA4DspCtrl {
 public:
  // events: the host execution's DSP event interface; pair: the two
  // channels' objects, this one among them (both borrowed, outlive it).
  CA4DspCtrl(int channel, IInstrDspEvent* events, A4Channels& pair);
  ~CA4DspCtrl() override;
  CA4DspCtrl(const CA4DspCtrl&) = delete;
  CA4DspCtrl& operator=(const CA4DspCtrl&) = delete;

  // ---- the board side ----------------------------------------------------
  void WriteReg(int address, uint16_t value) override;
  uint16_t ReadReg(int address) override;
  void Delay(uint32_t count) override;
  // Port register bits: 0 data, 1 latch, 2 clock. A write clocks a 24-bit
  // frame (value, part register in 6 bits, two 0 bits) most significant
  // bit first; a read clocks the 8-bit command (part register, 0, 1) and
  // then 16 bits in from bit 0 of the port register.
  void SerialWrite(int port, int partReg, uint16_t value) override;
  uint16_t SerialRead(int port, int partReg) override;

  // ---- IA4DspCtrl ----------------------------------------------------------
#include "hw/analog/a21dsp/IA4DspCtrl_overrides.inc"

  AnaHw::Status ReadCounter(uint32_t* high, uint32_t* low) override;
  AnaHw::Status CheckLocalLock() override;
  AnaHw::Status ClearLockLatch() override;
  AnaHw::Status WriteReg3(uint16_t value) override;
  AnaHw::Status ReadReg3(uint16_t* value) override;
  AnaHw::Status WriteReg2(uint16_t value) override;
  AnaHw::Status ReadReg2(uint16_t* value) override;
  AnaHw::Status ClearTempClass() override;
  AnaHw::Status SetTemperature(double celsius) override;

  // ---- what tests and the frequency steps look at ---------------------------
  int Channel() const { return channel_; }
  int Slot() const { return slot_; }
  const A4SynthSettings& Settings() const { return synth_; }
  CA4RegBase& Reg(int index) { return *regs_[static_cast<size_t>(index)]; }
  CParenIfBase& ParallelPart() { return *parallel_; }
  CParenIfBase& SerialPart() { return *serial_; }

 private:
  static constexpr int kAlcLevels = AnaHw::A4::kAlcLevels;
  static constexpr int kPfdRows = AnaHw::A4::kPfdRows;

  void ResetState();
  // Writes the REFADJ word of the reference shift and temperature class to
  // the tuning DAC; with wait, then the refmode settle time.
  AnaHw::Status ApplyRefAdjDac(bool wait);
  void PresetSerialAndAlc();
  void PresetParts();
  void SetField(int index, uint16_t mask, uint16_t bits);
  bool Bit(int index, uint16_t mask) { return (Reg(index).Read() & mask) != 0; }
  void ClockOut(int port, uint32_t frame, int bits);
  // The EEPROM lines of register index 22 and the Microwire shifts.
  void Lines(uint16_t set, uint16_t clear);
  void ShiftOut(int bits, uint32_t value);
  uint16_t ShiftIn(int bits);
  bool WriteEepromWord(uint16_t address, uint16_t word);
  void Raise(int32_t code);

  // Frequency programming (CA4DspFreq.cpp).
  void ComputeSynthSettings(double hz);
  void SelectBand(double hz);
  void FindSamplerDivider(double lo, double reference);
  void InterpolatePfd();
  AnaHw::Status ProgramFrequency(double hz, CA4DspCtrl* other, double otherHz);
  AnaHw::Status PretuneStep();
  AnaHw::Status SlocalStep();
  AnaHw::Status OutputStep();
  AnaHw::Status S2localStep();
  AnaHw::Status SpllStep();
  AnaHw::Status ParkStep();
  void WriteAlcDac(const std::array<uint16_t, 4>& levels);

  const int channel_;
  int slot_ = 0;
  bool initialized_ = false;
  bool typeFlag_ = true;
  int revision_ = 2;
  int frcnBw_ = 1;
  int samplerBw_ = 0;
  double frequency_ = 1e9;
  int selected_;
  bool extRef_ = false;
  bool refShift_ = false;
  bool tempCorrection_ = true;
  int tempClass_ = 0;
  bool frcn10M_ = true;
  int refmodeSettle_ = 100000;
  int slocalSettle_ = 5000;
  int slocal2Settle_ = 5000;
  int pretuneSettle_ = 0;
  int spllSettle_ = 2000;
  int mask_ = 31;
  int pfdCount_ = 0;
  std::array<float, kPfdRows> pfdHz_ = {};
  std::array<int32_t, kPfdRows> pfdA_ = {};
  std::array<int32_t, kPfdRows> pfdB_ = {};
  std::array<uint16_t, kAlcLevels> alc_ = {};
  std::array<uint16_t, 6> refAdj_ = {};
  A4SynthSettings synth_;
  std::unique_ptr<CParenParIf> parallel_;
  std::unique_ptr<CParenSerIf> serial_;
  std::array<std::unique_ptr<CA4RegBase>, AnaHw::A4::kRegisterCount> regs_;
  IInstrDspEvent* const sink_;
  IInstrDspEvent* events_ = nullptr;
  A4Channels& pair_;
};

// The handler objects of the two channels of one host execution.
struct A4Channels {
  explicit A4Channels(IInstrDspEvent* events)
      : channels{CA4DspCtrl(0, events, *this), CA4DspCtrl(1, events, *this)} {}
  // Channel 0 for 0, channel 1 for any other value.
  CA4DspCtrl& operator[](int channel) { return channels[channel == 0 ? 0 : 1]; }
  CA4DspCtrl channels[2];
};

namespace AnaHw::A4Reg {
// Register indices (the register-by-index commands use the same).
inline constexpr int kType = 0;      // 0x00, read-only
inline constexpr int k02 = 1;        // 0x02
inline constexpr int kLatch = 2;     // 0x03, lock latches
inline constexpr int kChanSel = 3;   // 0x08
inline constexpr int kVcxoRef = 4;   // 0x10
inline constexpr int kVcxoPll = 5;   // 0x12
inline constexpr int kTuneDac = 6;   // 0x11, latched
inline constexpr int kFrcnBw = 7;    // 0x20
inline constexpr int kFrcnLo = 8;    // 0x21
inline constexpr int kSmplMode = 9;  // 0x30, write-only
inline constexpr int kPfdDac = 10;   // 0x31, latched
inline constexpr int kMonitor = 11;  // 0x60, write-only
inline constexpr int kStatus = 12;   // 0x70, read-only
inline constexpr int k80 = 13;
inline constexpr int k81 = 14;
inline constexpr int k82 = 15;
inline constexpr int kFrcnRef = 16;  // 0x83
inline constexpr int k90 = 17;
inline constexpr int kLatch2 = 18;   // 0x91
inline constexpr int kFilter = 19;   // serial 0x3FDF
inline constexpr int kPath = 20;     // serial 0x1FEF
inline constexpr int kAlcOut = 21;   // serial 0x0FF7
inline constexpr int kMisc = 22;     // serial 0x07FB: DC bus nibble B, EEPROM lines
inline constexpr int kDacCtl = 23;   // serial 0xFF7F
inline constexpr int kDac0 = 24;     // serial 0x7FBF, outputs 0..3 at 24..27
}  // namespace AnaHw::A4Reg
