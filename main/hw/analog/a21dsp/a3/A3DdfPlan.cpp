/*
 * Chooses the frequency shifts of a chain of rate-halving stages, packs them into two words, and
 * works the reached frequency back out of them. The planner carries its centre and rate through
 * references, so a second call continues where the first stopped. The remaining helpers convert
 * bin numbers and fixed-point words and keep no state.
 */
#include "hw/analog/a21dsp/a3/A3DdfPlan.h"

#include <cmath>

namespace AnaHw {

// Each stage takes the nearest of the centres z, z ± r/4 and z ± r/2 on the target's side. With z
// 0, r 100 and t 30 the candidates 25 and 50 are 5 and 20 away, so the code is 3 and z becomes 25.
void PlanDdfShifts(double t, int stages, double& z, double& r, int* codes) {
  for (int k = 0; k < stages; ++k) {
    const double q = r / 4;
    int code = 0;
    if (t < z) {
      const double g = z - q;
      if (t >= g) {
        code = t - g < z - t ? 1 : 0;
        if (code == 1) z = g;
      } else {
        const double h = z - r / 2;
        code = t - h < g - t ? 2 : 1;
        z = code == 2 ? h : g;
      }
    } else {
      const double g = z + q;
      if (t < g) {
        code = g - t <= t - z ? 3 : 0;
        if (code == 3) z = g;
      } else {
        const double h = z + r / 2;
        code = h - t <= t - g ? 2 : 3;
        z = code == 2 ? h : g;
      }
    }
    codes[k] = code;
    r /= 2;
  }
}

void PackDdfCodes(const int codes[kDdfStages], uint32_t& word0, uint32_t& word1) {
  word0 = word1 = 0;
  for (int k = 0; k < kDdfStages; ++k) {
    const uint32_t code = static_cast<uint32_t>(codes[k]) & 3;
    if (k < 16)
      word0 |= code << (2 * k);
    else
      word1 |= code << (2 * (k - 16));
  }
}

void UnpackDdfCodes(uint32_t word0, uint32_t word1, int codes[kDdfStages]) {
  for (int k = 0; k < kDdfStages; ++k)
    codes[k] = static_cast<int>((k < 16 ? word0 >> (2 * k) : word1 >> (2 * (k - 16))) & 3);
}

double DdfFrequency(const int codes[kDdfStages], int n, double fs) {
  double r = fs;
  double sum = 0;
  // A count above 24 stops at the last stage, and a count of 0 gives 0.
  for (int k = 0; k < n && k < kDdfStages; ++k) {
    if (codes[k] == 1) sum -= r / 4;
    if (codes[k] == 2) sum += r / 2;
    if (codes[k] == 3) sum += r / 4;
    r /= 2;
  }
  return sum;
}

void BinPair(int64_t b, uint32_t& block, uint32_t& bin) {
  // Bin 1000 gives block 1 and bin 488 + 256 = 744.
  block = static_cast<uint32_t>(b / 512);
  bin = static_cast<uint32_t>(b % 512 + 256);
}

int32_t Q31Word(double x) {
  // Saturation comes before the cast because 1.0 * 2^31 does not fit in an int32_t.
  if (x >= 1) return 0x7FFFFFFF;
  if (x <= -1) return -0x7FFFFFFF;
  return static_cast<int32_t>(x * 2147483648.0);
}

double Q31Value(int32_t word) { return word / 2147483648.0; }

void Fixed1648Words(double x, uint32_t& high, uint32_t& low) {
  // The signed step keeps negative values: -1 becomes high word 0xFFFF0000 and low word 0.
  const auto value = static_cast<uint64_t>(static_cast<int64_t>(x * 281474976710656.0));
  high = static_cast<uint32_t>(value >> 32);
  low = static_cast<uint32_t>(value);
}

double Fixed1648Value(uint32_t high, uint32_t low) {
  const auto value = static_cast<int64_t>(uint64_t{high} << 32 | low);
  return value / 281474976710656.0;
}

}  // namespace AnaHw
