#pragma once
// What both sides of the A6 board share: the offset-cancel table's layout
// (its record, OffsetTable, is generated from a6_dsp_commands.tsv with the
// commands' words), the DC test-bus codes and the register encodings that
// the host controller and the handler compute alike.
//
// Registers: 16 channel 0 RF (band code bits 0-3, high-pass 5-7, divider
// 8-14, path bit 15 on type-6 boards); 17 channel 1 RF (band, high-pass)
// and the reference switches (channel 1 bits 9-11, channel 0 bits 13-15);
// 18 and 19 the channels' IF (path bit or AC gain bit 0, G1H 1-2, G1L 3-4,
// G2 5, G3 6, low-pass 7-11 / 7-10, IF amplifier 13-14); 5 DC block; 33
// the serial port of the offset-cancel DAC; 48 the DC test bus.
//
// Thread: any (constants and pure functions).
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>

#include "hw/analog/dspif/A6DspRecords.h"

namespace A6Ctrl {

// Entries of an offset-cancel table: 4 low-pass columns x 22 gain rows.
inline constexpr int kTableEntries = static_cast<int>(std::tuple_size_v<decltype(OffsetTable::ndc)>);
// Entries a type-6 board's calibration file gives.
inline constexpr int kType6Entries = 66;
inline constexpr int kColumns = 4;

// The DC test-bus selections.
enum A6DCBus : int32_t { kDcbusOff = 0x6000, kDcbusLast = 0x600a };

// A field of a register: the bits under mask.
struct Field {
  uint16_t mask;
  uint16_t value;
};

// Band 0, 1, 3, 4 -> its code; none for others.
std::optional<uint16_t> BandCode(int band);
// The divider field of register 16 for the low (0) or high (1) range as
// the board computes it (no check of the ratio).
uint16_t DividerCode(int range, int ratio);
inline constexpr uint16_t kDividerOff = 0x5000;
// The ratios the host's service operations accept.
bool IsLowDividerRatio(int ratio);
bool IsHighDividerRatio(int ratio);
// IF low-pass code of a channel: 0..3, 5, and 6 on channel 0.
std::optional<Field> LowPassField(int ch, int code);
// G1H 0..2, G1L 0..2 (encoded by the revision-3 flag), G2 and G3 0 or 2.
std::optional<Field> G1hField(int setting);
std::optional<Field> G1lField(int setting, bool revision3);
std::optional<Field> G2Field(int setting);
std::optional<Field> G3Field(int setting);
// The reference switches' field of register 17 for a channel.
Field SwitchField(int ch, bool r1, bool r2, bool r3);
// Register 48's value of a DC test-bus code; none for others.
std::optional<uint16_t> DcbusValue(int32_t code);

// The serial DAC write of a 16-bit word through register 33: 15, then per
// bit from 15 down (d + 7), (d + 6) with d = 16 for a set bit, then 15,
// 11, 15. The clear: 15, 13, 15.
void WriteSerialDac(uint16_t word, const std::function<void(uint16_t)>& write);
void ClearSerialDac(const std::function<void(uint16_t)>& write);

}  // namespace A6Ctrl
