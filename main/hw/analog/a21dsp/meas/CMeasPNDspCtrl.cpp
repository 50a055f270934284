/*
 * Holds the settings and results of a phase-noise measurement and answers reads and writes on
 * them, backed by built-in preset tables. Setters limit or round a value before storing it in one
 * shared state object, and getters derive powers, magnitudes and status lists from that state. The
 * lock functions go on to the boards: the PLL and register bits of two channels are folded into a
 * lock word, and that word decides which events are posted. Board steps are skipped where the
 * board pointer is null. Changing the loop mode or the threshold is followed by a short wait and
 * then a status clear, so that the next lock word does not start from old bits.
 */
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"

#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;
using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace AnaHw::Meas {

// IF path rows: A6 not of type 6 in mode 0, A6 of type 6, mode 2, other
// modes (one row, repeated so the lookup needs no special case).
const std::array<PathSet, 4> kPresetPaths = {{
    {{{0, 0, 2, 5e6, 5, 512, 64, kClock / 256},
      {1, 1, 2, 10e6, 3, 512, 64, kClock / 64},
      {2, 2, 2, 40e6, 3, 512, 64, kClock / 64},
      {3, 3, 2, 100e6, 3, 512, 64, kClock / 64}}},
    {{{0, 0, 2, 5e6, 4, 512, 64, kClock / 256},
      {1, 1, 2, 10e6, 2, 512, 64, kClock / 64},
      {2, 2, 2, 40e6, 2, 256, 64, kClock / 64},
      {3, 2, 2, 40e6, 2, 256, 64, kClock / 64}}},
    {{{0, 2, 0, 20e6, 1, 512, 64, kClock / 4},
      {1, 2, 0, 20e6, 1, 512, 64, kClock / 2},
      {2, 3, 1, 40e6, 0, 512, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock}}},
    {{{3, 3, 1, 40e6, 0, 256, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock},
      {3, 3, 1, 40e6, 0, 256, 64, kClock}}},
}};

// AM IF bands 0..3: upper frequencies, IF and delta of channel 0 and 1,
// polarities.
const std::array<AmBand, kAmBandCodes> kPresetAm = {{
    {{{110e6, {15.5e6, 15.725e6}, {0.7e6, -0.7e6}, {1, 1}}}},
    {{{61e6, {30.635e6, 31.65e6}, {0.7e6, -0.7e6}, {1, 1}},
      {62e6, {30.635e6, 31.65e6}, {0.7e6, -0.7e6}, {1, 1}},
      {64e6, {30.635e6, 31.65e6}, {0.7e6, -0.7e6}, {1, 1}},
      {110e6, {30.635e6, 31.65e6}, {0.7e6, -0.7e6}, {1, 1}}}},
    {{{123e6, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}},
      {127e6, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}},
      {186e6, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}},
      {187e6, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}},
      {189e6, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}},
      {250e6, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}}}},
    {{{5e9, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {1, 1}}, {7e9, {61.27e6, 63.3e6}, {1.2e6, -1.2e6}, {-1, -1}}}},
}};
// Rows in use per AM code. They must match the entries filled in above, because the lookups and
// the range checks stop at this count and not at the size of the array.
const std::array<int32_t, kAmBandCodes> kPresetAmRows = {1, 4, 6, 2};
// The two rows carry the same IFs and differ in upper frequency and polarity.
const std::array<FmRow, 2> kPresetFm = {
    {{5e9, {62502700.0, 62497700.0}, {1, 1}}, {7e9, {62502700.0, 62497700.0}, {-1, -1}}}};
const PllLoop kPresetLoop = {1e8, 5000, 1000, 100, 1000, 350, 10, 50, 50, 20};

}  // namespace AnaHw::Meas

