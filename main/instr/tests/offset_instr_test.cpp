// The noise instruments PN, AM and BB on their offset axis: the set-up
// calls before a sweep in their order (on a recording controller), the
// axis' start and stop rules, the bands and the downconverter limits,
// the averaging switch, the sweep-time estimate, AM's two passes, BB's
// cut-off, the limit happenings, the annotation and PN's Allan deviation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "base/BrellAppEvents.h"
#include "base/brell_ver.h"
#include "hw/analog/common/AnaConfig.h"
#include "instr/InstrOffset.h"
#include "instr/SweepCtrl.h"
#include "instr/chain/ProcChain.h"
#include "support/instr_fixture.h"
#include "support/recording_ctrl.h"
#include "testing/asserts.h"

namespace {

using instrtest::RecordingCtrl;
using Calls = std::vector<std::string>;

// Runs the PN, AM and BB instruments against a controller that records its calls as text and
// answers with values a test puts into its fields. A test sets an instrument up, calls BeforeSweep
// or triggers a simulated sweep, and compares the call list, the axis or the traces. Readings
// taken by BeforeSweep reach the getters through TakeSweepReadings, so tests of the carrier call
// both in that order. A separate reference calculation checks the Allan deviation.
class CountingWindow final : public BrellInstr::IGraphWnd {
 public:
  void Refresh() override { ++refreshes; }
  void UpdateScrollBar() override {}
  int refreshes = 0;
};

class OffsetInstrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    BrellEvent::ResetAppState();
    apptest::Happenings().clear();
  }
  // One test sets this key outside the fixture's own objects; removing it here, even after a
  // failed assertion, keeps it from reaching the next test.
  void TearDown() override { RemoveAnaConfigKey("PN_CFG_SW_LOCKIN"); }

  RecordingCtrl ctrl_;
  instrtest::TestRegistry registry_{instrtest::EnvWith(ctrl_)};
};

// ---- the set-up before a sweep -----------------------------------------------------------------

TEST_F(OffsetInstrTest, PnSetsUpTheLockInInOrderAndReadsTheCarrierBack) {
  CInstrPN pn(registry_, &ctrl_);
  // The preset axis of the SENSe leaves: 1 kHz to 10 MHz.
  pn.SetStart(1e3, -1);
  pn.SetStop(10e6, -1);
  EXPECT_EQ(pn.GetPoints(-1), 517);
  EXPECT_EQ(pn.GetXValues(-1).front(), 1e3);
  EXPECT_EQ(pn.GetXValues(-1).back(), 10e6);
  ctrl_.calls.clear();
  ctrl_.carrierHz = 1.25e9;
  EXPECT_EQ(pn.BeforeSweep(), S_OK);
  // The whole list is compared, so a missing, extra or reordered call fails: gain, band and
  // attenuation come before the sweep set-up, the carrier is read after it. The start and stop
  // appear as 1000 and 1e+07.
  EXPECT_EQ(ctrl_.calls, (Calls{"SetUdcOffsetState 0", "SetUdcOffsetFreq 0", "SetPnModeFlag 0", "SetPnNoiseGain 20",
                                "SetPnFreqBand 3", "SetPnAttenuation -1 0", "SetupPnSweep 1 1 1000 1e+07 1 2 0 0 0 0 1",
                                "GetPnCarrierFreq", "GetPnCarrierPower"}));
  EXPECT_EQ(pn.GetCarrierFrequency(), 0) << "the carrier read is shown with the sweep's data";
  // BeforeSweep stores what it read; this call makes it visible, so the getter answers 0 before it
  // and 1.25 GHz after.
  pn.TakeSweepReadings();
  EXPECT_EQ(pn.GetCarrierFrequency(), 1.25e9);
  EXPECT_EQ(pn.GetCarrierPower(), 0) << "0 W reads 0 dBm";
}

