// The node model of the chains on small graphs of its own: depth-first
// pushes, preset visits once per traversal, the control node's update,
// switch and replays, displayable values, reversed buffers and shared
// callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "instr/chain/Functor.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"

namespace {

// Passes its input on and writes "<name><value>" into a shared log.
class Probe final : public Fn<double, double> {
 public:
  Probe(const std::string& name, std::vector<std::string>& log) : Fn<double, double>(name), log_(log) {}
  void Compute() override {
    m_out = m_in;
    log_.push_back(GetName() + std::to_string(static_cast<int>(m_in)));
  }

 private:
  std::vector<std::string>& log_;
};

// A callback whose format is the factor it multiplies by.
class Scale final : public fcb_base<double, double> {
 public:
  double operator()(const double& x) const override { return x * m_format; }
};

TEST(ChainFramework, PointsTravelDepthFirstAndANodeOnTwoPathsIsPresetOncePerTraversal) {
  std::vector<std::string> log;
  Fctrl<double> in("In", 2);
  Probe a("A", log), b("B", log), c("C", log);
  Connect(in, a);
  Connect(in, b);
  Connect(a, c);
  Connect(b, c);
  in.Elements() = {1, 2};
  in.UpdateTo(-1);
  EXPECT_EQ(log, (std::vector<std::string>{"A1", "C1", "B1", "C1", "A2", "C2", "B2", "C2"}));
  EXPECT_EQ(c.GetInputEdges(), 2);
  EXPECT_EQ(c.GetInputCount(), 4);

  const int presets = c.GetPresetCount();
  in.Restart();
  EXPECT_EQ(c.GetPresetCount(), presets + 1);
  EXPECT_EQ(c.GetInputCount(), 0);
  EXPECT_EQ(in.GetOutputCount(), 0);
  EXPECT_EQ(log.size(), 8u) << "a restart replays nothing";
}

TEST(ChainFramework, UpdateToPushesOnlyWhatWasNotPushedYet) {
  std::vector<std::string> log;
  Fctrl<double> in("In", 3);
  Probe probe("P", log);
  Connect(in, probe);
  in.Elements() = {1, 2, 3};
  in.UpdateTo(1);
  EXPECT_EQ(log, (std::vector<std::string>{"P1", "P2"}));
  in.UpdateTo(0);
  EXPECT_EQ(log.size(), 2u) << "an index below the output count pushes nothing";
  in.UpdateTo(-1);
  EXPECT_EQ(log, (std::vector<std::string>{"P1", "P2", "P3"}));
  torva::test::ExpectAsserts asserts;
  in.Restart();
  in.UpdateTo(3);
  EXPECT_TRUE(asserts.Saw("(-1<=index)&&(index<GetSize())"));
  EXPECT_EQ(log.size(), 3u);
}

// Switched off, a control node keeps what it is given; switched on, it
// replays the whole trace and then the points of the running sweep.
TEST(ChainFramework, ADisabledControlNodeStoresAndEnablingReplays) {
  std::vector<std::string> log;
  Fctrl<double> in("In", 3);
  Fctrl<double> mid("Mid", 3);
  Probe probe("P", log);
  Connect(in, mid);
  Connect(mid, probe);
  mid.SetEnable(false);
  in.Elements() = {4, 5, 6};
  in.UpdateTo(-1);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(mid.GetBuffer(), (std::vector<double>{4, 5, 6}));
  mid.SetEnable(true);
  EXPECT_EQ(log, (std::vector<std::string>{"P4", "P5", "P6", "P4", "P5", "P6"}));
  EXPECT_EQ(probe.GetOutputCount(), 3);
}

// A preset replays the whole trace and leaves every counter after the
// node at 0, so the next sweep starts at point 0.
TEST(ChainFramework, APresetReplaysTheTraceAndStartsAgain) {
  std::vector<std::string> log;
  Fctrl<double> in("In", 2);
  Fdata<double> store("Store", 2);
  Probe probe("P", log);
  Connect(in, store);
  Connect(store, probe);
  in.Elements() = {7, 8};
  in.Preset();
  EXPECT_EQ(log, (std::vector<std::string>{"P7", "P8"}));
  EXPECT_EQ(store.GetBuffer(), (std::vector<double>{7, 8}));
  EXPECT_EQ(store.GetInputCount(), 0);
  EXPECT_EQ(probe.GetOutputCount(), 0);
  EXPECT_EQ(in.GetInputCount(), 0);
}

struct ShownCase {
  const char* name;
  double stored;
  double shown;
};

class DisplayableValues : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DisplayableValues, AreLimitedWhetherStoredOrAssigned) {
  const ShownCase& c = GetParam();
  Fctrlout<double> out("Out", 2);
  out.Store(c.stored, 0);
  EXPECT_EQ(out.ValueAt(0), c.shown);
  out.Assign({0, c.stored});
  EXPECT_EQ(out.ValueAt(1), c.shown);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(Values, DisplayableValues,
                         ::testing::Values(ShownCase{"PlusInfinity", kInf, 9.9e37},
                                           ShownCase{"MinusInfinity", -kInf, -9.9e37},
                                           ShownCase{"NaN", std::numeric_limits<double>::quiet_NaN(), 9.9e37},
                                           ShownCase{"AboveTheLimit", 1e38, 9.9e37},
                                           ShownCase{"BelowTheLimit", -1e300, -9.9e37},
                                           ShownCase{"Ordinary", -12.5, -12.5}),
                         instrtest::NameOfCase{});

TEST(ChainFramework, AReversedBufferStoresAndReadsFromTheEnd) {
  Fdata<double> buffer("B", 5);
  buffer.SetReverse(true);
  buffer.Store(9, 0);
  EXPECT_EQ(buffer.GetBuffer().back(), 9);
  EXPECT_EQ(buffer.ValueAt(0), 9);
  torva::test::ExpectAsserts asserts;
  buffer.ValueAt(5);
  EXPECT_TRUE(asserts.Saw("index < GetSize()"));
}

TEST(ChainFramework, AssigningAWrongSizeChangesNothing) {
  Fdata<double> buffer("B", 3);
  torva::test::ExpectAsserts asserts;
  EXPECT_FALSE(buffer.Assign({1, 2}));
  EXPECT_TRUE(asserts.Saw("trace copied into a buffer of another size"));
  EXPECT_EQ(buffer.GetBuffer(), (std::vector<double>(3, 0)));
}

// A new format refreshes every user of the callback in the order they
// registered; the same format again refreshes nothing.
TEST(ChainFramework, ACallbacksNewFormatRefreshesItsUsersInOrder) {
  std::vector<std::string> log;
  Scale scale;
  Fctrl<double> memo("Memo", 1), data("Data", 1);
  Fcb<double, double> memoFormat("FmtForMemo", &scale), dataFormat("FmtForData", &scale);
  Probe memoOut("M", log), dataOut("D", log);
  Connect(memo, memoFormat);
  Connect(memoFormat, memoOut);
  Connect(data, dataFormat);
  Connect(dataFormat, dataOut);
  memo.Elements() = {2};
  data.Elements() = {3};
  scale.SetFormat(10);
  EXPECT_EQ(log, (std::vector<std::string>{"M20", "D30"}));
  scale.SetFormat(10);
  EXPECT_EQ(log.size(), 2u);
}

}  // namespace
