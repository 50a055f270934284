#pragma once
// The PN engine's state as one explicit struct, and the engine's named
// figures. The engine (CMeasPNDspCtrl) owns one PnState and changes it
// through its commands; a sweep's lock-in sequence (PnLockIn) is handed the
// same struct and reads the settings and tables and writes what it finds:
// the carrier, the IF, the loop values and the sequence's flags. The tables
// start as the engine's presets and change only by their commands.
//
// Thread: the thread that runs the command (under the command mutex and
// the analog lock).
#include <algorithm>
#include <array>
#include <cstdint>

#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/dspif/MeasDspRecords.h"

namespace AnaHw::Meas {

// ---- figures of the engine --------------------------------------------------------------
// The detector modes: phase detection with a PLL, FM discriminator, AM.
enum PnMode : int32_t { kModePll = 0, kModeFm = 1, kModeAm = 2 };
// The frequency band of the wide band (the downconverter band).
inline constexpr int32_t kWideBand = 3;
// The A3 sample clock (Hz).
inline constexpr double kClock = 62.5e6;
// The engine's presets.
inline constexpr int32_t kPresetBand = kWideBand;
inline constexpr double kPresetNoiseGainDb = 20.0;
inline constexpr double kPresetCarrierHz = 1e8;
inline constexpr double kPresetAmplitude = 0.2;
inline constexpr int32_t kPresetHarmonics = 9;
inline constexpr double kPresetDbfs = -3.5;
inline constexpr int32_t kPresetMscale = 3;
inline constexpr double kPresetFllBandwidthHz = 1000.0;
inline constexpr int32_t kPresetFmLowPass = 3;
// FM band-pass and low-pass selections: this value takes the band's own.
inline constexpr int32_t kFilterByBand = 4;
// The loop-bandwidth selector: -1 automatic (narrow from 20 dB noise gain
// on), 1 narrow.
inline constexpr int32_t kAutoLoopSelector = -1;
inline constexpr int32_t kNarrowLoopSelector = 1;
inline constexpr double kAutoNarrowFromDb = 20.0;
// Acquisition parameters below this one are used as it.
inline constexpr int32_t kMinAcquisition = 10;
// The stages of a sweep's lock-in sequence (their done flags by index)
// and the lock mode word that runs them all.
inline constexpr int kStages = 3;
enum PnStage : int { kCarrierStage = 0, kIfStage = 1, kLoopStage = 2 };
inline constexpr int32_t kAllStages = 0x7;
inline constexpr int32_t kStageCarrier = 0x1;
inline constexpr int32_t kStageIf = 0x2;
inline constexpr int32_t kStageLoop = 0x4;
// SetPnPllConfig's values: the loop constants, the switches, the FLL
// constant, the waits W0..W9, the offset adjustment wait and W10.
inline constexpr int32_t kPllConfigValues = 18;
inline constexpr int kLoopConstants = 4;
// The waits of the sequence (microseconds), by step.
enum PnWait : int {
  kWaitPower,
  kWaitFrequency,
  kWaitDcOffsets,
  kWaitIf,
  kWaitLo,
  kWaitFirstAcquisition,
  kWaitNarrowLoop,
  kWaitSecondAcquisition,
  kWaitFinalLoop,
  kWaitThirdAcquisition,
  kWaitMean,
  kWaitCount
};
inline constexpr std::array<int32_t, kWaitCount> kPresetWaits = {100,  100,   20000, 100000, 20000, 2000,
                                                                 2000, 10000, 2000,  10000,  1000};
// The switches word: bit 0 keeps the FRCN bandwidth of a narrow loop, bit
// 1 lets channel 1's A4 follow channel 0.
inline constexpr int32_t kSwitchKeepFrcn = 0x1;
inline constexpr int32_t kSwitchChannel1OnChannel0 = 0x2;
// The offset array: the LO offsets of channel 0 and 1, then each
// channel's IF carrier harmonics.
inline constexpr int kOffsetCount = 34;
inline constexpr int kHarmonicCount = 15;
inline constexpr int kHarmonicsAt[kChannels] = {4, 19};
// The level search of the FM stage: five entries of (gain, 0, amplitude).
inline constexpr int kLevelSearchEntries = 5;
inline constexpr int kLevelSearchValues = 3;
enum LevelSearchValue : int { kSearchGain = 0, kSearchAmplitude = 2 };
// The loop values of a channel: achieved loop value and two corners.
inline constexpr int kLoopValues = 3;
enum LoopValue : int { kLoopValue = 0, kCorner1 = 1, kCorner2 = 2 };
// The AM IF band codes and their most rows.
inline constexpr int kAmBandCodes = 4;
inline constexpr int kAmRowsMost = 6;
// The IF gain correction tables' sizes (LoadPnTables).
inline constexpr int kTableASize = 24;
inline constexpr int kTableBSize = 96;
inline constexpr int kTableCSize = 288;
// Below this frequency the FM IF comes from the first row, and the LO lies
// above the signal at or below it (Hz).
inline constexpr double kImageSideHz = 5e9;
// The frequencies the A4 and A6 take are clamped to this range (Hz).
inline constexpr double kBoardLowestHz = 9e6;
inline constexpr double kBoardHighestHz = 8e9;

// CorrectionEntry's answer outside its tables: E_FAIL's value as a number.
inline constexpr double kNoEntry = 2147500037.0;

// ---- figures of the lock-in sequence -----------------------------------------------------
// The lock status that forces the sequence (both loops open) and the bits
// of both channels that are no fault.
inline constexpr int32_t kLoopOpenBoth = 0x3;
inline constexpr int32_t kNoFaultBoth = 0xC0;
// A given or counted carrier power is this far below the input (dB).
inline constexpr double kCarrierPowerOffsetDb = 12.0;
// Stage 1's level limits above the input attenuation and the carrier
// offset (dB; a wide search lowers them), and a wide search's highest
// carrier (Hz).
inline constexpr double kWideSearchMarginDb = 5.0;
inline constexpr double kInputHighDb = 0.0;
inline constexpr double kInputLowDb = -37.0;
inline constexpr double kCarrierHighDb = -4.0;
inline constexpr double kCarrierLowDb = -35.0;
inline constexpr double kWideSearchHighestHz = 3.4e9;
// The DC offset measurement's averages.
inline constexpr int32_t kDcOffsetAverages = 10;
// An amplitude (V peak) is 10 × √power; its level in dBm is
// 20 log10(amplitude) + 10 (amplitudes below 1e-12 count as 1e-12).
inline constexpr double kAmplitudePerRootPower = 10.0;
inline constexpr double kPowerPerSquaredAmplitude = 0.01;
inline constexpr double kAmplitudeLevelOffsetDb = 10.0;
inline constexpr double kLeastAmplitude = 1e-12;
// Harmonics below -40 dB - 20 log10(k) of the carrier are left out of the
// harmonic sum; the odd ones from the third count.
inline constexpr double kHarmonicFloorDb = -40.0;
inline constexpr int kFirstOddHarmonic = 3;
// Stage 2 finds the IF when both channels' levels reach -30 dBm within
// the mode's tolerance of the row's IF (Hz).
inline constexpr double kIfLowestDbm = -30.0;
inline constexpr double kFllIfToleranceHz = 2e7;
inline constexpr double kPllIfToleranceHz = 1e6;
// The FM stage's gain search: the target above DBFS, the IF gain's top,
// step and the bounds within which it still steps down or up (dB), the
// window below the target that needs no step, and the rounds at most.
inline constexpr double kFmTargetAboveDbfs = 7.23;
inline constexpr double kFmTopGainDb = 27.5;
inline constexpr double kFmGainStepDb = 2.5;
inline constexpr double kFmLowestStepDownDb = 1.25;
inline constexpr double kFmHighestStepUpDb = 26.25;
inline constexpr double kFmTargetWindowDb = 2.0;
inline constexpr int kFmSearchRounds = 12;
// IF gain correction selectors (CorrectionEntry): noise, carrier, FM.
enum CorrectionTable : int { kNoiseTable = 0, kCarrierTable = 1, kFmTable = 2 };
// The FLL discriminator's sample period (s).
inline constexpr double kSamplePeriod = 2e-8;
// The A3 PLL loop modes of a stage 3: open, acquiring, programming, closed.
enum LoopMode : int32_t { kLoopOpen = 0, kLoopAcquire = 1, kLoopProgram = 2, kLoopClosed = 3 };
// The wait after the loops open (microseconds).
inline constexpr int32_t kLoopOpenWaitUs = 2;

// The divider range of a band: the low range for bands 0..2.
inline constexpr int32_t DividerRangeOf(int32_t band) { return band < 0 || band > 2 ? 1 : 0; }
// A board frequency clamped to what the A4 and A6 take.
inline constexpr double BoardHz(double hz) { return std::clamp(hz, kBoardLowestHz, kBoardHighestHz); }

// ---- rows -----------------------------------------------------------------------------------
// One IF path row: key, low-pass column, high-pass setting, a frequency,
// acquisition select, block length and count, IF carrier IF.
struct IfPathRow {
  int32_t key;
  int32_t column;
  int32_t highPass;
  double frequency;
  int32_t select;
  int32_t length;
  int32_t count;
  double carrierIf;
};
// An AM IF row of a band code: its upper frequency, each channel's IF,
// delta and polarity.
struct AmRow {
  double upper;
  double ifHz[kChannels];
  double delta[kChannels];
  int32_t polarity[kChannels];
};
// An FM IF row: upper frequency, each channel's IF and polarity.
struct FmRow {
  double upper;
  double ifHz[kChannels];
  int32_t polarity[kChannels];
};

using PathSet = std::array<IfPathRow, 4>;
using AmBand = std::array<AmRow, kAmRowsMost>;

// The presets of the tables and of the loop settings (CMeasPNDspCtrl.cpp).
extern const std::array<PathSet, 4> kPresetPaths;
extern const std::array<AmBand, kAmBandCodes> kPresetAm;
extern const std::array<int32_t, kAmBandCodes> kPresetAmRows;
extern const std::array<FmRow, 2> kPresetFm;
extern const PllLoop kPresetLoop;

// ---- the state --------------------------------------------------------------------------------
struct PnState {
  // The PLL configuration (SetPnPllConfig) and loop settings (SetPllBandwidth).
  PllLoop loop = kPresetLoop;
  double loopConst[kLoopConstants] = {};  // wide corner pair, narrow corner pair
  int32_t switches = 0;
  double fllConst = 0.0;
  std::array<int32_t, kWaitCount> waits = kPresetWaits;
  int32_t offsetWait = 0;
  double fllBandwidth = kPresetFllBandwidthHz;
  double pllThreshold = 0.0;
  bool ultraNarrow = true;
  // The commands' and service values' settings.
  int32_t band = kPresetBand;
  int32_t loopSelector = kAutoLoopSelector;
  int32_t samplerSelector = 0;
  int32_t ifRange = 0;
  double inputAttDb = 0.0;
  double noiseGain = kPresetNoiseGainDb;
  int32_t harmonics = kPresetHarmonics;
  double dbfs = kPresetDbfs;
  int32_t mscale = kPresetMscale;
  bool amDcOffset = true;
  double gofs = 0.0;
  int32_t lockMode = kAllStages;
  bool fllLock = true;
  // The FM stage's settings per channel (the sequence keeps what it chose).
  double fmGain[kChannels] = {0, 0};
  int32_t fmAtt[kChannels] = {0, 0};
  int32_t fmLpf[kChannels] = {kPresetFmLowPass, kPresetFmLowPass};
  bool fmFixedGain = false;
  bool fmDcOffset = true;
  int32_t fmBandPass = kFilterByBand;
  int32_t fmLowPass = kFilterByBand;
  // The carrier and IF the sequence found: F0, input and carrier power
  // (dBm), the second channel's carrier, the carrier gain (dB); per
  // channel the IF carrier frequency, width, amplitude (V peak) and
  // offset-cancel steps, and the carrier records.
  double f0 = kPresetCarrierHz;
  double pa = 0.0;
  double p1 = 0.0;
  double f2 = kPresetCarrierHz;
  double carrierGain = 0.0;
  double cf[kChannels] = {kPresetCarrierHz, kPresetCarrierHz};
  double width[kChannels] = {0, 0};
  double v[kChannels] = {kPresetAmplitude, kPresetAmplitude};
  int32_t dc[kChannels] = {0, 0};
  PnCarrierRecord records[2]{};
  double offsets[kOffsetCount] = {};
  int32_t harmonicsMeasured[kChannels] = {0, 0};
  double rowIf = 0.0;
  double lo1 = 0.0;
  double levelSearch[kChannels][kLevelSearchEntries][kLevelSearchValues] = {};
  // The loop (stage 3): the narrow bandwidth chosen, each channel's loop
  // values, the noise-gain and carrier-gain corrections of channel 0 and 1.
  double selectedNarrow = kPresetLoop.narrowband;
  double loopValues[kChannels][kLoopValues] = {};
  double corrections[2 * kChannels] = {};
  // The sequence.
  int32_t mode = kModePll;
  bool sequenceActive = false;
  bool stageDone[kStages] = {false, false, false};
  int32_t stageFlags = 0;
  int32_t statusFlags = 0;
  bool errorPosted = false;
  bool tableBuilt = false;
  int32_t lockWord[kChannels] = {0, 0};
  int32_t acquisition = kMinAcquisition;
  uint32_t measCounter = 0;
  // The tables the commands change.
  std::array<float, kTableASize> tableA{};
  std::array<float, kTableBSize> tableB{};
  std::array<float, kTableCSize> tableC{};
  std::array<AmBand, kAmBandCodes> am = kPresetAm;
  std::array<int32_t, kAmBandCodes> amRows = kPresetAmRows;
  std::array<FmRow, 2> fm = kPresetFm;
  std::array<PathSet, 4> paths = kPresetPaths;

  // The AM IF row of a band code that holds the frequency (the code's last
  // row when none does).
  const AmRow& AmRowFor(int32_t code, double hz) const;
  // The FM IF row of a frequency.
  const FmRow& FmRowFor(double hz) const { return fm[hz < kImageSideHz ? 0 : 1]; }
  // The IF path row of a mode and band (the set by the A6 type).
  IfPathRow& PathRow(bool a6Type6, int32_t forMode, int32_t forBand);
  // The IF gain correction entry of a channel, A6 band and column for a
  // gain (selector 0: table A, 1: B by gain step, 2: C by 2.5 dB step);
  // kNoEntry for a band or column outside the tables.
  double CorrectionEntry(int ch, int32_t a6Band, int32_t column, double gainDb, int selector) const;
  // The stage-dependent parts back to their presets (Initialize, Reset).
  void Preset();
};

}  // namespace AnaHw::Meas
