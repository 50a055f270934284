/*
 * Supplies the shared values that are built at run time: the largest point count, found by
 * scanning the measurement types, the dBm-to-dBV offset and the enumeration texts of the SCPI
 * leaves.
 */
#include "base/BrellGlobals.h"

#include <algorithm>
#include <cmath>

namespace BrellConst {

int LargestMaxPoints() {
  int largest = 0;
  for (int type = 0; type < inst_type_max; ++type) largest = std::max(largest, MaxPoints(type));
  return largest;
}

// About 16.99 - 30 = -13.01, so a level of 0 dBm across 50 ohms becomes -13.01 dBV.
const double kDbmToDbvOffset = 10.0 * std::log10(50.0) - 30.0;

// Defined in this order so that each copy below is made after its source.
const std::string kPnLoBandwidthPreset = "WIDE";
const std::string kPnLoBandwidthChoices = "NARRow|WIDE";
const std::string kPnLoBandwidthLabels = "L(f) for > 150kHz|L(f) for < 150kHz";
const std::string kPnLoBandwidthHelp =
    "set/get Phase noise Local bandwidth optimization.\nNARRow: L(f) for>150kHz\nWIDE: L(f) for<150kHz";

const std::string kRangeR80 = "R80";
const std::string kRangeR25_6 = "R25_6";
const std::string kRangeR1_6 = "R1_6";
const std::string kRangeR0_2 = "R0_2";
const std::string kRangeR25K = "R25K";
const std::string kRangeR3K = "R3K";
const std::string kTrRangePreset = kRangeR25_6;
// Choices and labels pair by position, R1_6 with 1.6MHz for instance, so an entry added, removed
// or moved here needs the same change in the labels.
const std::string kTrRangeChoices = "R80|R25_6|R1_6|R0_2|R25K|R3K";
const std::string kTrRangeLabels = "80MHz|25.6MHz|1.6MHz|200kHz|25kHz|3.125kHz";

const std::string kBandLow = "LOW";
const std::string kBandHigh = "HIGH";
const std::string kBandPreset = kBandHigh;
const std::string kBandChoices = "LOW|HIGH|BAND3|BAND4";
const std::string kBandLabels = "10M - 1.5GHz|250M - 7GHz|3G - 10GHz|9G - 26.5GHz";

}  // namespace BrellConst
