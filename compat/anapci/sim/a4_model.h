#pragma once
// The simulated A4 (reference and sampler PLL) board of one channel, as a
// board model of the simulated server (the server puts one in each A4 slot,
// 2 and 3): what the program's A4 handler reads back from its registers.
//  - Register 0 answers the type code in its low nibble (8, or 4 for the
//    board type without the second reference path) over the slot's id.
//  - The PLL FPGA behind registers 6, 7 and 143 (the generic FPGA model).
//  - Latched registers 0x11 and 0x31 take the value of register 0x40 when
//    0 and then 1 are written to them.
//  - Serially loaded devices: a write of a select pattern other than 0xFF
//    to register 0x50 loads the device of that pattern with register 0x51
//    (bit-reversed back). The ALC DAC (0x7FBF) keeps an input per channel
//    chosen by the control device (0xFF7F, bits 0-1) and loads all outputs
//    while its bit 2 is low. The device 0x07FB carries the EEPROM lines.
//  - The pretune part: port register 5 (bit 0 data, bit 1 latch, bit 2
//    clock) shifts frames into its 64 part registers (24-bit writes) and
//    answers 8-bit read commands with 16 bits on bit 0 of register 5.
//  - A Microwire EEPROM of 1024 16-bit words: write enable, write, read,
//    write disable; data out (and ready after a write) on 0x70 bit 3.
//  - Status 0x70 bits 0-2 (reference present, VCXO unlocked, sampler PLL
//    locked) and the lock latches 0x03 (bit 0 reference unlocked, bit 1
//    local oscillator unlocked) from knobs; healthy by default.
//  - The 64-bit counter at 0xA0-0xA3, frozen while 0xA4 is 0.
//  - The output frequency, decoded from the words the program wrote (what
//    the simulated receiver mixes the input with): the path code (serial
//    device 0x1FEF) gives the output's multiple of the VCO; the pretune
//    part's ratio word (part registers 16-19, 16.48 fixed point) is the
//    VCO over a twentieth of the sampler reference; the fractional-N part's
//    ratio word (registers 0xD0-0xD3) over its reference (10 MHz, or 6.25
//    MHz while register 0x83 is 0) is 8 L times the sampler reference's
//    distance below 200 MHz, L being 11 while register 0x21 is 1, else 12.
//
// Thread: the server's lock serialises the model's calls; the knobs and
// accessors belong to the test while no command runs.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "anapci/sim/anapci_sim.h"
#include "anapci/sim/recent_log.h"

namespace AnapciSim {

class A4Model final : public IBoardModel {
 public:
  A4Model() : fpga_(PllFpgaPins()) {}
  uint16_t OnRead(int reg, uint16_t stored) override;
  void OnWrite(int reg, uint16_t value) override;

  // ---- knobs ----------------------------------------------------------------
  void SetTypeCode(uint16_t code) { typeCode_ = code; }
  struct Status {
    bool refPresent = true;
    bool refLocked = true;
    bool vcxoLocked = true;
    bool loLocked = true;
    bool samplerLocked = true;
  };
  void SetStatus(const Status& status) { status_ = status; }
  // With edges on, the lock latches (0x03) also answer the reference
  // interrupt status: 0x04 present or 0x08 absent, 0x20 locked.
  void SetReferenceEdges(bool on) { edges_ = on; }
  void SetCounter(uint64_t value) { counter_ = value; }
  // Writes to this EEPROM address never report ready (and change nothing).
  void SetEepromNeverReady(int address) { neverReady_ = address; }
  void SetEepromWord(int address, uint16_t value) { eeprom_[static_cast<size_t>(address & 0x3ff)] = value; }

  // ---- what the program did ------------------------------------------------
  FpgaModel& Fpga() { return fpga_; }
  uint16_t Latched(int reg) const;
  // The last value a serial device took, by select pattern; -1 before.
  int Device(uint16_t select) const;
  uint16_t AlcDac(int output) const { return dacOut_[static_cast<size_t>(output & 3)]; }
  uint16_t PretunePart(int partReg) const { return part_[static_cast<size_t>(partReg & 63)]; }
  uint16_t EepromWord(int address) const { return eeprom_[static_cast<size_t>(address & 0x3ff)]; }
  // The output frequency in Hz; NaN until a frequency has been programmed.
  double OutputFrequency() const;
  // The last kEepromLogLimit EEPROM commands in order: "EWEN", "EWDS",
  // "WRITE <address>", "READ <address>", "ERASE <address>", "ERAL", "WRAL".
  static constexpr size_t kEepromLogLimit = 256;
  std::vector<std::string> EepromCommands() const { return eepromLog_.Entries(); }

 private:
  void OnDevice(uint16_t select, uint16_t value);
  void OnEepromLines(uint16_t lines);
  void OnEepromClock(bool dataIn);
  void OnEepromCommand();
  void OnPretunePort(uint16_t value);
  uint16_t StatusWord() const;

  FpgaModel fpga_;
  uint16_t typeCode_ = 8;
  Status status_;
  bool edges_ = false;
  uint16_t latchData_ = 0;
  std::map<int, uint16_t> latched_;
  std::map<int, uint16_t> lastLatchWrite_;
  uint16_t serialData_ = 0;
  std::map<uint16_t, uint16_t> devices_;
  std::array<uint16_t, 4> dacIn_ = {};
  std::array<uint16_t, 4> dacOut_ = {};
  uint16_t dacControl_ = 0;
  // Pretune port: the bits shifted in, the read-out of a read command.
  uint16_t portLast_ = 0;
  uint32_t frame_ = 0;
  int frameBits_ = 0;
  uint16_t readWord_ = 0;
  int readBitsLeft_ = 0;
  bool readBit_ = false;
  std::array<uint16_t, 64> part_ = {};
  // The fractional-N (parallel) part's registers and the two words that
  // say how to read its ratio.
  std::array<uint16_t, 64> parallel_ = {};
  uint16_t frcnLo_ = 0;
  uint16_t frcnRef_ = 1;
  // EEPROM.
  std::array<uint16_t, 1024> eeprom_ = {};
  uint16_t eepromLines_ = 0;
  enum class Phase { kIdle, kCommand, kWriteData, kReadOut, kDone } phase_ = Phase::kIdle;
  uint32_t shift_ = 0;
  int shiftBits_ = 0;
  int address_ = 0;
  bool writeEnabled_ = false;
  bool dataOut_ = false;
  bool pendingWrite_ = false;
  int neverReady_ = -1;
  RecentLog<std::string> eepromLog_{kEepromLogLimit};
  // Counter.
  uint64_t counter_ = 0;
  uint64_t frozen_ = 0;
  bool running_ = true;
};

}  // namespace AnapciSim
