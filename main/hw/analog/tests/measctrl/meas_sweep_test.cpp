// The sweep set-ups and trace reads of the measurement controller on the
// recording transport: the words each set-up sends, what it keeps, what
// a read multiplies in; the SP list and resolution rule; the re-gridding
// and the PLL status texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "hw/analog/common/CanaAccess.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/MeasMath.h"
#include "meas_ctrl_rig.h"
#include "testing/asserts.h"
#include "testing/row_names.h"

namespace {

using torva::test::DspCall;
using torva::test::MeasCtrlRig;
using Words = std::vector<int32_t>;

constexpr uint32_t kSetupPn = 0x1400034, kSetupAm = 0x140004e, kIfTables = 0x1400032;
constexpr uint32_t kCorrelation = 0x140002c, kLoopFlag = 0x1400070, kCalFactors = 0x1400033;
constexpr uint32_t kPathIndex = 0x1400057, kPnRaw = 0x140002a, kAmRaw = 0x1400050, kBbRaw = 0x140005e;
constexpr uint32_t kPnList = 0x1400029;
constexpr uint32_t kSpRaw = 0x140001d, kServiceValue = 0x140006f, kCarrierInfo = 0x1400035;

void PutD(Words& w, double d) {
  int32_t x[2];
  std::memcpy(x, &d, sizeof x);
  w.insert(w.end(), {x[0], x[1]});
}
void PutF(Words& w, float f) { w.push_back(std::bit_cast<int32_t>(f)); }

// The set-up answer: code words, carrier, level and NF log counts with
// their values.
Words SetupAnswer(int state, double f0, double p1, std::vector<int> counts = {0, 0, 0}) {
  Words w{0, 0, state, 0};
  PutD(w, f0);
  PutD(w, p1);
  w.insert(w.end(), counts.begin(), counts.end());
  for (int i = 0; i < counts[0] + counts[1] + counts[2]; ++i) PutD(w, 1000.0 + i);
  return w;
}

Words Floats(const std::vector<float>& v) {
  Words w{static_cast<int32_t>(v.size())};
  for (float f : v) PutF(w, f);
  return w;
}

std::vector<DspCall> SweepCallsOf(MeasCtrlRig& rig, uint32_t id) {
  std::vector<DspCall> out;
  for (const DspCall& c : rig.dsp.Calls())
    if (c.id == id) out.push_back(c);
  return out;
}

size_t IndexOf(const std::vector<uint32_t>& ids, uint32_t id) {
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == id) return i;
  return ids.size();
}

class MeasSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Start();
    rig.dsp.Clear();
  }
  HRESULT Pn(bool lockIn, double start = 1, double stop = 1e6, bool apply = true) {
    return rig.ctrl->SetupPnSweep(apply, lockIn, start, stop, 4, 0, 0, 0, 0, 0, true);
  }
  HRESULT Am(bool fast, bool first, double start = 1, double stop = 1e6) {
    return rig.ctrl->SetupAmSweep(true, false, start, stop, 4, 0, 0, 0, 0, fast, first, true);
  }
  int TableSize() {
    int n = 0;
    EXPECT_EQ(rig.ctrl->GetPnCorrTableSize(&n), S_OK);
    return n;
  }
  void AllPnSwitches(bool on) {
    CMeasCtrl& c = *rig.ctrl;
    for (auto set : {&CMeasCtrl::SetPnCalCn, &CMeasCtrl::SetPnCalPll, &CMeasCtrl::SetPnCalPll2, &CMeasCtrl::SetPnCalFll,
                     &CMeasCtrl::SetPnCalFll2, &CMeasCtrl::SetPnCalLpf, &CMeasCtrl::SetPnCalBpf,
                     &CMeasCtrl::SetPnCalDiscrim, &CMeasCtrl::SetPnCalDet, &CMeasCtrl::SetPnCalFlat})
      EXPECT_EQ((c.*set)(on), S_OK);
    EXPECT_EQ(c.SetIfCorrState(on), S_OK);
    EXPECT_EQ(c.SetRfCorrState(on), S_OK);
    EXPECT_EQ(c.SetPowerCorrState(on), S_OK);
  }
  MeasCtrlRig rig;
};

// ---- PN and AM set-ups ----------------------------------------------------------------