TEST_F(OffsetInstrTest, TheCarrierPowerIsReadInDbm) {
  struct Case {
    double watts;
    double dBm;
  };
  // The power is 10 log10(W / 1 mW): 1e-2 W is ten times 1 mW, so 10 dBm, and 1e-6 W is a
  // thousandth, so -30. The logarithm of 0 has no finite value, and 0 W is read as 0 dBm.
  for (const Case& c : {Case{0, 0}, Case{1e-3, 0}, Case{1e-2, 10}, Case{1e-6, -30}}) {
    CInstrPN pn(registry_, &ctrl_);
    ctrl_.carrierWatts = c.watts;
    EXPECT_EQ(pn.BeforeSweep(), S_OK);
    pn.TakeSweepReadings();
    EXPECT_NEAR(pn.GetCarrierPower(), c.dBm, 1e-12) << c.watts;
  }
}

TEST_F(OffsetInstrTest, PnWithoutSoftwareLockInOrInSpectrumMonitorModeSkipsTheLockIn) {
  CInstrPN pn(registry_, &ctrl_);
  pn.SetCarrierRange(true);
  pn.SetWindow(1);
  ctrl_.carrierHz = 5e8;
  SetAnaConfigValue("PN_CFG_SW_LOCKIN", 0);
  ctrl_.calls.clear();
  EXPECT_EQ(pn.BeforeSweep(), S_OK);
  // Compared with the lock-in list, the gain, band, attenuation and carrier calls are gone,
  // SetIfAttenuation follows the set-up, and the second number of SetupPnSweep drops from 1 to 0.
  EXPECT_EQ(ctrl_.calls, (Calls{"SetUdcOffsetState 0", "SetUdcOffsetFreq 0", "SetPnModeFlag 0",
                                "SetupPnSweep 1 0 1 4e+07 1 2 0 1 0 0 1", "SetIfAttenuation 1"}));
  pn.TakeSweepReadings();
  EXPECT_EQ(pn.GetCarrierFrequency(), 0) << "the carrier stays as it was";

  // Spectrum monitor mode clearing the lock: no lock-in and no wide range.
  RemoveAnaConfigKey("PN_CFG_SW_LOCKIN");
  // With the key gone the lock-in would run again, as in the first test, so its absence below is
  // due to this mode alone.
  pn.SetSpectrumMonitorMode(true);
  ctrl_.calls.clear();
  EXPECT_EQ(pn.BeforeSweep(), S_OK);
  // ClearPnLock comes ahead of the sweep set-up, and the eighth number, 1 in the list above for
  // the wide range, is 0 although the stop stays at 40 MHz.
  EXPECT_EQ(ctrl_.calls, (Calls{"SetUdcOffsetState 0", "SetUdcOffsetFreq 0", "SetPnModeFlag 1", "ClearPnLock",
                                "SetupPnSweep 1 0 1 4e+07 1 2 0 0 0 0 1", "SetIfAttenuation 1"}));
  EXPECT_EQ(pn.GetTraceYUnit(0), "dBm");
}

TEST_F(OffsetInstrTest, PnHandsTheUpDownConverterOffsetToTheController) {
  CInstrPN pn(registry_, &ctrl_);
  pn.SetUdcState(true);
  pn.SetUdcMode(0);
  pn.SetUdcHarmonic(2);
  pn.SetUdcLo(1e9);
  ctrl_.calls.clear();
  EXPECT_EQ(pn.BeforeSweep(), S_OK);
  ASSERT_GE(ctrl_.calls.size(), 2u);
  EXPECT_EQ(ctrl_.calls[0], "SetUdcOffsetState 1");
  // Harmonic times LO, 2 x 1e9 = 2e9, with the sign taken from the mode.
  EXPECT_EQ(ctrl_.calls[1], "SetUdcOffsetFreq -2e+09") << "mode 0 subtracts";
}