namespace {

// Limits in Hz, both inclusive. Neighbouring bands overlap: in mode 0, 40 MHz lies in band 0 (up
// to 41.2 MHz) as well as in band 1 (from 38.8 MHz).
struct RangeRow {
  int32_t mode, band;
  double lowest, highest;
};
constexpr RangeRow kRanges[] = {
    {0, 0, 9765625, 41.2e6}, {0, 1, 38.8e6, 101.2e6},  {0, 2, 98.8e6, 1550e6},  {0, 3, 245e6, 7.5e9},
    {1, 3, 245e6, 7.5e9},    {2, 0, 9765625, 111.2e6}, {2, 1, 59.5e6, 111.2e6}, {2, 2, 108.8e6, 1550e6},
};
// Used for pairs without a row, such as mode 1 with band 0 or mode 2 with band 3. Its own mode and
// band are not compared with anything.
constexpr RangeRow kDefaultRange = {-1, -1, 245e6, 7.5e9};

// The noise gain the engine uses: 0..50 dB in steps of 10.
constexpr double kMaxNoiseGainDb = 50.0;
constexpr double kNoiseGainStepDb = 10.0;
// The PLL threshold's range.
constexpr double kMaxPllThreshold = 2.0;
// Waits after the loop mode and after the threshold (microseconds).
constexpr uint32_t kLoopModeWaitUs = 2;
constexpr uint32_t kThresholdWaitUs = 10;
// GetResultValue's selection of both channels.
constexpr int32_t kBothChannelsResult = 2;
// GetIfCarrierResult's types: the harmonics of channel 0 and 1, the level
// searches of channel 0 and 1.
constexpr int32_t kHarmonicsOfChannel1 = 1;
constexpr int32_t kLevelSearchOfChannel0 = 2;
constexpr int32_t kLevelSearchOfChannel1 = 3;

// The service values' items.
enum ServiceItem : int32_t {
  // The order carries meaning. Items before kItemMscale go to SetCarrierItem and the rest to
  // SetDetectorItem, and the items of a channel pair must stay adjacent because the channel is
  // computed as the index minus the pair's first item.
  kItemLockMode,
  kItemCarrier,
  kItemCarrierPower,
  kItemCarrierGain,
  kItemIfCarrierBoth,
  kItemIfCarrier0,
  kItemIfCarrier1,
  kItemAmplitude0,
  kItemAmplitude1,
  kItemDc0,
  kItemDc1,
  kItemFllLock,
  kItemFllBandwidth,
  kItemDbfs,
  kItemMscale,
  kItemAmDcOffset,
  kItemFmDcOffset,
  kItemFmFixedGain,
  kItemFmGain0,
  kItemFmGain1,
  kItemFmAtt0,
  kItemFmAtt1,
  kItemFmLpf0,
  kItemFmLpf1,
  kItemFmBandPass,
  kItemFmLowPass,
  kItemGofs,
};
// The service values' ranges.
constexpr double kMaxCarrierGainDb = 30.0;
constexpr double kCarrierGainStepDb = 10.0;
constexpr double kLowestCarrierHz = 9765625.0;
constexpr double kHighestCarrierHz = 7.5e9;
constexpr double kLeastAmplitude = 1e-6;
constexpr double kMostDcSteps = 4095.0;
constexpr double kMostMscale = 15.0;

// The lock status word of a channel from its A3 PLL status bits 0 and 1
// and its A4 status bits 0, 1, 8 and 11 (local oscillator unlocked, range
// over).
struct LockBit {
  // The mask tested in the A4 status, followed by the bit it sets in the lock word. The word bits
  // sit at even positions, which leaves the odd ones free for channel 1.
  int32_t from;
  int32_t word;
};
constexpr int32_t kA3PllBit0 = 0x1;
constexpr int32_t kA3PllBit1 = 0x2;
constexpr int32_t kWordLoopOpen = 0x1;
constexpr int32_t kWordPllOverflow = 0x4;
constexpr int32_t kWordPllStatus = 0x10;
constexpr int32_t kWordLocalUnlocked = 0x100;
constexpr int32_t kWordRangeOver = 0x1000;
constexpr LockBit kA4Bits[] = {{0x1, 0x40}, {0x2, kWordLocalUnlocked}, {0x100, 0x400}, {0x800, kWordRangeOver}};
// The lock events: the word's bits of either channel (the word ORed with
// itself shifted by one), the one bit that is no fault, and the event of
// each fault bit, first match first.
constexpr int32_t kEitherChannel = 0x1555;
// This bit is left out when deciding on the unlock event, so a word of 0x40 alone posts nothing.
constexpr int32_t kNoFault = 0x40;
constexpr int32_t kStageFailures = Meas::kStage1Failed | Meas::kStage2Failed | Meas::kStage3Failed;

// Each channel's word in the two-channel lock status.
constexpr int kChannel1Shift = 1;

// Adds a half and cuts off the fraction, which rounds to the nearest integer from zero upwards:
// 2.5 gives 3.
int32_t Round(double x) { return static_cast<int32_t>(x + 0.5); }
// Halves go away from zero on both sides, so -2.5 gives -3.
int32_t RoundAway(double x) { return static_cast<int32_t>(std::lround(x)); }
// Channel selection of the FM and AM tables: 0, 1 or both.
bool Selects(int32_t channels, int ch) { return channels == ch || (channels != 0 && channels != 1); }
// The getters ask this first because one returned value cannot stand for two channels. For other
// selections they return a fixed 0.0 or, for polarities, 1.
bool OneChannel(int32_t channels) { return channels == 0 || channels == 1; }
// Zero would become -1, so the polarity setters return before this call when the value is zero.
int32_t Sign(int32_t value) { return value > 0 ? 1 : -1; }
bool AmCodeValid(int32_t code) { return code >= 0 && code < Meas::kAmBandCodes; }
// Converts dB to an amplitude ratio: 20 dB gives 10.
double Amplitude(double db) { return std::pow(10.0, 0.05 * db); }

}  // namespace

// ---- the state's lookups ----------------------------------------------------------

const Meas::AmRow& Meas::PnState::AmRowFor(int32_t code, double hz) const {
  // A code outside the table is pulled to the nearest valid one, so this lookup has no failure
  // case.
  const size_t c = static_cast<size_t>(std::clamp(code, 0, kAmBandCodes - 1));
  const int rows = amRows[c];
  // The first row whose upper frequency is not below hz wins, so the rows must be in ascending
  // order. With the preset rows of code 1, 63 MHz passes over 61 and 62 MHz and takes the 64 MHz
  // row.
  for (int i = 0; i < rows; ++i)
    if (am[c][static_cast<size_t>(i)].upper >= hz) return am[c][static_cast<size_t>(i)];
  // Frequencies above the last upper limit use the last row.
  return am[c][static_cast<size_t>(rows - 1)];
}

// Returns a reference into the tables, so a caller may change the row through it, as
// SetIfCarrierIf does.
Meas::IfPathRow& Meas::PnState::PathRow(bool a6Type6, int32_t forMode, int32_t forBand) {
  constexpr size_t kPllSet = 0, kType6Set = 1, kAmSet = 2, kOtherSet = 3;
  // A type 6 board decides before the mode is looked at, so with it every mode shares one set of
  // rows.
  PathSet& set = paths[a6Type6 ? kType6Set : forMode == kModePll ? kPllSet : forMode == kModeAm ? kAmSet : kOtherSet];
  for (IfPathRow& row : set)
    if (row.key == forBand) return row;
  // A band without a matching key gets the last row instead of an error.
  return set.back();
}

