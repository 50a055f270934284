#pragma once
// The simulated digital receiver board (A3 and its A31 generation): what
// its host FPGA and its own DSP show through the board registers.
//
// - Identity: register 0 answers the identity knob (low four bits the
//   kind: 3 the A3 board, anything else the A31 board; bits 4-7 the A31
//   revision); register 1 answers the A3 revision knob. On the A31 board
//   register 0 is also the host FPGA's port: init (bit 10) and done (bit
//   11) read set once a program pulse and the first byte have come. The A3
//   board's host FPGA sits in registers 6, 7 and 16 (FpgaModel).
// - Mailboxes 0-3 (32 bits, as halves in the registers of the kind) and
//   the command register. A command starts when its high half (A3: register
//   17) or its low half (A31: register 145, non-zero) is written; the DSP
//   model then answers at once: every op ends with status 2 in mailbox 0,
//   an op that delivers a block with 5 until the block has been read out.
//   The DSP only answers after its hold has been released, which also
//   puts status 3 into mailbox 0 once.
// - Set ops keep their words and the matching get ops answer them; other
//   ops answer scripted mailbox words; data ops deliver scripted blocks
//   through the FIFO registers; ops 320 and 321 read and write the DSP's
//   memory; op 458 takes its four entry words from the FIFO. A sweep is
//   measured at once: after the start op (364) the points-done op (1443)
//   answers the last index of the segment table (op 453's count - 1) in
//   mailbox 2, 0 before the first start.
// - The receiver (a3_signal.cpp): a data op without a scripted block
//   measures the bench's input as the channel sees it, the carrier mixed
//   with the channel's A4 output (the wide channel of a transient record:
//   the carrier through the A6 divider), and delivers a well-formed block
//   of floats by the measurement mode (op 1434): the spectrum's power per
//   segment (35), the noise density per segment of the PN table (2), the
//   frequency words of the wide channel or the frequency, power and phase
//   thirds of the narrow channel's read window (4); op 1440 the IF, its
//   width and power and the harmonics. The offset (1441), level (1437),
//   PLL status (1481) and memory-test count (1810) ops answer a healthy
//   board; the A31 board's converters and temperature sensor read their
//   nominal values.
// - Direct memory access through the address and data registers: the flash
//   in the window from 0x4000000 (a device of 16-bit words: program and
//   sector-erase command sequences, programming only clears bits, sectors
//   of 0x8000 words on the A3 board and 0x10000 on the A31 board), any
//   other address in the DSP's memory.
// - A31: two ADCs on a serial port (registers 133, 138, 160) and a
//   two-wire bus (registers 139, 176) with a temperature sensor at 0x18 and
//   a 256-byte EEPROM at 0x50; their readings are knobs.
//
// Nothing here allocates per register access: the logs are fixed rings,
// the flash allocates a sector when it is first programmed.
//
// Thread: called under the simulated board's lock (IBoardModel); tests set
// knobs and read state while no command runs.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "anapci/sim/a3_firmware.h"
#include "anapci/sim/anapci_sim.h"

namespace AnapciSim {

// One op the DSP model received: its code and mailboxes 1-3 at the time.
struct A3Op {
  uint32_t code = 0;
  std::array<uint32_t, 3> params{};
  bool operator==(const A3Op&) const = default;
};

// A block a data op delivers: mailboxes 1-3 and the FIFO words.
struct A3Block {
  std::array<uint32_t, 3> mailboxes{};
  std::vector<uint32_t> words;
};

class A3Model final : public IBoardModel {
 public:
  static constexpr uint32_t kFlashBase = 0x4000000;
  static constexpr size_t kOpLogLimit = 4096;

  // identity: register 0 (the A31 board of revision 1 by default).
  explicit A3Model(uint16_t identity = kIdA31);
  uint16_t OnRead(int reg, uint16_t stored) override;
  void OnWrite(int reg, uint16_t value) override;
  void Attach(const SimBench& bench) override { bench_ = &bench; }
  // Its mailboxes, command, memory, FIFO, bus and converter answer
  // registers hold no setting; what its DSP keeps does: the set ops'
  // words, the segment table and the measurement's set-up.
  bool HoldsSetting(int reg) const override;
  void AddHeld(const std::string& slot, std::vector<HeldValue>& held) const override;

