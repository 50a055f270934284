#pragma once
// The downconverter's firmware as the simulated accessory runs it: the
// commands beyond the connection commands, served against a model of the
// accessory's boards.
//
// Model: 256 8-bit registers (board ids, the A4 status bit set while the
// channel's sampler is unlocked, the A5 PLL state bit set while locked,
// the logic state at 0x01 reading 1 once its program is loaded); every
// DAC; a 64 KiB EEPROM; the DC bus, which reads the nominal voltage of the
// selected source through the divider of its route as a 16-bit ADC code;
// the FBUS counter; the LO sequences 31 and 32, which lock their channels;
// status flags with a mask; the firmware revision "1.00".
//
// Healthy by default. The seams inject faults and set the RF input that
// the IF level detector follows.
//
// Thread: the accessory calls BulkOutLength and Answer under its lock; the
// seams take the firmware's own lock and may be called from any thread.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "kernel/kelvox_accessory.h"

namespace KelvoxSim {

inline constexpr std::size_t kEepromSize = 0x10000;

// What the last LO sequence (31 or 32) carried, as sent.
struct LoSequenceRecord {
  std::uint8_t command = 0;
  std::vector<std::uint8_t> parameters;  // the packet's bytes after the code
};

class DownconverterFirmware final : public ICommandHandler {
 public:
  // eeprom: its first bytes (the rest is 0xFF); programmed: the logic
  // state reads 1 from the start.
  explicit DownconverterFirmware(std::vector<std::uint8_t> eeprom, bool programmed = true);

  std::size_t BulkOutLength(std::span<const std::uint8_t> packet) override;
  CommandAnswer Answer(std::span<const std::uint8_t> packet, std::span<const std::uint8_t> bulkOut) override;

  // Seams.
  void SetOvenCold(int channel, bool cold);
  void SetReferenceLow(int channel, bool low);
  // While set, the channel's reference PLL stays unlocked.
  void SetPllUnlock(int channel, bool unlock);
  // Status flags raised besides the ones the faults raise.
  void SetStatusBits(std::uint8_t bits);
  void SetProgrammed(bool programmed);
  // The command fails with this status (0 lets it pass again).
  void FailCommand(std::uint8_t code, std::uint8_t status = 0x86);
  // The next DC-bus reads return this many samples more (or fewer).
  void SetSampleCountError(int delta);
  // RF input level in dBm seen by the IF detector of both channels.
  void SetRfInput(double dbm);
  // A voltage to read for one source instead of its nominal value
  // (board 4, 5, 6 or 12, channel 0 or 1 for A4 and A5).
  void SetSourceVoltage(int board, int channel, int source, double volts);

  std::vector<std::uint8_t> Eeprom(std::size_t address, std::size_t length) const;
  void WriteEeprom(std::size_t address, std::span<const std::uint8_t> bytes);
  std::uint8_t Register(std::uint8_t address) const;
  std::uint16_t A4Dac(int channel, int code) const;
  std::uint16_t A12Dac(int dac) const;
  std::uint16_t A6Idac(int channel) const;
  // The registers an 8-bit address reaches; the first entries of Settings().
  static constexpr std::size_t kRegisterCount = 256;
  // What the accessory holds set, as one list: its registers, then every
  // DAC of A4, A5, A6 and A12, then the status mask (a test compares two
  // such lists to see what a command changed).
  std::vector<std::uint16_t> Settings() const;
  std::vector<std::uint8_t> LoadedProgram() const;
  std::optional<LoSequenceRecord> LastLoSequence() const;
  // Every command code served, in order.
  std::vector<std::uint8_t> Commands() const;
  void ClearCommands();

 private:
  struct Override {
    int board, channel, source;
    double volts;
  };
  CommandAnswer Serve(std::span<const std::uint8_t> p, std::span<const std::uint8_t> bulkOut);
  CommandAnswer Registers(std::span<const std::uint8_t> p, std::span<const std::uint8_t> bulkOut);
  CommandAnswer Memory(std::span<const std::uint8_t> p, std::span<const std::uint8_t> bulkOut);
  CommandAnswer Dacs(std::span<const std::uint8_t> p);
  CommandAnswer Measure(std::span<const std::uint8_t> p);
  CommandAnswer Sequence(std::span<const std::uint8_t> p);
  void Write(std::uint8_t address, std::uint8_t value, std::uint8_t mask);
  void Refresh();
  double BusVoltage() const;
  double Nominal(int board, int channel, int source) const;
  std::uint32_t FbusCount(std::uint8_t code) const;
  std::uint8_t Flags() const;

  mutable std::mutex mutex_;
  std::array<std::uint8_t, kRegisterCount> registers_{};
  std::vector<std::uint8_t> eeprom_;
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(0x10000);
  std::array<std::uint16_t, 4> a12Dac_{};
  std::array<std::array<std::uint16_t, 8>, 2> a4Dac_{};
  std::array<std::array<std::uint16_t, 4>, 2> a5Dac_{};
  std::array<std::uint16_t, 2> a6Idac_{};
  std::array<bool, 2> loLocked_{false, false};
  std::array<bool, 2> ovenCold_{false, false};
  std::array<bool, 2> referenceLow_{false, false};
  std::array<bool, 2> pllUnlock_{false, false};
  std::uint8_t statusBits_ = 0;
  std::uint8_t statusMask_ = 0;
  bool programmed_;
  std::array<std::uint8_t, 256> failing_{};
  int sampleDelta_ = 0;
  int dcbusPoints_ = 1;
  double rfDbm_ = -20.0;
  std::uint8_t aux_ = 0;
  std::vector<Override> overrides_;
  std::vector<std::uint8_t> program_;
  std::optional<LoSequenceRecord> lastSequence_;
  std::vector<std::uint8_t> commands_;
};

}  // namespace KelvoxSim