double Meas::PnState::CorrectionEntry(int ch, int32_t a6Band, int32_t column, double gainDb, int selector) const {
  // Tables A and B hold 4 columns per A6 band (0, 1, 3) per channel; B
  // four gain steps of 10 dB per entry, C twelve of 2.5 dB.
  constexpr int kColumns = 4, kBands = 3, kBStepsPerEntry = 4, kCStepsPerEntry = 12;
  constexpr double kCFirstStepDb = 1.25, kCStepDb = 2.5;
  // Maps the A6 band to its place in the tables. Other bands become -1 and end in kNoEntry on the
  // next line.
  const int b = a6Band == 0 ? 0 : a6Band == 1 ? 1 : a6Band == kWideBand ? 2 : -1;
  if (b < 0 || column < 0 || column >= kColumns || ch < 0 || ch >= kChannels) return kNoEntry;
  // Channel is the outermost index, then band, then column. Channel 1 with b = 2 and column 3
  // gives 12 + 8 + 3 = 23, the last index.
  const size_t i = static_cast<size_t>(kColumns * kBands * ch + kColumns * b + column);
  if (selector == 0) return tableA[i];
  if (selector == 1) {
    // Picks the nearest 10 dB step, with halves going up: 14 dB gives step 1 and 15 dB gives step
    // 2. Gains beyond the ends stay on steps 0 and 3.
    const size_t step = gainDb < 5 ? 0 : gainDb < 15 ? 1 : gainDb < 25 ? 2 : 3;
    return tableB[kBStepsPerEntry * i + step];
  }
  const size_t last = kCStepsPerEntry - 1;
  // The last step starts at 1.25 + 2.5 * 10 = 26.25 dB.
  const double cLastDb = kCFirstStepDb + kCStepDb * (kCStepsPerEntry - 2);
  // Steps are centred on multiples of 2.5 dB. For 10 dB, (10 - 1.25) / 2.5 = 3.5 is cut to 3 and
  // gives step 4; below 1.25 dB it is step 0, and from 26.25 dB on step 11.
  const size_t s = gainDb < kCFirstStepDb ? 0
                   : gainDb < cLastDb     ? 1 + static_cast<size_t>((gainDb - kCFirstStepDb) / kCStepDb)
                                          : last;
  return tableC[kCStepsPerEntry * i + std::min(s, last)];
}

// Puts measured results, service values and loop settings back to their presets. The path, AM, FM
// and correction tables, the detector mode, the lock mode, the PLL configuration, the input
// attenuation and the measurement counter are not touched and keep their values.
void Meas::PnState::Preset() {
  for (bool& done : stageDone) done = false;
  sequenceActive = errorPosted = false;
  stageFlags = statusFlags = 0;
  lockWord[0] = lockWord[1] = 0;
  fllLock = true;
  band = kPresetBand;
  f0 = f2 = cf[0] = cf[1] = kPresetCarrierHz;
  v[0] = v[1] = kPresetAmplitude;
  dbfs = kPresetDbfs;
  mscale = kPresetMscale;
  amDcOffset = fmDcOffset = true;
  fmBandPass = fmLowPass = kFilterByBand;
  noiseGain = kPresetNoiseGainDb;
  loopSelector = kAutoLoopSelector;
  samplerSelector = 0;
  // The harmonics are stored in this array too, so the fill clears them as well. It must come
  // before the next line, which gives the first two entries their clock value.
  std::fill(std::begin(offsets), std::end(offsets), 0.0);
  offsets[0] = offsets[1] = kClock;
  harmonics = kPresetHarmonics;
  for (int ch = 0; ch < kChannels; ++ch) {
    fmGain[ch] = 0.0;
    fmAtt[ch] = 0;
    fmLpf[ch] = kPresetFmLowPass;
    dc[ch] = 0;
    width[ch] = 0.0;
    harmonicsMeasured[ch] = 0;
    records[ch] = {};
  }
  fmFixedGain = false;
  pa = p1 = carrierGain = gofs = 0.0;
  rowIf = lo1 = 0.0;
  std::fill(&loopValues[0][0], &loopValues[0][0] + kChannels * kLoopValues, 0.0);
  std::fill(&levelSearch[0][0][0], &levelSearch[0][0][0] + kChannels * kLevelSearchEntries * kLevelSearchValues, 0.0);
  // The corrections are the power factors of the gains: 1 / amplitude².
  const double noise = Amplitude(noiseGain), carrier = Amplitude(carrierGain);
  // Needs noiseGain and carrierGain to be set already. A gain of 20 dB is an amplitude of 10 and a
  // correction of 0.01; the carrier gain was just set to 0 dB, so its corrections are 1.
  corrections[0] = corrections[1] = 1.0 / (noise * noise);
  corrections[2] = corrections[3] = 1.0 / (carrier * carrier);
  loop = kPresetLoop;
  fllBandwidth = kPresetFllBandwidthHz;
  // Copied from the loop, so it has to follow the loop's preset.
  selectedNarrow = loop.narrowband;
}

// ---- the engine -------------------------------------------------------------------------

bool Meas::CarrierInRange(int32_t mode, int32_t band, double hz) {
  // Stays on the default row unless the search below finds the pair.
  const RangeRow* row = &kDefaultRange;
  for (const RangeRow& r : kRanges)
    if (r.mode == mode && r.band == band) {
      row = &r;
      break;
    }
  // A NaN frequency fails both comparisons and so counts as out of range.
  return row->lowest <= hz && hz <= row->highest;
}

int32_t Meas::AcquisitionParam(int32_t acqParam) {
  // Negative values pass through unchanged, as do those from the minimum upwards.
  return acqParam >= 0 && acqParam < Meas::kMinAcquisition ? Meas::kMinAcquisition : acqParam;
}