TEST_F(MeasSweepTest, ThePnSetupSendsTheIfTablesThenTheThirtyWordRecord) {
  rig.dsp.Script(kSetupPn, {SetupAnswer(0x2222, 1e8, -10), 7});
  EXPECT_EQ(Pn(true), 7) << "the DSP's return code";
  const std::vector<uint32_t> ids = rig.dsp.Ids();
  ASSERT_LT(IndexOf(ids, kIfTables), IndexOf(ids, kSetupPn));
  const Words tables = SweepCallsOf(rig, kIfTables).at(0).words;
  ASSERT_EQ(tables.size(), 3u + 24 + 96 + 288);
  EXPECT_EQ(tables[0], 24);
  EXPECT_EQ(tables[25], 96);
  EXPECT_EQ(tables[122], 288);
  const Words record = SweepCallsOf(rig, kSetupPn).at(0).words;
  ASSERT_EQ(record.size(), 30u);
  EXPECT_EQ(record[0], 1) << "apply";
  EXPECT_EQ(record[1], 1) << "lock-in";
  EXPECT_EQ(record[6], 4) << "correlation count";
  int state = 0;
  EXPECT_EQ(rig.ctrl->GetPnLockSeqState(&state), S_OK);
  EXPECT_EQ(state, 0x2222) << "a non-negative code keeps the DSP's state";
  EXPECT_EQ(rig.ctrl->MeasCode(), 1);
}

TEST_F(MeasSweepTest, WithoutLockInNoAttenuatorCheckRunsAndTheNfLogsStay) {
  EXPECT_EQ(rig.ctrl->SetNfLogSetup(true, 0, 10), S_OK);
  rig.dsp.Script(kSetupPn, {SetupAnswer(0, 1e8, -10, {2, 1, 1}), 0});
  Pn(true);
  int w = 0;
  EXPECT_EQ(rig.ctrl->GetNfLogWCount(&w), S_OK);
  ASSERT_EQ(w, 2);
  rig.dsp.Clear();
  rig.dsp.Script(kSetupPn, {SetupAnswer(0, 1e8, -10, {5, 0, 0}), 0});
  rig.dsp.Script(kLoopFlag, {{1}, 0});
  rig.dsp.Script(kCalFactors, {Words{}, 0});
  Pn(false, 10, 1e6);
  EXPECT_EQ(rig.ctrl->GetNfLogWCount(&w), S_OK);
  EXPECT_EQ(w, 2) << "NF logs kept";
  EXPECT_TRUE(SweepCallsOf(rig, kPathIndex).empty()) << "no attenuator check";
  EXPECT_EQ(rig.ctrl->PnCorr().ifCorr.size(), static_cast<size_t>(TableSize())) << "vectors rebuilt for the new range";
}

TEST_F(MeasSweepTest, NfCountsBeyondTheHostBufferAreCut) {
  // Logging off: no buffer, nothing kept; on: at most the buffer's room.
  rig.dsp.Script(kSetupPn, {SetupAnswer(0, 1e8, -10, {3, 2, 1}), 0});
  Pn(true);
  int w = -1, n = -1;
  EXPECT_EQ(rig.ctrl->GetNfLogWCount(&w), S_OK);
  EXPECT_EQ(rig.ctrl->GetNfLogNCount(&n), S_OK);
  EXPECT_EQ(w + n, 0);
  EXPECT_EQ(rig.ctrl->SetNfLogSetup(true, 0, 10), S_OK);
  rig.dsp.Script(kSetupPn, {SetupAnswer(0, 1e8, -10, {3, 2, 1}), 0});
  Pn(true);
  std::vector<double> values(3);
  EXPECT_EQ(rig.ctrl->GetNfLogWData(values.data()), S_OK);
  EXPECT_EQ(values, (std::vector<double>{1000, 1001, 1002}));
  EXPECT_EQ(rig.ctrl->GetNfLogNCount(&n), S_OK);
  EXPECT_EQ(n, 1);
}

TEST_F(MeasSweepTest, ARangeThePnTableRefusesFailsAfterTheCommandAndKeepsTheVectors) {
  Pn(false, 1, 1e6);
  const size_t before = rig.ctrl->PnCorr().ifCorr.size();
  ASSERT_GT(before, 0u);
  rig.dsp.Clear();
  EXPECT_EQ(Pn(false, 1, 5e8, false), ANA_E_FAIL);
  EXPECT_EQ(SweepCallsOf(rig, kSetupPn).size(), 1u) << "sent before the range check";
  EXPECT_EQ(rig.ctrl->PnCorr().ifCorr.size(), before);
}

// A quality-1 sweep shown calibrated takes its offsets from the DSP's own
// list; when the DSP does not hand it over the set-up fails and the
// vectors stay as they were: corrections at the table's offsets would not
// be the sweep's.
TEST_F(MeasSweepTest, AListTheDspDoesNotHandOverFailsTheSetUp) {
  rig.dsp.Script(kPnList, {Floats({1.0f, 10.0f}), 0});
  ASSERT_EQ(rig.ctrl->SetupPnSweep(true, false, 1, 1e6, 4, 0, 1, 0, 0, 0, true), ANA_S_OK);
  ASSERT_EQ(rig.ctrl->PnCorr().ifCorr.size(), 2u) << "the DSP's list when it is read";
  rig.dsp.Clear();
  rig.dsp.Script(kPnList, {Floats({1.0f, 10.0f, 100.0f}), ANA_E_FAIL});
  EXPECT_EQ(rig.ctrl->SetupPnSweep(true, false, 1, 1e6, 4, 0, 1, 0, 0, 0, true), ANA_E_FAIL);
  EXPECT_EQ(rig.ctrl->PnCorr().ifCorr.size(), 2u);
}

