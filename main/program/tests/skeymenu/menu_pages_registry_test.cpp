// The measurement pages in the program's own registry, driven as a user
// does (hard keys by scan code, soft keys by clicks on the rendered
// window, numbers on the panel) and checked over SCPI: the page shapes of
// each family and mode, and what the stimulus, offset, marker, marker to,
// trigger, scale, format, trace view, marker function and search,
// attenuator, average and input pages do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "skeymenu/menu_driver.h"
#include "testing/row_names.h"

namespace {

using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::Send;
using menutest::WindowOf;
using menutest::ShownKey;

double Number(const std::string& answer) { return std::stod(answer); }

// The hidden lower-case items are the tree's own, not the parser's: they
// are read and set in-process.
bool InternalBool(const char* path) {
  bool value = false;
  Scpi(path).Query() >> value;
  return value;
}
void SetInternalBool(const char* path, bool value) { (Scpi(path) << value).Command(); }

// ---- page shapes, one table per family ---------------------------------------------------------------------

struct ShapeRow {
  inst_type mode;
  int hardkey;
  const char* title;
  std::vector<std::string> labels;
  // Keys that close a group; the key above the return key always does.
  std::set<int> groupEnds;
};

void PrintTo(const ShapeRow& row, std::ostream* out) {
  *out << BrellModes::kModes[row.mode].name << " key " << row.hardkey;
}

// A row's case: its mode, hard key and title.
std::string ShapeName(const ::testing::TestParamInfo<ShapeRow>& row) {
  return torva::test::NameOf(BrellModes::kModes[row.param.mode].name, row.param.hardkey, row.param.title);
}

class PageShapes : public testing::TestWithParam<ShapeRow> {
 public:
  static void SetUpTestSuite() { fixture_ = new RegistryFixture(true, 0, true, true); }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }

 protected:
  static RegistryFixture* fixture_;
};
RegistryFixture* PageShapes::fixture_ = nullptr;

TEST_P(PageShapes, TitleKeysAndGroups) {
  const ShapeRow& row = GetParam();
  MenuDriver menus(*fixture_);
  menus.ShowMode(row.mode);
  menus.Hardkey(row.hardkey);
  EXPECT_EQ(menus.Title(), row.title);
  const std::vector<ShownKey> keys = menus.Keys();
  ASSERT_EQ(keys.size(), row.labels.size() + 1);
  EXPECT_EQ(keys.back().label, "Return");
  std::set<int> ends = row.groupEnds;
  if (!row.labels.empty()) ends.insert(static_cast<int>(row.labels.size()) - 1);
  for (size_t i = 0; i < row.labels.size(); ++i) {
    EXPECT_EQ(keys[i].label, row.labels[i]) << i;
    EXPECT_EQ(keys[i].groupEnd, ends.count(static_cast<int>(i)) == 1) << row.labels[i];
  }
}

const std::vector<std::string> kMarkerKeys = {"Marker 1", "Marker 2",           "Marker 3",    "Marker 4",
                                              "Marker 5", "Marker 6",           "More Markers", "Clear Marker\nMenu",
                                              "Marker List", "More Functions"};
const std::vector<std::string> kCoupledMarkerKeys = {
    "Marker 1", "Marker 2",           "Marker 3",    "Marker 4", "Marker 5",
    "Marker 6", "More Markers",       "Clear Marker\nMenu", "Marker List", "Couple", "More Functions"};

INSTANTIATE_TEST_SUITE_P(Marker, PageShapes,
                         testing::Values(ShapeRow{inst_PN, 38, "Marker", kMarkerKeys, {6, 7}},
                                         ShapeRow{inst_SP, 38, "Marker", kMarkerKeys, {6, 7}},
                                         ShapeRow{inst_FP, 38, "Marker", kCoupledMarkerKeys, {6, 7}},
                                         ShapeRow{inst_TR, 38, "Marker", kCoupledMarkerKeys, {6, 7}},
                                         ShapeRow{inst_AM, 38, "Marker", kMarkerKeys, {6, 7}},
                                         ShapeRow{inst_BB, 38, "Marker", kMarkerKeys, {6, 7}},
                                         ShapeRow{inst_ZZ, 38, "Marker", kCoupledMarkerKeys, {6, 7}}), ShapeName);

const std::vector<std::string> kFctnKeys = {"Band Marker X", "Band Marker Y", "Analysis Range (X)",
                                            "Analysis Range (Y)", "Analysis Type"};
const std::vector<std::string> kCoupledFctnKeys = {"Band Marker X",      "Couple",             "Band Marker Y",
                                                   "Analysis Range (X)", "Analysis Range (Y)", "Analysis Type"};

INSTANTIATE_TEST_SUITE_P(MarkerFunction, PageShapes,
                         testing::Values(ShapeRow{inst_PN, 41, "Marker Function", kFctnKeys, {0, 1}},
                                         ShapeRow{inst_SP, 41, "Marker Function", kFctnKeys, {0, 1}},
                                         ShapeRow{inst_FP, 41, "Marker Function", kCoupledFctnKeys, {1, 2}},
                                         ShapeRow{inst_TR, 41, "Marker Function", kCoupledFctnKeys, {1, 2}},
                                         ShapeRow{inst_AM, 41, "Marker Function", kFctnKeys, {0, 1}},
                                         ShapeRow{inst_BB, 41, "Marker Function", kFctnKeys, {0, 1}},
                                         ShapeRow{inst_ZZ, 41, "Marker Function", kCoupledFctnKeys, {1, 2}}),
                         ShapeName);

const std::vector<std::string> kSearchKeys = {"Search Max",    "Search Min",    "Peak",
                                              "Target",        "Tracking",      "Band Marker X",
                                              "Band Marker Y", "Search Range (X)", "Search Range (Y)"};
const std::vector<std::string> kCoupledSearchKeys = {"Search Max",    "Search Min", "Peak",          "Target",
                                                     "Tracking",      "Band Marker X", "Couple",     "Band Marker Y",
                                                     "Search Range (X)", "Search Range (Y)"};