  // ---- knobs --------------------------------------------------------------
  void SetIdentity(uint16_t reg0, uint16_t reg1 = 0);
  bool IsA31() const { return A3KindOf(identity_, revision_).a31; }
  uint16_t Identity() const { return identity_; }
  // The revision the loader sees: A31 bits 4-7 of register 0, A3 register 1.
  uint16_t Revision() const { return A3KindOf(identity_, revision_).revision; }
  // A register that answers value whatever is stored; Clear... forgets it.
  void SetReadOverride(int reg, uint16_t value) { overrides_[reg] = value; }
  void ClearReadOverride(int reg) { overrides_.erase(reg); }
  // The DSP never writes status 3 / answers no op / keeps its op running.
  void SetNeverReady(bool on) { neverReady_ = on; }
  void SetSilent(bool on) { silent_ = on; }
  void SetOpBusy(bool on) { opBusy_ = on; }
  // Mailboxes 1-3 that an op without a kept value answers.
  void SetOpAnswer(uint32_t code, std::array<uint32_t, 3> mailboxes) { answers_[code] = mailboxes; }
  // The next block a data op (1422, 1430, 1440, 1442, 1842) delivers.
  void QueueBlock(uint32_t code, A3Block block) { blocks_[code].push_back(std::move(block)); }
  void SetAdcWord(int adc, int channel, uint16_t word) { adc_[adc & 1].words[channel & 7] = word; }
  void SetSensorRegister(uint8_t reg, uint8_t value) { sensor_[reg] = value; }
  void SetEeprom(const std::array<uint8_t, 256>& bytes) { eeprom_ = bytes; }

  // ---- state a test reads or prepares ---------------------------------------
  std::vector<A3Op> Ops() const;
  void ClearOps() { opCount_ = 0; }
  uint32_t Mailbox(int n) const { return mailbox_[n & 3]; }
  uint16_t FlashWord(uint32_t address) const;
  void SetFlash(uint32_t address, const std::vector<uint16_t>& words);
  uint32_t FlashSectorSize() const { return IsA31() ? 0x10000 : 0x8000; }
  int FlashErases() const { return flashErases_; }
  int FlashPrograms() const { return flashPrograms_; }
  uint32_t DspWord(uint32_t address) const;
  void SetDspWord(uint32_t address, uint32_t value) { memory_[address] = value; }
  // Bytes the host FPGA received since its last program pulse.
  size_t HostFpgaBytes() const;
  bool DspRunning() const { return !held_; }

 private:
  struct Adc {
    uint16_t words[8] = {};
    int channel = 0;
  };
  enum class BusPending { kNone, kStart, kStop };

  bool Mapped(int reg, bool read, int& mailbox, bool& high) const;
  void WriteHalf(int mailbox, bool high, uint16_t value);
  void OnCommand(uint32_t code);
  void Execute(uint32_t code, const std::array<uint32_t, 3>& params);
  bool RunPaired(uint32_t code, const std::array<uint32_t, 3>& params);
  // The last index of the segment table the DSP holds.
  uint32_t LastSegment() const;
  void DeliverBlock(uint32_t code, const std::array<uint32_t, 3>& params);
  void Deliver(A3Block block);
  // Answers of a healthy board to the ops that read a measured value.
  bool AnswerReading(uint32_t code, const std::array<uint32_t, 3>& params);
  // Words a set op keeps for the values of its key (zeros when never set).
  std::array<uint32_t, 3> Kept(uint32_t set, uint32_t key1 = 0, uint32_t key2 = 0) const;
  // The segment table's entry (zeros when never written).
  std::array<uint32_t, 4> SegmentEntry(uint32_t index) const;