TEST_F(MeasSweepTest, OutOfRangePnArgumentsAreReportedAndSendNothing) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(Pn(false, 0.001, 1e6), ANA_E_FAIL);
  EXPECT_EQ(Pn(false, 1, 2e8), ANA_E_FAIL);
  EXPECT_EQ(rig.ctrl->SetupPnSweep(true, false, 1, 1e6, 0, 0, 0, 0, 0, 0, true), ANA_E_FAIL);
  EXPECT_TRUE(rig.dsp.Calls().empty());
}

TEST_F(MeasSweepTest, SpModeWithoutWideCaptureLeavesThePllVectorsAtOneAndTheCnScaleAtAQuarter) {
  EXPECT_EQ(rig.ctrl->SetPnModeFlag(true), S_OK);
  rig.dsp.Script(kLoopFlag, {{1}, 0});
  Pn(false);
  const AnaHw::NoiseCorr& v = rig.ctrl->PnCorr();
  ASSERT_FALSE(v.pllLoop.empty());
  EXPECT_EQ(v.pllLoop, std::vector<double>(v.pllLoop.size(), 1.0));
  EXPECT_EQ(v.pllTable, std::vector<double>(v.pllTable.size(), 1.0));
  EXPECT_EQ(v.cnScale, 0.25);
}

// The loop response of both channels' factors (different per channel).
std::vector<double> PllLoopFor(MeasCtrlRig& rig, int correlation) {
  rig.dsp.Script(kCorrelation, {{correlation}, 0});
  rig.dsp.Script(kLoopFlag, {{1}, 0});
  for (double c : {2.0, 8.0}) {
    Words w;
    PutD(w, 0.5);
    PutD(w, 0.25);
    PutD(w, c);
    rig.dsp.Script(kCalFactors, {w, 0});
  }
  EXPECT_EQ(rig.ctrl->SetupPnSweep(true, false, 1, 1e6, 4, 0, 0, 0, 0, 0, true), S_OK);
  return rig.ctrl->PnCorr().pllLoop;
}

TEST_F(MeasSweepTest, CorrelationTwoCombinesBothChannelsLikeThree) {
  const std::vector<double> both = PllLoopFor(rig, 3);
  const std::vector<double> two = PllLoopFor(rig, 2);
  const std::vector<double> first = PllLoopFor(rig, 0);
  ASSERT_FALSE(both.empty());
  EXPECT_EQ(two, both);
  EXPECT_NE(first, both);
}

struct AttenuationCase {
  const char* name;
  int attIndex;
  double level;
  std::vector<unsigned> events;
};

class MeasAttenuationTest : public MeasSweepTest, public ::testing::WithParamInterface<AttenuationCase> {};

TEST_P(MeasAttenuationTest, TheLockInLevelRecommendsAnAttenuator) {
  const AttenuationCase& c = GetParam();
  EXPECT_EQ(rig.ctrl->SetInputAttenuation(c.attIndex), S_OK);
  rig.events.words.clear();
  rig.dsp.Script(kPathIndex, {{0}, 0});
  rig.dsp.Script(kSetupPn, {SetupAnswer(0, 1e8, c.level), 0});
  Pn(true);
  EXPECT_EQ(rig.events.words, c.events);
}