INSTANTIATE_TEST_SUITE_P(MarkerSearch, PageShapes,
                         testing::Values(ShapeRow{inst_PN, 39, "Marker Search", kSearchKeys, {3, 4, 5, 6}},
                                         ShapeRow{inst_SP, 39, "Marker Search", kSearchKeys, {3, 4, 5, 6}},
                                         ShapeRow{inst_FP, 39, "Marker Search", kCoupledSearchKeys, {3, 4, 6, 7}},
                                         ShapeRow{inst_TR, 39, "Marker Search", kCoupledSearchKeys, {3, 4, 6, 7}},
                                         ShapeRow{inst_AM, 39, "Marker Search", kSearchKeys, {3, 4, 5, 6}},
                                         ShapeRow{inst_BB, 39, "Marker Search", kSearchKeys, {3, 4, 5, 6}},
                                         ShapeRow{inst_ZZ, 39, "Marker Search", kCoupledSearchKeys, {3, 4, 6, 7}}),
                         ShapeName);

const std::vector<std::string> kMarkerToOffsets = {"Marker -> Start", "Marker -> Stop"};
const std::vector<std::string> kMarkerToAll = {"Marker -> Start", "Marker -> Stop", "Marker -> Center"};

INSTANTIATE_TEST_SUITE_P(
    MarkerTo, PageShapes,
    testing::Values(ShapeRow{inst_PN, 40, "Marker To", kMarkerToOffsets, {}},
                    ShapeRow{inst_SP, 40, "Marker To", kMarkerToAll, {}},
                    ShapeRow{inst_FP, 40, "Marker To", kMarkerToAll, {}},
                    ShapeRow{inst_TR, 40, "Marker To", {"Marker ->\nTarget Freq", "Marker ->\nPhase Reference"}, {}},
                    ShapeRow{inst_AM, 40, "Marker To", kMarkerToOffsets, {}},
                    ShapeRow{inst_BB, 40, "Marker To", kMarkerToOffsets, {}},
                    ShapeRow{inst_ZZ, 40, "Marker To", {}, {}}), ShapeName);

const std::vector<std::string> kStartOffsets = {"1Hz", "10Hz", "100Hz", "1kHz"};
const std::vector<std::string> kStopOffsets = {"100kHz", "1MHz", "5MHz", "10MHz", "20MHz", "40MHz", "100MHz"};
const std::vector<std::string> kFpVoltages = {"DC Control Start", "DC Control Stop", "DC Control Center",
                                              "DC Control Span",  "DC Power Start",  "DC Power Stop",
                                              "DC Power Center",  "DC Power Span"};
const std::vector<std::string> kTrTimes = {"Wide Span",           "Wide Ref Position",      "Wide Time Offset",
                                           "Narrow Span",         "Narrow Ref Position",    "Narrow Time Offset",
                                           "Narrow Settings\n-> Wide", "Wide Settings\n-> Narrow"};

INSTANTIATE_TEST_SUITE_P(
    Stimulus, PageShapes,
    testing::Values(ShapeRow{inst_PN, 13, "Start", kStartOffsets, {}}, ShapeRow{inst_PN, 14, "Stop", kStopOffsets, {}},
                    ShapeRow{inst_AM, 13, "Start", kStartOffsets, {}},
                    ShapeRow{inst_AM, 14, "Stop", {"100kHz", "1MHz", "5MHz", "10MHz", "20MHz", "40MHz"}, {}},
                    ShapeRow{inst_BB, 13, "Start", kStartOffsets, {}}, ShapeRow{inst_BB, 14, "Stop", kStopOffsets, {}},
                    ShapeRow{inst_SP, 13, "Start/Center", {"Start", "Stop", "Center", "Span", "Carrier To"}, {}},
                    ShapeRow{inst_SP, 14, "Stop/Span", {"Start", "Stop", "Center", "Span", "Carrier To"}, {}},
                    ShapeRow{inst_FP, 13, "Start/Center", kFpVoltages, {3}},
                    ShapeRow{inst_FP, 14, "Stop/Span", kFpVoltages, {3}},
                    ShapeRow{inst_TR, 13, "Time Offset", kTrTimes, {2, 5}},
                    ShapeRow{inst_TR, 14, "Span", kTrTimes, {2, 5}}, ShapeRow{inst_ZZ, 13, "Start/Center", {}, {}},
                    ShapeRow{inst_ZZ, 14, "Stop/Span", {}, {}}), ShapeName);

const std::vector<std::string> kScaleKeys = {"Auto Scale",      "Divisions",           "Scale/Div", "Reference Position",
                                             "Reference Value", "Marker ->\nReference", "X Axis"};
const std::vector<std::string> kScaleAllKeys = {"Auto Scale",         "Auto Scale All",  "Divisions",
                                                "Scale/Div",          "Reference Position", "Reference Value",
                                                "Marker ->\nReference", "X Axis"};
std::vector<std::string> With(std::vector<std::string> keys, size_t at, std::vector<std::string> more) {
  keys.insert(keys.begin() + static_cast<long>(at), more.begin(), more.end());
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Scale, PageShapes,
    testing::Values(ShapeRow{inst_PN, 10, "Scale", kScaleKeys, {0, 4, 5}},
                    ShapeRow{inst_SP, 10, "Scale", kScaleKeys, {0, 4, 5}},
                    ShapeRow{inst_FP, 10, "Scale", kScaleAllKeys, {1, 5, 6}},
                    ShapeRow{inst_TR, 10, "Scale", With(kScaleAllKeys, 7, {"Trigger Freq ->\nReference"}), {1, 5, 7}},
                    ShapeRow{inst_AM, 10, "Scale", kScaleKeys, {0, 4, 5}},
                    ShapeRow{inst_BB, 10, "Scale", kScaleKeys, {0, 4, 5}},
                    ShapeRow{inst_ZZ, 10, "Scale", With(kScaleAllKeys, 8, {"X Unit", "Y Unit", "X Axis Type"}),
                             {1, 5, 6, 7}}), ShapeName);

std::vector<std::string> TriggerKeys(const char* mode) {
  return {std::string("Trigger to\n") + mode, "Hold", "Single", "Continuous", "Restart", "Manual\nTrigger",
          "Source", "Ext Trig Polarity", "Ext Trig Output", "Average Trigger"};
}

