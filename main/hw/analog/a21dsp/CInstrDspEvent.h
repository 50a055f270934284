#pragma once
// The events of the DSP side of the host execution: the handlers raise
// 16-bit event words (input overload, reference inputs present or lost,
// locked or unlocked, local-oscillator unlock, frequency out of range)
// that reach the instrument event sink through the analog event source,
// as the board's events do.
//
// Thread: any thread that runs a handler (a command's or a measurement
// worker's).
#include <cstdint>

#include "hw/analog/common/ana_status.h"

class AnlgEventQueue;

class IInstrDspEvent {
 public:
  virtual ~IInstrDspEvent() = default;
  // Appends the word to the software analog-event queue; returns 0.
  virtual AnaHw::Status Raise(int32_t code) = 0;
};

// Raises into the queue of its host execution (borrowed, outlives it).
class CInstrDspEvent final : public IInstrDspEvent {
 public:
  explicit CInstrDspEvent(AnlgEventQueue& queue) : queue_(queue) {}
  AnaHw::Status Raise(int32_t code) override;

 private:
  AnlgEventQueue& queue_;
};

namespace AnaHw {
// The event words of the input level check and the reference supervision.
inline constexpr int32_t kEventIfOverload = 0x4080;
inline constexpr int32_t kEventRfOverload = 0x40A0;
inline constexpr int32_t kEventRef1Unlocked = 0x4304;
inline constexpr int32_t kEventRef1Locked = 0x4305;
inline constexpr int32_t kEventRef1Present = 0x4306;
inline constexpr int32_t kEventRef1Absent = 0x4307;
inline constexpr int32_t kEventRef2Unlocked = 0x4202;
inline constexpr int32_t kEventRef2Locked = 0x4303;
inline constexpr int32_t kEventRef2Present = 0x4200;
inline constexpr int32_t kEventRef2Absent = 0x4201;
inline constexpr int32_t kEventLocalUnlocked = 0x4310;
}  // namespace AnaHw