INSTANTIATE_TEST_SUITE_P(Rows, MeasAttenuationTest,
                         ::testing::Values(AttenuationCase{"TenDb", 1, 12.0, {0x40B2}},
                                           AttenuationCase{"WithinTheMargin", 1, 8.0, {}},
                                           AttenuationCase{"AlreadyRecommended", 4, 30.0, {}},
                                           AttenuationCase{"TwentyDb", 0, 30.0, {16564}},
                                           AttenuationCase{"ZeroDb", 3, 0.0, {16560}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MeasSweepTest, AFastAmMeasurementNeverTouchesTheSavedRecord) {
  Am(false, true, 1, 1e6);
  EXPECT_EQ(rig.ctrl->AmSaved().stop, 1e6);
  Am(true, true, 1, 1e5);
  Am(false, false, 1, 1e5);
  EXPECT_EQ(rig.ctrl->AmSaved().stop, 1e6);
  EXPECT_EQ(rig.ctrl->MeasCode(), 6);
  Am(false, true, 1, 1e6);
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->AmNextSweep(), 0);
  const Words record = SweepCallsOf(rig, kSetupAm).at(0).words;
  ASSERT_EQ(record.size(), 31u);
  EXPECT_EQ(record[27], 0) << "the repeat is not a first sweep";
  int first = 0, fast = 0;
  EXPECT_EQ(rig.ctrl->GetAmSweepState(&first, &fast), S_OK);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(fast, 2);
}

TEST_F(MeasSweepTest, AnAmRangeTheTableRefusesSendsNothing) {
  EXPECT_EQ(Am(false, true, 1, 5e8), ANA_E_FAIL);
  EXPECT_TRUE(rig.dsp.Calls().empty());
}

TEST_F(MeasSweepTest, TheNextAmSweepWithTheWrongFlagsIsRefusedAndSendsNothing) {
  Am(true, true);
  rig.dsp.Clear();
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(rig.ctrl->AmNextSweep(), ANA_E_FAIL);
  EXPECT_TRUE(rig.dsp.Calls().empty());
}

// ---- reads -----------------------------------------------------------------------------

TEST_F(MeasSweepTest, ANonFiniteValueBecomesTheMarkerAndRaisesOneEventEach) {
  Pn(false);
  AllPnSwitches(false);
  rig.events.words.clear();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  rig.dsp.Script(kPnRaw, {Floats({1.5f, nan, std::numeric_limits<float>::infinity(), 2.0f}), 0});
  std::vector<double> out(static_cast<size_t>(TableSize()), -1.0);
  EXPECT_EQ(rig.ctrl->ReadPnTrace(out.data(), 0), S_OK);
  EXPECT_EQ(std::vector<double>(out.begin(), out.begin() + 5), (std::vector<double>{1.5, 9.9e37, 9.9e37, 2.0, -1.0}))
      << "fewer words leave the rest of the buffer";
  EXPECT_EQ(rig.events.words, (std::vector<unsigned>{0x8001, 0x8001}));
}

struct ReadCase {
  const char* name;
  uint32_t id;
  bool spMode;
  double factor;  // every correction switch off
};

class MeasReadTest : public MeasSweepTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(MeasReadTest, WithEverySwitchOffOnlyTheModesOwnFactorRemains) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(rig.ctrl->SetPnModeFlag(c.spMode), S_OK);
  Pn(false);
  Am(false, true);
  EXPECT_EQ(rig.ctrl->SetupBbSweep(1, 1e6, 4, 0, 0, 0, 0), S_OK);
  AllPnSwitches(false);
  for (auto set : {&CMeasCtrl::SetAmCalCn, &CMeasCtrl::SetAmCalLpf, &CMeasCtrl::SetAmCalBpf, &CMeasCtrl::SetAmCalDet,
                   &CMeasCtrl::SetAmCalFlat})
    EXPECT_EQ((rig.ctrl.get()->*set)(false), S_OK);
  rig.dsp.Script(c.id, {Floats({0.1f, 3.0f}), 0});
  std::vector<double> out(2);
  if (c.id == kPnRaw) { EXPECT_EQ(rig.ctrl->ReadPnTrace(out.data(), 1), S_OK); }
  if (c.id == kAmRaw) { EXPECT_EQ(rig.ctrl->ReadAmTrace(out.data(), 1), S_OK); }
  if (c.id == kBbRaw) { EXPECT_EQ(rig.ctrl->ReadBbTrace(out.data(), 1), S_OK); }
  EXPECT_EQ(out, (std::vector<double>{double(0.1f) * c.factor, 3.0 * c.factor}));
  EXPECT_EQ(SweepCallsOf(rig, c.id).at(0).words, Words{1}) << "the plane travels as a bool";
}

INSTANTIATE_TEST_SUITE_P(Rows, MeasReadTest,
                         ::testing::Values(ReadCase{"PnWidened", kPnRaw, false, 1.0},
                                           ReadCase{"PnSpMode", kPnRaw, true, 10.0},
                                           ReadCase{"Am", kAmRaw, false, 1.0}, ReadCase{"Bb", kBbRaw, false, 10.0}),
                         [](const auto& row) { return std::string(row.param.name); });

// A trace the DSP did not hand over is not a measured trace: the read
// answers the fetch's failure, leaves the caller's values as they were and
// raises nothing.
TEST_P(MeasReadTest, AFailedFetchIsAnsweredAndLeavesTheValues) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(rig.ctrl->SetPnModeFlag(c.spMode), S_OK);
  Pn(false);
  Am(false, true);
  EXPECT_EQ(rig.ctrl->SetupBbSweep(1, 1e6, 4, 0, 0, 0, 0), S_OK);
  rig.events.words.clear();
  rig.dsp.Script(c.id, {Floats({0.1f, std::numeric_limits<float>::quiet_NaN()}), ANA_E_FAIL});
  std::vector<double> out(2, -1.0);
  HRESULT hr = ANA_S_OK;
  if (c.id == kPnRaw) hr = rig.ctrl->ReadPnTrace(out.data(), 0);
  if (c.id == kAmRaw) hr = rig.ctrl->ReadAmTrace(out.data(), 0);
  if (c.id == kBbRaw) hr = rig.ctrl->ReadBbTrace(out.data(), 0);
  EXPECT_EQ(hr, ANA_E_FAIL);
  EXPECT_EQ(out, (std::vector<double>{-1.0, -1.0}));
  EXPECT_TRUE(rig.events.words.empty());
}