TEST_F(OffsetInstrTest, AmSetsUpWithTheFixedBandwidthsAndBbWithoutCarrier) {
  CInstrAM am(registry_, &ctrl_);
  am.SetFastMeasurement(true);
  ctrl_.calls.clear();
  EXPECT_EQ(am.BeforeSweep(), S_OK);
  EXPECT_EQ(ctrl_.calls, (Calls{"SetUdcOffsetState 0", "SetUdcOffsetFreq 0", "SetPnNoiseGain 20", "SetPnFreqBand 3",
                                "SetPnAttenuation -1 0", "SetupAmSweep 1 1 1 4e+07 1 2 0 0 0 1 1 1",
                                "GetPnCarrierFreq", "GetPnCarrierPower"}));

  CInstrBB bb(registry_, &ctrl_);
  bb.SetCorrelationCount(4);
  bb.SetWindow(2);
  ctrl_.calls.clear();
  EXPECT_EQ(bb.BeforeSweep(), S_OK);
  EXPECT_EQ(ctrl_.calls, (Calls{"SetupBbSweep 1 1e+08 4 20 1 2 0", "SetIfAttenuation 2"}));
}

// ---- the axis ------------------------------------------------------------------------------------

TEST_F(OffsetInstrTest, TheStartSnapsToTheStartOffsetsAndTheStopStaysInItsRange) {
  CInstrPN pn(registry_, &ctrl_);
  struct Case {
    double asked;
    double start;
  };
  // The nearest step by plain distance wins: 5.5 is midway between 1 and 10 and goes up, 5.4 goes
  // down, though on a logarithmic scale it would be nearer 10. Requests beyond the ends take the
  // end step, 0.2 giving 1 and 1e6 giving 1000.
  for (const Case& c : {Case{5.4, 1}, Case{5.5, 10}, Case{0.2, 1}, Case{1e6, 1000}, Case{600, 1000}, Case{54, 10}}) {
    pn.SetStart(c.asked, -1);
    EXPECT_EQ(pn.GetStart(-1), c.start) << c.asked;
  }
  // The stop is clamped, not snapped: 7 MHz is kept as asked, 50 kHz rises to 100 kHz and 300 MHz
  // falls to 100 MHz. The field named start holds the expected stop here.
  for (const Case& c : {Case{50e3, 100e3}, Case{7e6, 7e6}, Case{3e8, 100e6}}) {
    pn.SetStop(c.asked, -1);
    EXPECT_EQ(pn.GetStop(-1), c.start) << c.asked;
  }
  pn.SetFrequencyBand(0);
  pn.SetStop(7e6, -1);
  EXPECT_EQ(pn.GetStop(-1), 5e6) << "band 0 ends at 5 MHz";
  // Every change fetched the grid: the points end at the stop.
  EXPECT_EQ(pn.GetXValues(-1).back(), 5e6);
  EXPECT_EQ(pn.GetFormattedData(0).size(), pn.GetXValues(-1).size()) << "the chain follows the axis";
}

