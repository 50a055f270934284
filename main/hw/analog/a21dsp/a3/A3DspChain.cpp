// The signal chain of the A3 handler: DDF planning, channel configuration,
// the digital PLL, the data fetches and the set-ups of the measurements.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "hw/analog/a21dsp/a3/A3DdfPlan.h"
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/BoardBox.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "win/win.h"

namespace {

float ChainFloat(uint32_t word) { return std::bit_cast<float>(word); }
uint32_t U(int value) { return static_cast<uint32_t>(value); }

}  // namespace

// ---- DDF planning ------------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::ReplanChannel(int channel) {
  // Both stage counts are read back from the board rather than remembered. The clamp keeps them
  // within the codes array whatever the reply holds.
  const int s1 = std::clamp(static_cast<int>(OpWord(1413, {U(channel), 0}, 3)), 0, AnaHw::kDdfStages);
  const int s2 = std::clamp(static_cast<int>(OpWord(1415, {U(channel)}, 2)), 0, AnaHw::kDdfStages);
  int codes[AnaHw::kDdfStages] = {};
  double z = 0;
  double r = GetSampleRate();
  AnaHw::PlanDdfShifts(targets_[channel][0], s1, z, r, codes);
  // Continues from the centre and rate the first s1 stages reached. With s1 3 and s2 5, codes 0 to
  // 2 aim at the first target and codes 3 and 4 at the second. If s2 is not above s1, no second
  // part is planned, and the unused stages keep code 0.
  AnaHw::PlanDdfShifts(targets_[channel][1], std::max(0, s2 - s1), z, r, codes + s1);
  uint32_t w0 = 0;
  uint32_t w1 = 0;
  AnaHw::PackDdfCodes(codes, w0, w1);
  Op(1416, {U(channel), w0, w1});
  ApplyRequest();
  return ANA_S_OK;
}

// Works out the codes anew from the stored targets and the board's stage counts. A caller
// therefore changes one of those first and then calls this.
AnaHw::Status CA3DspCtrl::Replan(int ch) {
  std::vector<int> channels;
  if (!Ready() || !Channels(ch, channels)) return ANA_E_FAIL;
  // A channel the board is ready for replans without a failure.
  for (int channel : channels) AnaHw::IgnoreResult(ReplanChannel(channel), AnaHw::Unchecked::kAlwaysOk);
  return ANA_S_OK;
}