INSTANTIATE_TEST_SUITE_P(
    Trigger, PageShapes,
    testing::Values(ShapeRow{inst_PN, 19, "Trigger", TriggerKeys("Phase Noise"), {0, 3, 5, 6, 7, 8}},
                    ShapeRow{inst_SP, 19, "Trigger", TriggerKeys("Spectrum Monitor"), {0, 3, 5, 6, 7, 8}},
                    ShapeRow{inst_FP, 19, "Trigger", With(TriggerKeys("Freq & Power"), 10, {"Mode"}),
                             {0, 3, 5, 6, 7, 8, 9}},
                    ShapeRow{inst_TR, 19, "Trigger", With(TriggerKeys("Transient"), 10, {"Ext Trig Timing Adj."}),
                             {0, 3, 5, 6, 7, 8, 9}},
                    ShapeRow{inst_AM, 19, "Trigger", TriggerKeys("AM Noise"), {0, 3, 5, 6, 7, 8}},
                    ShapeRow{inst_BB, 19, "Trigger", TriggerKeys("Baseband Noise"), {0, 3, 5, 6, 7, 8}},
                    ShapeRow{inst_ZZ, 19, "Trigger", {}, {}}), ShapeName);

const std::vector<std::string> kWindowKeys = {"Phase Noise", "Spectrum Monitor", "Freq & Power", "Transient",
                                              "AM Noise",    "Baseband Noise",   "User"};

INSTANTIATE_TEST_SUITE_P(
    InputAverageAttenuator, PageShapes,
    testing::Values(ShapeRow{inst_PN, 6, "Input Port", {"Input Port", "Downconverter"}, {0}},
                    ShapeRow{inst_PN, 15, "Attenuator", {"Input Attenuator"}, {}},
                    ShapeRow{inst_PN, 11, "Average", {"Averaging\nRestart", "Avg Factor", "Averaging", "Correlation"}, {2}},
                    ShapeRow{inst_SP, 11, "Average/BW",
                             {"Averaging\nRestart", "Avg Factor", "Averaging", "Averaging Type", "RBW"}, {3}},
                    ShapeRow{inst_FP, 11, "Average", {"Averaging\nRestart", "Avg Factor", "Averaging"}, {}},
                    ShapeRow{inst_ZZ, 11, "Average", {}, {}}), ShapeName);

INSTANTIATE_TEST_SUITE_P(
    DcSource, PageShapes,
    testing::Values(ShapeRow{inst_PN, 16, "DC Control Voltage",
                             {"DC Control Output", "DC Control Voltage", "Min Ctrl Voltage Limit",
                              "Max Ctrl Voltage Limit", "DC Control Delay", "Execute\nControl Voltage Cal",
                              "Control Voltage Cal", "Auto Freq Control"},
                             {1, 3, 4, 6}},
                    ShapeRow{inst_SP, 17, "DC Power Voltage",
                             {"DC Power Output", "DC Power Voltage", "Min Pwr Voltage Limit", "Max Pwr Voltage Limit",
                              "DC Power Delay"},
                             {1, 3}}), ShapeName);

const std::vector<std::string> kDisplayKeys = {"Update", "Edit Title Label", "Title Label", "Y # of Digits",
                                               "Relative Y-Scale", "Meas Condition", "Marker Information",
                                               "Color Type", "Limit Test", "Security Level", "Progress Indicator"};

INSTANTIATE_TEST_SUITE_P(
    DisplayFormatView, PageShapes,
    testing::Values(ShapeRow{inst_PN, 7, "Display", kDisplayKeys, {0, 2, 6, 7, 8, 9}},
                    ShapeRow{inst_FP, 7, "Display", With(kDisplayKeys, 9, {"Allocate"}), {0, 2, 6, 7, 8, 9, 10}},
                    ShapeRow{inst_PN, 9, "Format", {}, {}},
                    ShapeRow{inst_SP, 9, "Format", {"Format", "Detector Mode"}, {}},
                    ShapeRow{inst_FP, 9, "Format",
                             {"Frequency Format", "Sensitivity Aperture", "Frequency Reference",
                              "Marker ->\nFrequency Reference"},
                             {0}},
                    ShapeRow{inst_TR, 9, "Format",
                             {"Frequency Format", "Frequency Reference", "Marker ->\nFrequency Reference", "Phase Unit",
                              "Wrap Phase", "Phase X Reference", "Marker ->\nPhase X Reference"},
                             {2}},
                    ShapeRow{inst_BB, 9, "Format", {"Format"}, {}},
                    ShapeRow{inst_AM, 8, "Measurement View", With(kWindowKeys, 0, {"Show Window"}), {0}}), ShapeName);

const std::vector<std::string> kTraceKeys = {"Smoothing", "Aperture", "Data Hold", "Display Trace", "Data -> Mem",
                                             "Data Math", "Offset", "Marker -> -Offset", "Persistence",
                                             "Copy to USER", "Trace Label"};