TEST_F(OffsetInstrTest, ABandMovesTheStopDownButNeverUp) {
  struct Case {
    const char* name;
    inst_type type;
    double stop;
    int band;
    double moved;
    int nextBand;
  };
  // Each first band pulls the stop down to its own limit, 10 to 5 MHz and 30 to 20 MHz. The next
  // band leaves it there: the stop asked for earlier is not restored.
  const Case cases[] = {
      {"PN 10 MHz band 0, then 3", inst_PN, 10e6, 0, 5e6, 3},
      {"AM 30 MHz band 1, then 2", inst_AM, 30e6, 1, 20e6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<BrellInstr::COffsetInstr> instr;
    if (c.type == inst_PN) instr = std::make_unique<CInstrPN>(registry_, &ctrl_);
    if (c.type == inst_AM) instr = std::make_unique<CInstrAM>(registry_, &ctrl_);
    instr->SetStop(c.stop, -1);
    ASSERT_EQ(instr->GetStop(-1), c.stop);
    instr->SetFrequencyBand(c.band);
    EXPECT_EQ(instr->GetStop(-1), c.moved);
    EXPECT_EQ(instr->GetFormattedData(0).size(), instr->GetXValues(-1).size()) << "the chain follows";
    instr->SetFrequencyBand(c.nextBand);
    EXPECT_EQ(instr->GetStop(-1), c.moved);
    EXPECT_EQ(instr->GetFrequencyBand(), c.nextBand);
  }
}

TEST_F(OffsetInstrTest, TheWideCarrierRangeKeepsBandThreeAndFortyMegahertz) {
  CInstrPN pn(registry_, &ctrl_);
  pn.SetCarrierRange(true);
  // Asking for band 1 has no effect while the wide range is on: the band stays 3, and the stop,
  // not set here, is limited to 40 MHz.
  pn.SetFrequencyBand(1);
  EXPECT_EQ(pn.GetFrequencyBand(), 3);
  EXPECT_EQ(pn.OffsetStimulus().GetMaxStop(), 40e6);
  EXPECT_EQ(pn.GetStop(-1), 40e6);
  std::vector<std::string> lines1;
  std::vector<std::string> lines2;
  pn.GetMeasAnnotation(lines1, lines2);
  ASSERT_FALSE(lines1.empty());
  EXPECT_EQ(lines1.front(), "Wide") << "no IF gain line";
  pn.SetCarrierRange(false);
  EXPECT_EQ(pn.OffsetStimulus().GetMaxStop(), 100e6);
}

TEST_F(OffsetInstrTest, TheBbCutOffRaisesTheLowestStart) {
  CInstrBB bb(registry_, &ctrl_);
  bb.SetStart(10, -1);
  // Type 2 puts the lowest start at 1 kHz, so the 10 Hz set above is moved up at once, and the
  // later request for 5 Hz ends there as well.
  bb.SetCutoffFrequency(2);
  EXPECT_EQ(bb.GetStart(-1), 1e3) << "a start below the new lowest is raised";
  EXPECT_EQ(bb.GetFormattedData(0).size(), bb.GetXValues(-1).size()) << "the chain follows";
  bb.SetStart(5, -1);
  EXPECT_EQ(bb.GetStart(-1), 1e3);
  // Type 1 lowers the limit but leaves the start alone; the next SetStart makes use of it, 5
  // snapping to 1.
  bb.SetCutoffFrequency(1);
  EXPECT_EQ(bb.GetStart(-1), 1e3) << "until it is set again";
  bb.SetStart(5, -1);
  EXPECT_EQ(bb.GetStart(-1), 1);
  bb.SetCutoffFrequency(2);
  bb.SetCutoffFrequency(4);
  EXPECT_EQ(bb.GetCutoffFrequency(), 2);
  EXPECT_EQ(bb.OffsetStimulus().GetLowestStart(), 1e3) << "type 4 changes nothing";
}

// ---- the downconverter ---------------------------------------------------------------------------

TEST_F(OffsetInstrTest, TheDownconverterFrequencyStaysInsideTheInputPath) {
  CInstrPN pn(registry_, &ctrl_);
  struct Case {
    const char* name;
    int path;
    int band;
    double asked;
    double kept;
  };
  // Each row asks for a value outside the allowed span, so the result shows the limit itself. On
  // path 2, band 0 ends at 10 GHz and band 1 runs from 9 GHz to the controller's upper range.
  // Paths 0 and 1 answer 0, and path 5 takes the controller's range.
  const Case cases[] = {
      {"direct path 0", 0, 0, 5e9, 0},
      {"internal path 1", 1, 1, 5e9, 0},
      {"path 2 band 1 from 9 GHz", 2, 1, 5e9, 9e9},
      {"path 2 band 0 up to 10 GHz", 2, 0, 2e10, 1e10},
      {"path 2 band 1 up to the range", 2, 1, 3e10, 26.5e9},
      {"other path: the range", 5, 0, 1e9, 3e9},
  };
  ctrl_.rangeLow = 3e9;
  ctrl_.rangeHigh = 26.5e9;
  for (const Case& c : cases) {
    ctrl_.path = c.path;
    pn.SetDownconverterUse(c.band);
    pn.SetDownconverterFrequency(c.asked);
    EXPECT_EQ(pn.GetDownconverterFrequency(), c.kept) << c.name;
  }
}

TEST_F(OffsetInstrTest, ANewInputPathResetsTheBandsBeforeLimitingTheFrequency) {
  CInstrPN pn(registry_, &ctrl_);
  ctrl_.path = 2;
  ctrl_.rangeLow = 3e9;
  ctrl_.rangeHigh = 26.5e9;
  pn.SetFrequencyBand(0);
  pn.SetDownconverterUse(1);
  pn.SetDownconverterFrequency(2e10);
  ASSERT_EQ(pn.GetDownconverterFrequency(), 2e10);
  // The order matters: 20 GHz is valid in downconverter band 1, so limiting before the reset would
  // keep it, and band 0, which ends at 10 GHz, would be left with a frequency above its limit.
  EXPECT_EQ(pn.UpdateInputPath(), S_OK);
  EXPECT_EQ(pn.GetFrequencyBand(), 3);
  EXPECT_EQ(pn.GetDownconverterUse(), 0);
  EXPECT_EQ(pn.GetDownconverterFrequency(), 1e10) << "limited with downconverter band 0";
}

TEST_F(OffsetInstrTest, TheSignalSearchTakesTheFrequencyFoundOrReportsTheStatus) {
  CInstrPN pn(registry_, &ctrl_);
  ctrl_.path = 2;
  ctrl_.rangeLow = 3e9;
  ctrl_.rangeHigh = 26.5e9;
  pn.SetDownconverterUse(1);
  struct Case {
    const char* name;
    HRESULT result;
    int status;
    double found;
    int answer;
    double frequency;
  };
  // Status 4 is passed on and the frequency found is dropped, so the third row keeps the 9 GHz
  // that the second left in the shared instrument. A failed call answers 3, not the status 1 it
  // came with.
  const Case cases[] = {
      {"found", S_OK, 0, 1.2e10, 0, 1.2e10},
      {"found, limited to the band", S_OK, 0, 5e9, 0, 9e9},
      {"outside the band", S_OK, 4, 1.5e10, 4, 9e9},
      {"the call failed", E_FAIL, 1, 1.5e10, 3, 9e9},
  };
  for (const Case& c : cases) {
    ctrl_.searchResult = c.result;
    ctrl_.searchStatus = c.status;
    ctrl_.searchFound = c.found;
    EXPECT_EQ(pn.ExecuteSignalSearch(), c.answer) << c.name;
    EXPECT_EQ(pn.GetDownconverterFrequency(), c.frequency) << c.name;
  }
  EXPECT_EQ(ctrl_.Calls("DconvSignalSearch").front(), "DconvSignalSearch 1 9e+09");
}

// ---- averaging -------------------------------------------------------------------------------------

TEST_F(OffsetInstrTest, SwitchingTheAveragingTypeCarriesTheOnStateOver) {
  CInstrPN pn(registry_, &ctrl_);
  IAveraging& linear = *pn.NoiseChain().GetLinearAverager();
  IAveraging& log = *pn.NoiseChain().GetLogAverager();
  pn.SetAveragingCount(16);
  pn.SetAveraging(true);
  for (int i = 0; i < 5; ++i) pn.StepAveraging();
  ASSERT_EQ(pn.GetAveragingCurrent(), 5);
  pn.SetAveraging(true);
  EXPECT_EQ(pn.GetAveragingCurrent(), 5) << "the same flag keeps the count";
  pn.SetAveragingType(0);
  EXPECT_EQ(pn.GetAveragingCurrent(), 5) << "the same type changes nothing";
  // Log takes over the on state but starts at 0: the 5 linear steps are not carried across, and
  // the linear averager is switched off and cleared.
  pn.SetAveragingType(1);
  EXPECT_TRUE(log.IsOn());
  EXPECT_EQ(log.GetCount(), 0u);
  EXPECT_FALSE(linear.IsOn());
  EXPECT_EQ(linear.GetCount(), 0u);
  EXPECT_EQ(pn.GetAveragingType(), 1);
  // Off, a switch leaves both off.
  pn.SetAveraging(false);
  pn.SetAveragingType(0);
  EXPECT_FALSE(linear.IsOn());
  EXPECT_FALSE(log.IsOn());
  // The count lowers the current counts above it.
  pn.SetAveraging(true);
  for (int i = 0; i < 10; ++i) pn.StepAveraging();
  // The type is back to linear by now, so the factor of 4 read from the log averager shows that
  // the limit reaches the one not in use too. The running count of 10 is cut to 4.
  pn.SetAveragingCount(4);
  EXPECT_EQ(pn.GetAveragingCurrent(), 4);
  EXPECT_EQ(log.GetFactor(), 4u);
}

// ---- the sweep ---------------------------------------------------------------------------------------

TEST_F(OffsetInstrTest, TheSweepTimeEstimateFollowsTheMode) {
  CInstrPN pn(registry_, &ctrl_);
  CInstrAM am(registry_, &ctrl_);
  CInstrBB bb(registry_, &ctrl_);
  for (BrellInstr::COffsetInstr* instr : {static_cast<BrellInstr::COffsetInstr*>(&pn),
                                          static_cast<BrellInstr::COffsetInstr*>(&am),
                                          static_cast<BrellInstr::COffsetInstr*>(&bb)})
    instr->SetCorrelationCount(3);
  EXPECT_EQ(pn.GetSweepTime(), 90);
  EXPECT_EQ(am.GetSweepTime(), 360);
  EXPECT_EQ(bb.GetSweepTime(), 180);
  am.SetFastMeasurement(true);
  EXPECT_EQ(am.GetSweepTime(), 180);
}

TEST_F(OffsetInstrTest, AmShowsOnlyTheSweepOfBothPasses) {
  CInstrAM am(registry_, &ctrl_);
  CountingWindow window;
  am.SetGraphWnd(&window);
  // First pass of two, then the second.
  ctrl_.amStates = {{1, 2}, {1, 2}, {2, 2}};
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(am));
  EXPECT_EQ(ctrl_.Calls("GetAmSweepState"),
            (Calls{"GetAmSweepState 1 2", "GetAmSweepState 1 2", "GetAmSweepState 2 2", "GetAmSweepState 2 2"}));
  EXPECT_EQ(ctrl_.Calls("AmNextSweep").size(), 1u);
  // One repaint, of the whole sweep (with the carrier its set-up read);
  // the first pass' block showed nothing.
  EXPECT_EQ(window.refreshes, 1);
  EXPECT_FALSE(am.GetSweepFlag()) << "the sweep ended";
  const std::vector<double> data = am.GetFormattedData(0);
  ASSERT_EQ(static_cast<int>(data.size()), am.GetPoints(-1));
  EXPECT_LT(data[10], 0) << "noise in dBc/Hz";
}