// Plans from its arguments instead of the board's stage counts, and computes one code list for all
// the channels that ch covers. A stages2 of 0 leaves the second part out, which is how the
// measurement set-ups call it.
AnaHw::Status CA3DspCtrl::DirectPlan(int ch, int stages1, double f1, int stages2, double f2) {
  std::vector<int> channels;
  if (!Ready() || !Channels(ch, channels)) return ANA_E_FAIL;
  const int s1 = std::clamp(stages1, 0, AnaHw::kDdfStages);
  const int s2 = std::clamp(stages2, 0, AnaHw::kDdfStages);
  int codes[AnaHw::kDdfStages] = {};
  double z = 0;
  double r = GetSampleRate();
  AnaHw::PlanDdfShifts(f1, s1, z, r, codes);
  AnaHw::PlanDdfShifts(f2, std::max(0, s2 - s1), z, r, codes + s1);
  uint32_t w0 = 0;
  uint32_t w1 = 0;
  AnaHw::PackDdfCodes(codes, w0, w1);
  for (int channel : channels) {
    Op(1412, {U(channel), 0, U(s1)});
    Op(1414, {U(channel), U(s2)});
    Op(1416, {U(channel), w0, w1});
    // Kept so that a later Replan aims at the frequencies planned here and not at older ones.
    targets_[channel][0] = f1;
    targets_[channel][1] = f2;
  }
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDdfFrequency1(int ch, double hz) {
  std::vector<int> channels;
  if (!Channels(ch, channels)) return ANA_E_FAIL;
  // The target is stored before Replan checks the board. On a board that is not ready the call
  // fails, but the new target stays for the next plan.
  for (int channel : channels) targets_[channel][0] = hz;
  return Replan(ch);
}

AnaHw::Status CA3DspCtrl::SetDdfFrequency2(int ch, double hz) {
  std::vector<int> channels;
  if (!Channels(ch, channels)) return ANA_E_FAIL;
  for (int channel : channels) targets_[channel][1] = hz;
  return Replan(ch);
}

AnaHw::Status CA3DspCtrl::SetDdfStages1(int ch, int stages) {
  std::vector<int> channels;
  if (!Ready() || !Channels(ch, channels)) return ANA_E_FAIL;
  for (int channel : channels) {
    // Must go out before Replan, which reads the count back through op 1413. The count is sent as
    // given; the limit of 0 to 24 is applied when it is read back.
    Op(1412, {U(channel), 0, U(stages)});
    ApplyRequest();
  }
  return Replan(ch);
}

AnaHw::Status CA3DspCtrl::SetDdfStages2(int ch, int stages) {
  std::vector<int> channels;
  if (!Ready() || !Channels(ch, channels)) return ANA_E_FAIL;
  for (int channel : channels) {
    // Same order as for the first count: Replan reads this one back through op 1415.
    Op(1414, {U(channel), U(stages)});
    ApplyRequest();
  }
  return Replan(ch);
}

AnaHw::Status CA3DspCtrl::GetDdfFrequency(int ch, int stages, double* hz) {
  std::vector<int> channels;
  if (!Ready() || !Channels(ch, channels)) return ANA_E_FAIL;
  A3OpWords first{};
  for (size_t i = 0; i < channels.size(); ++i) {
    A3OpWords words{};
    Op(1417, {U(channels[i])}, &words);
    // The first channel sets the reference. If a later channel holds different code words there is
    // no common frequency, so the answer is NaN with a success status, and callers have to test
    // for it.
    if (i == 0) {
      first = words;
    } else if (words[2] != first[2] || words[3] != first[3]) {
      *hz = std::nan("");
      return ANA_S_OK;
    }
  }
  int codes[AnaHw::kDdfStages] = {};
  // Words 2 and 3 of the reply hold the packed codes. The frequency follows from the codes in use,
  // so it is the one reached, which can differ from the target.
  AnaHw::UnpackDdfCodes(first[2], first[3], codes);
  *hz = AnaHw::DdfFrequency(codes, stages, GetSampleRate());
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDdfLevel(int ch, double* level) {
  uint32_t c = 0;
  std::vector<int> channels;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  Channels(ch, channels);
  // -1 marks that no channel has been read yet. The level is divided by 2^s1, so channels with
  // different stage counts have no common level and give NaN with a success status. A raw 8 with 3
  // stages reads as 1.
  int s1 = -1;
  for (int channel : channels) {
    const int s = static_cast<int>(OpWord(1413, {U(channel), 0}, 3));
    if (s1 >= 0 && s != s1) {
      *level = std::nan("");
      return ANA_S_OK;
    }
    s1 = s;
  }
  *level = ChainFloat(OpWord(1437, {c}, 2)) / std::ldexp(1.0, s1);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1420(int ch, double value) {
  std::vector<int> channels;
  if (!Ready() || !Channels(ch, channels)) return ANA_E_FAIL;
  const double b = value * GetScaleK();
  // The A31 takes the square of the scaled value times 2^24, other boards a linear value. On the
  // A31 a b of 0.5 gives 0.25 * 2^24 = 4194304.
  const double scaled = IsA31() ? b * b * 16777216.0 : b * 319225354.1941998601;
  // The cast goes through int32_t because converting a negative double straight to an unsigned
  // type is undefined. The scaled value has to fit in an int32_t.
  const auto word = static_cast<uint32_t>(static_cast<int32_t>(scaled));
  for (int channel : channels) {
    Op(1420, {U(channel), word});
    ApplyRequest();
  }
  return ANA_S_OK;
}

// ---- data fetches ---------------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::FetchAdcData(int ch, int32_t* dst, int room, int* parts, int* count) {
  *count = 0;
  if (!Ready() || (ch != 0 && ch != 1)) return ANA_E_FAIL;
  // The number of blocks to fetch; each pass of the loop below reads one.
  const auto total = static_cast<int32_t>(OpWord(1427, {U(ch), 0}, 3));
  if (total < 0 || total > room) return ANA_E_FAIL;
  constexpr uint32_t kPartWords = 2048;
  uint32_t block[kPartWords];
  int used = 0;
  for (int i = 0; i < total; ++i) {
    A3OpWords words{};
    uint32_t kept = 0;
    drv_->Fetch(1430, {U(ch), U(i), 0}, words, block, kPartWords, kept);
    const uint32_t nwords = words[1];
    const uint32_t nparts = words[2];
    // The zero test has to stand before the modulo. The size tests keep the copy below inside
    // block and inside the caller's room, counted over the blocks so far.
    if (nwords > kPartWords || nparts == 0 || nwords % nparts != 0 || used + static_cast<int>(nwords) > room) {
      const std::string text = StrFormat("FetchAdcData Failed, nwords = %d, nparts = %d", nwords, nparts);
      AnaHw::ShowBoardBox(text, "FetchAdcData", MB_OK);
      return ANA_E_FAIL;
    }
    const uint32_t run = nwords / nparts;
    // The block holds one part after the other, and the output interleaves them. Six words in 2
    // parts, a0 a1 a2 b0 b1 b2, become a0 b0 a1 b1 a2 b2.
    for (uint32_t q = 0; q < nparts; ++q)
      for (uint32_t j = 0; j < run; ++j) dst[used + j * nparts + q] = static_cast<int32_t>(block[q * run + j]);
    *parts = static_cast<int>(nparts);
    *count += static_cast<int>(run);
    // used counts words of all parts and places the next block, while *count counts values per
    // part. After a failure in a later block, *count still covers the blocks already copied.
    used += static_cast<int>(nwords);
  }
  return ANA_S_OK;
}

// Reads one block straight into dst, whose 32-bit words already are floats, and leaves the parts
// in the order they arrive. Channel code 3 is accepted and reads with the same argument as channel
// 0.
AnaHw::Status CA3DspCtrl::FetchDdf(int ch, uint32_t room, float* dst, int* parts, int* count) {
  *parts = *count = 0;
  if (!Ready() || (ch != 0 && ch != 1 && ch != 3)) return ANA_E_FAIL;
  A3OpWords words{};
  uint32_t kept = 0;
  drv_->Fetch(1422, {ch == 1 ? 1u : 0u}, words, reinterpret_cast<uint32_t*>(dst), room, kept);
  const uint32_t nwords = words[1];
  const uint32_t nparts = words[2];
  // A block longer than room did not fit into dst, so it is reported as a failure rather than
  // returned short.
  if (nwords > room || nparts == 0 || nwords % nparts != 0) {
    const std::string text = StrFormat("FetchDdfData Failed, nwords = %d, nparts = %d", nwords, nparts);
    AnaHw::ShowBoardBox(text, "FetchDdfData", MB_OK);
    return ANA_E_FAIL;
  }
  *parts = static_cast<int>(nparts);
  *count = static_cast<int>(nwords / nparts);
  // The counts are already set here, so a caller gets them together with the status from word 3.
  return FetchStatus(words[3]);
}

AnaHw::Status CA3DspCtrl::FetchDdfData(int ch, float* dst, int* parts, int* count) {
  // dst must have room for 8192 floats.
  return FetchDdf(ch, 8192, dst, parts, count);
}

AnaHw::Status CA3DspCtrl::FetchDdfDataN(int ch, int room, float* dst, int* parts, int* count) {
  // A negative room becomes 0; cast directly, it would pass as a huge unsigned size.
  return FetchDdf(ch, static_cast<uint32_t>(std::max(room, 0)), dst, parts, count);
}

// The op delivers four values and up to 15 more; a longer block is read to
// its end and the rest dropped.
AnaHw::Status CA3DspCtrl::FetchOp1440(int ch, int a, int b, double first[4], int* count, double* values) {
  *count = 1;
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  constexpr uint32_t kRoom = 4 + 15;
  // Zeroed, so values the op did not deliver read as 0.
  uint32_t v[kRoom] = {};
  A3OpWords words{};
  uint32_t kept = 0;
  drv_->Fetch(1440, {c, U(a), U(b)}, words, v, kRoom, kept);
  for (int i = 0; i < 4; ++i) first[i] = ChainFloat(v[i]);
  *count = std::clamp(static_cast<int>(words[2]), 0, 15);
  // values may be null when only the first four values and the count are wanted.
  if (values)
    for (int i = 0; i < *count; ++i) values[i] = ChainFloat(v[4 + i]);
  return FetchStatus(words[3]);
}

AnaHw::Status CA3DspCtrl::GetOp1441(int ch, double* value) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  A3OpWords words{};
  Op(1441, {c}, &words);
  *value = ChainFloat(words[2]);
  return FetchStatus(words[3]);
}

// dst must have room for 8192 words. The count returned is the number of words kept in dst, not a
// length from the reply.
AnaHw::Status CA3DspCtrl::FetchOp1442(int* count, uint32_t* dst) {
  *count = 0;
  if (!Ready()) return ANA_E_FAIL;
  A3OpWords words{};
  uint32_t kept = 0;
  drv_->Fetch(1442, {}, words, dst, 8192, kept);
  *count = static_cast<int>(kept);
  return ANA_S_OK;
}

// ---- set-ups ------------------------------------------------------------------------------------

// The channel set of a set-up's channel code: 1, 2 or 3 (0 for both when
// bothGiveZero).
AnaHw::Status CA3DspCtrl::ChannelSetFor(int ch, bool bothGiveZero, int& set) {
  // Codes 0 and 1 become sets 1 and 2. Any other code except 3, so also 2, fails and leaves set
  // unchanged.
  if (ch == 0 || ch == 1)
    set = ch + 1;
  else if (ch == 3)
    set = bothGiveZero ? 0 : 3;
  else
    return ANA_E_FAIL;
  return ANA_S_OK;
}

// Covers a span with FFT blocks of 1024 points, of which 512 bins each are used. The steps run
// until the first failure, and the segment table is written last because it needs the block count
// and the first centre worked out here.
AnaHw::Status CA3DspCtrl::SetupSpMeasurement(int ch, double centre, double span, int stages, int op1426, int kind,
                                       int op1444, int points) {
  int set = 0;
  constexpr int kWindows[] = {2, 1, 4};
  if (!Ready() || ChannelSetFor(ch, false, set) != ANA_S_OK || kind < 0 || kind > 2 || points < 1 ||
      points > 0x10000 || stages < 0 || stages > AnaHw::kDdfStages)
    return ANA_E_FAIL;
  const double r = GetSampleRate() / std::ldexp(1.0, stages);
  // Neighbouring block centres lie half a rate apart, which is the width of the 512 bins used from
  // each block.
  const double half = r / 2;
  const double start = centre - span / 2;
  const double k0 = std::floor(start / half + 0.5);
  const double f0 = k0 * half;
  // Counts the blocks from the first centre to the one that covers the end of the span. With
  // centre 100, span 40 and r 20, the start is 80, k0 is 8 and f0 is 80; the end gives ceil(11.5)
  // = 12, so 5 blocks with centres 80 to 120 cover 75 to 125.
  int blocks = static_cast<int>(std::ceil((centre + span / 2) / half - 0.5) - k0 + 1);
  // 1024 / r is the time of one block's samples, so a set of blocks that would need 3 seconds or
  // more is cut to one.
  if (1024 / r * blocks >= 3) blocks = 1;
  DeferScope defer(*this);
  ChainReset();
  HRESULT hr = SetInputSelect(3, 0);
  if (hr == ANA_S_OK) hr = SetChannelSet(set);
  if (hr == ANA_S_OK) hr = SetOp1432(1);
  if (hr == ANA_S_OK) hr = DirectPlan(ch, stages, f0, 0, 0);
  if (hr == ANA_S_OK) hr = SetOp1424(3, 1024);
  if (hr == ANA_S_OK) hr = SetOp1426(ch, op1426);
  if (hr != ANA_S_OK) return hr;
  Op(1438, {U(blocks)});
  ApplyRequest();
  // kind was checked to be 0 to 2 above, which keeps this index inside the table.
  Op(451, {U(kWindows[kind])});
  Op(1444, {U(op1444)});
  ApplyRequest();
  if ((hr = SetMeasMode(35)) != ANA_S_OK) return hr;
  // Set only once the mode was accepted, so a failed set-up leaves the earlier mode recorded.
  lastMode_ = 35;
  return WriteSegTable(start, span, f0, r, blocks, kind, points);
}

// The segment table of a spectrum set-up: each point's range of running
// FFT bins, as (block, bin) pairs.
AnaHw::Status CA3DspCtrl::WriteSegTable(double start, double span, double f0, double r, int blocks, int kind, int points) {
  const int64_t total = 512 * int64_t{blocks};
  // Distance from the lower edge of the first block's used bins to the start of the span. With
  // start 80, f0 80 and r 20 it is 5, which at 51.2 bins per unit is running bin 256.
  const double u = start - (f0 - r / 4);
  // A single point has no spacing; the test avoids a division by zero.
  const double w = points > 1 ? span / (points - 1) : 0;
  const double perHz = 1024 / r;
  // Splits both ends into block and bin, then adds the extra to the bin part only. The extras are
  // 1 for a position cut back to total, which moves it one bin beyond.
  auto write = [&](int i, int64_t from, int64_t to, uint32_t fromAdd, uint32_t toAdd) {
    uint32_t e[4];
    AnaHw::BinPair(from, e[0], e[1]);
    AnaHw::BinPair(to, e[2], e[3]);
    e[1] += fromAdd;
    e[3] += toAdd;
    AnaHw::IgnoreResult(SetSegTableEntry(i, e), AnaHw::Unchecked::kAlwaysOk);  // the board is ready
  };
  if (kind == 1) {
    for (int i = 0; i < points; ++i) {
      // Kind 1 gives each point the one bin nearest to its frequency, so both ends of the range
      // are equal.
      const auto m = static_cast<int64_t>((u + w * i) * perHz + 0.5);
      const uint32_t add = total < m ? 1 : 0;
      write(i, std::min(total, m), std::min(total, m), add, add);
    }
  } else {
    // For the other kinds each point takes the bins up to halfway to the next point, and the next
    // range starts one bin later. With u 5, w 10 and 51.2 bins per unit, point 0 gets 256 to 512
    // and point 1 gets 513 to 1024, without gap or overlap.
    int64_t b = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(u * perHz)));
    for (int i = 0; i + 1 < points; ++i) {
      const double e = u + w / 2 + w * i;
      auto f = static_cast<int64_t>(std::floor(perHz * e));
      // Points closer together than the bins can leave a range empty. The point then repeats the
      // bin nearest to its own frequency. At 0.25 bins per point from u 0, point 0 takes bin 0 and
      // b becomes 1; point 1 ends at 0, below b, and so shows bin 0 again.
      if (f < b) {
        if (i > 0) f = static_cast<int64_t>((e - w / 2) * perHz + 0.5);
        b = f;
      }
      write(i, b, f, 0, 0);
      b = f + 1;
    }
    // The last point ends at the end of the span instead of half a spacing beyond it. The maximum
    // with b keeps its range from running backwards.
    const int64_t d = std::max(static_cast<int64_t>(std::floor((u + span) * perHz)), b);
    uint32_t s = 0;
    if (total < b) {
      s = 1;
      b = total;
    }
    write(points - 1, b, std::min(total, d), s, total < d ? 1 : 0);
  }
  return SetSegTableCount(points);
}