  // ---- the simulated receiver (a3_signal.cpp) ----------------------------------
  A3Block SimulatedBlock(uint32_t code, const std::array<uint32_t, 3>& params) const;
  double SampleRate() const;
  int Stages(int channel) const;
  // The frequency a channel's DDF has shifted to after n stages.
  double DdfFrequency(int channel, int stages) const;
  // The signed IF of the carrier in a channel (the carrier minus the
  // channel's LO, or the divided carrier); NaN when the channel sees none.
  double CarrierIf(int channel) const;
  // The value of a level query (op 1437): the equivalent noise bandwidth
  // of a bin times 2^stages.
  float LevelWord() const;
  std::vector<float> SpectrumBlock(int channel) const;
  std::vector<float> NoiseBlock() const;
  std::vector<float> TransientBlock(int channel) const;
  A3Block IfAcquisition(int channel) const;
  void LogOp(uint32_t code, const std::array<uint32_t, 3>& params);
  uint16_t FifoRead(bool high);
  void FifoWrite(bool high, uint16_t value);
  uint32_t DirectAddress() const;
  uint32_t ReadMemory(uint32_t address) const;
  void WriteMemory(uint32_t address, uint32_t value);
  void FlashCycle(uint32_t address, uint16_t value);
  void ProgramFlash(uint32_t address, uint16_t value);
  void EraseSector(uint32_t address);
  void OnHold(int reg, uint16_t value);
  void OnA31Port(uint16_t value);
  void OnAdcPort(int reg, uint16_t value);
  uint16_t BusControl() const;
  void OnBus(int reg, uint16_t value);
  void BusByte(uint16_t word);

  const SimBench* bench_ = nullptr;
  uint16_t identity_;
  uint16_t revision_ = 0;
  std::map<int, uint16_t> overrides_;
  bool neverReady_ = false;
  bool silent_ = false;
  bool opBusy_ = false;
  bool held_ = true;
  bool swept_ = false;  // a sweep was started
  uint32_t mailbox_[4] = {};
  uint32_t command_ = 0;
  std::map<uint32_t, std::array<uint32_t, 3>> answers_;
  std::map<uint32_t, std::deque<A3Block>> blocks_;
  std::map<std::array<uint32_t, 3>, std::array<uint32_t, 3>> kept_;
  std::map<uint32_t, std::array<uint32_t, 4>> segments_;
  // The measurement mode (op 1434); per channel the sample ratio (op
  // 1410), the block length in bins (op 1424), the sample count (op 1426)
  // and the read window of op 470 (first sample, count).
  uint32_t measMode_ = 3;
  std::array<uint32_t, 2> ratio_{};
  std::array<uint32_t, 2> bins_{};
  std::array<uint32_t, 2> samples_{};
  std::array<std::array<uint32_t, 2>, 2> window_{};
  // The harmonics an IF acquisition reports, per channel (op 1464).
  std::array<uint32_t, 2> harmonics_{};
  std::vector<A3Op> ops_;
  size_t opCount_ = 0;
  // The FIFO: out words of the last block, in words for op 458.
  std::vector<uint32_t> fifoOut_;
  size_t fifoNext_ = 0;
  uint32_t fifoLatch_ = 0;
  bool fifoHighNext_ = false;
  std::array<uint32_t, 4> fifoIn_{};  // the last four words written
  uint16_t fifoInLow_ = 0;
  bool fifoInHighNext_ = false;
  // Direct memory: address registers and the data latch.
  uint16_t addr_[3] = {};  // A3: 84, 80, 81; A31: unused, 194, 195
  uint32_t dataLatch_ = 0;
  uint16_t dataLow_ = 0;
  std::unordered_map<uint32_t, uint32_t> memory_;
  std::unordered_map<uint32_t, std::vector<uint16_t>> flash_;
  int flashStep_ = 0;
  bool flashProgramNext_ = false;
  int flashErases_ = 0;
  int flashPrograms_ = 0;
  // Host FPGAs.
  FpgaModel a3Fpga_{A3HostFpgaPins(), 1};
  bool a31ProgAsserted_ = false;
  bool a31Cleared_ = false;
  size_t a31Bytes_ = 0;
  // A31 ADCs and two-wire bus.
  Adc adc_[2];
  int adcSelected_ = 0;
  uint16_t adcAnswer_ = 0;
  bool busActive_ = false;
  BusPending busPending_ = BusPending::kNone;
  bool busAddressNext_ = false;
  uint8_t busDevice_ = 0;
  uint8_t busPointer_ = 0;
  uint16_t busAnswer_ = 0;
  std::map<uint8_t, uint8_t> sensor_;
  std::array<uint8_t, 256> eeprom_{};
};

}  // namespace AnapciSim