// Presets the state without touching a board. The threshold is first sent by Reset or
// SetPllThreshold.
CMeasPNDspCtrl::CMeasPNDspCtrl(const Meas::MeasBoards& boards) : boards_(boards) { InitState(); }

void CMeasPNDspCtrl::Initialize(const Meas::MeasBoards& boards) {
  // The boards must be taken over before Reset, which writes the threshold to them.
  boards_ = boards;
  Reset();
}

void CMeasPNDspCtrl::Reset() {
  InitState();
  // Preset does not cover the IF range or the threshold, so both are set here. The threshold call
  // also writes to the A3, waits and clears the status.
  state_.ifRange = 0;
  SetPllThreshold(1.0);
}

void CMeasPNDspCtrl::InitState() { state_.Preset(); }

void CMeasPNDspCtrl::SetPathModes(int32_t loopSelector, int32_t samplerSelector) {
  state_.loopSelector = loopSelector;
  state_.samplerSelector = samplerSelector;
}

// The 18 values: the loop constants, the switches word, the FLL constant,
// W0..W9, the offset adjustment wait and W10; words rounded.
AnaHw::Status CMeasPNDspCtrl::SetPllConfig(int32_t n, const double* values) {
  // Checked before anything is stored, so a refused call leaves the old configuration in place.
  if (n != Meas::kPllConfigValues || !values) return ANA_E_FAIL;
  const double* at = values;
  // The pointer moves on with each value read, so the order of these statements is the layout of
  // the array.
  for (double& k : state_.loopConst) k = *at++;
  state_.switches = Round(*at++);
  state_.fllConst = *at++;
  for (int w = Meas::kWaitPower; w <= Meas::kWaitThirdAcquisition; ++w)
    state_.waits[static_cast<size_t>(w)] = Round(*at++);
  // The offset wait sits between W9 and W10 in the array, which is why W10 is read after the loop
  // and not in it.
  state_.offsetWait = Round(*at++);
  state_.waits[Meas::kWaitMean] = Round(*at);
  return ANA_S_OK;
}

void CMeasPNDspCtrl::SetNoiseGain(double db) {
  const double limited = std::clamp(db, 0.0, kMaxNoiseGainDb);
  // Rounds to the nearest step after limiting: 14 dB becomes 10, 15 dB becomes 20, and 60 dB has
  // already been cut to 50.
  state_.noiseGain = static_cast<int32_t>(limited / kNoiseGainStepDb + 0.5) * kNoiseGainStepDb;
}

AnaHw::Status CMeasPNDspCtrl::LoadTables(int32_t na, const float* a, int32_t nb, const float* b, int32_t nc, const float* c) {
  // The three sizes are checked before the first copy, so a wrong size cannot leave a mix of old
  // and new tables. The pointers must refer to that many values.
  if (na != Meas::kTableASize || nb != Meas::kTableBSize || nc != Meas::kTableCSize) return ANA_E_FAIL;
  std::copy(a, a + Meas::kTableASize, state_.tableA.begin());
  std::copy(b, b + Meas::kTableBSize, state_.tableB.begin());
  std::copy(c, c + Meas::kTableCSize, state_.tableC.begin());
  return ANA_S_OK;
}

float CMeasPNDspCtrl::TableEntry(int table, size_t index) const {
  // A table number other than 0 or 1 reads table C. An index past the end makes at() throw
  // std::out_of_range.
  return table == 0 ? state_.tableA.at(index) : table == 1 ? state_.tableB.at(index) : state_.tableC.at(index);
}

void CMeasPNDspCtrl::GetIfValues(int32_t channel, double* loopValue, double* corner1, double* corner2) const {
  // A channel number other than 1 reads channel 0.
  const double* values = state_.loopValues[channel == 1 ? 1 : 0];
  *loopValue = values[0];
  *corner1 = values[1];
  *corner2 = values[2];
}

AnaHw::Status CMeasPNDspCtrl::GetCarrierRecord(int32_t index, Meas::PnCarrierRecord* out) const {
  // A refused index leaves the caller's record unchanged.
  if (index != 0 && index != 1) return ANA_E_FAIL;
  *out = state_.records[index];
  return ANA_S_OK;
}

// The reciprocal power of a channel's carrier (amplitude squared in mode 0,
// to the fourth in the others), or of both channels' geometric mean.
AnaHw::Status CMeasPNDspCtrl::GetResultValue(int32_t sel, double* value) const {
  constexpr double kFourth = 4;
  double c0 = 0, c1 = 0;
  const double* v = state_.v;
  // Mode 0 needs the finished loop stage and otherwise answers a neutral 1.0 with an error. The
  // other modes use the stored amplitudes without that check.
  if (state_.mode == Meas::kModePll) {
    if (!state_.stageDone[Meas::kLoopStage]) {
      *value = 1.0;
      return ANA_E_FAIL;
    }
    c0 = v[0] * v[0];
    c1 = v[1] * v[1];
  } else {
    c0 = std::pow(v[0], kFourth);
    c1 = std::pow(v[1], kFourth);
  }
  // In mode 0, amplitudes 0.5 and 0.25 give powers 0.25 and 0.0625. Their geometric mean is 0.125,
  // so selecting both channels returns 8. A selection other than 0 or both means channel 1.
  const double c = sel == kBothChannelsResult ? std::sqrt(c0 * c1) : sel == 0 ? c0 : c1;
  *value = c == 0.0 ? 1.0 : 1.0 / c;
  return ANA_S_OK;
}

AnaHw::Status CMeasPNDspCtrl::GetResultMagnitude(int32_t index, double* value) const {
  // The index runs over the whole offsets array, including the part that holds the harmonics. The
  // sign of the entry is dropped in the answer.
  if (index < 0 || index >= Meas::kOffsetCount) return ANA_E_FAIL;
  *value = std::fabs(state_.offsets[index]);
  return ANA_S_OK;
}