// Modes 7 and 6: the window of FFT bins (mode 7 only) and the values of
// ops 1410, 1424, 1426 and 1464.
AnaHw::Status CA3DspCtrl::SetupWindowed(int ch, double hz, int stages, int mode, int op1424, int op1426, int op1464,
                                  double low, double high) {
  int set = 0;
  // Mode 7 needs at least 8 points because the window edges below are clamped to 4 .. op1424 - 4,
  // and std::clamp requires the lower limit not to exceed the upper. At 8 both limits are 4.
  if (!Ready() || ChannelSetFor(ch, true, set) != ANA_S_OK || stages < 0 || stages > AnaHw::kDdfStages ||
      (mode == 7 && op1424 < 8))
    return ANA_E_FAIL;
  // For both channels together the requested frequency is ignored and the plan stays at 0.
  if (ch == 3) hz = 0;
  DeferScope defer(*this);
  ChainReset();
  HRESULT hr = SetChannelSet(set);
  if (hr == ANA_S_OK) hr = SetOp1432(2);
  if (hr == ANA_S_OK) hr = DirectPlan(ch, stages, hz, 0, 0);
  if (hr != ANA_S_OK) return hr;
  uint32_t c = 0;
  DrvChannel(ch, c);
  if (mode == 7) {
    double f = 0;
    // The window is placed around the frequency the stages really reach, not around hz.
    AnaHw::IgnoreResult(GetDdfFrequency(ch, stages, &f), AnaHw::Unchecked::kReadBack);
    const double g = op1424 / (GetSampleRate() / std::ldexp(1.0, stages));
    const int h = op1424 / 2;
    // Turns a frequency distance in bins into an index from the middle of the FFT; a negative
    // limit becomes -1. With 1024 points, one bin per Hz and f 100, a low of 50 gives -50 + 512 =
    // 462 and a high of 200 gives 612.
    auto edge = [&](double limit, double value) {
      return limit < 0 ? -1 : std::clamp(static_cast<int>(value) + h, 4, op1424 - 4);
    };
    int lower = edge(low, std::ceil(g * (low - f)));
    int upper = edge(high, std::floor(g * (high - f)));
    if (lower > 0 && upper < lower) std::swap(lower, upper);
    std::vector<int> channels;
    Channels(ch, channels);
    for (int channel : channels) Op(1462, {U(channel), U(lower), U(upper)});
  }
  if (hr == ANA_S_OK) hr = SetOp1410(ch, -1);
  if (hr == ANA_S_OK) hr = SetOp1424(ch, op1424);
  if (hr == ANA_S_OK) hr = SetOp1426(ch, op1426);
  if (hr != ANA_S_OK) return hr;
  if (mode == 7) Op(1464, {c, U(op1464)});
  if ((hr = SetMeasMode(mode)) == ANA_S_OK) lastMode_ = mode;
  return hr;
}