INSTANTIATE_TEST_SUITE_P(
    TraceAndSetup, PageShapes,
    testing::Values(ShapeRow{inst_SP, 12, "Trace View", kTraceKeys, {1, 2, 5, 7, 9}},
                    ShapeRow{inst_PN, 12, "Trace View", With(kTraceKeys, 10, {"Spurious"}), {1, 2, 5, 7, 10}},
                    ShapeRow{inst_AM, 12, "Trace View", With(kTraceKeys, 10, {"Spurious"}), {1, 2, 5, 7, 10}},
                    ShapeRow{inst_BB, 12, "Trace View", With(kTraceKeys, 10, {"Spurious"}), {1, 2, 5, 7, 10}},
                    ShapeRow{inst_TR, 12, "Trace View", With(kTraceKeys, 5, {"Memory Trace"}), {1, 2, 6, 8, 10}},
                    ShapeRow{inst_FP, 12, "Trace View", With(kTraceKeys, 5, {"Memory Trace"}), {1, 2, 6, 8, 10}},
                    ShapeRow{inst_ZZ, 12, "Trace View",
                             With(With(kTraceKeys, 0, {"Enable Trace"}), 12, {"Trace Annotation"}),
                             {0, 2, 3, 6, 8, 10, 11}},
                    ShapeRow{inst_PN, 18, "Setup",
                             {"Frequency Band", "Nominal Frequency", "Carrier Search", "IF Gain",
                              "LO PhNoise Optimize", "Measurement Quality", "Capture Range", "Reference Oscillator"},
                             {2, 3, 4, 5, 6}},
                    ShapeRow{inst_SP, 18, "Setup", {"Reference Level"}, {}},
                    ShapeRow{inst_FP, 18, "Setup",
                             {"Sweep Parameter", "Frequency Band", "Nominal Frequency", "Carrier Search",
                              "Freq Resolution", "Point Delay", "Points", "Max Input Level"},
                             {0, 3, 4, 5, 6}},
                    ShapeRow{inst_TR, 18, "Setup",
                             {"Wide Max Frequency", "Wide Freq Range", "Target Freq", "Freq Range", "Phase Reference",
                              "Recalc\nPhase Reference", "Max Input Level", "Video Trigger", "Advanced Setup"},
                             {1, 4, 5, 6, 7}},
                    ShapeRow{inst_AM, 18, "Setup",
                             {"Frequency Band", "Nominal Frequency", "Carrier Search", "Measurement Quality",
                              "Fast Measurement"},
                             {2, 3}},
                    ShapeRow{inst_BB, 18, "Setup",
                             {"IF Gain", "Measurement Quality", "Cutoff Frequency", "Discharge\n DC Block Capacitor"},
                             {0, 1}},
                    ShapeRow{inst_ZZ, 18, "Setup", {}, {}}), ShapeName);

// ---- the root page at start ----------------------------------------------------------------------------------

TEST(MeasurementPages, TheTreeOfTheShownInstrumentIsBound) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  EXPECT_EQ(menus.Title(), "PN Menu");
  menus.ShowMode(inst_SP);
  EXPECT_EQ(menus.Title(), "SP Menu");
  menus.ShowMode(inst_ZZ);
  EXPECT_EQ(menus.Title(), "USER Menu");
  // The instrument that sweeps does not move the tree; the active window does.
  Send(":TRIG:MODE FP1");
  EXPECT_EQ(menus.Title(), "USER Menu");
  Send(":DISP:WIND:ACT TR1");
  EXPECT_EQ(menus.Title(), "TR Menu");
  f.End();
}

// ---- Start/Center and Stop/Span -------------------------------------------------------------------------------

struct SpSweep {
  double start, stop, center, span;
};
SpSweep ReadSp() {
  return {Number(Ask(":SENS:SP:FREQ:STAR?")), Number(Ask(":SENS:SP:FREQ:STOP?")), Number(Ask(":SENS:SP:FREQ:CENT?")),
          Number(Ask(":SENS:SP:FREQ:SPAN?"))};
}

// Equal but for the rounding of a coupled value.
bool Same(double a, double b) { return std::fabs(a - b) <= 1e-5 * std::fabs(b); }

// Which SP sweep item the open entry edits: one knob step moves it, and
// what stays tells which (a start step keeps the stop, a center step the
// span, a span step the center; a stop step moves all but the entry).
std::string SpEntryItem(MenuDriver& menus) {
  const SpSweep before = ReadSp();
  menus.Knob();
  const SpSweep after = ReadSp();
  if (Same(after.start, before.start) && Same(after.stop, before.stop)) return "none";
  if (Same(after.stop, before.stop)) return "STAR";
  if (Same(after.span, before.span)) return "CENT";
  if (Same(after.center, before.center)) return "SPAN";
  return "STOP";
}

// The n-th press in a row of Start/Center, from a fresh start: the page's
// selected key and the item of the entry it opens.
TEST(MeasurementPages, SpStartCenterSwitchesOnEveryRepeatedPress) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  struct Press {
    int count;
    bool ends;
    int selected;
    const char* entry;
  };
  constexpr const char* kEnds = "SENS:SP:FREQ:ends";
  for (const Press& press : {Press{1, true, 0, "STAR"}, Press{2, false, 2, "CENT"}, Press{3, true, 0, "STAR"}}) {
    SCOPED_TRACE(press.count);
    menus.ShowMode(inst_SP);
  Send(":SENS:SP:FREQ:STAR 10E6;:SENS:SP:FREQ:STOP 50E6");
    SetInternalBool(kEnds, true);
    for (int i = 0; i < press.count; ++i) menus.Hardkey(13);
    EXPECT_EQ(menus.Title(), "Start/Center");
    EXPECT_EQ(InternalBool(kEnds), press.ends);
    EXPECT_EQ(menus.Selected(), press.selected);
    EXPECT_EQ(SpEntryItem(menus), press.entry);
  }
  // Start/Center, then Stop/Span: Stop, and the stored function stays.
  Send(":SENS:SP:FREQ:STAR 10E6;:SENS:SP:FREQ:STOP 50E6");
  SetInternalBool(kEnds, true);
  menus.Hardkey(13);
  menus.Hardkey(14);
  EXPECT_EQ(menus.Title(), "Stop/Span");
  EXPECT_TRUE(InternalBool(kEnds));
  EXPECT_EQ(SpEntryItem(menus), "STOP");
  // A command between two presses makes the second a first press.
  Send(":SENS:SP:FREQ:STAR 10E6;:SENS:SP:FREQ:STOP 50E6");
  menus.Hardkey(13);
  Send(":SENS:SP:AVER:COUN 4");
  menus.Hardkey(13);
  EXPECT_TRUE(InternalBool(kEnds));
  EXPECT_EQ(SpEntryItem(menus), "STAR");
  f.End();
}

TEST(MeasurementPages, SpBasebandDisablesStartCenterAndSpanOnly) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_SP);
  Send(":DIAG:SERV:SP:BAS ON");
  menus.Hardkey(14);
  for (const auto& [label, enabled] : std::vector<std::pair<std::string, bool>>{
           {"Start", false}, {"Stop", true}, {"Center", false}, {"Span", false}, {"Carrier To", true}})
    EXPECT_EQ(menus.Key(label).enabled, enabled) << label;
  f.End();
}

// ---- the offset pages -------------------------------------------------------------------------------------------

std::vector<std::string> EnabledKeys(MenuDriver& menus) {
  std::vector<std::string> enabled;
  for (const ShownKey& key : menus.Keys())
    if (key.enabled && key.label != "Return") enabled.push_back(key.label);
  return enabled;
}