TEST_F(OffsetInstrTest, ABlockShortOfTheWholeSweepChangesNothingInAm) {
  CInstrAM am(registry_, &ctrl_);
  CountingWindow window;
  am.SetGraphWnd(&window);
  am.GetSweepCtrl()->SetCallback(&am);
  am.GetSweepCtrl()->Start(1000000, am.GetPoints(-1));
  am.OnSweepData(0, 0);
  // With n points the last index is n - 1, so a block ending at n - 2 is one point short and still
  // must not repaint or end the sweep.
  am.OnSweepData(0, am.GetPoints(-1) - 2);
  EXPECT_EQ(window.refreshes, 0);
  EXPECT_TRUE(am.GetSweepFlag()) << "no end of sweep";
  am.GetSweepCtrl()->Stop(true);
}

TEST_F(OffsetInstrTest, PnAndBbSweepOnTheSimulation) {
  CInstrPN pn(registry_, &ctrl_);
  CInstrBB bb(registry_, &ctrl_);
  for (CInstrBase* instr : {static_cast<CInstrBase*>(&pn), static_cast<CInstrBase*>(&bb)}) {
    SCOPED_TRACE(instr->GetModeName());
    instr->SetStart(1e3, -1);
    instr->SetStop(1e7, -1);
    ASSERT_TRUE(instrtest::SweepOnBusTrigger(*instr));
    const std::vector<double> data = instr->GetFormattedData(0);
    ASSERT_EQ(data.size(), 517u);
    EXPECT_GT(data.front(), data.back()) << "the noise falls with the offset";
  }
  EXPECT_EQ(pn.GetCarrierFrequency(), 1e8);
  EXPECT_NEAR(pn.GetCarrierPower(), 0, 1e-9);
}