AnaHw::Status CA3DspCtrl::SetupMode7(int ch, double hz, int stages, int fftPoints, int op1426, int op1464, double low,
                               double high) {
  return SetupWindowed(ch, hz, stages, 7, fftPoints, op1426, op1464, low, high);
}

AnaHw::Status CA3DspCtrl::SetupMode7Default(int ch, double hz, int stages, int fftPoints, int op1426, int op1464) {
  // Negative limits pass through as -1 for both window edges.
  return SetupMode7(ch, hz, stages, fftPoints, op1426, op1464, -1.0, -1.0);
}

AnaHw::Status CA3DspCtrl::SetupMode6(int ch, double hz, int stages, int op1424, int op1426) {
  // The op 1464 value and the two limits are placeholders; SetupWindowed uses them in mode 7 only.
  return SetupWindowed(ch, hz, stages, 6, op1424, op1426, 0, -1.0, -1.0);
}

AnaHw::Status CA3DspCtrl::SetupMode3(int ch, double hz, int stages, int op1426) {
  int set = 0;
  if (!Ready() || ChannelSetFor(ch, false, set) != ANA_S_OK) return ANA_E_FAIL;
  DeferScope defer(*this);
  ChainReset();
  HRESULT hr = SetInputSelect(3, 0);
  if (hr == ANA_S_OK) hr = SetChannelSet(set);
  if (hr == ANA_S_OK) hr = SetOp1432(1);
  // stages is not checked in this method; DirectPlan limits it to 0 to 24.
  if (hr == ANA_S_OK) hr = DirectPlan(ch, stages, hz, 0, 0);
  if (hr == ANA_S_OK) hr = SetOp1426(ch, op1426);
  if (hr == ANA_S_OK) hr = SetMeasMode(3);
  if (hr == ANA_S_OK) lastMode_ = 3;
  return hr;
}

