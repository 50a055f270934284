// The transient instrument on the simulated measurement controller: its
// time axes (table fits, video trigger, advanced windows and zoom-out),
// the trigger source's primary sweep, both sub-modes fed per sweep, the
// narrow window reprocessed when it moves, the long record joined from
// windows, the phase references a failed sweep leaves, the narrow
// parameters and the averaging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/ProgramContext.h"
#include "graphmgr/GraphMgr.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "instr/InstrTR.h"
#include "instr/StimulusTR.h"
#include "instr/chain/ChainFaces.h"
#include "instr/chain/Formats.h"
#include "instr/chain/TraceChain.h"
#include "instr/chain/ProcChain.h"
#include "support/instr_fixture.h"
#include "support/meas_only_factory.h"
#include "testing/asserts.h"
#include "testing/gdi_canvas.h"

namespace {

class InstrTRTest : public ::testing::Test {
 protected:
  void SetUp() override { instrtest::EnsureTestTree(); }

  // One sweep started by a BUS trigger (the source stays as set unless
  // it is INTernal).
  static void Sweep(CInstrTR& tr) {
    tr.GetTrigSys().SetContinuous(false);
    ASSERT_TRUE(tr.GetTrigSys().Initiate(0));
    ASSERT_TRUE(tr.Trigger());
    ASSERT_TRUE(instrtest::PumpUntil([&] { return !tr.IsSweepRunning(); }));
  }
  static IMeasCtrl& Ctrl() {
    IMeasCtrl* ctrl = nullptr;
    EXPECT_EQ(GetMeasCtrl(&ctrl), S_OK);
    return *ctrl;
  }