// ---- limit happenings and annotation ----------------------------------------------------------

TEST_F(OffsetInstrTest, ATraceFailPostsTheModesHappenings) {
  CInstrPN pn(registry_, &ctrl_);
  CInstrAM am(registry_, &ctrl_);
  CInstrBB bb(registry_, &ctrl_);
  pn.SetTraceFail(0, 1);
  pn.SetTraceFail(0, 0);
  am.SetTraceFail(0, 1);
  am.SetTraceFail(0, 0);
  bb.SetTraceFail(0, 1);
  bb.SetTraceFail(0, 0);
  // Within each pair the first number is posted when the fail flag is set and the second when it
  // is cleared; the pairs stand in the order PN, AM, BB.
  EXPECT_EQ(apptest::Happenings(), (std::vector<int>{25182, 25197, 25362, 25377, 25332, 25347}));
  torva::test::ExpectAsserts asserts;
  // The instrument has one trace, so index 1 is out of range: it asserts and posts nothing, and
  // the count stays at six.
  pn.SetTraceFail(1, 1);
  EXPECT_TRUE(asserts.Saw("trace < GetMaxTrace()"));
  EXPECT_EQ(apptest::Happenings().size(), 6u);
}

TEST_F(OffsetInstrTest, TheMeasurementAnnotationListsTheSettings) {
  CInstrPN pn(registry_, &ctrl_);
  CInstrAM am(registry_, &ctrl_);
  CInstrBB bb(registry_, &ctrl_);
  pn.SetCorrelationCount(3);
  std::vector<std::string> lines1;
  std::vector<std::string> lines2;
  const std::string pnPoints = std::to_string(pn.GetPoints(-1)) + "pts";
  pn.GetMeasAnnotation(lines1, lines2);
  const char* band3 = brell_ver_is_model_rev_b() ? "Freq Band [250M-7GHz]" : "Freq Band [300M-7GHz]";
  EXPECT_EQ(lines1, (Calls{"IF Gain 20dB", band3, "LO Opt [<150kHz]", pnPoints}));
  EXPECT_EQ(lines2, (Calls{"Corre 3"}));
  ctrl_.path = 1;
  pn.SetFrequencyBand(1);
  pn.SetLoBandwidth(1);
  pn.GetMeasAnnotation(lines1, lines2);
  EXPECT_EQ(lines1, (Calls{"IF Gain 20dB", "Freq Band [39M-101MHz]", "LO Opt [>150kHz]",
                           std::to_string(pn.GetPoints(-1)) + "pts"}));
  ctrl_.path = 2;
  am.GetMeasAnnotation(lines1, lines2);
  EXPECT_EQ(lines1, (Calls{"Freq Band [3G-10GHz]", std::to_string(am.GetPoints(-1)) + "pts"}));
  EXPECT_TRUE(lines2.empty());
  bb.GetMeasAnnotation(lines1, lines2);
  EXPECT_EQ(lines1, (Calls{"IF Gain 20dB", std::to_string(bb.GetPoints(-1)) + "pts"}));
  pn.SetMeasAnnotation(false);
  pn.GetMeasAnnotation(lines1, lines2);
  EXPECT_TRUE(lines1.empty());
}

