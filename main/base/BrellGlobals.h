#pragma once
// The model's limits, range records, scalar constants and enumeration texts
// that the measurement modes, their SCPI leaves, the instruments, their
// stimuli and the measurement controller share: each limit is declared
// here once and read by all of them. Every record that depends on another
// is derived from it here, so changing the highest carrier frequency or
// the SP span moves every bound built on it. Records are {preset, minimum,
// maximum, resolution (0 = none)}. Read-only; any thread.
#include <string>

#include "base/BrellConst.h"

namespace BrellConst {

// ---- frequency limits (Hz) ------------------------------------------------

// Lowest carrier frequency the instrument accepts.
inline constexpr double kMinCarrierFreq = 10e6;
// Highest frequency of the analyzer's own input: the cap of every carrier
// measured without a converter in front.
inline constexpr double kMaxDirectInputFreq = 7e9;
// Highest LO of an external up/down-converter.
inline constexpr double kMaxUdcLoFreq = 330e9;
// Highest carrier frequency the instrument accepts (F_MAX).
inline constexpr double kMaxCarrierFreq = kMaxDirectInputFreq + kMaxUdcLoFreq;

// ---- input bands (Hz) -----------------------------------------------------

// The carrier range of each input band code of the measurement controller
// (its GetDconvBand, the instruments' input path): 0 the analyzer's own
// input (downconverter not in use), 1 the downconverter in use on its
// direct input, 2 + n its converter input with mixer selection n (0 to 6):
// 2 the downconverter's own band, 8 the external mixer.
struct FreqBand {
  double minimum;
  double maximum;
};
inline constexpr int kInputBandCount = 9;
inline constexpr FreqBand kInputBands[kInputBandCount] = {
    {kMinCarrierFreq, kMaxDirectInputFreq},
    {kMinCarrierFreq, 3e9},
    {3e9, 26.5e9},
    {26.5e9, 40e9},
    {33e9, 50e9},
    {40e9, 60e9},
    {50e9, 75e9},
    {60e9, 110e9},
    {kMinCarrierFreq, kMaxDirectInputFreq},
};
inline constexpr int kDirectInputBand = 0;
inline constexpr int kDconvDirectBand = 1;
inline constexpr int kDconvOwnBand = 2;
// The two carrier bands of the downconverter's own band that the band
// leaves offer: BAND3 up to 10 GHz, BAND4 from 9 GHz.
inline constexpr double kBand3Top = 10e9;
inline constexpr double kBand4Bottom = 9e9;

// ---- range records of the SCPI leaves -------------------------------------

inline constexpr RangeRec kUdcLoFreqRec{3e9, 10e6, kMaxCarrierFreq - kMaxDirectInputFreq, 0.1};
inline constexpr RangeRec kDconvInputFreqRec{3e9, kInputBands[kDconvOwnBand].minimum,
                                             kInputBands[kDconvOwnBand].maximum, 0.1};
inline constexpr RangeRec kSpCarrierFreqRec{1e9, kMinCarrierFreq, kMaxCarrierFreq, 0.1};
inline constexpr RangeRec kSpSpanRec{15e6, 100, 15e6, 0.2};
inline constexpr RangeRec kSpStartFreqRec{kSpCarrierFreqRec.preset - kSpSpanRec.preset / 2,
                                          0.9 * kSpCarrierFreqRec.minimum,
                                          kMaxCarrierFreq - kSpSpanRec.minimum / 2, 0.1};
inline constexpr RangeRec kSpStopFreqRec{kSpCarrierFreqRec.preset + kSpSpanRec.preset / 2,
                                         kSpCarrierFreqRec.minimum + kSpSpanRec.minimum / 2,
                                         kMaxCarrierFreq + kSpSpanRec.maximum / 2, 0.1};
// Highest stop frequency of the SP mode.
inline constexpr double kSpStopLimit = kSpStopFreqRec.maximum;

// The TR NARRow preferred and video-trigger frequencies reach 800 kHz below
// the lowest and 40 MHz above the highest carrier.
inline constexpr double kTrNarrowLowFreq = kMinCarrierFreq - 800e3;
inline constexpr double kTrNarrowHighFreq = kMaxCarrierFreq + 40e6;
inline constexpr RangeRec kTrNarrowTargetFreqRec{1e9, kMinCarrierFreq, kMaxCarrierFreq, 0};
inline constexpr RangeRec kTrNarrowPreferredFreqRec{1e9, kTrNarrowLowFreq, kTrNarrowHighFreq, 0};
inline constexpr RangeRec kTrNarrowVideoCenterFreqRec{1003906250, kTrNarrowLowFreq, kTrNarrowHighFreq, 0};
inline constexpr RangeRec kTrWideMaxFreqRec{1.2e9, 150e6, kMaxCarrierFreq, 0};
inline constexpr RangeRec kTrWideVideoCenterFreqRec{1e9, 50e6, kMaxCarrierFreq, 0};
inline constexpr RangeRec kAfcTargetFreqRec{1e9, kMinCarrierFreq, kMaxCarrierFreq, 0.1};
// Time spans in s.
inline constexpr RangeRec kTrNarrowTimeSpanRec{0.1, 0, 1000.07936, 1e-9};
inline constexpr RangeRec kTrWideTimeSpanRec{0.1, 0, 10, 1e-8};

// ---- x-axis records of the swept modes ------------------------------------

struct XAxisRecs {
  RangeRec start;
  RangeRec stop;
  RangeRec span;
};

// The records of an axis from its lowest value, highest value and step:
// start and stop keep one step apart, the span is at least one step.
constexpr XAxisRecs MakeXAxisRecs(double startPreset, double stopPreset, double lowest, double highest,
                                  double step) {
  return {{startPreset, lowest, highest - step, 0},
          {stopPreset, lowest + step, highest, 0},
          {stopPreset - startPreset, step, highest - lowest, 0}};
}

// Lowest and highest value of the FP (V) and TR (s) axes.
inline constexpr double kFpAxisLow = -15;
inline constexpr double kFpAxisHigh = 35;
inline constexpr double kTrNarrowTimeLow = -20;
inline constexpr double kTrNarrowTimeHigh = 1001.07936;
inline constexpr double kTrWideTimeLow = -8;
inline constexpr double kTrWideTimeHigh = 11;

inline constexpr XAxisRecs kSpXAxis{{992500000, 0, 499999999999, 0},
                                    {1007500000, 0.1, 500000000000, 0},
                                    {15000000, 0.1, 500000000000, 0}};
inline constexpr XAxisRecs kFpXAxis = MakeXAxisRecs(0, 0.0001, kFpAxisLow, kFpAxisHigh, 0.000001);
inline constexpr XAxisRecs kTrNarrowXAxis = MakeXAxisRecs(-0.05, 0.05, kTrNarrowTimeLow, kTrNarrowTimeHigh, 1e-8);
inline constexpr XAxisRecs kTrWideXAxis = MakeXAxisRecs(-0.05, 0.05, kTrWideTimeLow, kTrWideTimeHigh, 1e-8);
inline constexpr XAxisRecs kUserXAxis{{0, -500000000000, 499999999999, 0},
                                      {100, -499999999999, 500000000000, 0},
                                      {100, 1e-15, 1000000000000, 0}};

// ---- scalar constants -----------------------------------------------------

// The largest point count of all measurement types (1601).
int LargestMaxPoints();

// Frequency bounds of the service frequency leaves (Hz).
inline constexpr double kServiceFreqMin = 9765625;
inline constexpr double kServiceFreqMax = 7.5e9;
// Frequency bounds of the SP stimulus and of the SP offset stimulus (Hz).
inline constexpr double kSpStimulusMinFreq = 0;
inline constexpr double kSpStimulusMaxFreq = kSpStopLimit;
inline constexpr double kSpOffsetStartMinFreq = 12.5e6;
inline constexpr double kSpOffsetStopMaxFreq = kSpStopLimit;
// Preset x position of the TR markers (s).
inline constexpr double kTrMarkerXPreset = -0.05;
// Shortest sweep time of the AM and BB instruments (s).
inline constexpr double kAmMinSweepTime = 0.1;
inline constexpr double kBbMinSweepTime = 0.1;
// Step sizes of the downconverter's manual LO frequency (Hz) and level (dB)
// entries, small and large.
inline constexpr double kDconvLoFreqSteps[] = {50e6, 500e6};
inline constexpr double kDconvLoLevelSteps[] = {0.5, 2.0};
// Added to a 50-ohm level in dBm to give the voltage level in dBV.
extern const double kDbmToDbvOffset;
// Display-font character drawn for the active marker's number.
inline constexpr char kActiveMarkerGlyph = '\xC4';

// ---- enumeration texts of SCPI leaves -------------------------------------
// Each leaf takes its preset, its choices ("|"-separated), its soft-key
// labels and, where given, its help text from these.

extern const std::string kPnLoBandwidthPreset;
extern const std::string kPnLoBandwidthChoices;
extern const std::string kPnLoBandwidthLabels;
extern const std::string kPnLoBandwidthHelp;

// The TR NARRow frequency ranges; the RANGe leaf compares its value with them.
extern const std::string kRangeR80;
extern const std::string kRangeR25_6;
extern const std::string kRangeR1_6;
extern const std::string kRangeR0_2;
extern const std::string kRangeR25K;
extern const std::string kRangeR3K;
extern const std::string kTrRangePreset;
extern const std::string kTrRangeChoices;
extern const std::string kTrRangeLabels;

// The frequency bands of the SP carrier, FP and AFC band leaves; they
// compare their value with kBandLow.
extern const std::string kBandLow;
extern const std::string kBandHigh;
extern const std::string kBandPreset;
extern const std::string kBandChoices;
extern const std::string kBandLabels;

}  // namespace BrellConst
