// The board simulation's faulty host execution: which command a setting's
// text names, and what the chosen command answers: a failure without its
// handler run, or its counts halved (a trace read's values, the transient
// state's points) with every other word as the handler wrote it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hw/analog/a21dsp/DspHostFaults.h"
#include "hw/analog/common/ana_status.h"
#include "testing/row_names.h"

namespace {

using AnaHw::CFaultyDspHost;
using AnaHw::DspFault;
using AnaHw::DspFaultTarget;

// A host execution that answers every command with the words given, and
// records the commands it ran.
class ScriptedHost final : public AnaHw::IDspHost {
 public:
  bool WriteParams(uint32_t count, const int32_t* src) override {
    if (area.size() < count) area.resize(count);
    std::memcpy(area.data(), src, count * sizeof(int32_t));
    return true;
  }
  bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) override {
    if (firstWord + count > area.size()) return false;
    std::memcpy(dst, area.data() + firstWord, count * sizeof(int32_t));
    return true;
  }
  AnaHw::Status Run(uint32_t id, uint32_t) override {
    ran.push_back(id);
    area = answer;
    return ANA_S_OK;
  }
  AnaHw::Status RunEx(uint32_t id, uint32_t, const int32_t*, uint32_t, int32_t*) override {
    ran.push_back(id);
    return ANA_S_OK;
  }
  bool PopEvent(uint32_t&) override { return false; }

  std::vector<int32_t> answer;
  std::vector<int32_t> area;
  std::vector<uint32_t> ran;
};

struct NameCase {
  const char* text;
  uint32_t id;  // 0: names none
  bool normal;
  bool extended;
  uint32_t call = 0;  // 0: every call
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.text; }

class FaultNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(FaultNames, NameTheCommandOfTheirRowsOrNone) {
  const NameCase& c = GetParam();
  std::string problem;
  const std::optional<DspFaultTarget> target = AnaHw::FindDspFaultTarget(c.text, problem);
  if (c.id == 0) {
    EXPECT_EQ(target, std::nullopt);
    EXPECT_FALSE(problem.empty());
    return;
  }
  ASSERT_NE(target, std::nullopt) << problem;
  EXPECT_EQ(target->id, c.id);
  EXPECT_EQ(target->normal, c.normal);
  EXPECT_EQ(target->extended, c.extended);
  EXPECT_EQ(target->call, c.call);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultNames,
                         ::testing::Values(NameCase{"ReadSpData", 0x140001d, true, false},   // builder
                                           NameCase{"ReadSpTrace", 0x140001d, true, false},  // handler
                                           NameCase{"0x140001d", 0x140001d, true, true},
                                           NameCase{"20971549", 0x140001d, true, true},      // decimal
                                           NameCase{"GetStatusFlags", 0x1400002, false, true},
                                           NameCase{"StartFpSweep", 0x1420004, true, false},
                                           NameCase{"Reset", 0, false, false},  // two groups' rows
                                           NameCase{"ReadSomething", 0, false, false},
                                           NameCase{"0x1500000", 0, false, false},
                                           NameCase{"0x14z", 0, false, false},
                                           // One call only: the Nth.
                                           NameCase{"ReadSpData@3", 0x140001d, true, false, 3},
                                           NameCase{"0x140001d@12", 0x140001d, true, true, 12},
                                           NameCase{"ReadSpData@0", 0, false, false},
                                           NameCase{"ReadSpData@", 0, false, false},
                                           NameCase{"ReadSpData@2x", 0, false, false},
                                           NameCase{"ReadSpData@-1", 0, false, false},
                                           NameCase{"ReadSomething@2", 0, false, false}), torva::test::RowName());

TEST(FaultyHost, FailsTheChosenCommandWithoutRunningItAndRunsTheOthers) {
  ScriptedHost inner;
  inner.answer = {3, 1, 2, 3};
  CFaultyDspHost host(inner, DspFaultTarget{0x140001d, true, false}, DspFault::kFail);
  EXPECT_EQ(host.Run(0x140001d, 0), ANA_E_FAIL);
  EXPECT_TRUE(inner.ran.empty());
  EXPECT_EQ(host.RunEx(0x140001d, 0, nullptr, 0, nullptr), ANA_S_OK) << "only its normal entry is named";
  EXPECT_EQ(host.Run(0x140001e, 0), ANA_S_OK);
  EXPECT_EQ(inner.ran, (std::vector<uint32_t>{0x140001d, 0x140001e}));
}