TEST_F(OffsetInstrTest, TheTraceAnnotationShowsTheCarrierInWholeHertz) {
  CInstrPN pn(registry_, &ctrl_);
  ctrl_.carrierHz = 1234567890;
  ctrl_.carrierWatts = 1e-2;
  EXPECT_EQ(pn.BeforeSweep(), S_OK);
  pn.TakeSweepReadings();
  const std::string line = pn.GetTraceAnnotation(0);
  // rfind with position 0 tests just the beginning of the string, so this is a starts-with check;
  // the nine decimals of 1.234567890 GHz carry the frequency to the hertz.
  EXPECT_EQ(line.rfind("Carrier 1.234567890 GHz", 0), 0u) << line;
  EXPECT_NE(line.find("Hz     "), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 10), "10.0000dBm") << line;
  pn.SetCarrierDisplay(false);
  EXPECT_EQ(pn.GetTraceAnnotation(0), "");
  CInstrBB bb(registry_, &ctrl_);
  EXPECT_EQ(bb.GetTraceAnnotation(0), "") << "BB has no carrier";
}

// ---- the Allan deviation ---------------------------------------------------------------------

// The deviation written out from its definition, for flat data without
// spurs: the integrand in its (1 - cos^2) form, integrated by trapezoids.
double NaiveAllan(const std::vector<double>& x, double dBcHz, double f0, double tau, double fmax) {
  const double pi = std::numbers::pi;
  double sum = 0;
  double previous = 0;
  for (size_t i = 0; i + 1 < x.size() && x[i] <= fmax; ++i) {
    const double f = x[i];
    const double dx = i == 0 ? x[1] - x[0] : x[i] - x[i - 1];
    // The level in dBc/Hz becomes a linear density counted for both sidebands: -120 gives 2 x
    // 1e-12.
    const double s = 2 * std::pow(10.0, dBcHz / 10);
    // Average form for points spaced too widely to follow the oscillation in tau: the mean of
    // sin^4 is 3/8. It stands when the spacing exceeds 1 / (4 tau), about 227 Hz for tau = 1.1e-3.
    double h = 3 * s / (8 * pi * pi * tau * tau * f0 * f0);
    if (1 / (4 * tau) >= dx) {
      // By the double-angle rule this quotient is cos(pi tau f), so 1 - c * c is sin^2 and h
      // becomes sin^4(pi tau f) / (pi tau f)^2 times the density of the relative frequency.
      const double c = std::sin(2 * pi * tau * f) / (2 * std::sin(pi * tau * f));
      const double sinc = std::sin(pi * tau * f) / (pi * tau * f);
      h = (1 - c * c) * sinc * sinc * s * f * f / (f0 * f0);
    }
    if (i > 0) sum += (h + previous) / 2 * (x[i] - x[i - 1]);
    previous = h;
  }
  return std::sqrt(2 * sum);
}

