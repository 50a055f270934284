#pragma once
// The per-point records that enter the chains of the modes whose points
// carry more than one value, and the access to their components that the
// generic nodes share with plain values. Arithmetic is component-wise.
//
//  - PN, AM and BB: the noise value and the power of the point (the two
//    planes of the DSP block);
//  - the narrow transient mode: frequency (Hz), power (W, dBm after the
//    conversion) and phase (rad);
//  - FP: frequency (Hz), power (W, dBm after the conversion) and supply
//    current (A).
//
// Thread: any (plain values).
#include <array>
#include <string>

#include "stx/assert.h"

namespace BrellInstr {

template <int N>
struct ChainRecord {
  static constexpr int kSize = N;
  std::array<double, N> c{};

  friend ChainRecord operator+(ChainRecord a, const ChainRecord& b) {
    for (int i = 0; i < N; ++i) a.c[i] += b.c[i];
    return a;
  }
  friend ChainRecord operator*(ChainRecord a, double k) {
    for (double& x : a.c) x *= k;
    return a;
  }
  friend ChainRecord operator/(ChainRecord a, double k) {
    if (!STX_VERIFY_MSG(k != 0, "chain record divided by 0")) return a;
    for (double& x : a.c) x /= k;
    return a;
  }
  friend bool operator==(const ChainRecord&, const ChainRecord&) = default;
};

// Components of the noise records.
inline constexpr int kNoiseValue = 0;
inline constexpr int kNoisePower = 1;
// Components of the transient and FP records.
inline constexpr int kRecordFrequency = 0;
inline constexpr int kRecordPower = 1;
inline constexpr int kRecordPhase = 2;
inline constexpr int kRecordCurrent = 2;

// Components of a value that enters a chain: a record, or one double.
template <class T>
struct RecordTraits;

template <>
struct RecordTraits<double> {
  static constexpr int kSize = 1;
  static double Get(const double& x, int /*i*/) { return x; }
  static void Set(double& x, int /*i*/, double v) { x = v; }
};

template <int N>
struct RecordTraits<ChainRecord<N>> {
  static constexpr int kSize = N;
  static double Get(const ChainRecord<N>& r, int i) { return r.c[static_cast<size_t>(i)]; }
  static void Set(ChainRecord<N>& r, int i, double v) { r.c[static_cast<size_t>(i)] = v; }
};

// "(a,b,...)" for a node's dump.
template <int N>
std::string DumpValue(const ChainRecord<N>& r) {
  std::string text = "(";
  for (int i = 0; i < N; ++i) text += (i ? "," : "") + std::to_string(r.c[static_cast<size_t>(i)]);
  return text + ")";
}

}  // namespace BrellInstr

using PNInType = BrellInstr::ChainRecord<2>;
using AMInType = PNInType;
using BBInType = PNInType;
using NTRInType = BrellInstr::ChainRecord<3>;
using FPInType = BrellInstr::ChainRecord<3>;