const Meas::IfPathRow& CMeasPNDspCtrl::PathRow(int32_t mode, int32_t band) {
  // Without an A6 board the rows are chosen by mode, as for a board that is not type 6.
  const bool type6 = boards_.a6 && !boards_.a6->IsNotType6();
  return state_.PathRow(type6, mode, band);
}

AnaHw::Status CMeasPNDspCtrl::SetIfCarrierIf(int32_t band, int32_t mode, double hz) {
  const bool type6 = boards_.a6 && !boards_.a6->IsNotType6();
  // An unknown band writes to the last row of the set, the same row that GetIfCarrierIf then reads
  // for it.
  state_.PathRow(type6, mode, band).carrierIf = hz;
  return ANA_S_OK;
}

AnaHw::Status CMeasPNDspCtrl::GetIfCarrierIf(int32_t band, int32_t mode, double* hz) {
  *hz = PathRow(mode, band).carrierIf;
  return ANA_S_OK;
}

AnaHw::Status CMeasPNDspCtrl::SetFmIfFreq(int32_t channels, int32_t row, double hz) {
  if (row != 0 && row != 1) return ANA_E_FAIL;
  // A selection other than 0 or 1 writes both channels.
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    if (Selects(channels, ch)) state_.fm[static_cast<size_t>(row)].ifHz[ch] = hz;
  return ANA_S_OK;
}

AnaHw::Status CMeasPNDspCtrl::GetFmIfFreq(int32_t channels, int32_t row, double* hz) const {
  if (row != 0 && row != 1) return ANA_E_FAIL;
  *hz = OneChannel(channels) ? state_.fm[static_cast<size_t>(row)].ifHz[channels] : 0.0;
  return ANA_S_OK;
}

void CMeasPNDspCtrl::SetFmIfPolarity(int32_t channels, int32_t value) {
  // Zero means leave the polarity as it is.
  if (value == 0) return;
  // Both rows get the same sign, so the opposite signs of the two preset rows are lost after a
  // write for that channel.
  for (Meas::FmRow& row : state_.fm)
    for (int ch = 0; ch < Meas::kChannels; ++ch)
      if (Selects(channels, ch)) row.polarity[ch] = Sign(value);
}

int32_t CMeasPNDspCtrl::GetFmIfPolarity(int32_t channels) const {
  // Reads the first row. The second can differ from it until SetFmIfPolarity has written the
  // channel.
  return OneChannel(channels) ? state_.fm[0].polarity[channels] : 1;
}

// column 0: IF, 1: delta. An AM IF code outside 0..3 or a row beyond the
// code's rows fails and changes nothing.
AnaHw::Status CMeasPNDspCtrl::SetAmIf(int32_t column, int32_t channels, int32_t code, int32_t row, double value) {
  // The row is checked against the rows in use for this code. With the preset counts, code 0
  // accepts row 0 alone, while code 2 accepts rows 0 to 5.
  if (!AmCodeValid(code) || row < 0 || row >= state_.amRows[static_cast<size_t>(code)]) return ANA_E_FAIL;
  Meas::AmRow& r = state_.am[static_cast<size_t>(code)][static_cast<size_t>(row)];
  // Column 0 selects the IF; any other column number selects the delta.
  for (int ch = 0; ch < Meas::kChannels; ++ch)
    if (Selects(channels, ch)) (column == 0 ? r.ifHz : r.delta)[ch] = value;
  return ANA_S_OK;
}

AnaHw::Status CMeasPNDspCtrl::GetAmIf(int32_t column, int32_t channels, int32_t code, int32_t row, double* value) const {
  if (!AmCodeValid(code) || row < 0 || row >= state_.amRows[static_cast<size_t>(code)]) return ANA_E_FAIL;
  const Meas::AmRow& r = state_.am[static_cast<size_t>(code)][static_cast<size_t>(row)];
  *value = OneChannel(channels) ? (column == 0 ? r.ifHz : r.delta)[channels] : 0.0;
  return ANA_S_OK;
}

AnaHw::Status CMeasPNDspCtrl::SetAmIfPolarity(int32_t channels, int32_t code, int32_t value) {
  // An invalid code fails even when the value is zero, whereas zero with a valid code succeeds
  // without a change.
  if (!AmCodeValid(code)) return ANA_E_FAIL;
  if (value == 0) return ANA_S_OK;
  Meas::AmBand& rows = state_.am[static_cast<size_t>(code)];
  for (int i = 0; i < state_.amRows[static_cast<size_t>(code)]; ++i)
    for (int ch = 0; ch < Meas::kChannels; ++ch)
      if (Selects(channels, ch)) rows[static_cast<size_t>(i)].polarity[ch] = Sign(value);
  return ANA_S_OK;
}

AnaHw::Status CMeasPNDspCtrl::GetAmIfPolarity(int32_t channels, int32_t code, int32_t* polarity) const {
  if (!AmCodeValid(code)) return ANA_E_FAIL;
  *polarity = OneChannel(channels) ? state_.am[static_cast<size_t>(code)][0].polarity[channels] : 1;
  // The first row answers for the whole code.
  return ANA_S_OK;
}

