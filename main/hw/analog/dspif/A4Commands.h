#pragma once
// The A4 DSP command group, shared by the host builder (CA4DspCmd) and the
// executing side (the A4 dispatcher): ids 0x1160000 + n in this order. The
// first parameter word of every command is the channel (0 or 1); the
// parameter and result words of each command are listed beside the
// builder's methods and the handler's operations.
//
// Thread: constants only.
#include <cstdint>

namespace AnaHw::A4 {

inline constexpr uint32_t kGroup = 0x1160000;

enum Cmd : uint32_t {
  kInitialize,
  kPresetRegisters,
  kClose,
  kIsInitialized,
  kSetFrcnBw,
  kGetFrcnBw,
  kSetSamplerBw,
  kGetSamplerBw,
  kSetFrequency,
  kGetFrequency,
  kSetFrequencyPair,
  kSetRefMode,
  kGetRefMode,
  kSetExtRef,
  kGetExtRefSetting,
  kGetExtRef,
  kSetI2Ref,
  kGetI2Ref,
  kSelectChannel,
  kGetSelectedChannel,
  kSetReg81,
  kGetReg81,
  kGetFrcnRatio,
  kGetPretuneValue,
  kSetRefSelect,
  kGetRefSelect,
  kSetIntRef,
  kGetIntRef,
  kSetIntA1,
  kGetIntA1,
  kSetIntOut,
  kGetIntOut,
  kSetPllInteg,
  kGetPllInteg,
  kSetPllBw,
  kGetPllBw,
  kSetEfcShift,
  kGetEfcShift,
  kGetStatus,
  kClearStatus,
  kSetPfdTable,
  kSetConfig,
  kEepromWrite,
  kEepromRead,
  kWriteRegByIndex,
  kReadRegByIndex,
  kSetDcBus,
  kGetDcBus,
  kSetFBus,
  kGetFBus,
  kSetAlcCalData,
  kGetAlcCalData,
  kStoreAlcCalData,
  kLoadAlcCalData,
  kExecuteSynthLo,
  kSetFreqSequence,
  kGetFreqSequence,
  kCommandCount
};
static_assert(kGetFreqSequence == 0x38);

constexpr uint32_t Id(Cmd command) { return kGroup + command; }

// Sizes the two sides agree on: rows of the PFD table, ALC calibration
// levels, configuration values, registers by index, EEPROM words.
inline constexpr int kPfdRows = 64;
inline constexpr int kAlcLevels = 10;
inline constexpr int kConfigValues = 14;
inline constexpr int kRegisterCount = 28;
inline constexpr int kEepromWords = 1024;

}  // namespace AnaHw::A4
