#pragma once
// Records that travel through the measurement-controller interface as a
// whole. Their layout is the word order of the DSP commands that carry them,
// so they are plain structs with fixed sizes.
//
// Thread: any (data only).
#include <cstdint>

#include "base/BrellModes.h"
// The FP sweep's LO exchange through the DSP's mailbox (kFpLoWords).
#include "hw/analog/dspif/FpLoMailbox.h"

namespace AnaHw {

// The value that stands for no value: what a read gives for a value that
// was not measured (or is not finite), and what the chains keep as such.
inline constexpr double kNoValue = 9.9e37;

// Maximum point count of a frequency-and-power sweep: the mode's.
inline constexpr int kFpMaxPoints = BrellModes::kModes[inst_FP].maxPoints;

// One sweep of the frequency-and-power measurement. The FP instrument fills
// the head and the per-point values; the measurement controller completes
// the tail from its downconverter state. 4088 bytes.
struct FpSweepSetup {
  std::int32_t sweepsControlVoltage;  // 1 when the control voltage is swept
  std::int32_t points;                // point count, at most kFpMaxPoints
  std::int32_t dwellMicroseconds;     // dwell per point
  std::int32_t delayMicroseconds;     // delay of the swept output
  std::int32_t reserved;              // 0
  std::int32_t attenuator;            // input attenuator index
  std::int32_t bandCode;              // 0 for frequency band 1, 1 for band 0
  std::int32_t auxModeCode;           // 0..2
  std::int32_t resolutionCode;        // frequency resolution 0..2
  std::int32_t channel;               // channel selection
  float pointVolts[kFpMaxPoints];     // source voltage of every point
  std::int32_t currentAveraging;      // current-averaging count
  std::int32_t dconvInUse;            // filled by the controller
  std::int32_t dconvInput;            // filled by the controller
  std::int32_t externalMixer;         // filled by the controller (band 8)
  double signedLoHz;                  // harmonic x LO, negative when LO > RF
  double refLevelReplacement;         // 12.0 with the downconverter, else 0
  std::int32_t loTableRow;            // row of the FP LO table
};
static_assert(sizeof(FpSweepSetup) == 4088, "FP set-up record layout");

// One row of a TR transfer table as the TR stimulus hands it over: the time
// span and how the DSP samples it. The first 28 bytes go to the DSP.
struct TrTableRow {
  double span;              // s
  std::int32_t blockLength;  // 32, 64, 128 or 256
  std::int32_t ratio;        // decimation ratio
  std::int32_t points;       // point count of the trace
  std::int32_t extra;        // extra sample count
  std::int32_t extra2;       // the extra sample count again
};
static_assert(sizeof(TrTableRow) == 32, "TR table row layout");

}  // namespace AnaHw
