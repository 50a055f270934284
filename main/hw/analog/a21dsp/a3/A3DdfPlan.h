#pragma once
// The arithmetic of the A3 board's signal chain, apart from the board:
// the DDF shift plan (each of up to 24 stages halves the rate after a
// shift chosen by a 2-bit code: 0 none, 1 down by R/4, 2 by R/2, 3 up by
// R/4, R the stage's input rate), the packing of the codes into two words,
// the frequency a code list reaches, FFT bin addressing, and the Q1.31
// and 16.48 fixed-point words of the digital PLL.
//
// Thread: any (pure functions).
#include <cstdint>

namespace AnaHw {

inline constexpr int kDdfStages = 24;

// Plans `stages` codes toward target from the running centre z and rate r
// (both carried on), into codes[0 .. stages-1].
void PlanDdfShifts(double target, int stages, double& z, double& r, int* codes);
// Codes 0-15 into bits 2k of word 0, codes 16-23 into word 1, and back.
void PackDdfCodes(const int codes[kDdfStages], uint32_t& word0, uint32_t& word1);
void UnpackDdfCodes(uint32_t word0, uint32_t word1, int codes[kDdfStages]);
// The shift the first n codes make from rate fs.
double DdfFrequency(const int codes[kDdfStages], int n, double fs);
// A running bin b as (block, bin): block b / 512, bin b mod 512 + 256.
void BinPair(int64_t b, uint32_t& block, uint32_t& bin);
// x * 2^31 truncated, saturating at +-0x7FFFFFFF; and back.
int32_t Q31Word(double x);
double Q31Value(int32_t word);
// x * 2^48 truncated, as its high and low words; and back.
void Fixed1648Words(double x, uint32_t& high, uint32_t& low);
double Fixed1648Value(uint32_t high, uint32_t low);

}  // namespace AnaHw
