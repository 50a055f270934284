#pragma once
// The signal at the simulated analyzer's input: a carrier of a frequency
// and level, with phase noise, AM noise and a few spurs, over the noise of
// the receiver itself. The noise shapes are those of the dummy
// controllers' synthetic traces: over decades t above 10 Hz the phase noise
// is 10^(-2t-8) + 10^(-4t-6) + 10^-12 per hertz, the AM noise a tenth of it.
// The source is a voltage-controlled oscillator: the instrument's DC
// control output tunes it (Hz per volt, the sensitivity the AFC starts
// from).
//
// The simulated boards measure it ideally: the A1 counter and power meter
// read the carrier itself (or the downconverter's IF of it), the receiver
// (A3) sees it mixed with the A4 board's output and takes every gain and
// loss of the chain out, so that the neutral calibration of the simulated
// boards' factory set reads the carrier as it is.
//
// Thread: plain data and pure functions.
#include <span>

namespace AnapciSim {

struct SimCarrier {
  double hz = 1e9;
  double dbm = -10.0;
  bool on = true;
  double hzPerVolt = 1e7;

  // The power in watts (0 while off).
  double Watts() const;
  // The carrier as the control output's voltage tunes it.
  SimCarrier TunedBy(double volts) const;
};

// A spur beside the carrier: both sides, offset in Hz, level in dBc.
struct SimSpur {
  double offsetHz;
  double dbc;
};

namespace SimNoise {

// The single-sideband phase-noise density at an offset from the carrier
// and the AM noise density (1/Hz, relative to the carrier).
double PhaseNoise(double offsetHz);
double AmNoise(double offsetHz);
// The noise density at the baseband input (V^2/Hz): the phase noise's
// shape four decades lower.
double BasebandNoise(double hz);
std::span<const SimSpur> Spurs();
// The receiver's own noise density at its input, W/Hz (-160 dBm/Hz).
inline constexpr double kFloor = 1e-19;

// The power (W) a filter of width hz centred at f takes in, the carrier
// (or its mirror image) lying at image: the carrier when it falls inside
// the filter, the phase-noise skirt and the spurs beside it, the floor.
double PowerIn(const SimCarrier& carrier, double f, double width, double image);

}  // namespace SimNoise
}  // namespace AnapciSim