// Types 0/1: the harmonic amplitudes of channel 0/1 (the measured ones as
// amplitudes, the rest as they stand); types 2/3: the level search of
// channel 0/1; any other type: no values.
void CMeasPNDspCtrl::GetIfCarrierResult(int32_t type, int32_t* n, double* values) const {
  *n = 0;
  if (type == 0 || type == kHarmonicsOfChannel1) {
    // Harmonics share the offsets array, with a separate start for each channel.
    const double* h = state_.offsets + Meas::kHarmonicsAt[type];
    // The first harmonicsMeasured entries are powers and are returned as 10 times their root, so
    // 0.04 becomes 2. Negative ones count as zero, which keeps the root from giving NaN. The
    // caller's array must hold kHarmonicCount values.
    for (int k = 0; k < Meas::kHarmonicCount; ++k)
      values[k] = k < state_.harmonicsMeasured[type] ? 10.0 * std::sqrt(std::max(h[k], 0.0)) : h[k];
    *n = Meas::kHarmonicCount;
  } else if (type == kLevelSearchOfChannel0 || type == kLevelSearchOfChannel1) {
    // The search table is written row after row: value k of entry e lands at kLevelSearchValues *
    // e + k.
    const auto& search = state_.levelSearch[type - kLevelSearchOfChannel0];
    for (int e = 0; e < Meas::kLevelSearchEntries; ++e)
      for (int k = 0; k < Meas::kLevelSearchValues; ++k) values[Meas::kLevelSearchValues * e + k] = search[e][k];
    *n = Meas::kLevelSearchEntries * Meas::kLevelSearchValues;
  }
}

void CMeasPNDspCtrl::EmptyAcquisition(int32_t waitUs) {
  // The check must come before the cast, since -1 as an unsigned wait would be 4294967295
  // microseconds.
  if (waitUs > 0) AnaHw::BoardWait(static_cast<uint32_t>(waitUs));
}

void CMeasPNDspCtrl::Raise(int32_t code) {
  // Without an event sink the event is dropped.
  if (boards_.events) IgnoreResult(boards_.events->Raise(code), Unchecked::kAlwaysOk);
}

bool CMeasPNDspCtrl::Channel1Present() {
  bool on = false;
  // Evaluated from left to right: the pointer is tested before the call, and the flag is read
  // after the call has reported success.
  return boards_.a4[1] && boards_.a4[1]->IsInitialized(&on) == ANA_S_OK && on;
}

void CMeasPNDspCtrl::ClearLock() {
  // With this flag down PostLockEvents returns at once, so clearing the lock does not lead to an
  // unlock event. The cleared stages also make ValidFlag false.
  state_.sequenceActive = false;
  for (bool& done : state_.stageDone) done = false;
  state_.lockWord[0] = state_.lockWord[1] = 0;
  // The loop mode is switched first and given its wait before register 81 is cleared on the A4
  // boards.
  if (boards_.a3) IgnoreResult(boards_.a3->SetPllLoopMode(Meas::kA3BothChannels, 0), Unchecked::kStep);
  AnaHw::BoardWait(kLoopModeWaitUs);
  for (IA4DspCtrl* a4 : boards_.a4)
    if (a4) IgnoreResult(a4->SetReg81(false), Unchecked::kStep);
  // Comes last so that status bits set by the switching above are cleared too.
  ResetStatus();
}

void CMeasPNDspCtrl::SetPllThreshold(double x) {
  // The limited value is stored, so PllThreshold reports what was sent and not what was asked for:
  // 3.0 is kept as 2.0.
  state_.pllThreshold = std::clamp(x, 0.0, kMaxPllThreshold);
  if (boards_.a3)
    IgnoreResult(boards_.a3->SetPllThreshold(Meas::kA3BothChannels, state_.pllThreshold), Unchecked::kStep);
  AnaHw::BoardWait(kThresholdWaitUs);
  ResetStatus();
}

void CMeasPNDspCtrl::ResetStatus() {
  // Clears both the stored words and the status on the boards, because GetPllStatus rebuilds the
  // words from the boards.
  state_.lockWord[0] = state_.lockWord[1] = 0;
  ClearBoardStatus();
}

// A channel's lock word: loop open unless register 81 is set, the A3 PLL
// locked or tuning, and the A4 status bits.
int32_t CMeasPNDspCtrl::GetPllStatus(bool clear) {
  // Cleared before the loop because an absent channel 1 is skipped there and must contribute zero.
  state_.lockWord[0] = state_.lockWord[1] = 0;
  const bool present1 = Channel1Present();
  for (int ch = 0; ch < (present1 ? Meas::kChannels : 1); ++ch) {
    // Defaults for missing boards: without an A4, register 81 counts as not set and the word
    // reports an open loop.
    int pll = 0, status = 0;
    bool reg81 = false;
    if (boards_.a3) IgnoreResult(boards_.a3->GetPllStatus(ch, &pll), Unchecked::kReadBack);
    if (IA4DspCtrl* a4 = boards_.a4[ch]) {
      IgnoreResult(a4->GetStatus(&status), Unchecked::kReadBack);
      IgnoreResult(a4->GetReg81(&reg81), Unchecked::kReadBack);
    }
    int32_t w = reg81 ? 0 : kWordLoopOpen;
    if (pll & kA3PllBit0) w |= kWordPllOverflow;
    // Bit 1 counts when bit 0 is clear, so a PLL status of 3 yields 0x4 and not 0x14.
    if ((pll & kA3PllBit1) && !(pll & kA3PllBit0)) w |= kWordPllStatus;
    // An A4 status of 0x801 adds 0x40 and 0x1000.
    for (const LockBit& bit : kA4Bits)
      if (status & bit.from) w |= bit.word;
    state_.lockWord[ch] = w;
  }
  // Clearing waits until both channels are read, since it acts on both at once.
  if (clear) ClearBoardStatus();
  // Channel 1 goes to the odd bits. A word of 0x40 on channel 0 and 0x1 on channel 1 gives 0x40 |
  // 0x2 = 0x42.
  return state_.lockWord[0] | (state_.lockWord[1] << kChannel1Shift);
}

