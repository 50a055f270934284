// The simulated A3 board's receiver: what its DSP measures of the bench's
// input, in the words its data ops deliver.
//
// Each receiver channel sees the input mixed with the output of its A4
// board (a real IF, so the carrier shows at plus and minus the carrier's
// distance from the LO); the wide channel of a transient record sees the
// carrier through the A6 board's RF divider instead. The chain is ideal:
// gains and losses are taken out, so that the values are the input's.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "anapci/sim/a3_model.h"
#include "anapci/sim/a3_ops.h"

namespace AnapciSim {
namespace {

constexpr uint32_t kRxModeNoise = 2;
constexpr uint32_t kRxModeTransient = 4;
constexpr uint32_t kRxModeSpectrum = 35;
constexpr uint32_t kRxAmDetector = 3;
constexpr int kRxDdfStages = 24;
constexpr int kRxFftPoints = 1024;
constexpr int kRxBlockBins = 512;
constexpr uint32_t kRxFirstBin = 256;  // the first of a block's bins in a segment entry
// The receiver's power words are 100 times the power in watts.
constexpr double kRxPowerScale = 100.0;
// The noise words: the phase-noise density times the carrier's power, the
// AM noise density times its square (the detectors' outputs), the baseband
// density as it is, each times the scale with which the measurement
// controller's corrections give the density back.
constexpr double kRxPnScale = 400.0;
constexpr double kRxAmScale = 6.7e11;
constexpr double kRxBasebandScale = 2.0;
// The window's equivalent noise bandwidth in bins.
constexpr double kRxWindowBins = 1.5;
// Segment table entries the receiver reads at most, bins it looks at per
// segment at most, harmonics it reports at most.
constexpr uint32_t kRxMostSegments = 8192;
constexpr int kRxMostHarmonics = 15;
// The narrow channel's samples a read window delivers at most.
constexpr uint32_t kRxMostWindow = 32768;

uint32_t FloatWord(float value) { return std::bit_cast<uint32_t>(value); }

A3Block FloatBlock(const std::vector<float>& values, uint32_t parts) {
  A3Block block;
  block.words.reserve(values.size());
  for (float v : values) block.words.push_back(FloatWord(v));
  block.mailboxes = {static_cast<uint32_t>(values.size()), parts, 0};
  return block;
}

}  // namespace

double A3Model::SampleRate() const { return IsA31() ? 250e6 : 100e6; }

int A3Model::Stages(int channel) const {
  return static_cast<int>(std::min<uint32_t>(Kept(A3Code::kStages1, static_cast<uint32_t>(channel))[0], kRxDdfStages));
}

// The codes of op 1416, two bits a stage (stages 16-23 in the second word):
// 1 shifts down by a quarter of the stage's rate, 2 up by a half, 3 up by a
// quarter; each stage halves the rate.
double A3Model::DdfFrequency(int channel, int stages) const {
  const std::array<uint32_t, 3> words = Kept(A3Code::kCodes, static_cast<uint32_t>(channel));
  double r = SampleRate();
  double shift = 0;
  for (int k = 0; k < stages && k < kRxDdfStages; ++k) {
    const uint32_t code = (k < 16 ? words[0] >> (2 * k) : words[1] >> (2 * (k - 16))) & 3;
    if (code == 1) shift -= r / 4;
    if (code == 2) shift += r / 2;
    if (code == 3) shift += r / 4;
    r /= 2;
  }
  return shift;
}

double A3Model::CarrierIf(int channel) const {
  const SimCarrier carrier = bench_->Carrier();
  if (!carrier.on) return std::numeric_limits<double>::quiet_NaN();
  const int ratio = bench_->DividerRatio();
  if (channel == 0 && measMode_ == kRxModeTransient && ratio > 0) return carrier.hz / ratio;
  return carrier.hz - bench_->LoFrequency(channel);
}

float A3Model::LevelWord() const { return static_cast<float>(kRxWindowBins * SampleRate() / kRxFftPoints); }

A3Block A3Model::SimulatedBlock(uint32_t code, const std::array<uint32_t, 3>& params) const {
  const int channel = params[0] == 1 ? 1 : 0;
  if (code == A3Code::kIfAcquisition) return IfAcquisition(channel);
  if (code != A3Code::kFetchDdf) return {};
  switch (measMode_) {
    case kRxModeSpectrum: return FloatBlock(SpectrumBlock(channel), 1);
    case kRxModeNoise: return FloatBlock(NoiseBlock(), 1);
    case kRxModeTransient: {
      const bool windowed = window_[channel][1] > 0;
      return FloatBlock(TransientBlock(channel), windowed ? 3 : 1);
    }
    default: return FloatBlock({0.0f}, 1);
  }
}

// The power of each segment of the table (a power word: 100 x W): the
// largest of its bins.
// Bin k of block b lies at the DDF's frequency - R/4 + (512 b + k) R/1024,
// R the rate after the channel's stages; a bin takes in the carrier (at
// either image) when it falls inside it, else the skirt and spurs beside
// it. A segment's largest bin is the one nearest the carrier, a spur or an
// end, so those are the bins looked at.
std::vector<float> A3Model::SpectrumBlock(int channel) const {
  const uint32_t count = std::min(Kept(A3Code::kSegmentCount)[0], kRxMostSegments);
  const int n = Stages(channel);
  const double rate = std::ldexp(SampleRate(), -n);
  const double width = rate / kRxFftPoints;
  const double first = DdfFrequency(channel, n) - rate / 4;
  const double image = CarrierIf(channel);
  const SimCarrier carrier = bench_->Carrier();
  auto binOf = [](uint32_t block, uint32_t bin) {
    return static_cast<int64_t>(block) * kRxBlockBins + static_cast<int64_t>(bin) - kRxFirstBin;
  };
  // The carrier at either image and the spurs beside each.
  std::vector<double> targets;
  if (std::isfinite(image)) {
    for (double sign : {1.0, -1.0}) {
      targets.push_back(sign * image);
      for (const SimSpur& s : SimNoise::Spurs()) {
        targets.push_back(sign * image + s.offsetHz);
        targets.push_back(sign * image - s.offsetHz);
      }
    }
  }
  std::vector<float> values;
  values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::array<uint32_t, 4> e = SegmentEntry(i);
    int64_t lo = binOf(e[0], e[1]);
    int64_t hi = binOf(e[2], e[3]);
    if (hi < lo) std::swap(lo, hi);
    double best = 0;
    auto look = [&](int64_t k) {
      k = std::clamp(k, lo, hi);
      const double f = first + static_cast<double>(k) * width;
      const double nearest = std::isfinite(image) ? (std::fabs(f - image) <= std::fabs(f + image) ? image : -image)
                                                  : std::numeric_limits<double>::infinity();
      best = std::max(best, SimNoise::PowerIn(carrier, f, width, nearest));
    };
    look(lo);
    look(hi);
    for (double t : targets) look(static_cast<int64_t>(std::llround((t - first) / width)));
    values.push_back(static_cast<float>(kRxPowerScale * best));
  }
  return values;
}

