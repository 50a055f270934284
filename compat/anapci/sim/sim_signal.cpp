/*
 * Turns a carrier's level into watts and works out what a filter collects of it. PowerIn starts
 * from the floor and adds either the whole carrier or its skirt and spurs; the other densities are
 * scaled from PhaseNoise.
 */
#include "anapci/sim/sim_signal.h"

#include <algorithm>
#include <cmath>

namespace AnapciSim {
namespace {

// Mains hum, a switching supply and a reference spur.
constexpr SimSpur kSpurs[] = {{50.0, -75.0}, {1250.0, -90.0}, {125000.0, -85.0}};

// Offsets below 1 Hz count as 1 Hz, which keeps the logarithm finite: 0 gives -1, 1000 gives 2.
double Decades(double offsetHz) { return std::log10(std::max(offsetHz, 1.0) / 10.0); }

}  // namespace

double SimCarrier::Watts() const { return on ? std::pow(10.0, dbm / 10.0) * 1e-3 : 0.0; }

SimCarrier SimCarrier::TunedBy(double volts) const {
  SimCarrier tuned = *this;
  tuned.hz += hzPerVolt * volts;
  return tuned;
}

namespace SimNoise {

double PhaseNoise(double offsetHz) {
  const double t = Decades(offsetHz);
  return std::pow(10.0, -2 * t - 8) + std::pow(10.0, -4 * t - 6) + 1e-12;
}

double AmNoise(double offsetHz) { return 0.1 * PhaseNoise(offsetHz); }

double BasebandNoise(double hz) { return 1e-4 * PhaseNoise(hz); }

std::span<const SimSpur> Spurs() { return kSpurs; }

double PowerIn(const SimCarrier& carrier, double f, double width, double image) {
  const double half = width / 2;
  double watts = kFloor * width;
  const double p = carrier.Watts();
  // A carrier that is off or has no finite image leaves the floor alone.
  if (p <= 0 || !std::isfinite(image)) return watts;
  const double offset = std::fabs(f - image);
  if (offset <= half) return watts + p;
  watts += p * PhaseNoise(offset) * width;
  for (const SimSpur& s : kSpurs)
    if (std::fabs(offset - s.offsetHz) <= half) watts += p * std::pow(10.0, s.dbc / 10.0);
  return watts;
}

}  // namespace SimNoise
}  // namespace AnapciSim