void CMeasPNDspCtrl::ClearBoardStatus() {
  if (boards_.a3) IgnoreResult(boards_.a3->ClearPllStatus(Meas::kA3BothChannels), Unchecked::kStep);
  for (IA4DspCtrl* a4 : boards_.a4)
    if (a4) IgnoreResult(a4->ClearStatus(), Unchecked::kStep);
}

// While a sequence ran: a failed stage or a fault bit of either channel
// posts the mode's unlock event; the first fault bit posts its own.
void CMeasPNDspCtrl::PostLockEvents(bool given, int32_t word) {
  struct FaultEvent {
    int32_t bit;
    int32_t pllEvent, fllEvent;
  };
  // The order is the priority, as the loop below stops at the first match. Bit 0x400 has no row
  // here, so it leads to the unlock event without one of its own.
  static constexpr FaultEvent kFaults[] = {
      {kWordLoopOpen, Meas::kEventLoopOpen, Meas::kEventLoopOpen},
      {kWordLocalUnlocked, AnaHw::kEventLocalUnlocked, AnaHw::kEventLocalUnlocked},
      {kWordRangeOver, Meas::kEventPllRangeOver, Meas::kEventFllRangeOver},
      {kWordPllOverflow, Meas::kEventPllOverflow, Meas::kEventPllOverflow},
      {kWordPllStatus, Meas::kEventPllStatus, Meas::kEventPllStatus},
  };
  if (!state_.sequenceActive) return;
  const bool pll = state_.mode == Meas::kModePll;
  const int32_t unlocked = pll ? Meas::kEventPllUnlocked : Meas::kEventFllUnlocked;
  // A failed stage is enough for the unlock event, so neither the given word nor the boards are
  // looked at.
  if (state_.statusFlags & kStageFailures) {
    Raise(unlocked);
    return;
  }
  // Reads the boards when no word was handed in, and leaves their status bits standing.
  const int32_t w = given ? word : GetPllStatus(false);
  // The shift brings channel 1 onto the bit positions of channel 0, and the mask removes the odd
  // bits left over. For 0x42 this gives 0x63 and then 0x41: the loop is open on one of the
  // channels.
  const int32_t faults = (w | (w >> kChannel1Shift)) & kEitherChannel;
  if ((state_.statusFlags & Meas::kNotLocked) || (faults & ~kNoFault)) Raise(unlocked);
  // Runs after the unlock event, so one call posts at most two events.
  for (const FaultEvent& fault : kFaults)
    if (faults & fault.bit) {
      Raise(pll ? fault.pllEvent : fault.fllEvent);
      break;
    }
}

// The items up to DBFS set the lock mode and the carrier; from MSCALE on
// the detector and the FM stage.
void CMeasPNDspCtrl::SetServiceValue(int32_t index, double x) {
  // Indexes outside the list reach a default branch in either function and change nothing.
  if (index < kItemMscale)
    SetCarrierItem(index, x);
  else
    SetDetectorItem(index, x);
}

void CMeasPNDspCtrl::SetCarrierItem(int32_t index, double x) {
  Meas::PnState& s = state_;
  switch (index) {
    case kItemLockMode:
      // Rounds negative values to the nearest integer too, unlike Round.
      s.lockMode = RoundAway(x);
      break;
    case kItemCarrier:
      s.f0 = x;
      break;
    case kItemCarrierPower:
      s.p1 = x;
      break;
    case kItemCarrierGain:
      // Cuts down to a full 10 dB step, where SetNoiseGain rounds: 19 dB becomes 10 and 45 dB
      // becomes 30.
      s.carrierGain = std::clamp(std::trunc(x / kCarrierGainStepDb) * kCarrierGainStepDb, 0.0, kMaxCarrierGainDb);
      break;
    case kItemIfCarrierBoth:
      s.cf[0] = s.cf[1] = std::clamp(x, kLowestCarrierHz, kHighestCarrierHz);
      break;
    case kItemIfCarrier0:
    case kItemIfCarrier1:
      s.cf[index - kItemIfCarrier0] = std::clamp(x, kLowestCarrierHz, kHighestCarrierHz);
      break;
    case kItemAmplitude0:
    case kItemAmplitude1:
      // The lower limit keeps the amplitude above zero, so GetResultValue can form its reciprocal.
      s.v[index - kItemAmplitude0] = std::clamp(x, kLeastAmplitude, 1.0);
      break;
    case kItemDc0:
    case kItemDc1:
      // Limited before the cast so that large inputs stay within the integer's range. The fraction
      // is cut off: 12.9 is stored as 12.
      s.dc[index - kItemDc0] = static_cast<int32_t>(std::clamp(x, -kMostDcSteps, kMostDcSteps));
      break;
    case kItemFllLock:
      s.fllLock = x != 0.0;
      break;
    case kItemFllBandwidth:
      s.fllBandwidth = x;
      break;
    case kItemDbfs:
      s.dbfs = x;
      break;
    default:
      break;
  }
}

void CMeasPNDspCtrl::SetDetectorItem(int32_t index, double x) {
  Meas::PnState& s = state_;
  switch (index) {
    case kItemMscale:
      // Limited to -1..15, then the fraction is cut off.
      s.mscale = static_cast<int32_t>(std::clamp(x, -1.0, kMostMscale));
      break;
    case kItemAmDcOffset:
      s.amDcOffset = x != 0.0;
      break;
    case kItemFmDcOffset:
      s.fmDcOffset = x != 0.0;
      break;
    case kItemFmFixedGain:
      s.fmFixedGain = x != 0.0;
      break;
    case kItemFmGain0:
    case kItemFmGain1:
      s.fmGain[index - kItemFmGain0] = x;
      break;
    case kItemFmAtt0:
    case kItemFmAtt1:
      s.fmAtt[index - kItemFmAtt0] = Round(x);
      break;
    case kItemFmLpf0:
    case kItemFmLpf1:
      s.fmLpf[index - kItemFmLpf0] = Round(x);
      break;
    case kItemFmBandPass:
      s.fmBandPass = Round(x);
      break;
    case kItemFmLowPass:
      s.fmLowPass = Round(x);
      break;
    case kItemGofs:
      s.gofs = x;
      break;
    default:
      break;
  }
}

