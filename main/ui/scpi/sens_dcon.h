#pragma once
// The downconverter's LO recommendation: for input frequency f (Hz) and
// harmonic n, two LOs of its grid (2.975 GHz + k x 50 MHz up to 10.025 GHz)
// whose IF |f - n LO| lies in 450 MHz to 1.15 GHz (350 MHz to 1.25 GHz when
// fewer than two do). lo1 gives the larger IF; lo2 is the LO at the other
// end of the candidates when they lie on both sides of the input, else the
// next candidate on lo1's side. One candidate: both; none: both 0.
//
// Thread: any.
namespace BrellScpiMeas {

struct LoPair {
  double lo1 = 0;
  double lo2 = 0;
};

LoPair RecommendLo(int n, double f);

}  // namespace BrellScpiMeas
