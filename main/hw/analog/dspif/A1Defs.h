#pragma once
// What both sides of the A1 board share: the DC bus sources and the
// measure modes (the commands' words: a1_dsp_commands.tsv).
//
// Thread: any (constants).
#include <cstdint>

namespace A1Ctrl {

// The supply rails the DC bus monitor can route to the power ADC.
enum A1DCBus : int32_t {
  kDcbusP12V = 0x1000,
  kDcbusN12V = 0x1001,
  kDcbusP5V = 0x1002,
  kDcbusP3V = 0x1003,
  kDcbusExternal = 0x1004,
  kDcbusGnd = 0x1005,
};

// SetMeasMode: power; frequency of the DUT input; both; DC bus; frequency
// of the FBUS input.
enum MeasMode : int32_t { kModePower, kModeFreqDut, kModePowerFreq, kModeDcbus, kModeFreqFbus };

// The event word of a frequency counter overflow.
inline constexpr int32_t kEventFreqOutOfRange = 0x40A3;
inline constexpr int32_t kLevelOverRange = 0x40A0;
inline constexpr int32_t kLevelUnderRange = 0x40A1;

}  // namespace A1Ctrl