double CMeasPNDspCtrl::GetServiceValue(int32_t index) const {
  // Returns values as stored, after the limits and rounding of the setters. Switches come back as
  // 1.0 or 0.0, and an unknown index reads 0.0.
  const Meas::PnState& s = state_;
  switch (index) {
    case kItemLockMode:
      return s.lockMode;
    case kItemCarrier:
      return s.f0;
    case kItemCarrierPower:
      return s.p1;
    case kItemCarrierGain:
      return s.carrierGain;
    case kItemIfCarrierBoth:
      // The mean of the two channels: 10 MHz and 20 MHz read as 15 MHz, a value that neither
      // channel uses.
      return (s.cf[0] + s.cf[1]) / 2.0;
    case kItemIfCarrier0:
    case kItemIfCarrier1:
      return s.cf[index - kItemIfCarrier0];
    case kItemAmplitude0:
    case kItemAmplitude1:
      return s.v[index - kItemAmplitude0];
    case kItemDc0:
    case kItemDc1:
      return s.dc[index - kItemDc0];
    case kItemFllLock:
      return s.fllLock ? 1.0 : 0.0;
    case kItemFllBandwidth:
      return s.fllBandwidth;
    case kItemDbfs:
      return s.dbfs;
    case kItemMscale:
      return s.mscale;
    case kItemAmDcOffset:
      return s.amDcOffset ? 1.0 : 0.0;
    case kItemFmDcOffset:
      return s.fmDcOffset ? 1.0 : 0.0;
    case kItemFmFixedGain:
      return s.fmFixedGain ? 1.0 : 0.0;
    case kItemFmGain0:
    case kItemFmGain1:
      return s.fmGain[index - kItemFmGain0];
    case kItemFmAtt0:
    case kItemFmAtt1:
      return s.fmAtt[index - kItemFmAtt0];
    case kItemFmLpf0:
    case kItemFmLpf1:
      return s.fmLpf[index - kItemFmLpf0];
    case kItemFmBandPass:
      return s.fmBandPass;
    case kItemFmLowPass:
      return s.fmLowPass;
    case kItemGofs:
      return s.gofs;
    default:
      return 0.0;
  }
}

// Three base values (counter, status word, stage flags); four more when
// bit 0 of the status word is set (carrier), nineteen with bit 1 (IF),
// thirty-four with bit 2 (loop); at most 60. Frequencies go in MHz and
// kHz, amplitudes as dB levels.
void CMeasPNDspCtrl::GetStatusValues(int32_t* n, float* values) const {
  constexpr double kMega = 1e-6, kKilo = 1e-3, kLeast = 1e-12, kLevelOffsetDb = 10.0;
  constexpr int kFilterGroups = 3, kFilterValues = 6, kCorrections = 4;
  constexpr int32_t kCarrierGroup = 0x1, kIfGroup = 0x2, kLoopGroup = 0x4;
  const Meas::PnState& s = state_;
  int32_t k = 0;
  // Appends at the next free position, so the order of the calls is the layout. The caller's array
  // must have room for 60 floats when the three groups are present.
  auto put = [&](double v) { values[k++] = static_cast<float>(v); };
  // The floor avoids the logarithm of zero. An amplitude of 1 gives 10 dB, 0.1 gives -10 dB, and
  // zero gives -230 dB.
  auto level = [&](double v) { put(20.0 * std::log10(std::max(v, kLeast)) + kLevelOffsetDb); };
  put(s.measCounter);
  put(s.statusFlags);
  put(s.stageFlags);
  // A group left out moves the later ones forward: the loop values start at index 3 on their own
  // and at 26 after both other groups. A reader needs the status word at index 1 to find them.
  if (s.statusFlags & kCarrierGroup) {
    for (double v : {s.f0 * kMega, s.pa, s.p1, s.f2 * kMega}) put(v);
  }
  if (s.statusFlags & kIfGroup) {
    for (double v : {s.cf[0] * kMega, s.cf[1] * kMega, s.width[0] * kKilo, s.width[1] * kKilo}) put(v);
    level(s.v[0]);
    level(s.v[1]);
    for (double v : {double(s.dc[0]), double(s.dc[1]), s.rowIf * kMega, s.lo1 * kMega, s.carrierGain}) put(v);
    // Adds two values per record, four of the nineteen in this group.
    for (const Meas::PnCarrierRecord& record : s.records) {
      put(record.gain);
      put(record.column);
    }
    for (double v : {s.offsets[0] * kMega, s.offsets[1] * kMega, s.inputAttDb, double(s.harmonics)}) put(v);
  }
  if (s.statusFlags & kLoopGroup) {
    for (double v : {s.noiseGain, s.selectedNarrow, s.loop.wideband * kKilo, s.loop.narrowband * kKilo}) put(v);
    for (const auto& channel : s.loopValues)
      for (double v : channel) put(v);
    // Fills three groups of six values. The first four are the corrections and the other 14 are
    // zero, which keeps the lock words that follow at a fixed distance.
    for (int g = 0; g < kFilterGroups; ++g)
      for (int i = 0; i < kFilterValues; ++i)
        put(g * kFilterValues + i < kCorrections ? s.corrections[g * kFilterValues + i] : 0.0);
    for (int32_t v : {s.lockWord[0], s.lockWord[1], s.loopSelector, s.samplerSelector, s.band, s.mode}) put(v);
  }
  *n = k;
}