  instrtest::TestRegistry registry_;
};

// ---- the time axis ---------------------------------------------------------------------------------

TEST_F(InstrTRTest, AxesStartOnTheTablesLongestRow) {
  CInstrTR tr(registry_);
  for (int t : {0, 1}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(tr.GetPoints(t), 801);
    EXPECT_DOUBLE_EQ(tr.GetSpan(t), 10.0);
    EXPECT_EQ(tr.GetChain(t)->GetOutData(t).size(), 801u);
  }
  EXPECT_EQ(tr.GetNarrowStimulus().GetTableType(), 1);  // 25.6 MHz: 8 ns
  EXPECT_EQ(tr.GetWideStimulus().GetTableType(), 1);
  EXPECT_DOUBLE_EQ(tr.GetStart(1), -8.0);
}

TEST_F(InstrTRTest, VideoTriggerKeepsTimeZeroInsideTheRecord) {
  CInstrTR tr(registry_);
  tr.SetTriggerSource(BrellInstr::kTrigSourceNarrowVideo);
  CStimulusTR& axis = tr.GetNarrowStimulus();
  EXPECT_TRUE(axis.IsVideoTrigger());
  EXPECT_FALSE(tr.GetWideStimulus().IsVideoTrigger());
  tr.SetSpan(1.0, 1);
  ASSERT_DOUBLE_EQ(tr.GetSpan(1), 1.0);
  struct Case {
    double start, want;
  };
  for (Case c : {Case{0.3, 0}, Case{-2.0, -0.8}, Case{-0.5, -0.5}}) {
    tr.SetStart(c.start, 1);
    EXPECT_DOUBLE_EQ(tr.GetStart(1), c.want) << c.start;
    EXPECT_DOUBLE_EQ(tr.GetSpan(1), 1.0);
  }
  tr.SetCenter(100, 1);
  EXPECT_DOUBLE_EQ(tr.GetStart(1), 0);
  EXPECT_DOUBLE_EQ(tr.GetStop(1), 1.0);
  tr.SetCenter(-100, 1);
  EXPECT_DOUBLE_EQ(tr.GetStart(1), -0.8);
  // Without the video trigger the start may go up to 1 s after it.
  tr.SetTriggerSource(BrellInstr::kTrigSourceInternal);
  tr.SetStart(0.3, 1);
  EXPECT_DOUBLE_EQ(tr.GetStart(1), 0.3);
  tr.SetStart(5, 1);
  EXPECT_DOUBLE_EQ(tr.GetStart(1), 1.0);
}

TEST_F(InstrTRTest, ASpanTakesTheNearestRowAndTheAxisCrossesZeroExactly) {
  CInstrTR tr(registry_);
  tr.SetSpan(1.4e-3, 0);  // rows 1 ms and 2 ms
  EXPECT_DOUBLE_EQ(tr.GetSpan(0), 1e-3);
  EXPECT_EQ(tr.GetPoints(0), 1001);
  tr.SetStart(-3.33e-4, 0);
  const std::vector<double>& x = tr.GetXValues(0);
  int zeros = 0;
  for (double v : x) zeros += v == 0.0;
  EXPECT_EQ(zeros, 1);
  for (double v : x) EXPECT_TRUE(v == 0 || std::fabs(v) > 1e-12) << v;
  // SetPoints and SetLog leave the axis alone.
  tr.GetWideStimulus().SetPoints(5);
  tr.GetWideStimulus().SetLog(true);
  EXPECT_EQ(tr.GetPoints(0), 1001);
  EXPECT_FALSE(tr.GetWideStimulus().IsLog());
}

TEST_F(InstrTRTest, AdvancedModeShowsAWindowOrTheWholeRecordThinnedOut) {
  CInstrTR tr(registry_);
  tr.SetNarrowAutoMode(true);
  tr.SetNarrowTimeResolution(1e-6);
  tr.SetSpan(1.563e-3, 1);
  CStimulusTR& axis = tr.GetNarrowStimulus();
  ASSERT_EQ(axis.GetRecordPoints(), 1564);
  EXPECT_EQ(tr.GetPoints(1), 1001);
  EXPECT_FALSE(axis.IsFullRecord());
  const double start = tr.GetStart(1);
  // The window's start snaps to the sample grid and stays in the record.
  tr.SetNarrowDisplayStart(start + 10.4e-6);
  EXPECT_NEAR(axis.GetDisplayStart(), start + 10e-6, 1e-15);
  EXPECT_NEAR(tr.GetFirstX(1), start + 10e-6, 1e-15);
  EXPECT_NEAR(tr.GetLastX(1) - tr.GetFirstX(1), 1000e-6, 1e-15);
  tr.SetNarrowDisplayStart(start - 1);
  EXPECT_DOUBLE_EQ(axis.GetDisplayStart(), start);
  tr.SetNarrowDisplayStart(start + 1);
  EXPECT_NEAR(axis.GetDisplayStart(), tr.GetStop(1) - 1000e-6, 1e-15);

  tr.SetNarrowZoomOut(true);
  ASSERT_EQ(tr.GetPoints(1), 783);
  const std::vector<double>& x = tr.GetXValues(1);
  EXPECT_DOUBLE_EQ(x.front(), tr.GetStart(1));
  EXPECT_DOUBLE_EQ(x.back(), tr.GetStop(1));
  EXPECT_NEAR(x[1] - x[0], 2e-6, 1e-15);  // every second sample
  EXPECT_EQ(tr.GetChain(1)->GetOutData(1).size(), 783u);
  tr.SetNarrowZoomOut(false);
  EXPECT_EQ(tr.GetPoints(1), 1001);
}

TEST_F(InstrTRTest, TablesFollowTheRangeAndABadOneIsReported) {
  CInstrTR tr(registry_);
  tr.SetNarrowFrequencyRange(5);
  EXPECT_EQ(tr.GetNarrowFrequencyRange(), 5);
  EXPECT_EQ(tr.GetNarrowStimulus().GetTableType(), 14);
  EXPECT_DOUBLE_EQ(tr.GetSpan(1), 10.002432);
  EXPECT_DOUBLE_EQ(tr.GetNarrowFrequencyRangeValue(), 3125);
  torva::test::ExpectAsserts asserts;
  tr.SetNarrowFrequencyRange(6);
  EXPECT_TRUE(asserts.Saw("TR range type outside the range table"));
  EXPECT_EQ(tr.GetNarrowFrequencyRange(), 5);
  tr.GetNarrowStimulus().SelectTable(7);
  EXPECT_EQ(tr.GetNarrowStimulus().GetCurrentRow(), nullptr);
  EXPECT_TRUE(asserts.Saw("m_pTable"));
}

// ---- narrow and wide parameters ----------------------------------------------------------------------

TEST_F(InstrTRTest, NarrowTargetIsLimitedAndPicksItsRange) {
  CInstrTR tr(registry_);
  tr.SetNarrowTargetFrequency(1e6);
  EXPECT_DOUBLE_EQ(tr.GetNarrowTargetFrequency(), 1e7);
  EXPECT_FALSE(tr.IsWideSpanEnabled());
  tr.SetNarrowFrequencyRange(0);  // 80 MHz needs the target above 750 MHz
  EXPECT_EQ(tr.GetNarrowFrequencyRange(), 2);
  tr.SetNarrowTargetFrequency(1e9);
  tr.SetNarrowFrequencyRange(0);
  EXPECT_EQ(tr.GetNarrowFrequencyRange(), 0);
  EXPECT_EQ(tr.GetNarrowStimulus().GetTableType(), 0);
  EXPECT_TRUE(tr.Is80MSpanEnabled());
  tr.SetNarrowTargetFrequency(1.5e8);
  EXPECT_EQ(tr.GetNarrowFrequencyRange(), 2);
  EXPECT_EQ(tr.GetNarrowStimulus().GetTableType(), 5);
}

TEST_F(InstrTRTest, ConverterOffsetKeepsTheDisplayedTarget) {
  CInstrTR tr(registry_);
  tr.SetNarrowTargetFrequency(1e9);
  tr.SetUdcMode(1);
  tr.SetUdcLo(1e9);
  tr.SetUdcState(true);
  EXPECT_DOUBLE_EQ(tr.GetNarrowTargetFrequency(), 1e9 + 1e7) << "1 GHz lies below the offset: the lowest target";
  tr.SetNarrowTargetFrequency(3e9);
  EXPECT_DOUBLE_EQ(tr.GetNarrowTargetFrequency(), 3e9);
  EXPECT_DOUBLE_EQ(tr.GetNarrowParam().GetTarget(), 2e9);
  // The reference stays inside the 1.6 MHz range around the target.
  EXPECT_DOUBLE_EQ(tr.GetNarrowFrequencyReference(), 3e9 - 0.8e6);
}

// ---- sweeps ---------------------------------------------------------------------------------------------------

TEST_F(InstrTRTest, TriggerSourcePicksThePrimarySweep) {
  CInstrTR tr(registry_);
  tr.SetTriggerSource(BrellInstr::kTrigSourceExternal);
  EXPECT_EQ(tr.GetSweepCtrl()->GetDspId(), BrellModes::DspId::WTR);
  EXPECT_DOUBLE_EQ(tr.GetXResolution(), 1e-8);
  EXPECT_EQ(tr.BeforeSweep(), S_OK);
  EXPECT_EQ(static_cast<std::int32_t>(tr.GetSweepStartParam()), -1);
  int a = -1;
  EXPECT_EQ(Ctrl().GetTrParamA(&a), S_OK);
  EXPECT_EQ(a, 1);

  tr.SetTriggerSource(BrellInstr::kTrigSourceNarrowVideo);
  EXPECT_EQ(tr.GetSweepCtrl()->GetDspId(), BrellModes::DspId::NTR);
  EXPECT_DOUBLE_EQ(tr.GetXResolution(), 1e-9);

  tr.SetTriggerSource(BrellInstr::kTrigSourceInternal);
  tr.SetSpan(0.5, 0);
  tr.SetSpan(0.2, 1);
  EXPECT_DOUBLE_EQ(tr.GetSweepTime(), 0.5);
  EXPECT_EQ(tr.BeforeSweep(), S_OK);
  EXPECT_EQ(tr.GetSweepStartParam(), 500u);
  EXPECT_EQ(Ctrl().GetTrParamA(&a), S_OK);
  EXPECT_EQ(a, 0);
  // The narrow set-up went out: target, range and start.
  double k = 0, o = 0;
  int m = -1;
  EXPECT_EQ(Ctrl().GetTrValueK(&k), S_OK);
  EXPECT_EQ(Ctrl().GetTrParamM(&m), S_OK);
  EXPECT_EQ(Ctrl().GetTrValueO(&o), S_OK);
  EXPECT_DOUBLE_EQ(k, tr.GetNarrowParam().GetTarget());
  EXPECT_EQ(m, tr.GetNarrowFrequencyRange());
  EXPECT_DOUBLE_EQ(o, tr.GetStart(1));
}

// A sweep of either primary fills the wide trace and the narrow traces.
TEST_F(InstrTRTest, BothSubModesAreFedPerSweep) {
  for (int source : {BrellInstr::kTrigSourceBus, BrellInstr::kTrigSourceNarrowVideo}) {
    SCOPED_TRACE(source);
    CInstrTR tr(registry_);
    tr.SetTriggerSource(source);
    tr.SetTraceParameter(1, 0);
    tr.SetTraceParameter(2, 1);
    tr.SetTraceParameter(3, 2);
    tr.SetSpan(1e-3, 1);
    tr.SetSpan(1e-5, 0);
    ASSERT_EQ(tr.GetPoints(0), 1251);
    Sweep(tr);
    for (int t = 0; t < 4; ++t) {
      const std::vector<double> shown = tr.GetFormattedData(t);
      ASSERT_EQ(static_cast<int>(shown.size()), tr.GetPoints(t)) << t;
      EXPECT_NE(shown.back(), 0) << t;
    }
    // The simulated step: the wide frequency starts a quarter up the 0.4 ..
    // 1.2 GHz band, the narrow one within its swing below the 1 GHz target.
    EXPECT_NEAR(tr.GetFormattedData(0).front(), 6e8, 2e7);
    EXPECT_NEAR(tr.GetFormattedData(1).front(), 1e9, 8.3e6);
  }
}

// The controller converts the first phase reference of a sweep and fails
// the second.
class SecondConversionFails final : public CDummyMeasCtrl {
 public:
  AnaHw::Status ConvertTrValue(double /*time*/, double* value) override {
    if (++conversions == 2) return ANA_E_FAIL;
    *value = 1.0;
    return ANA_S_OK;
  }
  int conversions = 0;
};

using ConversionFactory = instrtest::MeasOnlyFactory<SecondConversionFails>;

double PhaseReference(CInstrTR& tr, int trace) {
  return dynamic_cast<const FFormatNTR&>(*tr.GetNarrowChain().GetTrace(trace).Format().nodeData).GetPhaseRefValue();
}

// A sweep whose second phase reference cannot be converted fails and sets
// none: the first phase trace keeps the reference it had too.
TEST_F(InstrTRTest, APhaseReferenceThatCannotBeConvertedSetsNone) {
  ConversionFactory factory;
  AnaHw::HwControllersScope hw(BrellContext::Current(), false, &factory);
  ASSERT_EQ(&Ctrl(), factory.made) << "the controller the instrument works with";
  instrtest::TestRegistry registry(instrtest::EnvWith(*factory.made));
  CInstrTR tr(registry);
  tr.SetTriggerSource(BrellInstr::kTrigSourceBus);
  tr.SetTraceParameter(2, 2);
  tr.SetTraceParameter(3, 2);
  Sweep(tr);
  EXPECT_EQ(factory.made->conversions, 2);
  EXPECT_EQ(PhaseReference(tr, 2), 0);
  EXPECT_EQ(PhaseReference(tr, 3), 0);
  EXPECT_TRUE(tr.GetSweepFlag()) << "the sweep failed";
}

// With advanced mode a moved window is reprocessed at once: the trace
// shows the record's samples of the new window.
TEST_F(InstrTRTest, ADisplayStartChangeReprocessesTheWindow) {
  CInstrTR tr(registry_);
  tr.SetTriggerSource(BrellInstr::kTrigSourceBus);
  tr.SetTraceParameter(1, 0);
  tr.SetNarrowAutoMode(true);
  tr.SetNarrowTimeResolution(1e-6);
  tr.SetSpan(2.5e-3, 1);
  ASSERT_EQ(tr.GetNarrowStimulus().GetRecordPoints(), 2501);
  Sweep(tr);
  ASSERT_TRUE(tr.IsReprocessValid());
  const std::vector<double> first = tr.GetFormattedData(1);
  tr.SetNarrowDisplayStart(tr.GetStart(1) + 500e-6);
  const std::vector<double> moved = tr.GetFormattedData(1);
  ASSERT_EQ(moved.size(), 1001u);
  for (size_t i = 0; i + 500 < first.size(); i += 50) EXPECT_DOUBLE_EQ(moved[i], first[i + 500]) << i;
  int firstSample = -1, last = -1, shownFirst = -1, shownCount = -1;
  tr.TrGetSweepRange(firstSample, last, shownFirst, shownCount);
  EXPECT_EQ(last, 2500);
  EXPECT_EQ(shownFirst, 500);
  EXPECT_EQ(shownCount, 1001);
  tr.TrShiftTime(-100, true);
  EXPECT_DOUBLE_EQ(tr.GetFormattedData(1)[100], first[500]);
  // Zoomed out and back: every point of the window is the record's again.
  tr.SetNarrowDisplayStart(tr.GetStart(1));
  tr.SetNarrowZoomOut(true);
  const std::vector<double> whole = tr.GetFormattedData(1);
  ASSERT_EQ(static_cast<int>(whole.size()), tr.GetPoints(1));
  EXPECT_EQ(whole.size(), 835u);
  EXPECT_DOUBLE_EQ(whole[167], first[501]);  // every third sample
  tr.SetNarrowZoomOut(false);
  EXPECT_EQ(tr.GetFormattedData(1), first);
}

// A record of 10001 points is read window by window, one point of
// overlap between them; the joined record is the controller's record.
TEST_F(InstrTRTest, LongDataJoinsTheWindowsIntoTheWholeRecord) {
  CInstrTR tr(registry_);
  tr.SetTriggerSource(BrellInstr::kTrigSourceBus);
  tr.SetTraceParameter(1, 0);
  tr.SetNarrowTraceFormat(1, 0);
  tr.SetNarrowAutoMode(true);
  tr.SetNarrowTimeResolution(1e-6);
  tr.SetSpan(1e-2, 1);
  ASSERT_EQ(tr.GetNarrowStimulus().GetRecordPoints(), 10001);
  EXPECT_EQ(tr.GetLongData(1), std::vector<double>{}) << "nothing measured yet";
  Sweep(tr);
  const double displayStart = tr.GetNarrowDisplayStart();

  const std::vector<double> record = tr.GetLongData(1).value_or(std::vector<double>{});
  ASSERT_EQ(record.size(), 10001u);
  IMeasCtrl& ctrl = Ctrl();
  const AnaHw::TrTableRow row = *tr.GetNarrowStimulus().GetCurrentRow();
  EXPECT_EQ(ctrl.SetTrTableN(0, &row), S_OK);
  std::vector<double> f(10001), p(10001), ph(10001);
  EXPECT_EQ(ctrl.ReadNtrTrace(f.data(), p.data(), ph.data()), S_OK);
  for (size_t i = 0; i < record.size(); i += 37) EXPECT_DOUBLE_EQ(record[i], f[i]) << i;
  EXPECT_DOUBLE_EQ(record.back(), f.back());
  EXPECT_DOUBLE_EQ(tr.GetNarrowDisplayStart(), displayStart);
  EXPECT_EQ(tr.GetLongData(0), std::vector<double>{});
}

TEST_F(InstrTRTest, AveragingTypeSwitchCarriesTheOnState) {
  CInstrTR tr(registry_);
  tr.SetAveragingCount(8);
  tr.SetAveraging(true);
  tr.StepAveraging();
  tr.StepAveraging();
  EXPECT_EQ(tr.GetAveragingCurrent(), 2);
  EXPECT_EQ(tr.GetWideChain().GetLinearAverager()->GetCount(), 2u);
  tr.SetAveragingType(0);
  EXPECT_EQ(tr.GetAveragingCurrent(), 2);
  tr.SetAveragingType(1);
  EXPECT_TRUE(tr.GetAveraging());
  EXPECT_EQ(tr.GetAveragingCurrent(), 0);
  EXPECT_FALSE(tr.GetNarrowChain().GetLinearAverager()->IsOn());
  tr.SetAveragingCount(1);
  tr.StepAveraging();
  tr.StepAveraging();
  EXPECT_EQ(tr.GetAveragingCurrent(), 1);
}

// The annotation of both sub-modes and their frequency bands.
TEST_F(InstrTRTest, AnnotationNamesBothSubModes) {
  CInstrTR tr(registry_);
  tr.SetSpan(1e-3, 0);
  tr.SetStart(-2e-4, 0);
  tr.SetTimeReference(1, 1);
  tr.SetMaxInputLevel(-10);
  std::vector<std::string> lines;
  tr.GetStimulusAnnotation(lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("WB: Left ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("  Span 1 ms"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("NB: Center ", 0), 0u) << lines[1];
  std::vector<std::string> first, second;
  tr.GetMeasAnnotation(first, second);
  EXPECT_EQ(first, (std::vector<std::string>{"WB: 400M-1.2GHz", "Max Input -10dBm"}));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].rfind("NB: ", 0), 0u);
  tr.SetMeasAnnotation(false);
  tr.GetMeasAnnotation(first, second);
  EXPECT_TRUE(first.empty());
}

// The pixels that differ between two pictures of one size.
struct Changes {
  RECT box{1 << 20, 1 << 20, -1, -1};  // smallest rectangle holding every change
  int count = 0;
  std::vector<int> perRow;
};

Changes Compare(const torva_gdi::Image& before, const torva_gdi::Image& after) {
  Changes c;
  c.perRow.assign(static_cast<size_t>(after.height), 0);
  for (int y = 0; y < after.height; ++y)
    for (int x = 0; x < after.width; ++x) {
      if (before.At(x, y) == after.At(x, y)) continue;
      ++c.count;
      ++c.perRow[static_cast<size_t>(y)];
      c.box = RECT{std::min<LONG>(c.box.left, x), std::min<LONG>(c.box.top, y), std::max<LONG>(c.box.right, x + 1),
                   std::max<LONG>(c.box.bottom, y + 1)};
    }
  return c;
}

// With the narrow video trigger the window's edges and time 0 are drawn
// as dotted lines on the narrow frequency trace; the target's grey line
// is there with any source. Every line runs across the graticule and
// nothing is drawn outside it, wherever the pen was left before.
TEST_F(InstrTRTest, VideoTriggerLinesAreDrawnOnTheNarrowFrequencyTrace) {
  struct Drawn {
    Changes changes;
    RECT grat{};
    int targetRow = 0;
  };
  auto draw = [](int source) {
    instrtest::TestRegistry registry;
    CInstrTR tr(registry);
    tr.SetTriggerSource(source);
    tr.SetTraceParameter(1, 0);
    tr.SetNarrowTraceFormat(1, 0);
    tr.SetSpan(1e-3, 1);
    GraphMgr::CGraphMgr& graph = *tr.GetGraphMgr();
    graph.SetRect(RECT{0, 0, 400, 300});
    graph.SetViewGrid(1, 1);
    graph.UpdateViews();
    for (int t = 0; t < 4; ++t) tr.SetTraceDisplay(t, t == 1);
    graph.SetActiveTrace(1);
    tr.DrawScale();
    const double target = tr.GetNarrowTargetFrequency();
    graph.SetScale(1, target - 2e6, target + 2e6, false);
    auto canvas = std::make_unique<torva_gdi_test::Canvas>(400, 300);
    graph.Draw(canvas->dc(), nullptr, nullptr);
    MoveToEx(canvas->dc(), 3, 3, nullptr);  // where drawing text last left the pen
    const torva_gdi::Image before = canvas->Image();
    tr.DrawTraces(canvas->dc(), RECT{0, 0, 400, 300});
    Drawn d;
    d.changes = Compare(before, canvas->Image());
    d.grat = *graph.GetGratRect(1);
    d.targetRow = graph.GetValuePixel(1, 0, target).y;
    return d;
  };
  const Drawn internal = draw(BrellInstr::kTrigSourceInternal);
  const Drawn video = draw(BrellInstr::kTrigSourceNarrowVideo);
  EXPECT_GT(internal.changes.count, 100) << "the target line";
  EXPECT_GT(video.changes.count, internal.changes.count + 200) << "two window edges and time 0";
  for (const Drawn* d : {&internal, &video}) {
    const RECT& box = d->changes.box;
    EXPECT_GE(box.left, d->grat.left);
    EXPECT_GE(box.top, d->grat.top);
    EXPECT_LE(box.right, d->grat.right);
    EXPECT_LE(box.bottom, d->grat.bottom);
    // A dotted line across the graticule: every other pixel of its row.
    const int width = d->grat.right - d->grat.left;
    EXPECT_GE(d->changes.perRow[static_cast<size_t>(d->targetRow)], width / 2 - 1) << "the target's row";
  }
  // With the source INTernal the target's row is the whole drawing.
  EXPECT_EQ(internal.changes.count, internal.changes.perRow[static_cast<size_t>(internal.targetRow)]);
}

}  // namespace
