#pragma once
// The values the measurement group's host handlers hand to the boards and
// the words they raise, named once: the boards' settings and codes as the
// set-ups use them, the waits of the set-ups (microseconds), the A3
// acquisitions of the offset measurements, the level limits and the event
// words. The PN engine's own figures are in PnConstants.h.
//
// Thread: constants.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A2DcBus.h"

namespace AnaHw::Meas {

// ---- two-channel boards (A3 channels, A4 and A6 channel 0 and 1) --------------
inline constexpr int kChannels = 2;
// The A3's channel code that addresses both channels at once.
inline constexpr int32_t kA3BothChannels = 3;

// ---- A1: counter, power meter and DC-bus converter --------------------------------
enum A1Mode : int32_t { kA1Power = 0, kA1Frequency = 1, kA1FrequencyAndPower = 2, kA1DcBus = 3, kA1FBus = 4 };
inline constexpr int32_t kA1PowerRangeAuto = 2;
inline constexpr uint32_t kA1PowerGate = 100;
inline constexpr double kA1CarrierGateSeconds = 0.001;
// The counter's prescaler of a carrier count, which matches the A6 divider.
inline constexpr uint32_t kA1CarrierPrescale = 64;
inline constexpr double kA1MaxGateSeconds = 0.01023;
// The power meter's correction frequency for a level measurement (Hz).
inline constexpr double kA1LevelFrequency = 5.0e7;
// The A1 attenuator: 5 dB per index step, index 0..7.
inline constexpr double kAttenuatorStepDb = 5.0;
inline constexpr int32_t kMaxAttenuatorIndex = 7;
// The attenuator index that Initialize and Reset apply, and the one that
// the fields hold before, so that the A1 is always written.
inline constexpr int32_t kInitialAttenuatorIndex = 1;
inline constexpr int32_t kUnappliedAttenuatorIndex = 2;

// ---- DC buses: each board's multiplexer code group and idle code ----------------
inline constexpr int32_t kDcBusGroupMask = 0xF000;
inline constexpr int32_t kDcBusA1 = 0x1000;
inline constexpr int32_t kDcBusA2 = 0x2000;
inline constexpr int32_t kDcBusA3 = 0x3000;
inline constexpr int32_t kDcBusA4 = 0x4000;
inline constexpr int32_t kDcBusA6 = 0x6000;
// The A1 source that routes the other boards' bus into its converter, and
// the A1's idle source.
inline constexpr int32_t kA1DcBusFromBoards = 0x1004;
inline constexpr int32_t kA1DcBusIdle = 0x1005;
// An A2 source's code by its choice in the A2 table.
constexpr int32_t A2DcBusCodeOf(std::string_view choice) {
  for (const A2DcBusSource& source : kA2DcBus)
    if (choice == source.choice) return source.code;
  return kDcBusA2;
}
// The A2 sources of the FP run: the ground reference, the power output's
// current and the control output's offset.
inline constexpr int32_t kA2DcBusGround = A2DcBusCodeOf("AGND");
inline constexpr int32_t kA2DcBusPowerCurrent = A2DcBusCodeOf("IPOWer");
inline constexpr int32_t kA2DcBusControlOffset = A2DcBusCodeOf("VCOFfset");
// The idle codes: the A2's source off; the A3, A4 and A6 multiplexers' are
// their groups.
inline constexpr int32_t kA2DcBusIdle = A2DcBusCodeOf("OFF");
inline constexpr int32_t kA3DcBusIdle = kDcBusA3;
inline constexpr int32_t kA4DcBusIdle = kDcBusA4;
inline constexpr int32_t kA6DcBusIdle = kDcBusA6;
// MeasureDcBus's A4 channel word: 1 or 2.
inline constexpr int32_t kA4BusChannel1 = 1;
inline constexpr int32_t kA4BusChannel2 = 2;

// ---- A4: local oscillators ----------------------------------------------------------
inline constexpr int32_t kA4SamplerBwWide = 0;
inline constexpr int32_t kA4SamplerBwNarrow = 1;

// ---- A6: IF board ---------------------------------------------------------------------
inline constexpr int32_t kA6PathIf = 0;
inline constexpr int32_t kA6PathDivider = 2;
inline constexpr int32_t kA6BandAuto = 0;
// The band selection that forces RF band 3 (baseband).
inline constexpr int32_t kA6BandBaseband = 2;
// The high-pass setting of a preset channel, which the set-ups restore.
inline constexpr int32_t kA6HighPassPreset = 2;
// The divider ratio of the carrier count.
inline constexpr int32_t kA6CarrierDivider = 64;
// The offset-cancel mode that adds the measured offset steps to the
// table's DAC code.
inline constexpr int32_t kOffsetCancelWithSteps = 0;
// IF gain types: the high range, the low range (below 20 dB), 2.5 dB steps.
enum A6GainType : int32_t { kGainTypeHigh = 0, kGainTypeLow = 1, kGainTypeFine = 2 };
inline constexpr double kLowGainBelowDb = 20.0;
inline constexpr A6GainType GainTypeFor(double gainDb) {
  return gainDb < kLowGainBelowDb ? kGainTypeLow : kGainTypeHigh;
}
// The low-pass column of the first SP band and of the baseband sweep by
// A3 variant.
inline constexpr int32_t kBasebandColumn = 2;
inline constexpr int32_t kBasebandColumnA31 = 3;

// ---- A3 acquisitions of the offset measurements ------------------------------------
// The DC measurement: samples per average, the averages of the coarse and
// the fine pass, the wait before the start (microseconds) and the done
// timeout (milliseconds).
inline constexpr int32_t kDcSamples = 512;
inline constexpr int32_t kCoarseAverages = 4;
inline constexpr int32_t kFineAverages = 200;
inline constexpr uint32_t kDcSettleUs = 20000;
inline constexpr int32_t kAcquisitionTimeoutMs = 10000;

// The first values of an A3 IF measurement (FetchOp1440): the IF, the
// width and the power of the carrier.
enum A3FirstValue : int { kFirstIf = 0, kFirstWidth = 1, kFirstPower = 2, kFirstValues = 4 };

// ---- waits (microseconds) ---------------------------------------------------------------
inline constexpr uint32_t kDcOverloadClearUs = 50000;
// Before an A1 measurement.
inline constexpr uint32_t kMeasureSettleUs = 100;
inline constexpr int32_t kDividedRfWaitUs = 100;
inline constexpr uint32_t kReferenceSwitchUs = 100000;
inline constexpr uint32_t kReferencePllSettleUs = 200000;

// ---- levels -------------------------------------------------------------------------------
// What an input level reads when the meter saw no power (dBm).
inline constexpr double kNoPowerDbm = -200.0;
// The level of a power (W) in dBm.
inline double DbmOfWatts(double watts) { return watts > 0 ? 10.0 * std::log10(watts * 1000.0) : kNoPowerDbm; }
// The level above the attenuator's setting from which the IF overloads (dB).
inline constexpr double kIfOverloadMarginDb = 7.0;

// ---- event words of the measurements ---------------------------------------------------
inline constexpr int32_t kEventLevelLow = 0x4081;
inline constexpr int32_t kEventA1UnderRange = 0x40A1;
inline constexpr int32_t kEventFreqOutOfRange = 0x40A3;
inline constexpr int32_t kEventPllUnlocked = 0x4400;
inline constexpr int32_t kEventIfNotFound = 0x4401;
inline constexpr int32_t kEventPllRangeOver = 0x4402;
inline constexpr int32_t kEventPllOverflow = 0x4403;
inline constexpr int32_t kEventPllStatus = 0x4404;
inline constexpr int32_t kEventLoopOpen = 0x4405;
inline constexpr int32_t kEventFllUnlocked = 0x4406;
inline constexpr int32_t kEventFllRangeOver = 0x4407;
// The downconverter's IF outside its window after a new LO.
inline constexpr int32_t kEventDconvWindow = 0x4500;
// The A3's answer to a read whose acquisition did not end.
inline constexpr int32_t kA3NotDone = 0x4100;

// Whether a set-up goes on after SelectIfGain's status: a failure other
// than E_NOTIMPL ends it.
inline constexpr bool IfGainAccepted(int32_t hr) { return hr >= 0 || hr == ANA_E_NOTIMPL; }

}  // namespace AnaHw::Meas
