#pragma once
// The arithmetic of the measurement set-ups and reads that needs no board:
// the LO planner over rows, the channel combination, the filter and
// discriminator responses, the SP frequency list and resolution rule, the
// attenuator recommendation, the re-gridding of noise data onto a table
// and the texts of the PLL status. The controller feeds them what it
// reads from the DSP and the downconverter.
//
// Thread: any (pure functions).
#include <span>
#include <string>
#include <vector>

namespace AnaHw::MeasMath {

// Band codes of the downconverter path with a planned LO and with the
// external mixer; the factor of the downconverter's input (10^-1.2).
inline constexpr int kPlannedBand = 2;
inline constexpr int kExternalMixerBand = 8;
inline constexpr double kInputFactor = 0.063095734448019325;

double DbmToWatts(double dbm);

// One row of an LO plan: RF frequencies below rfBelow use it (the last row
// takes everything above); the LO lies above the RF when above is set and
// is then placed from f + ifOffset, else from f - ifOffset.
struct LoRow {
  double rfBelow;
  double harmonic;
  double ifOffset;
  bool above;
};

struct LoChoice {
  int row = 0;
  double harmonic = 1.0;
  bool above = false;
  double lo = 0.0;  // the centre of its 50 MHz cell, Hz
};

// The first row whose limit exceeds f (else the last); rows must not be
// empty.
LoChoice PlanLo(std::span<const LoRow> rows, double f);

// The SP plan and the signal search's plans (band 6 or band 5).
std::span<const LoRow> SpLoRows();
std::span<const LoRow> SearchLoRows(bool band6);

// Channel selection of a correlation setting: 0 -> 0, 1 -> 1, else 3.
int Selection(int correlation);
// Channel 0's values for selection 0, channel 1's for 1, else the
// geometric mean of both per point.
std::vector<double> Combine(int selection, const std::vector<double>& ch0, const std::vector<double>& ch1);
double Combine(int selection, double ch0, double ch1);

// 1 / sin^2(pi tau f); 1.0 where the sine is 0.
std::vector<double> DiscriminatorResponse(double tau, const std::vector<double>& f);
// Band-pass of type 0..2 around the two channels' IF frequencies (other
// types: 1.0), combined by selection; 1.0 where the response is 0.
std::vector<double> BandPassResponse(int type, double if0, double if1, int selection, const std::vector<double>& f);
// Low-pass of type 0..2 (other types: 1.0); 1.0 where the cosine is 0.
std::vector<double> LowPassResponse(int type, const std::vector<double>& f);

// The SP list: n points from centre - span/2 to exactly centre + span/2,
// descending when reverse is set.
void SpFreqList(double centre, double span, int n, bool reverse, double* out);
// The point count the resolution allows for a wanted count.
unsigned SpRbwPoints(double span, unsigned rbwCode, double adcClock, unsigned points);

// The recommended attenuation (0..20 dB in steps of 5) for a level margin,
// or -1 when the margin needs no change.
int RecommendedAttenuation(double level, double attDb, double corrDb, bool pathZero, bool band8);

// Noise data measured at the DSP's frequencies dsp (values indexed like
// table) moved onto the table's frequencies; anchors keep their value,
// nothing is interpolated across a value at or below 0.
void RegridToTable(const std::vector<double>& dsp, const std::vector<double>& table, std::span<double> values);

// The lines of one channel's PLL status bits ("Ch1" or "Ch2").
std::string PllStatusLines(int bits, const char* channel);
// Both channels of the DSP's interleaved word, then the OK line when no
// bit is set.
std::string PllStatusReport(int word);

}  // namespace AnaHw::MeasMath