TEST_F(MeasSweepTest, ThePnReadMultipliesTheSwitchedVectorsIn) {
  rig.dsp.Script(kLoopFlag, {{1}, 0});
  for (double c : {2.0, 2.0}) {
    Words w;
    PutD(w, 0.5);
    PutD(w, 0.25);
    PutD(w, c);
    rig.dsp.Script(kCalFactors, {w, 0});
  }
  Pn(false);
  AllPnSwitches(false);
  EXPECT_EQ(rig.ctrl->SetPnCalPll(true), S_OK);
  rig.dsp.Script(kPnRaw, {Floats({1.0f, 1.0f}), 0});
  std::vector<double> out(2);
  EXPECT_EQ(rig.ctrl->ReadPnTrace(out.data(), 0), S_OK);
  const std::vector<double>& loop = rig.ctrl->PnCorr().pllLoop;
  EXPECT_EQ(out, (std::vector<double>{loop[0], loop[1]}));
  EXPECT_NE(loop[0], 1.0);
}

TEST_F(MeasSweepTest, TheLockStateBitChoosesTheServiceValueForTheCarrier) {
  Words service;
  PutD(service, 1e8);
  Words info;
  PutD(info, 0.001);
  PutD(info, 2e8);
  PutD(info, 0);
  info.insert(info.end(), {0, 0, 0});
  PutD(info, 0);
  info.insert(info.end(), {0, 0});
  rig.dsp.Script(kServiceValue, {service, 0});
  rig.dsp.Script(kCarrierInfo, {info, 0});
  double f = 0;
  EXPECT_EQ(rig.ctrl->GetPnCarrierFreq(&f), S_OK);
  EXPECT_EQ(f, 2e8) << "in range and bit clear: channel 1's carrier information";
  rig.dsp.Script(kSetupPn, {SetupAnswer(0x400, 1e8, -10), 0});
  Pn(true);
  rig.dsp.Script(kServiceValue, {service, 0});
  EXPECT_EQ(rig.ctrl->GetPnCarrierFreq(&f), S_OK);
  EXPECT_EQ(f, 1e8);
}

// ---- SP ---------------------------------------------------------------------------------

TEST_F(MeasSweepTest, TheSpSetupKeepsThePlanAndTheReadAppliesItsFactors) {
  int points = 3;
  rig.dsp.Script(0x1400053, {{3}, 0});
  EXPECT_EQ(rig.ctrl->SetUdcOffsetFreq(-1e6), S_OK);
  EXPECT_EQ(rig.ctrl->SetUdcOffsetState(true), S_OK);
  EXPECT_EQ(rig.ctrl->SetupSpSweep(0, 1e9, 2e6, 5, 0, 1, 0, &points), S_OK);
  EXPECT_EQ(points, 3);
  const Words call = SweepCallsOf(rig, 0x1400053).at(0).words;
  double centre = 0;
  std::memcpy(&centre, &call[1], sizeof centre);
  EXPECT_EQ(centre, 1e9) << "without the downconverter the centre goes unchanged";
  EXPECT_EQ(call[9], 1) << "the reverse flag follows the negative offset";
  std::vector<double> list(3);
  EXPECT_EQ(rig.ctrl->GetSpFreqList(list.data()), S_OK);
  EXPECT_EQ(list, (std::vector<double>{1e9 + 1e6, 1e9, 1e9 - 1e6}));
  AllPnSwitches(false);
  rig.dsp.Script(kSpRaw, {Floats({1.0f, 2.0f, 4.0f, 8.0f}), 0});
  std::vector<double> out(4, -1);
  EXPECT_EQ(rig.ctrl->ReadSpTrace(out.data()), S_OK);
  EXPECT_EQ(out, (std::vector<double>{1, 2, 4, -1})) << "cut to the stored count";
}

// ---- corrections the DSP does not give -------------------------------------------------

// A value a set-up computes its corrections from, which the DSP fails to
// give: the set-up answers the failure and the vectors of the mode stay as
// the last good set-up left them (not computed from a stand-in).
struct CorrectionCase {
  const char* name;
  uint32_t failing;  // the command that fails once
  HRESULT (*setup)(CMeasCtrl& ctrl);
  size_t (*vector)(CMeasCtrl& ctrl);  // the size of a vector of the mode
};