TEST(MeasurementPages, OffsetPagesOfferWhatTheBandRangeAndCutoffAllow) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  struct Row {
    const char* setup;
    int hardkey;
    std::vector<std::string> enabled;
  };
  const Row rows[] = {
      {":TRIG:MODE PN1;:DISP:WIND:ACT PN1;:SENS:PN:FBAN BAND1;:SENS:PN:CRAN NORM", 14, {"100kHz", "1MHz", "5MHz"}},
      {":SENS:PN:CRAN WIDE", 14, {"100kHz", "1MHz", "5MHz", "10MHz", "20MHz", "40MHz"}},
      {":TRIG:MODE BB1;:DISP:WIND:ACT BB1;:SENS:BB:COFR HIGH", 13, {"1kHz"}},
      {":SENS:BB:COFR LOW", 13, {"1Hz", "10Hz", "100Hz", "1kHz"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setup);
    Send(row.setup);
    menus.Hardkey(row.hardkey);
    EXPECT_EQ(EnabledKeys(menus), row.enabled);
  }
  menus.ShowMode(inst_PN);
  Send(":SENS:PN:FBAN BAND1;:SENS:PN:CRAN NORM;:SENS:PN:FREQ:STOP 100000");
  menus.Hardkey(14);
  EXPECT_TRUE(menus.Key("100kHz").radio);
  menus.Click("1MHz");
  EXPECT_EQ(Ask(":SENS:PN:FREQ:STOP?"), "+1.00000000000E+006");
  EXPECT_TRUE(menus.Key("1MHz").radio);
  EXPECT_FALSE(menus.Key("100kHz").radio);
  f.End();
}

// ---- Marker To ----------------------------------------------------------------------------------------------------

TEST(MeasurementPages, MarkerToSnapsThePnMarkerOntoTheOffsetLists) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  menus.SweepOnce("PN");
  Send(":CALC:PN:TRAC:MARK1:STAT ON;:CALC:PN:TRAC:ALLM:ACT 1;:CALC:PN:TRAC:MARK1:X 55");
  menus.Hardkey(40);
  menus.Click("Marker -> Start");
  EXPECT_EQ(Ask(":SENS:PN:FREQ:STAR?"), "+1.00000000000E+001");
  Send(":CALC:PN:TRAC:MARK1:X 3E6");
  menus.Click("Marker -> Stop");
  EXPECT_EQ(Ask(":SENS:PN:FREQ:STOP?"), "+5.00000000000E+006");
  f.End();
}

TEST(MeasurementPages, MarkerToOfTransientsWantsAFrequencyTrace) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_TR);
  Send(":CALC:TR:ALLT:ACT 3;:CALC:TR:TRAC3:MARK1:STAT ON;:CALC:TR:TRAC3:ALLM:ACT 1");
  menus.Hardkey(40);
  EXPECT_FALSE(menus.Key("Marker ->\nTarget Freq").enabled);
  EXPECT_FALSE(menus.Key("Marker ->\nPhase Reference").enabled);
  Send(":CALC:TR:ALLT:ACT 2;:CALC:TR:TRAC2:MARK1:STAT ON;:CALC:TR:TRAC2:ALLM:ACT 1");
  EXPECT_TRUE(menus.Key("Marker ->\nTarget Freq").enabled);
  f.End();
}

// ---- the Marker pages ----------------------------------------------------------------------------------------------

TEST(MeasurementPages, MarkerPageActivatesMarkerOneAndAllOffClearsTheTen) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  menus.SweepOnce("PN");
  for (int n = 1; n <= 10; ++n) Send(":CALC:PN:TRAC:MARK" + std::to_string(n) + ":STAT OFF");
  menus.Hardkey(38);
  EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK1:STAT?"), "1");
  EXPECT_EQ(menus.Selected(), 0);
  EXPECT_TRUE(menus.Key("Marker 1").checked);
  // The entry it opened edits marker 1's position.
  menus.Type("25000");
  EXPECT_NEAR(Number(Ask(":CALC:PN:TRAC:MARK1:X?")), 25000, 2500);

  Send(":CALC:PN:TRAC:MARK3:STAT ON;:CALC:PN:TRAC:MARK9:STAT ON");
  menus.Click("Clear Marker\nMenu");
  EXPECT_EQ(menus.Title(), "Clear Marker\nMenu");
  EXPECT_FALSE(menus.Key("Marker 2").enabled) << "a marker that is off";
  EXPECT_TRUE(menus.Key("Marker 9").enabled);
  menus.Click("All OFF");
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(Ask(":CALC:PN:TRAC:MARK" + std::to_string(n) + ":STAT?"), "0") << n;
  EXPECT_FALSE(menus.Key("All OFF").enabled);
  f.End();
}

// ---- Trigger ----------------------------------------------------------------------------------------------------------

TEST(MeasurementPages, TriggerPageMovesTheTriggerAndRunsContinuously) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  Send(":TRIG:MODE SP1;:INIT:PN:CONT OFF");
  // The PN window stays active while SP sweeps: its tree stays bound.
  EXPECT_EQ(menus.Title(), "PN Menu");
  menus.Hardkey(19);
  for (const char* label : {"Hold", "Single", "Continuous", "Restart", "Manual\nTrigger"})
    EXPECT_FALSE(menus.Key(label).enabled) << label;
  EXPECT_TRUE(menus.Key("Trigger to\nPhase Noise").enabled);
  menus.Click("Trigger to\nPhase Noise");
  EXPECT_EQ(Ask(":TRIG:MODE?"), "PN1");
  EXPECT_FALSE(menus.Key("Trigger to\nPhase Noise").enabled);
  EXPECT_TRUE(menus.Key("Continuous").enabled);
  menus.Click("Continuous");
  EXPECT_EQ(Ask(":INIT:PN:CONT?"), "1");
  EXPECT_TRUE(menus.Key("Continuous").radio);
  EXPECT_FALSE(menus.Key("Hold").radio);
  menus.Click("Hold");
  EXPECT_EQ(Ask(":INIT:PN:CONT?"), "0");
  f.End();
}

// ---- Scale -------------------------------------------------------------------------------------------------------------