// The Nth call of the chosen entries fails, every call before and after
// it runs; a call of an entry not chosen does not count.
TEST(FaultyHost, FailsOnlyTheNthCallOfItsCommand) {
  ScriptedHost inner;
  inner.answer = {3, 1, 2, 3};
  DspFaultTarget target{0x140001d, true, false};
  target.call = 3;
  CFaultyDspHost host(inner, target, DspFault::kFail);
  EXPECT_EQ(host.Run(0x140001d, 0), ANA_S_OK);
  EXPECT_EQ(host.RunEx(0x140001d, 0, nullptr, 0, nullptr), ANA_S_OK);
  EXPECT_EQ(host.Run(0x140001e, 0), ANA_S_OK);
  EXPECT_EQ(host.Run(0x140001d, 0), ANA_S_OK);
  EXPECT_EQ(host.Run(0x140001d, 0), ANA_E_FAIL);
  EXPECT_EQ(host.Run(0x140001d, 0), ANA_S_OK);
  EXPECT_EQ(inner.ran, (std::vector<uint32_t>{0x140001d, 0x140001d, 0x140001e, 0x140001d, 0x140001d}));
  std::unique_ptr<CFaultyDspHost> made = AnaHw::MakeSimulationFaults(inner, "ReadSpData@2", "");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Run(0x140001d, 0), ANA_S_OK);
  EXPECT_EQ(made->Run(0x140001d, 0), ANA_E_FAIL);
  EXPECT_EQ(made->Run(0x140001d, 0), ANA_S_OK);
}

TEST(FaultyHost, HalvesTheCountOfATraceRead) {
  ASSERT_TRUE(AnaHw::CanAnswerShort(0x140001d));
  ScriptedHost inner;
  inner.answer = {5, 10, 11, 12, 13, 14};
  CFaultyDspHost host(inner, DspFaultTarget{0x140001d, true, true}, DspFault::kShort);
  EXPECT_EQ(host.Run(0x140001d, 0), ANA_S_OK);
  EXPECT_EQ(inner.area, (std::vector<int32_t>{2, 10, 11, 12, 13, 14}));
  // Another command answers as the handler wrote it.
  EXPECT_EQ(host.Run(0x140001e, 0), ANA_S_OK);
  EXPECT_EQ(inner.area, inner.answer);
}

// The transient state: each block's points (its configuration's first
// word) halved, found past the first block's frequency table, whose count
// stays, as do all other words.
TEST(FaultyHost, HalvesThePointsOfEachTransientBlock) {
  ASSERT_TRUE(AnaHw::CanAnswerShort(0x140004a));
  // ch0Used, ch1Used, attIndex, kind, channelMode, ch0Level (2), k1 = 1,
  // ch0Config (6), ch0Value (2), ch0Freqs (2 doubles), ch1Lo (2),
  // ch1LoSign, ch1IfOffset (2), ch1Level (2), k2 = 0, ch1Config (6),
  // ch1Value (2), ch1Freqs (1 double).
  std::vector<int32_t> words = {1, 1, 2, 3, 4, 0, 0, 1};
  const size_t ch0Points = words.size();
  words.insert(words.end(), {800, 7, 8, 9, 10, 11, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0});
  const size_t ch1Points = words.size();
  words.insert(words.end(), {1564, 7, 8, 9, 10, 11, 0, 0, 0, 0});
  ScriptedHost inner;
  inner.answer = words;
  CFaultyDspHost host(inner, DspFaultTarget{0x140004a, true, true}, DspFault::kShort);
  EXPECT_EQ(host.Run(0x140004a, 0), ANA_S_OK);
  std::vector<int32_t> expected = words;
  expected[ch0Points] = 400;
  expected[ch1Points] = 782;
  EXPECT_EQ(inner.area, expected);
}

TEST(FaultyHost, AnAnswerWithoutCountsCannotBeShort) {
  EXPECT_FALSE(AnaHw::CanAnswerShort(0x140001e));  // i:index
  EXPECT_FALSE(AnaHw::CanAnswerShort(0x1400053));  // the SP set-up's i:pointsOut
  EXPECT_FALSE(AnaHw::CanAnswerShort(0x140004b));  // counted by its parameter
  ScriptedHost inner;
  EXPECT_EQ(AnaHw::MakeSimulationFaults(inner, "", "GetSpPointsDone"), nullptr);
  EXPECT_EQ(AnaHw::MakeSimulationFaults(inner, "", ""), nullptr);
  EXPECT_NE(AnaHw::MakeSimulationFaults(inner, "", "ReadSpData"), nullptr);
  EXPECT_NE(AnaHw::MakeSimulationFaults(inner, "StartMeasurement", ""), nullptr);
}

}  // namespace