// The noise density of each segment of the PN table: the phase noise (the
// AM noise with the AM detector) at the segment's offset, and the spurs
// that fall into it spread over its width. A segment entry names a stage
// of the DDF table (its decimation and lowest bin) and bins counted from
// that lowest bin.
std::vector<float> A3Model::NoiseBlock() const {
  const uint32_t count = std::min(Kept(A3Code::kSegmentCount)[0], kRxMostSegments);
  const bool am = Kept(A3Code::kDetector)[0] == kRxAmDetector;
  const bool baseband = bench_->Baseband(0);
  const double watts = bench_->Carrier().Watts();
  const double scale = baseband ? kRxBasebandScale : am ? kRxAmScale * watts * watts : kRxPnScale * watts;
  std::vector<float> values;
  values.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::array<uint32_t, 4> e = SegmentEntry(i);
    const uint32_t decimation = Kept(A3Code::kStageEntry, e[0], 0)[0];
    const double lowest = Kept(A3Code::kStageEntry, e[0], 2)[0];
    const double bin = std::ldexp(SampleRate(), -static_cast<int>(std::min<uint32_t>(decimation, 62))) / kRxFftPoints;
    const double from = (lowest + e[1]) * bin - bin / 2;
    const double to = (lowest + e[3]) * bin + bin / 2;
    const double offset = std::max((from + to) / 2, bin);
    double density = baseband ? SimNoise::BasebandNoise(offset)
                     : am     ? SimNoise::AmNoise(offset)
                              : SimNoise::PhaseNoise(offset);
    if (!baseband)
      for (const SimSpur& s : SimNoise::Spurs())
        if (s.offsetHz >= from && s.offsetHz < to) density += std::pow(10.0, s.dbc / 10.0) / (to - from);
    values.push_back(static_cast<float>(scale * density));
  }
  return values;
}