TEST(MeasurementPages, ScalePageOpensTheScalePerDivisionEntry) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  Send(":DISP:PN:TRAC:Y:SCAL:PDIV 10");
  menus.Hardkey(10);
  EXPECT_EQ(menus.Selected(), 2);
  menus.Type("5");
  EXPECT_EQ(Number(Ask(":DISP:PN:TRAC:Y:SCAL:PDIV?")), 5);
  f.End();
}

TEST(MeasurementPages, TriggerFrequencyBecomesTheTransientReference) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_TR);
  Send(":CALC:TR:ALLT:ACT 1;:TRIG:TR:SOUR WVID");
  const std::string centre = Ask(":TRIG:TR:WIDE:VID:FREQ:CENT?");
  menus.Hardkey(10);
  ASSERT_TRUE(menus.Key("Trigger Freq ->\nReference").enabled);
  menus.Click("Trigger Freq ->\nReference");
  EXPECT_EQ(Number(Ask(":DISP:TR:TRAC:Y:SCAL:RLEV?")), Number(centre));
  Send(":TRIG:TR:SOUR INT");
  EXPECT_FALSE(menus.Key("Trigger Freq ->\nReference").enabled);
  f.End();
}


// ---- what the Format, Trace View, marker, attenuator, average and input pages do -----------------------------

// One program for the page actions below: each test sets what it reads.
class PageActions : public testing::Test {
 public:
  static void SetUpTestSuite() {
    fixture_ = new RegistryFixture(true, 0, true, true);
    menus_ = new MenuDriver(*fixture_);
  }
  static void TearDownTestSuite() {
    fixture_->End();
    delete menus_;
    delete fixture_;
    menus_ = nullptr;
    fixture_ = nullptr;
  }

 protected:
  static RegistryFixture* fixture_;
  static MenuDriver* menus_;
  MenuDriver& menus = *menus_;
};
RegistryFixture* PageActions::fixture_ = nullptr;
MenuDriver* PageActions::menus_ = nullptr;

// An array or a number of the program's tree, read in-process (the
// lower-case readings are not the parser's).
std::vector<double> Reals(const std::string& path) {
  ScpiArray values;
  Scpi(path).Query() >> values;
  return {values.begin(), values.end()};
}
double Real(const std::string& path) {
  double value = 0;
  Scpi(path).Query() >> value;
  return value;
}

// Turns every marker of the trace ("CALC:FP:TRAC2") off, then the listed
// ones on at their X positions; the last listed becomes the active one.
void Markers(const std::string& trace, const std::vector<std::pair<int, double>>& on) {
  for (int n = 1; n <= 10; ++n) Send(":" + trace + ":MARK" + std::to_string(n) + ":STAT OFF");
  for (const auto& [n, x] : on) {
    const std::string marker = ":" + trace + ":MARK" + std::to_string(n);
    Send(marker + ":STAT ON;" + marker + ":X " + std::to_string(x));
    Send(":" + trace + ":ALLM:ACT " + std::to_string(n));
  }
}

// Marker n of the trace on, active, and moved by a search ("MAX", "MIN").
void SearchTo(const std::string& trace, int n, const std::string& search) {
  const std::string marker = ":" + trace + ":MARK" + std::to_string(n);
  Send(marker + ":STAT ON;:" + trace + ":ALLM:ACT " + std::to_string(n) + ";" + marker + ":SEAR:EXEC:" + search);
}

// Equal to the twelve digits an answer carries.
bool Close(double answer, double value) { return std::fabs(answer - value) <= 1e-11 * std::fabs(value) + 1e-300; }

std::vector<bool> Enabled(MenuDriver& menus, const std::vector<std::string>& labels) {
  std::vector<bool> enabled;
  for (const std::string& label : labels) enabled.push_back(menus.Key(label).enabled);
  return enabled;
}

// FP Format: the frequency keys follow the active trace's parameter, the
// frequency format and the active marker.
struct FpFormatRow {
  const char* name;
  int trace;  // 1 and 4 measure frequency, 2 power, 3 current
  const char* form;
  bool marker;
  std::vector<bool> enabled;  // Frequency Format, Sensitivity Aperture, Frequency Reference, Marker -> Reference
};
void PrintTo(const FpFormatRow& row, std::ostream* out) { *out << row.name; }

class FpFormatKeys : public PageActions, public testing::WithParamInterface<FpFormatRow> {};