void PrintTo(const CorrectionCase& c, std::ostream* out) { *out << c.name; }

HRESULT PnSetup(CMeasCtrl& c) { return c.SetupPnSweep(true, false, 1, 1e6, 4, 0, 0, 0, 0, 0, true); }
HRESULT AmSetup(CMeasCtrl& c) { return c.SetupAmSweep(true, false, 1, 1e6, 4, 0, 0, 0, 0, false, true, true); }
HRESULT BbSetup(CMeasCtrl& c) { return c.SetupBbSweep(1, 1e6, 4, 0, 0, 0, 0); }
HRESULT SpSetup(CMeasCtrl& c) {
  int points = 5;
  return c.SetupSpSweep(0, 1e9, 2e6, 5, 0, 1, 0, &points);
}
size_t PnVector(CMeasCtrl& c) { return c.PnCorr().ifCorr.size(); }
size_t AmVector(CMeasCtrl& c) { return c.AmCorr().bandPass.size(); }
size_t SpVector(CMeasCtrl& c) { return c.Sp().ifCorr.size(); }
size_t BbVector(CMeasCtrl& c) { return c.BbIfCorr().size(); }

const CorrectionCase kCorrectionCases[] = {
    {"PnChannelSelection", kCorrelation, &PnSetup, &PnVector},
    {"PnLoopFlag", kLoopFlag, &PnSetup, &PnVector},
    {"AmDetectorScale", 0x1400039, &AmSetup, &AmVector},
    {"AmIfFrequency", 0x1400038, &AmSetup, &AmVector},
    {"BbChannelSelection", kCorrelation, &BbSetup, &BbVector},
    {"SpCarrier", 0x1400055, &SpSetup, &SpVector},
};

class CorrectionReads : public MeasSweepTest, public ::testing::WithParamInterface<CorrectionCase> {};

TEST_P(CorrectionReads, AValueTheDspDoesNotGiveFailsTheSetUpAndKeepsTheVectors) {
  const CorrectionCase& c = GetParam();
  CMeasCtrl& ctrl = *rig.ctrl;
  // A good set-up of another span first: its vectors are the ones to keep.
  int points = 3;
  rig.dsp.Script(0x1400053, {{3}, 0});
  ASSERT_EQ(ctrl.SetupSpSweep(0, 1e9, 2e6, 5, 0, 1, 0, &points), S_OK);
  ASSERT_EQ(ctrl.SetupPnSweep(true, false, 10, 1e5, 4, 0, 0, 0, 0, 0, true), S_OK);
  ASSERT_EQ(ctrl.SetupAmSweep(true, false, 10, 1e5, 4, 0, 0, 0, 0, false, true, true), S_OK);
  ASSERT_EQ(ctrl.SetupBbSweep(10, 1e5, 4, 0, 0, 0, 0), S_OK);
  const size_t before = c.vector(ctrl);
  ASSERT_GT(before, 0u);
  rig.dsp.Script(c.failing, {{}, ANA_E_FAIL});
  EXPECT_EQ(c.setup(ctrl), ANA_E_FAIL);
  EXPECT_EQ(c.vector(ctrl), before);
  // The same set-up measures again once the DSP answers.
  EXPECT_EQ(c.setup(ctrl), S_OK);
  EXPECT_NE(c.vector(ctrl), before);
}