// A transient record: the wide channel's frequency words (op 1426's sample
// count), or the narrow channel's read window as three runs of frequency,
// power and phase. A frequency word is N/2 + (f - d) N / R for the IF f,
// the block length N (op 1424), the DDF's frequency d after the channel's
// stages and the rate R there; a power word is the power x 100 x (the
// level of op 1437 / 2^stages) x N / R; a phase word the IF's phase
// against the DDF's at the sample's time (samples the ratio of op 1410
// apart at the rate R), within -pi .. pi.
std::vector<float> A3Model::TransientBlock(int channel) const {
  const std::array<uint32_t, 2>& window = window_[channel];
  const bool windowed = window[1] > 0;
  const uint32_t samples = std::min(windowed ? window[1] : samples_[channel], kRxMostWindow);
  const int stages = Stages(channel);
  const double n = std::max<uint32_t>(bins_[channel], 1);
  const double rate = std::ldexp(SampleRate(), -stages);
  const double ifHz = std::fabs(CarrierIf(channel));
  const bool seen = std::isfinite(ifHz);
  const double frequency = seen ? n / 2 + (ifHz - DdfFrequency(channel, stages)) * n / rate : 0.0;
  const double level = LevelWord() / std::ldexp(1.0, stages);
  const double power = bench_->Carrier().Watts() * kRxPowerScale * level * n / rate;
  std::vector<float> values(samples, static_cast<float>(frequency));
  if (windowed) {
    values.resize(3 * static_cast<size_t>(samples), 0.0f);
    std::fill(values.begin() + samples, values.begin() + 2 * samples, static_cast<float>(seen ? power : 0.0));
    const double step = std::max<uint32_t>(ratio_[channel], 1) / rate;
    const double turn = seen ? (ifHz - DdfFrequency(channel, stages)) * step : 0.0;
    for (uint32_t j = 0; j < samples; ++j) {
      const double turns = turn * (window[0] + j);
      values[2 * samples + j] = static_cast<float>(2 * std::numbers::pi * (turns - std::round(turns)));
    }
  }
  return values;
}

// The IF acquisition of a channel: the IF (the carrier's distance from the
// LO), the width of a bin of its transform (op 1424's points), the power
// (W) and the harmonics asked for (op 1464), the first the carrier's and
// the others far below it.
A3Block A3Model::IfAcquisition(int channel) const {
  const double ifHz = std::fabs(CarrierIf(channel));
  const bool seen = std::isfinite(ifHz) && ifHz <= SampleRate() / 2;
  const double rate = std::ldexp(SampleRate(), -Stages(channel));
  const uint32_t points = bins_[channel] > 0 ? bins_[channel] : kRxFftPoints;
  const double watts = seen ? bench_->Carrier().Watts() : SimNoise::kFloor * rate;
  const int harmonics = std::clamp(static_cast<int>(harmonics_[channel]), 0, kRxMostHarmonics);
  std::vector<float> values = {static_cast<float>(seen ? ifHz : 0.0), static_cast<float>(rate / points),
                               static_cast<float>(watts), 0.0f};
  for (int h = 0; h < harmonics; ++h) values.push_back(static_cast<float>(h == 0 ? watts : watts * 1e-9));
  A3Block block = FloatBlock(values, 0);
  block.mailboxes[1] = static_cast<uint32_t>(harmonics);
  return block;
}

}  // namespace AnapciSim
