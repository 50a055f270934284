#pragma once
// The simulated A1 (RF input), A2 (DC outputs) and A6 (IF) boards: what
// their registers do beyond storing values, with knobs a test turns.
//
// A1: the FPGA port (configuration control in register 4: 11 during the
// program pulse, 4 while bytes are written, 15 idle; done and init in
// register 5; bytes in register 16). Register 23 starts the power ADC (bit
// 0) and the frequency counter (bit 1): a rising start bit drops its ready
// flag in register 24 (bit 0 power, bit 1 frequency), which rises again
// after gate + 2 reads of register 24 (the gate from bits 0-9 of register 22
// or 19). Then the count registers are loaded: frequency count and
// overflow (17, 18); for the power ADC by its input (bits 10-13 of register
// 22): the detector inputs G05, G20 and AUTO the power count with its over
// and under range (20, 21), DCBUs the count of the DC bus source's rail
// voltage (register 6 bits 0-2, GND 0 V) over the gate, TEMP the
// temperature count, GND 0. In AUTO the board reports its choice in bits
// 10-13 of register 22: 12 (low range) or 15 (high range). Until a
// measurement has loaded them the count registers answer what is stored.
// The counts come from the bench's input unless a knob set them: the
// frequency counter (input DUT, register 19 bit 10 clear) counts the
// carrier through the A6 board's RF divider over the gate (nothing while
// the divider is off, nor on the test bus); the power detector reads
// 20 log10 of the carrier's power in dBm + 100 dB, as the counts over the
// gate (the neutral power correction of the simulated boards' factory set
// turns that back into dBm), with under range below -50 dBm and over range
// above +25 dBm.
//
// A2: overload latches set by a knob show in bits 0-2 of register 3 until
// a write clears them (the written bits stay, the others clear); the last
// kDacLoadLimit DAC loads (register 5, then a strobe in register 6 with bit
// 0, 1 or 2 low) are recorded. The control output's voltage (what tunes the
// simulated source) follows the range in bits 2-4 of register 7 (28 from
// 0 V, 24 from -15 V, 20 from +15 V, any other code off: 0 V) and DACs 1
// (3000 codes a volt) and 2 (186000 codes a volt down from its mid-scale
// 2048), as the neutral calibration of the simulated boards' factory set
// programs them.
//
// A6: the board id (register 0) from its type and revision knobs; the
// serial DAC port (register 33: bit 0 clock, bit 3 low selects, bit 2 low
// loads, bit 1 low clears, bit 4 data) shifts 16 bits in on each falling
// clock edge while selected, most significant first, and a load latches
// them as the DAC word (value x 16 + channel).
//
// Thread: under the simulated board's lock (IBoardModel); the knobs and
// readers are for the test's thread while no access runs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "anapci/sim/anapci_sim.h"
#include "anapci/sim/recent_log.h"

namespace AnapciSim {

// The A1 board's FPGA: program in register 4 bit 2, done and init in
// register 5, bytes in register 16.
FpgaPins A1FpgaPins();

class A1Model final : public IBoardModel {
 public:
  // DC bus sources by their code in register 6 bits 0-2.
  enum Rail { kGnd = 0, kP12V = 3, kN12V = 4, kP5V = 5, kP3V = 6, kExternal = 7 };

  A1Model();
  uint16_t OnRead(int reg, uint16_t stored) override;
  void OnWrite(int reg, uint16_t value) override;
  void Attach(const SimBench& bench) override { bench_ = &bench; }

  FpgaModel& Fpga() { return fpga_; }
  void SetFrequencyCount(uint32_t count, bool overflow = false);
  void SetPowerCount(uint32_t count, bool overRange = false, bool underRange = false);
  void SetAutoHighRange(bool high) { autoHigh_ = high; }
  void SetRailVolts(Rail rail, double volts) { rails_[rail & 7] = volts; }
  void SetTemperatureCount(uint32_t count) { temperatureCount_ = count; }
  // A stuck ADC or counter never raises its ready flag again.
  void SetStuck(bool power, bool frequency);

  // Starts of each kind so far.
  int PowerStarts() const { return powerStarts_; }
  int FrequencyStarts() const { return frequencyStarts_; }

 private:
  struct Unit {
    bool ready = true;
    bool stuck = false;
    int left = 0;  // reads of register 24 until ready
  };
  void Start(Unit& unit, int gate);
  void Tick(Unit& unit, bool power);
  void LoadPower();
  void LoadFrequency();
  // The counts of the bench's input over the gate.
  uint32_t InputFrequencyCount(bool* overflow) const;
  uint32_t InputPowerCount(bool* over, bool* under) const;

  const SimBench* bench_ = nullptr;
  FpgaModel fpga_;
  Unit power_;
  Unit frequency_;
  uint16_t start_ = 0;
  uint16_t powerCtrl_ = 0;  // register 22 as last written
  uint16_t freqCtrl_ = 0;   // register 19
  uint16_t dcbus_ = 0;      // register 6
  bool frequencyKnob_ = false;
  uint32_t frequencyCount_ = 0;
  bool frequencyOverflow_ = false;
  bool powerKnob_ = false;
  uint32_t powerCount_ = 0;
  bool overRange_ = false;
  bool underRange_ = false;
  bool autoHigh_ = false;
  double rails_[8] = {};
  uint32_t temperatureCount_;
  // The count registers once a measurement loaded them.
  std::optional<uint16_t> loaded_[4];  // 17, 18, 20, 21
  int powerStarts_ = 0;
  int frequencyStarts_ = 0;
};

class A2Model final : public IBoardModel {
 public:
  static constexpr size_t kDacLoadLimit = 256;
  struct DacLoad {
    int dac = 0;
    uint16_t code = 0;
    bool operator==(const DacLoad&) const = default;
  };
  uint16_t OnRead(int reg, uint16_t stored) override;
  void OnWrite(int reg, uint16_t value) override;

  // Latches overloads (bits 0-2 of register 3).
  void SetOverload(uint16_t bits) { latched_ = static_cast<uint16_t>(latched_ | (bits & 7)); }
  // The latest loads, oldest first.
  std::vector<DacLoad> DacLoads() const { return loads_.Entries(); }
  uint16_t Dac(int dac) const { return dacs_[dac]; }
  // regs: the slot's stored registers.
  double ControlVolts(const uint16_t* regs) const;

 private:
  uint16_t latched_ = 0;
  uint16_t data_ = 0;
  uint16_t dacs_[3] = {};
  RecentLog<DacLoad> loads_{kDacLoadLimit};
};

class A6Model final : public IBoardModel {
 public:
  // Channel 0's RF register (channel 1's follows): bits 0-3 the RF band's
  // code (kBasebandBand: the baseband input), bits 8-14 of channel 0's the
  // RF divider's code.
  static constexpr int kRfRegister = 16;
  static constexpr uint16_t kBasebandBand = 8;
  // The divider ratio of an RF register's value; 0 while the divider is
  // off.
  static int DividerRatio(uint16_t rfRegister);

  uint16_t OnRead(int reg, uint16_t stored) override;
  void OnWrite(int reg, uint16_t value) override;

  // Register 0 answers (revision << 4) | type from now on.
  void SetId(uint16_t type, uint16_t revision) { id_ = static_cast<uint16_t>((revision << 4) | (type & 0xf)); }
  // The last latched DAC word.
  uint16_t DacWord() const { return word_; }
  int Clears() const { return clears_; }

 private:
  std::optional<uint16_t> id_;
  uint16_t port_ = 15;
  uint16_t shift_ = 0;
  uint16_t word_ = 0;
  int clears_ = 0;
};

}  // namespace AnapciSim