INSTANTIATE_TEST_SUITE_P(Rows, CorrectionReads, ::testing::ValuesIn(kCorrectionCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct RbwCase {
  const char* name;
  double bins;
  unsigned wanted;
  unsigned points;
};

class SpRbwTest : public ::testing::TestWithParam<RbwCase> {};

TEST_P(SpRbwTest, TheResolutionLimitsThePointCount) {
  const RbwCase& c = GetParam();
  const double clock = 250e6, code = 3;
  const double bin = clock / 8 / 1024;
  EXPECT_EQ(AnaHw::MeasMath::SpRbwPoints(c.bins * bin, code, clock, c.wanted), c.points);
}

INSTANTIATE_TEST_SUITE_P(Rows, SpRbwTest,
                         ::testing::Values(RbwCase{"Bins1023", 1023, 2000, 1023}, RbwCase{"Bins1024", 1024, 2000, 1025},
                                           RbwCase{"Bins1024Wanted1001", 1024, 1001, 1001},
                                           RbwCase{"BelowOneBin", 0.5, 2000, 2}, RbwCase{"NoWish", 5000, 1, 1024}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SpFreqListTest, TheListEndsExactlyAtTheTopInEqualSteps) {
  std::vector<double> up(1001);
  AnaHw::MeasMath::SpFreqList(1e9, 7e6, 1001, false, up.data());
  EXPECT_EQ(up.front(), 1e9 - 3.5e6);
  EXPECT_EQ(up.back(), 1e9 + 3.5e6);
  for (size_t i = 1; i + 1 < up.size(); ++i) EXPECT_NEAR(up[i] - up[i - 1], 7e3, 1e-6);
}

TEST_F(MeasSweepTest, TheSignalSearchOutsideBandTwoTouchesNothing) {
  double found = -1;
  int status = -1;
  EXPECT_EQ(rig.ctrl->DconvSignalSearch(1, 0, &found, &status), ANA_S_OK);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(rig.dsp.Calls().empty());
}

// In band code 2 with the downconverter plugged: an IF frequency the DSP
// does not give during the search (here the one after the LO's step up)
// fails the search, and it finds nothing, rather than a frequency computed
// from a value not measured.
TEST(SignalSearchTest, AFrequencyTheDspDoesNotGiveFailsTheSearch) {
  MeasCtrlRig rig;
  rig.StartBehindDownconverter(0);
  CMeasCtrl& ctrl = *rig.ctrl;
  constexpr uint32_t kMeasureIf = 0x1400074;
  auto hz = [](double f) {
    Words w;
    PutD(w, f);
    return w;
  };
  rig.dsp.Script(kMeasureIf, {hz(5e8), 0});
  rig.dsp.Script(kMeasureIf, {{}, ANA_E_FAIL});
  rig.dsp.Script(kMeasureIf, {hz(5.5e8), 0});
  double found = -1;
  int status = -1;
  EXPECT_EQ(ctrl.DconvSignalSearch(1, 0, &found, &status), ANA_E_FAIL);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(SweepCallsOf(rig, kMeasureIf).size(), 3u) << "the search ran to its end";
}

// The search's steps before it changes anything, each refused in turn:
// the search fails having told the accessory nothing (its gains as they
// were) and found nothing.
TEST(SignalSearchTest, ALockClearTheDspDoesNotTakeFailsTheSearchBeforeItChangesAnything) {
  constexpr uint32_t kClearPnLock = 0x1400065;
  MeasCtrlRig rig;
  torva::test::RecordingFirmware& accessory = rig.PlugAccessory();
  rig.Start();
  ASSERT_EQ(rig.ctrl->SetDconvState(true), S_OK);
  ASSERT_EQ(rig.ctrl->SetDconvInput(1), S_OK);
  ASSERT_EQ(rig.ctrl->SetDconvMExternal(0), S_OK);
  rig.dsp.Clear();
  accessory.Clear();
  rig.dsp.Script(kClearPnLock, {{}, ANA_E_FAIL});
  double found = -1;
  int status = -1;
  EXPECT_EQ(rig.ctrl->DconvSignalSearch(0, 0, &found, &status), ANA_E_FAIL);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(rig.dsp.Ids(), std::vector<uint32_t>{kClearPnLock});
  EXPECT_TRUE(accessory.Packets().empty()) << "no gain, no LO sent";
}

// A search that fails once it has changed the gains gives them back as
// they were; one that succeeds leaves each at the lower of its gain before
// and during the search.
TEST(SignalSearchTest, TheGainsAreGivenBackWhenTheSearchFails) {
  constexpr uint32_t kMeasureIf = 0x1400074;
  auto hz = [](double f) {
    Words w;
    PutD(w, f);
    return w;
  };
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "failing" : "succeeding");
    MeasCtrlRig rig;
    rig.StartBehindDownconverter(0);
    IKelvoCtrl* kelvo = nullptr;
    ASSERT_EQ(GetKelvoCtrl(&kelvo), S_OK);
    ASSERT_EQ(kelvo->SetIfGainBoth(20, 5), S_OK);
    rig.dsp.Script(kMeasureIf, {hz(5e8), 0});
    rig.dsp.Script(kMeasureIf, {hz(5.5e8), fails ? static_cast<int32_t>(ANA_E_FAIL) : 0});
    rig.dsp.Script(kMeasureIf, {hz(4.5e8), 0});
    double found = -1;
    int status = -1;
    EXPECT_EQ(SUCCEEDED(rig.ctrl->DconvSignalSearch(0, 0, &found, &status)), !fails);
    int gains[2] = {-1, -1};
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(kelvo->GetChannelIfgain(ch, gains[ch]), S_OK);
    EXPECT_EQ(gains[0], fails ? 20 : 15) << "band 5 searches at 15 dB";
    EXPECT_EQ(gains[1], 5);
    EXPECT_EQ(found == -1, fails);
  }
}

// ---- FP ---------------------------------------------------------------------------------

struct FpRangeCase {
  int first, last;
};

class FpRangeTest : public MeasSweepTest, public ::testing::WithParamInterface<FpRangeCase> {};

TEST_P(FpRangeTest, ARangeOutsideTheRecordsIsRefusedWithoutRead) {
  std::vector<double> out(3 * 1001 + 3, -7.0);
  EXPECT_EQ(rig.ctrl->ReadFpData(GetParam().first, GetParam().last, out.data()), ANA_E_INVALIDARG);
  EXPECT_EQ(out, std::vector<double>(out.size(), -7.0));
}

INSTANTIATE_TEST_SUITE_P(Rows, FpRangeTest,
                         ::testing::Values(FpRangeCase{-1, 3}, FpRangeCase{0, 1001}, FpRangeCase{5, 4}),
                         torva::test::RowName());

// The FP sweep's LO request as the host execution puts it into the DSP's
// mailbox: the monitor's poll sees that it waits (status 1) without taking
// it, the first-point answer reads its three words and hands the LO and
// band back, which releases the request with them.
TEST_F(MeasSweepTest, TheFpLoRequestReachesTheHostAndTheAnswerReachesTheRequest) {
  int status = -1;
  ASSERT_EQ(rig.ctrl->PrepareFp(), ANA_S_OK);
  ASSERT_EQ(rig.ctrl->GetFpDone(&status, 0, nullptr), ANA_S_OK);
  EXPECT_EQ(status, 0);
  int32_t request[AnaHw::kFpLoWords] = {};
  AnaHw::PutMailboxDouble(request, 12.5e9);
  request[2] = -1;
  ASSERT_EQ(CpuDspMailboxPut(AnaHw::kFpLoWords, request), 3u);
  ASSERT_EQ(rig.ctrl->GetFpDone(&status, 0, nullptr), ANA_S_OK);
  EXPECT_EQ(status, 1);
  int32_t record[AnaHw::kFpLoWords] = {};
  ASSERT_EQ(rig.ctrl->GetFpDone(&status, AnaHw::kFpLoWords, record), ANA_S_OK);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(AnaHw::MailboxDouble(record), 12.5e9);
  EXPECT_EQ(record[2], -1);
  int32_t got[AnaHw::kFpLoWords] = {};
  EXPECT_FALSE(CpuDspMailboxGet(AnaHw::kFpLoWords, got)) << "not answered yet";
  int32_t answer[AnaHw::kFpLoWords] = {};
  AnaHw::PutMailboxDouble(answer, -8.1e9);
  answer[2] = 4;
  ASSERT_EQ(rig.ctrl->GetFpParam(AnaHw::kFpLoWords, answer), ANA_S_OK);
  ASSERT_TRUE(CpuDspMailboxGet(AnaHw::kFpLoWords, got));
  EXPECT_EQ(AnaHw::MailboxDouble(got), -8.1e9);
  EXPECT_EQ(got[2], 4);
  ASSERT_EQ(rig.ctrl->GetFpDone(&status, 0, nullptr), ANA_S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rig.ctrl->GetFpDone(&status, 3, nullptr), ANA_E_INVALIDARG);
}

// ---- arithmetic -------------------------------------------------------------------------

TEST(RegridTest, AnchorsKeepTheirValuesAndNoInterpolationCrossesANonPositiveValue) {
  const std::vector<double> table = {1, 2, 4, 8, 16, 32};
  const std::vector<double> dsp = {1, 1, 4, 16, 32};
  std::vector<double> values = {10, 99, 40, 77, -160, 320};
  AnaHw::MeasMath::RegridToTable(dsp, table, values);
  EXPECT_EQ(values[0], 10);
  EXPECT_EQ(values[2], 40);
  EXPECT_DOUBLE_EQ(values[1], 20) << "log-log between 1 and 4";
  EXPECT_EQ(values[3], 77) << "a neighbour at or below 0 keeps the value";
  EXPECT_EQ(values[4], -160);
  EXPECT_EQ(values[5], 320);
}

struct PllCase {
  int word;
  std::string text;
};

class PllStatusTest : public ::testing::TestWithParam<PllCase> {};

TEST_P(PllStatusTest, TheInterleavedWordGivesEachChannelsLines) {
  EXPECT_EQ(AnaHw::MeasMath::PllStatusReport(GetParam().word), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, PllStatusTest,
                         ::testing::Values(PllCase{0x3, "[Ch1] PLL Loop Open\n[Ch2] PLL Loop Open\n"},
                                           PllCase{0x2, "[Ch2] PLL Loop Open\n"},
                                           PllCase{0x0, "*** PLL Status OK\n"},
                                           PllCase{0x5, "[Ch1] PLL Loop Open\n"},
                                           PllCase{0x14, "[Ch1] PLL Filter Input Overflow\n[Ch1] PLL Filter Overflow\n"},
                                           PllCase{0x2000, "[Ch2] PLL Frequency Range Overflow\n"}),
                         torva::test::RowName());

}  // namespace