TEST_P(FpFormatKeys, FollowTheParameterFormatAndMarker) {
  const FpFormatRow& row = GetParam();
  menus.ShowMode(inst_FP);
  const std::string trace = "CALC:FP:TRAC" + std::to_string(row.trace);
  Send(std::string(":CALC:FP:ALLT:ACT ") + std::to_string(row.trace) + ";:" + trace + ":FORM:FREQ " + row.form);
  Markers(trace, row.marker ? std::vector<std::pair<int, double>>{{1, 1e-3}} : std::vector<std::pair<int, double>>{});
  menus.Hardkey(9);
  ASSERT_EQ(menus.Title(), "Format");
  EXPECT_EQ(Enabled(menus, {"Frequency Format", "Sensitivity Aperture", "Frequency Reference",
                            "Marker ->\nFrequency Reference"}),
            row.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FpFormatKeys,
    testing::Values(FpFormatRow{"PowerTrace", 2, "HZ", true, {false, false, false, false}},
                    FpFormatRow{"CurrentTrace", 3, "PPM", true, {false, false, false, false}},
                    FpFormatRow{"Sensitivity", 1, "HZV", true, {true, true, false, false}},
                    FpFormatRow{"Absolute", 1, "HZ", true, {true, false, false, true}},
                    FpFormatRow{"AbsoluteNoMarker", 4, "HZ", false, {true, false, false, false}},
                    FpFormatRow{"Deviation", 1, "PPM", true, {true, false, true, true}},
                    FpFormatRow{"DeviationNoMarker", 1, "DHZ", false, {true, false, true, false}}),
    [](const testing::TestParamInfo<FpFormatRow>& row) { return std::string(row.param.name); });

// The aperture's value is on its key; Marker -> Frequency Reference writes
// the active marker's (marker 3's) absolute Y reading, not marker 1's.
TEST_F(PageActions, FpMarkerToFrequencyReferenceWritesTheActiveMarkersReading) {
  menus.SweepOnce("FP");
  menus.ShowMode(inst_FP);
  Send(":CALC:FP:ALLT:ACT 1;:CALC:FP:TRAC1:FORM:FREQ HZV;:CALC:FP:TRAC1:SAP 2.5");
  menus.Hardkey(9);
  // A positive value's text starts with the blank of its sign.
  EXPECT_EQ(menus.FullLabel("Sensitivity Aperture"), "Sensitivity Aperture\n[ 2.5%]");
  Send(":CALC:FP:TRAC1:FORM:FREQ DHZ;:CALC:FP:TRAC1:REF:FREQ 12345");
  SearchTo("CALC:FP:TRAC1", 1, "MAX");
  SearchTo("CALC:FP:TRAC1", 3, "MIN");
  const double third = Real("CALC:FP:TRAC1:MARK3:y_abs");
  ASSERT_NE(third, Real("CALC:FP:TRAC1:MARK1:y_abs")) << "the two markers must read apart";
  menus.Click("Marker ->\nFrequency Reference");
  EXPECT_TRUE(Close(Number(Ask(":CALC:FP:TRAC1:REF:FREQ?")), third));
}

// TR Format on the phase trace: the phase keys are usable and the
// frequency keys not; Marker -> Phase X Reference writes the active
// marker's X, on the frequency trace as well.
TEST_F(PageActions, TrPhaseKeysAndMarkerToPhaseXReference) {
  menus.ShowMode(inst_TR);
  Send(":CALC:TR:ALLT:ACT 4;:CALC:TR:TRAC4:FORM:PHAS:XREF 0");
  Markers("CALC:TR:TRAC4", {{2, 2e-3}});
  menus.Hardkey(9);
  const std::vector<std::string> labels = {"Frequency Format", "Frequency Reference", "Marker ->\nFrequency Reference",
                                           "Phase Unit",       "Wrap Phase",          "Phase X Reference",
                                           "Marker ->\nPhase X Reference"};
  EXPECT_EQ(Enabled(menus, labels), (std::vector<bool>{false, false, false, true, true, true, true}));
  const double x = Real("CALC:TR:TRAC4:MARK2:x_abs");
  ASSERT_NE(x, 0);
  menus.Click("Marker ->\nPhase X Reference");
  EXPECT_TRUE(Close(Number(Ask(":CALC:TR:TRAC4:FORM:PHAS:XREF?")), x));

  Send(":CALC:TR:ALLT:ACT 2;:CALC:TR:TRAC2:FORM:FREQ PCT");
  Markers("CALC:TR:TRAC2", {{1, 1e-3}});
  EXPECT_EQ(Enabled(menus, labels), (std::vector<bool>{true, true, true, false, false, false, true}));
  // On the frequency trace the reference takes the active marker's Y.
  menus.SweepOnce("TR");
  menus.ShowMode(inst_TR);
  Send(":CALC:TR:ALLT:ACT 2;:CALC:TR:TRAC2:REF:FREQ 12345");
  SearchTo("CALC:TR:TRAC2", 1, "MAX");
  SearchTo("CALC:TR:TRAC2", 3, "MIN");
  const double third = Real("CALC:TR:TRAC2:MARK3:y_abs");
  ASSERT_NE(third, Real("CALC:TR:TRAC2:MARK1:y_abs")) << "the two markers must read apart";
  menus.Hardkey(9);
  menus.Click("Marker ->\nFrequency Reference");
  EXPECT_TRUE(Close(Number(Ask(":CALC:TR:TRAC2:REF:FREQ?")), third));
  Markers("CALC:TR:TRAC2", {});
  EXPECT_EQ(Enabled(menus, labels), (std::vector<bool>{true, true, false, false, false, false, false}));
}

// Trace View: Data -> Mem stores the data trace in memory; the third key of
// Copy to USER copies the active trace into USER trace 3 and shows it;
// Marker -> -Offset moves the offset by minus the marker's reading.
TEST_F(PageActions, TraceViewStoresCopiesAndOffsets) {
  menus.SweepOnce("SP");
  menus.ShowMode(inst_SP);
  Send(":CALC:SP:TRAC:MATH:FUNC NORM;:CALC:SP:TRAC:MATH:OFFS 0");
  const std::vector<double> data = Reals("CALC:SP:TRAC:DATA:FDAT");
  ASSERT_GT(data.size(), 10u);
  ASSERT_NE(Reals("CALC:SP:TRAC:DATA:FMEM"), data) << "the memory must differ before";
  menus.Hardkey(12);
  ASSERT_EQ(menus.Title(), "Trace View");
  menus.Click("Data -> Mem");
  EXPECT_EQ(Reals("CALC:SP:TRAC:DATA:FMEM"), data);

  Send(":DISP:USER:TRAC3:STAT OFF");
  menus.Click("Copy to USER");
  ASSERT_EQ(menus.Title(), "Copy to USER");
  menus.Click("Copy to USER3");
  EXPECT_EQ(Reals("CALC:USER:TRAC3:DATA:FDAT"), data);
  EXPECT_EQ(Ask(":DISP:USER:TRAC3:STAT?"), "1");
  menus.Click("Return");

  Markers("CALC:SP:TRAC", {});
  EXPECT_FALSE(menus.Key("Marker -> -Offset").enabled);
  SearchTo("CALC:SP:TRAC", 1, "MAX");
  Send(":CALC:SP:TRAC:MATH:OFFS 2");
  const double reading = Real("CALC:SP:TRAC:MARK1:y_trace");
  ASSERT_NE(reading, 0);
  menus.Click("Marker -> -Offset");
  EXPECT_TRUE(Close(Number(Ask(":CALC:SP:TRAC:MATH:OFFS?")), 2 - reading));
}

// Marker Function: the X band marker's edges are usable only while it is
// on, its state key turns it on, an analysis range is chosen by its
// choice; FP couples the X band markers of its traces.
TEST_F(PageActions, MarkerFunctionTurnsTheBandMarkerOnAndPicksTheRange) {
  menus.ShowMode(inst_PN);
  Send(":CALC:PN:TRAC:BDM:X:STAT OFF;:CALC:PN:TRAC:FUNC:DOM:X BDM");
  menus.Hardkey(41);
  ASSERT_EQ(menus.Title(), "Marker Function");
  menus.Click("Band Marker X");
  ASSERT_EQ(menus.Title(), "Band Marker X");
  const std::vector<std::string> edges = {"Start", "Stop", "Center", "Span"};
  EXPECT_EQ(Enabled(menus, edges), (std::vector<bool>{false, false, false, false}));
  menus.Click("Band Marker X");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:BDM:X:STAT?"), "1");
  EXPECT_EQ(Enabled(menus, edges), (std::vector<bool>{true, true, true, true}));
  menus.Click("Return");
  menus.Click("Analysis Range (X)");
  menus.Click("Full Range");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:FUNC:DOM:X?"), "FRAN");

  menus.ShowMode(inst_FP);
  Send(":CALC:FP:ALLT:BDM:X:COUP:STAT OFF");
  menus.Hardkey(41);
  menus.Click("Couple");
  EXPECT_EQ(Ask(":CALC:FP:ALLT:BDM:X:COUP:STAT?"), "1");
}

// Marker Search: entering without an active marker turns marker 1 on and
// makes it active; Search Max and Search Min move it onto the trace's
// extremes; without an active marker the Peak page's keys are unusable.
TEST_F(PageActions, MarkerSearchActivatesMarkerOneAndFindsTheExtremes) {
  menus.SweepOnce("SP");
  menus.ShowMode(inst_SP);
  Markers("CALC:SP:TRAC", {});
  menus.Hardkey(39);
  ASSERT_EQ(menus.Title(), "Marker Search");
  EXPECT_EQ(Ask(":CALC:SP:TRAC:MARK1:STAT?"), "1");
  EXPECT_EQ(Ask(":CALC:SP:TRAC:ALLM:ACT?"), "+1");
  const std::vector<double> data = Reals("CALC:SP:TRAC:DATA:FDAT");
  ASSERT_FALSE(data.empty());
  menus.Click("Search Max");
  EXPECT_TRUE(Close(Number(Ask(":CALC:SP:TRAC:MARK1:Y?")), *std::max_element(data.begin(), data.end())));
  menus.Click("Search Min");
  EXPECT_TRUE(Close(Number(Ask(":CALC:SP:TRAC:MARK1:Y?")), *std::min_element(data.begin(), data.end())));

  menus.Click("Peak");
  ASSERT_EQ(menus.Title(), "Peak");
  const std::vector<std::string> peakKeys = {"Search Peak",  "Search Peak All", "Search Left",
                                             "Search Right", "Peak Excursion",  "Peak Polarity"};
  EXPECT_EQ(Enabled(menus, peakKeys), std::vector<bool>(6, true));
  Markers("CALC:SP:TRAC", {});
  EXPECT_EQ(Enabled(menus, peakKeys), std::vector<bool>(6, false));
}

// Attenuator, Average and Input Port: the attenuator is never usable on
// BB; the Input Port key names the input of the triggered mode; Averaging
// and Avg Factor set the mode's averaging.
TEST_F(PageActions, AttenuatorAverageAndInputFollowTheMode) {
  menus.ShowMode(inst_PN);
  menus.Hardkey(15);
  EXPECT_TRUE(menus.Key("Input Attenuator").enabled);
  menus.Hardkey(6);
  EXPECT_EQ(menus.FullLabel("Input Port"), "Input Port\n[RF IN]");
  EXPECT_FALSE(menus.Key("Input Port").enabled);
  EXPECT_EQ(Ask(":SENS:DCON:STAT?"), "0");
  EXPECT_FALSE(menus.Key("Downconverter").enabled) << "no downconverter is connected";
  menus.ShowMode(inst_BB);
  menus.Hardkey(15);
  EXPECT_FALSE(menus.Key("Input Attenuator").enabled);
  menus.Hardkey(6);
  EXPECT_EQ(menus.FullLabel("Input Port"), "Input Port\n[BASEBAND IN]");

  menus.ShowMode(inst_PN);
  Send(":SENS:PN:AVER:STAT OFF;:SENS:PN:AVER:COUN 4");
  menus.Hardkey(11);
  menus.Click("Averaging");
  EXPECT_EQ(Ask(":SENS:PN:AVER:STAT?"), "1");
  menus.Click("Avg Factor");
  menus.Type("16");
  EXPECT_EQ(Number(Ask(":SENS:PN:AVER:COUN?")), 16);
}

// In FP's pass/fail tester display the Format page keeps the frequency
// format but not the sensitivity aperture, and every key of the Trace
// View, Marker Function and Marker Search pages is unusable; back in the
// analyzer they are usable again.
TEST_F(PageActions, TheFpTesterDisplayDisablesThePagesKeys) {
  menus.ShowMode(inst_FP);
  Send(":CALC:FP:ALLT:ACT 1;:CALC:FP:TRAC1:FORM:FREQ HZV");
  Markers("CALC:FP:TRAC1", {{1, 1e-3}});
  struct Page {
    int hardkey;
    const char* title;
  };
  const Page pages[] = {{12, "Trace View"}, {41, "Marker Function"}, {39, "Marker Search"}};
  for (const bool tester : {true, false}) {
    SCOPED_TRACE(tester ? "tester" : "analyzer");
    Send(tester ? ":TRIG:FP:MODE TEST" : ":TRIG:FP:MODE ANAL");
    menus.ShowMode(inst_FP);
    menus.Hardkey(9);
    EXPECT_TRUE(menus.Key("Frequency Format").enabled);
    EXPECT_EQ(menus.Key("Sensitivity Aperture").enabled, !tester);
    for (const Page& page : pages) {
      SCOPED_TRACE(page.title);
      menus.Hardkey(page.hardkey);
      ASSERT_EQ(menus.Title(), page.title);
      std::vector<std::string> usable;
      for (const ShownKey& key : menus.Keys())
        if (key.enabled && key.label != "Return") usable.push_back(key.label);
      if (tester)
        EXPECT_TRUE(usable.empty()) << usable.front();
      else
        EXPECT_FALSE(usable.empty());
    }
  }
}

}  // namespace