TEST_F(OffsetInstrTest, TheAllanDeviationIntegratesThePhaseNoise) {
  CInstrPN pn(registry_, &ctrl_);
  pn.SetStart(1e3, -1);
  pn.SetStop(1e7, -1);
  const int n = pn.GetPoints(-1);
  pn.SetFormattedData(0, std::vector<double>(static_cast<size_t>(n), -120.0));
  // The carrier frequency is a divisor in the deviation; while it is still 0 the answer is 0
  // instead of a division by zero.
  EXPECT_EQ(pn.ComputeAllanVariance(0, true, 1e-3, 1e6), 0) << "no carrier measured yet";
  ctrl_.carrierHz = 1e9;
  EXPECT_EQ(pn.BeforeSweep(), S_OK);
  pn.TakeSweepReadings();
  const std::vector<double>& x = pn.GetXValues(-1);
  struct Case {
    double tau;
    double fmax;
  };
  for (const Case& c : {Case{1.1e-3, 1e6}, Case{1.3e-2, 1e5}, Case{1.7e-6, 1e7}, Case{0.37e-4, 3e4}}) {
    const double expected = NaiveAllan(x, -120, 1e9, c.tau, c.fmax);
    ASSERT_GT(expected, 0);
    EXPECT_NEAR(pn.ComputeAllanVariance(0, true, c.tau, c.fmax), expected, expected * 1e-9)
        << c.tau << " " << c.fmax;
  }
  // Just the first point lies at or below this fmax, and one point spans no interval to integrate.
  EXPECT_EQ(pn.ComputeAllanVariance(0, true, 1e-3, x[1] * 0.999), 0) << "fmax below the second point";
}

}  // namespace
