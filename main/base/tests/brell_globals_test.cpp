// The shared limits and records: the values other subsystems read, and the
// derivations that tie them to the highest carrier frequency and the SP
// span.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/BrellGlobals.h"
#include "stx/string.h"

namespace {

using BrellConst::RangeRec;

// EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, so a limit computed by
// floating-point arithmetic still matches the decimal literal in a row.
void ExpectRec(const RangeRec& r, double preset, double minimum, double maximum, double resolution) {
  EXPECT_DOUBLE_EQ(r.preset, preset);
  EXPECT_DOUBLE_EQ(r.minimum, minimum);
  EXPECT_DOUBLE_EQ(r.maximum, maximum);
  EXPECT_DOUBLE_EQ(r.resolution, resolution);
}

TEST(BrellGlobals, FrequencyLimits) {
  EXPECT_EQ(BrellConst::kMaxCarrierFreq, 337000000000.0);
  // The highest carrier plus half of the widest SP span: 337000000000 + 15000000 / 2 =
  // 337007500000. Raising the carrier limit or the span has to move all three SP limits together.
  EXPECT_EQ(BrellConst::kSpStopLimit, 337007500000.0);
  EXPECT_EQ(BrellConst::kSpStimulusMaxFreq, 337007500000.0);
  EXPECT_EQ(BrellConst::kSpOffsetStopMaxFreq, 337007500000.0);
}

TEST(BrellGlobals, RangeRecordsOfTheLeaves) {
  struct Row {
    const char* name;
    // A reference to the shared record itself, while expected is a separate copy built from
    // literals.
    const RangeRec& rec;
    RangeRec expected;
  };
  // The SP start and stop rows follow from carrier and span. The presets are 1e9 - 7500000 =
  // 992500000 and 1e9 + 7500000 = 1007500000. With the smallest span of 100, half of it gives the
  // highest start, 3.37e11 - 50 = 336999999950, and the lowest stop, 1e7 + 50 = 10000050.
  const Row rows[] = {
      {"UdcLo", BrellConst::kUdcLoFreqRec, {3e9, 1e7, 3.3e11, 0.1}},
      {"DconvInput", BrellConst::kDconvInputFreqRec, {3e9, 3e9, 2.65e10, 0.1}},
      {"SpCarrier", BrellConst::kSpCarrierFreqRec, {1e9, 1e7, 3.37e11, 0.1}},
      {"SpSpan", BrellConst::kSpSpanRec, {1.5e7, 100, 1.5e7, 0.2}},
      {"SpStart", BrellConst::kSpStartFreqRec, {992500000, 9000000, 336999999950, 0.1}},
      {"SpStop", BrellConst::kSpStopFreqRec, {1007500000, 10000050, 337007500000, 0.1}},
      {"TrNarrowTarget", BrellConst::kTrNarrowTargetFreqRec, {1e9, 1e7, 3.37e11, 0}},
      {"TrNarrowPreferred", BrellConst::kTrNarrowPreferredFreqRec, {1e9, 9.2e6, 337040000000, 0}},
      {"TrNarrowVideo", BrellConst::kTrNarrowVideoCenterFreqRec, {1003906250, 9.2e6, 337040000000, 0}},
      {"TrWideMax", BrellConst::kTrWideMaxFreqRec, {1.2e9, 1.5e8, 3.37e11, 0}},
      {"TrWideVideo", BrellConst::kTrWideVideoCenterFreqRec, {1e9, 5e7, 3.37e11, 0}},
      {"AfcTarget", BrellConst::kAfcTargetFreqRec, {1e9, 1e7, 3.37e11, 0.1}},
      {"TrNarrowSpan", BrellConst::kTrNarrowTimeSpanRec, {0.1, 0, 1000.07936, 1e-9}},
      {"TrWideSpan", BrellConst::kTrWideTimeSpanRec, {0.1, 0, 10, 1e-8}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ExpectRec(r.rec, r.expected.preset, r.expected.minimum, r.expected.maximum, r.expected.resolution);
  }
}

TEST(BrellGlobals, XAxisRecordsKeepStartAndStopOneStepApart) {
  // In each row the span preset is the stop preset minus the start preset, for SP 1007500000 -
  // 992500000 = 15000000. The limits keep stop above start at both ends: for FP, start ends at
  // 34.999999 and stop at 35, one smallest span of 0.000001 apart, and the widest span is 35 -
  // (-15) = 50.
  struct Row {
    const char* name;
    const BrellConst::XAxisRecs& axis;
    BrellConst::XAxisRecs expected;
  };
  const Row rows[] = {
      {"SP", BrellConst::kSpXAxis,
       {{992500000, 0, 499999999999, 0}, {1007500000, 0.1, 500000000000, 0}, {15000000, 0.1, 500000000000, 0}}},
      {"FP", BrellConst::kFpXAxis, {{0, -15, 34.999999, 0}, {0.0001, -14.999999, 35, 0}, {0.0001, 0.000001, 50, 0}}},
      {"TR NARRow", BrellConst::kTrNarrowXAxis,
       {{-0.05, -20, 1001.07935999, 0}, {0.05, -19.99999999, 1001.07936, 0}, {0.1, 1e-8, 1021.07936, 0}}},
      {"TR WIDE", BrellConst::kTrWideXAxis,
       {{-0.05, -8, 10.99999999, 0}, {0.05, -7.99999999, 11, 0}, {0.1, 1e-8, 19, 0}}},
      {"USER", BrellConst::kUserXAxis,
       {{0, -5e11, 499999999999, 0}, {100, -499999999999, 5e11, 0}, {100, 1e-15, 1e12, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const BrellConst::XAxisRecs& e = r.expected;
    ExpectRec(r.axis.start, e.start.preset, e.start.minimum, e.start.maximum, e.start.resolution);
    ExpectRec(r.axis.stop, e.stop.preset, e.stop.minimum, e.stop.maximum, e.stop.resolution);
    ExpectRec(r.axis.span, e.span.preset, e.span.minimum, e.span.maximum, e.span.resolution);
  }
}

TEST(BrellGlobals, ScalarConstants) {
  // The same 1601 that the PN, AM, BB and USER modes have as their own maximum, so a buffer of
  // this size holds a trace of whichever mode.
  EXPECT_EQ(BrellConst::LargestMaxPoints(), 1601);
  // 10 * log10(0.05), the level in dBV of 1 mW into 50 ohms. The literal is rounded to four
  // decimals, hence the tolerance.
  EXPECT_NEAR(BrellConst::kDbmToDbvOffset, -13.0103, 1e-4);
  // Plain char may be signed, and 0xC4 would then compare as -60; the cast makes the check
  // independent of that.
  EXPECT_EQ(static_cast<unsigned char>(BrellConst::kActiveMarkerGlyph), 0xC4);
  // Compared exactly, since the axis record and the named low limit have to be the same number and
  // not merely close.
  EXPECT_EQ(BrellConst::kTrNarrowXAxis.start.minimum, BrellConst::kTrNarrowTimeLow);
  EXPECT_EQ(BrellConst::kTrWideXAxis.start.minimum, BrellConst::kTrWideTimeLow);
}

TEST(BrellGlobals, EnumerationPresetsAreAmongTheirChoicesWithOneLabelEach) {
  struct Row {
    const char* leaf;
    const std::string& preset;
    const std::string& choices;
    const std::string& labels;
    std::string expectedPreset;
  };
  const Row rows[] = {
      {"SENS:PN:LOB", BrellConst::kPnLoBandwidthPreset, BrellConst::kPnLoBandwidthChoices,
       BrellConst::kPnLoBandwidthLabels, "WIDE"},
      {"SENS:TR:NARR:FREQ:RANG", BrellConst::kTrRangePreset, BrellConst::kTrRangeChoices, BrellConst::kTrRangeLabels,
       "R25_6"},
      {"FBANd", BrellConst::kBandPreset, BrellConst::kBandChoices, BrellConst::kBandLabels, "HIGH"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.leaf);
    EXPECT_EQ(r.preset, r.expectedPreset);
    // Declared inside the loop, so each row splits into empty lists and nothing from the row
    // before is counted.
    std::vector<std::string> choices, labels;
    stx::SplitText(choices, r.choices, "|");
    stx::SplitText(labels, r.labels, "|");
    // Choices and labels are two separate strings, so an entry added to one and forgotten in the
    // other shows up as unequal counts.
    EXPECT_EQ(choices.size(), labels.size());
    // Looks for the preset as a whole entry of the split list; a search in the joined string would
    // also accept a mere part of an entry.
    EXPECT_NE(std::find(choices.begin(), choices.end(), r.preset), choices.end());
  }
  // The range leaf compares its value with the six range constants.
  EXPECT_EQ(BrellConst::kTrRangeChoices, BrellConst::kRangeR80 + "|" + BrellConst::kRangeR25_6 + "|" +
                                             BrellConst::kRangeR1_6 + "|" + BrellConst::kRangeR0_2 + "|" +
                                             BrellConst::kRangeR25K + "|" + BrellConst::kRangeR3K);
  EXPECT_EQ(BrellConst::kBandLow, "LOW");
}

}  // namespace