// ---- channel configuration -------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::SetChannelConfigA(int channel, int input, int offset, int second, double rate, double op1420) {
  // Written as !(rate > 0) so that a NaN is refused as well as 0 and negative rates. This method
  // only stores; ApplyChannelConfig sends the record to the board.
  if ((channel != 0 && channel != 1) || !(rate > 0)) return ANA_E_FAIL;
  ChannelRecord& r = records_[channel];
  r.channel = channel;
  r.input = input;
  r.offset = offset;
  r.second = second;
  r.rate = rate;
  // Rounds to the nearest number of halvings: a sample rate of 1000 and a rate of 125 give 3. It
  // uses the sample rate of this moment and is not worked out again if that changes later.
  r.rateStages = static_cast<int>(std::log2(GetSampleRate() / rate) + 0.5);
  r.op1420 = op1420;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetChannelFrequencies(int channel, double timeOffset, double second) {
  if (channel != 0 && channel != 1) return ANA_E_FAIL;
  timeOffset_[channel] = timeOffset;
  timeSecond_[channel] = second;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetChannelKind(int channel, int kind) {
  if (channel != 0 && channel != 1) return ANA_E_FAIL;
  records_[channel].kind = kind;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetChannelPair(double offset) {
  pairOffset_ = offset;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetChannelConfigB(int channel, double ddf1, int stages1, int op1424, int op1410, int x4, int a,
                                      int b) {
  if (channel != 0 && channel != 1) return ANA_E_FAIL;
  ChannelRecord& r = records_[channel];
  r.channel = channel;
  r.ddf1 = ddf1;
  // Limited here because later steps loop over this count and use it as a power of two.
  r.stages1 = std::clamp(stages1, 0, AnaHw::kDdfStages);
  r.x4 = x4;
  r.a = a;
  r.b = b;
  op1424Values_[channel] = op1424;
  op1410Values_[channel] = op1410;
  return ANA_S_OK;
}

// The delay record j adds to channel k's time.
double CA3DspCtrl::RecordDelay(int j, int k) const {
  const ChannelRecord& r = records_[j];
  // The period is 4 ns, or 10 ns when kind_ is 3. kind_ belongs to the handler and is not the kind
  // of a channel record.
  const float p = static_cast<float>(1 / (kind_ != 3 ? 250e6 : 100e6));
  const double e = std::ldexp(1.0, r.rateStages) * p;
  // The other channel gets only the cross line, slope times the reduced sample period plus offset.
  // The record's own channel gets its own line and, if enabled, the first delay too. With 4 ns and
  // 3 rate stages the period e is 32 ns.
  if (k != r.channel) return r.secondDelay ? e * r.crossSlope + r.crossOffset : 0;
  const double first = r.firstDelay ? p * std::ldexp(1.0, r.stages1) * r.x3 * r.a : 0;
  return first + (r.secondDelay ? e * r.ownSlope + r.ownOffset : 0);
}

AnaHw::Status CA3DspCtrl::ConfigureChannel(int k) {
  const ChannelRecord& r = records_[k];
  const int n = r.stages1;
  // Kind 1 refers to channel 0, kind 2 to channel 1 and kind 3 to the pair offset. The same code
  // picks the delay subtracted below and is later sent as the input selection.
  const int reference = r.kind == 1 ? 2 : r.kind == 2 ? 3 : r.kind == 3 ? 1 : 0;
  const double h = std::ldexp(1.0, n) / GetSampleRate();
  // Adds a delay that depends on the stage count: for 3 stages (4 + 60 - 4) * 8 ns = 480 ns, and
  // nothing for 0 stages.
  double t = timeOffset_[k] + (n > 0 ? (std::ldexp(1.0, n - 1) + 20 * n - 4) * 8e-9 : 0);
  if (reference == 2) t -= RecordDelay(0, k);
  if (reference == 3) t -= RecordDelay(1, k);
  if (reference == 1) t -= pairOffset_;
  // Whole samples at the reduced rate, truncated: 500 ns at 80 ns per sample gives 6.
  const auto m = static_cast<int>(t / h);
  const bool sum = (r.firstDelay && k == 0 && r.kind == 1) || (k == 1 && r.kind == 2);
  HRESULT hr = SetChannelSet(k == 0 ? 1 : 2);
  if (hr == ANA_S_OK) hr = SetOp1432(2);
  if (hr == ANA_S_OK) hr = SetDdfFrequency1(k, r.ddf1);
  if (hr == ANA_S_OK) hr = SetDdfStages1(k, n);
  // Read back after the frequency and the stage count are both set, so ddfRealised_ holds what the
  // first n stages really give.
  if (hr == ANA_S_OK) hr = GetDdfFrequency(k, n, &ddfRealised_[k]);
  if (hr == ANA_S_OK) hr = SetOp1410(k, op1410Values_[k]);
  if (hr == ANA_S_OK) hr = SetOp1424(k, op1424Values_[k]);
  if (hr == ANA_S_OK) hr = SetOp1426(k, sum ? r.a + r.b + r.x4 : r.x4);
  if (hr == ANA_S_OK) hr = SetMeasMode(4);
  if (hr == ANA_S_OK) hr = SetDdfStages2(k, r.rateStages);
  // The second target is an absolute frequency, because the plan carries its centre on from the
  // first part. That is why ddf1 is added to the offset.
  if (hr == ANA_S_OK) hr = SetDdfFrequency2(k, r.offset + r.ddf1);
  if (hr == ANA_S_OK) hr = SetInputSelect(k, reference);
  if (hr == ANA_S_OK) hr = SetOp1465(k, r.input);
  if (hr == ANA_S_OK) hr = SetOp1420(k, r.op1420);
  if (hr == ANA_S_OK) hr = SetOp1408(k, m);
  return hr;
}

AnaHw::Status CA3DspCtrl::ApplyChannelConfig(int ch) {
  if (!Ready() || (ch != 0 && ch != 1 && ch != 3)) return ANA_E_FAIL;
  ChainReset();
  DeferScope defer(*this);
  if (ch == 3) {
    HRESULT hr = ConfigureChannel(0);
    if (hr == ANA_S_OK) hr = ConfigureChannel(1);
    // Each ConfigureChannel call selects its own channel alone, so the set for both has to be
    // chosen after the two calls.
    if (hr == ANA_S_OK) hr = SetChannelSet(3);
    return hr;
  }
  const int kind = records_[ch].kind;
  // Channel 1 with kind 1 and channel 0 with kind 2 refer to the other channel, so that one is
  // configured first. The requested channel comes last, which leaves the channel set on it.
  if ((kind == 1 && ch == 1) || (kind == 2 && ch == 0))
    if (HRESULT hr = ConfigureChannel(1 - ch); hr != ANA_S_OK) return hr;
  return ConfigureChannel(ch);
}

AnaHw::Status CA3DspCtrl::GetChannelConfig(int channel, int values[7], double* level, double* freqs) {
  if (channel != 0 && channel != 1) return ANA_E_FAIL;
  const ChannelRecord& r = records_[channel];
  // The same condition as in ConfigureChannel; the two must change together, or values[3] no
  // longer matches what was sent through op 1426.
  const bool sum = (r.firstDelay && channel == 0 && r.kind == 1) || (channel == 1 && r.kind == 2);
  values[0] = r.x4;
  values[1] = sum ? r.a : 0;
  values[2] = sum ? r.b : 0;
  values[3] = sum ? r.a + r.b + r.x4 : r.x4;
  values[4] = r.stages1;
  values[5] = op1424Values_[channel];
  values[6] = op1410Values_[channel];
  if (HRESULT hr = GetDdfLevel(channel, level); hr != ANA_S_OK) return hr;
  // Fills stages1 + 1 entries, so freqs needs room for up to 25. Entry i is the shift after i
  // stages, which makes entry 0 equal to 0.
  for (int i = 0; i <= r.stages1; ++i)
    if (HRESULT hr = GetDdfFrequency(channel, i, &freqs[i]); hr != ANA_S_OK) return hr;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDelayCalibration(int count, const double* v) {
  // The highest index used is 6 + 4 * 1 = 10, so 11 values are needed. Values 1 and 2 switch the
  // delays for both records, 3 to 6 belong to record 0 and 7 to 10 to record 1.
  if (count <= 10) return ANA_E_FAIL;
  for (int j = 0; j < 2; ++j) {
    ChannelRecord& r = records_[j];
    r.firstDelay = static_cast<int>(v[1] + 0.5) != 0;
    r.secondDelay = static_cast<int>(v[2] + 0.5) != 0;
    r.ownSlope = static_cast<float>(v[3 + 4 * j]);
    r.ownOffset = static_cast<float>(v[4 + 4 * j]);
    r.crossSlope = static_cast<float>(v[5 + 4 * j]);
    r.crossOffset = static_cast<float>(v[6 + 4 * j]);
  }
  // Tested after the records are filled, so the calibration is kept even when the call fails for a
  // board that is not ready.
  if (!Ready()) return ANA_E_FAIL;
  Op(1456, {static_cast<int>(v[0] + 0.5) != 0 ? 1u : 0u});
  return ANA_S_OK;
}

// ---- digital PLL --------------------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::SetPllLoopMode(int ch, int mode) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  constexpr int kCodes[] = {12, 50, 0, 51};
  // Modes 0 to 3 are translated by the table; any other value is sent unchanged.
  Op(1472, {c, U(mode >= 0 && mode <= 3 ? kCodes[mode] : mode)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetPllThreshold(int ch, double threshold) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  // In steps of 1/64, rounded up so that a small positive threshold does not become 0: 0.01 gives
  // 1, 0.5 gives 32 and the limit 4 gives 256.
  Op(1473, {c, U(static_cast<int>(std::ceil(64 * std::clamp(threshold, 0.0, 4.0))))});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetPllFrequency(int ch, double hz) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  uint32_t high = 0;
  uint32_t low = 0;
  AnaHw::Fixed1648Words(hz, high, low);
  Op(1474, {c, high, low});
  return ANA_S_OK;
}

// Turns a gain and two corner frequencies into three scaled coefficients with a scale code. It
// then works the values back out of the rounded words, so that GetPllLoopValues reports what the
// loop got and not what was asked for.
AnaHw::Status CA3DspCtrl::SetPllLoopFilter(int k, double gain, double corner1, double corner2) {
  if (!Ready()) return ANA_E_FAIL;
  constexpr double kT = 6.4e-7;
  const double h = 2 * std::numbers::pi * corner1 * kT;
  const double l = 2 * std::numbers::pi * corner2 * kT;
  const double m = l / 2 + 1;
  const double o = (h / 2 + 1) * m * gain;
  const double u = o * h / (h / 2 + 1);
  const double v = l / m;
  const double t = std::log2(std::fabs(o));
  // Picks a power of two that brings o below 1 for the Q1.31 word without losing many bits. An o
  // of 0.5 has t -1, so e is 4, g is 0.5 and the word stands for 0.25. An o of 0 has t at minus
  // infinity and takes the last row.
  const auto [e, g] = t >= 1    ? std::pair{5u, 0x1p-5}
                      : t >= -3  ? std::pair{4u, 0x1p-1}
                      : t >= -7  ? std::pair{3u, 0x1p3}
                      : t >= -11 ? std::pair{2u, 0x1p7}
                      : t >= -15 ? std::pair{1u, 0x1p11}
                                 : std::pair{0u, 0x1p15};
  const double s = std::log2(std::fabs(u));
  // The same for u, in steps of 2^4: a u of 2^-7 takes d 80 and f 32, so the word again stands for
  // 0.25.
  const auto [d, f] = s >= -5    ? std::pair{96u, 0x1p1}
                      : s >= -9  ? std::pair{80u, 0x1p5}
                      : s >= -13 ? std::pair{64u, 0x1p9}
                      : s >= -17 ? std::pair{48u, 0x1p13}
                      : s >= -21 ? std::pair{32u, 0x1p17}
                      : s >= -25 ? std::pair{16u, 0x1p21}
                                 : std::pair{0u, 0x1p25};
  const int32_t w1 = AnaHw::Q31Word(o * g);
  const int32_t w2 = AnaHw::Q31Word(64 * v);
  const int32_t w3 = AnaHw::Q31Word(f * u);
  Op(1476, {U(k), static_cast<uint32_t>(w1)});
  Op(1477, {U(k), static_cast<uint32_t>(w2)});
  Op(1478, {U(k), static_cast<uint32_t>(w3)});
  // d is a multiple of 16 and e is at most 5, so the two codes share a word without overlapping: 4
  // and 80 give 84.
  Op(1479, {U(k), e | d});
  // Divides the same scales out again; changing a factor above without its partner here would make
  // the reported values wrong.
  const double G = AnaHw::Q31Value(w1) / g;
  const double I = AnaHw::Q31Value(w2) / 64;
  const double L = AnaHw::Q31Value(w3) / f;
  // Inverts L / G = h / (h/2 + 1) for h, and the next line does the same for l. The long factor
  // below is 1 / (2 * pi * kT), which turns both back into corner frequencies.
  const double M = 2 * L / (2 * G - L);
  const double N = 2 * I / (2 - I);
  const double realised[3] = {G / ((M / 2 + 1) * (N / 2 + 1)), M * 248679.59858108646664, N * 248679.59858108646664};
  std::vector<int> channels;
  if (Channels(k, channels))
    for (int channel : channels) std::copy(realised, realised + 3, pll_[channel]);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetPllLoopValues(int ch, double* gain, double* corner1, double* corner2) {
  if (ch != 0 && ch != 1 && ch != 3) return ANA_E_FAIL;
  // Answers from the values kept by SetPllLoopFilter without using the board, so no ready test is
  // needed. Code 3 reads channel 0's copy.
  const double* kept = pll_[ch == 1 ? 1 : 0];
  *gain = kept[0];
  *corner1 = kept[1];
  *corner2 = kept[2];
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetPllFrequency(int ch, double* hz) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  A3OpWords words{};
  Op(1475, {c}, &words);
  *hz = AnaHw::Fixed1648Value(words[2], words[3]);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetPllStatus(int ch, int* status) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  // Only bits 0 and 1 of the word reach the caller, so a word of 7 reads as 3.
  const uint32_t word = OpWord(1481, {c}, 2);
  *status = (word & 2 ? 2 : 0) + (word & 1 ? 1 : 0);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::ClearPllStatus(int value) {
  if (!Ready()) return ANA_E_FAIL;
  Op(1480, {U(value)});
  return ANA_S_OK;
}
