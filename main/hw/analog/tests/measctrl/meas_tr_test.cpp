// The transient (TR) part of the measurement controller over the simulated
// boards, its DSP commands recorded: the 64-word set-up record and its
// fields, the answer handed to the calculation objects, the narrow raw
// blocks, the wide and narrow reads, the configuration load and the
// downconverter's level corrections.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <functional>
#include <limits>

#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/TrTables.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "meas_ctrl_rig.h"

namespace {

namespace MB = AnaHw::MeasBuild;
using torva::test::DspCall;
using torva::test::MeasCtrlRig;
using torva::test::RecordingDspCmdIf;

// Recorded calls are picked out by these ids, and replies are scripted under the same ids, so a
// wrong value here makes a test see no call at all rather than a wrong one.
constexpr uint32_t kSetTrConfig = 0x1400048;
constexpr uint32_t kSetupTr = 0x1400049;
constexpr uint32_t kTrAnswer = 0x140004a;
constexpr uint32_t kReadWide = 0x140004b;
constexpr uint32_t kReadNarrow = 0x140004c;
constexpr uint32_t kReadout = 0x1400015;
constexpr uint32_t kReadWindow = 0x1400016;
constexpr uint32_t kDconvState = 0x1400006;

// Copies the recorded calls with this id in the order they were sent. The result is empty when
// there was none, which the narrow read test uses to show that no raw data was fetched.
std::vector<DspCall> CallsOf(MeasCtrlRig& rig, uint32_t id) {
  std::vector<DspCall> out;
  for (const DspCall& c : rig.dsp.Calls())
    if (c.id == id) out.push_back(c);
  return out;
}

// Splits the double byte for byte in host memory order, without numeric conversion, so the two
// words compare exactly with a recorded field. WordsDouble is its inverse.
std::vector<int32_t> DoubleWords(double v) {
  int32_t w[2];
  std::memcpy(w, &v, sizeof v);
  return {w[0], w[1]};
}
// Reads the words at `at` and `at + 1` without a bounds check, so a caller has to know that both
// exist. The record tests therefore assert the size of 64 words before they read a field.
double WordsDouble(const std::vector<int32_t>& words, size_t at) {
  double v = 0;
  std::memcpy(&v, &words[at], sizeof v);
  return v;
}
float WordFloat(const std::vector<int32_t>& words, size_t at) { return std::bit_cast<float>(words[at]); }

// The words of an answer as the DSP would send them.
std::vector<int32_t> AnswerWords(const MB::TrState& state) {
  // Uses an encoder of its own, so building an answer leaves no call in the log of the rig under
  // test. The state is pushed between Lock and Execute, and the single Execute makes front() the
  // call that holds it.
  RecordingDspCmdIf encoder;
  encoder.Lock();
  MB::PushTrState(encoder, state);
  EXPECT_EQ(encoder.Execute(kTrAnswer, true, 0, 0), S_OK);
  encoder.Unlock();
  return encoder.Calls().front().words;
}

std::vector<int32_t> FloatWords(const std::vector<float>& values) {
  std::vector<int32_t> out;
  for (float f : values) out.push_back(std::bit_cast<int32_t>(f));
  return out;
}

// An answer with both sub-modes valid: a wide record of `wide` points and
// a narrow one of `narrow` points, neither with samples around the trace,
// exponent 0, N 2 and a power factor that makes power = word x 0.01.
MB::TrState Answer(int wide, int narrow) {
  MB::TrState s;
  s.ch0Used = s.ch1Used = true;
  s.k1 = 0;
  // One raw word per wide point, against three per narrow point (frequency, power, phase) in
  // ch1Config below, hence `wide` here and 3 * narrow there as the fourth entry.
  s.ch0Config = {wide, 0, 0, wide, 2, 1};
  s.ch0Value = 125e6;
  // The table has one entry, which k1 = 0 selects. With N 2 a raw word of 1.0 equals N/2 and
  // stands for the whole entry, so the wide tests expect 1.0 to become 25 MHz before the segment
  // multiplier; the narrow 1 MHz works alike.
  s.ch0Freqs = {25e6};
  s.ch1Lo = 1e9;
  s.ch1LoSign = 1;
  s.ch1IfOffset = 2e6;
  s.k2 = 0;
  s.ch1Config = {narrow, 0, 0, 3 * narrow, 2, 1};
  s.ch1Value = 125e6;
  s.ch1Freqs = {1e6};
  return s;
}

// A rig whose controller is already started when a test gets it. A test that must place files
// before the start, such as the exchange test with its calibration, uses MeasCtrlRig directly
// instead.
class TrRig : public MeasCtrlRig {
 public:
  TrRig() { Start(); }
  // Sends the record (narrow primary unless wide) and returns its words.
  std::vector<int32_t> Setup(bool wide = false, bool inverted = false) {
    // Empties the call log so that the record found below belongs to this set-up. Replies scripted
    // beforehand have to survive the clearing, because the tests call ScriptAnswer first and Setup
    // afterwards.
    dsp.Clear();
    EXPECT_EQ(ctrl->SetupTrSweep(wide, inverted, 0.0, 1.0), S_OK);
    const std::vector<DspCall> calls = CallsOf(*this, kSetupTr);
    // An empty result means that no record was sent. Callers check the size before indexing, so
    // that case ends as a failed assertion instead of a read past the end.
    return calls.empty() ? std::vector<int32_t>{} : calls.back().words;
  }
  // Queues the encoded state as the reply to the answer command. It takes effect with the next
  // Setup, so it has to be called before it.
  void ScriptAnswer(const MB::TrState& state) { dsp.Script(kTrAnswer, {AnswerWords(state), 0}); }
};

// ---- the record ------------------------------------------------------------------------------

TEST(TrRecordTest, AfterOpenTheRecordHoldsItsResetValuesIn64Words) {
  // The indices below count 32-bit words, and a double takes two of them: the one at 21 fills 21
  // and 22, so the next starts at 23. Inserting a field shifts each index behind it, here and in
  // the field rows.
  TrRig rig;
  const std::vector<int32_t> w = rig.Setup();
  ASSERT_EQ(w.size(), 64u);
  EXPECT_EQ(w[0], 1) << "attenuation index of the controller";
  EXPECT_EQ(w[1], 0) << "flag V";
  EXPECT_EQ(WordsDouble(w, 2), 5.0) << "maximum input level";
  EXPECT_EQ(w[14], 2) << "narrow set-up kind";
  EXPECT_EQ(w[16], 1) << "trigger source of the controller";
  EXPECT_EQ(w[20], 32) << "segment multiplier";
  EXPECT_EQ(WordsDouble(w, 21), 400e6);
  EXPECT_EQ(WordsDouble(w, 23), 1.2e9);
  EXPECT_EQ(WordsDouble(w, 27), -20.0) << "wide video-trigger threshold";
  EXPECT_EQ(WordsDouble(w, 29), 25e6);
  EXPECT_EQ(WordsDouble(w, 43), 1e9) << "narrow target";
  EXPECT_EQ(w[45], 1) << "narrow range type";
  EXPECT_EQ(WordsDouble(w, 48), -30.0);
  EXPECT_EQ(WordsDouble(w, 50), 25.6e6);
  EXPECT_EQ(w[55], 0) << "narrow video mode";
}

// One setter and the place where its value must appear. The length of `words` decides how much of
// the record is compared, so a row says nothing about the words next to its field.
struct FieldCase {
  const char* name;
  std::function<void(CMeasCtrl&)> write;
  size_t word;                  // first word of the field
  std::vector<int32_t> words;   // expected words from there on
};

class TrFieldTest : public ::testing::TestWithParam<FieldCase> {};

// The setters act on the controller, and their effect becomes visible when the next set-up sends
// the record. Each row starts from a fresh rig, so no earlier setter can supply the expected
// words.
TEST_P(TrFieldTest, EachSetterWritesItsFieldOfTheRecord) {
  const FieldCase& c = GetParam();
  TrRig rig;
  c.write(*rig.ctrl);
  const std::vector<int32_t> w = rig.Setup();
  ASSERT_EQ(w.size(), 64u);
  const std::vector<int32_t> got(w.begin() + static_cast<long>(c.word),
                                 w.begin() + static_cast<long>(c.word + c.words.size()));
  EXPECT_EQ(got, c.words);
}

std::vector<int32_t> Cat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The six values differ from each other, so two exchanged columns would show up. With the type in
// front, a row takes 1 + 2 + 5 = 8 words: table E fills 35 to 42, directly before value K at 43,
// and table N fills 56 to 63, the end of the record.
const AnaHw::TrTableRow kRow{0.25, 64, 4, 1001, 170, 171};

// The rows use small distinctive values, mostly away from the reset values, so a setter that does
// nothing fails its row. Segment is the longest mixed field: two integers at 19 and 20, then
// doubles at 21 and 23, with value F following at 25.
INSTANTIATE_TEST_SUITE_P(
    Rows, TrFieldTest,
    ::testing::Values(
        FieldCase{"FlagV", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrFlagV(true), S_OK); }, 1, {1}},
        FieldCase{"ValueU", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueU(-7.5), S_OK); }, 2, DoubleWords(-7.5)},
        FieldCase{"FlagC", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrFlagC(true), S_OK); }, 15, {1}},
        FieldCase{"ValueD", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueD(0.125), S_OK); }, 17, DoubleWords(0.125)},
        FieldCase{"Segment", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrSegment(1, 64, 3e9, 4.5e9), S_OK); }, 19,
                  Cat(Cat({1, 64}, DoubleWords(3e9)), DoubleWords(4.5e9))},
        FieldCase{"ValueF", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueF(-1e-6), S_OK); }, 25, DoubleWords(-1e-6)},
        FieldCase{"ValueI", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueI(6e6), S_OK); }, 29, DoubleWords(6e6)},
        FieldCase{"ValueH", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueH(-2e6), S_OK); }, 31, DoubleWords(-2e6)},
        FieldCase{"ParamA", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrParamA(2), S_OK); }, 33, {2}},
        FieldCase{"ParamJ", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrParamJ(1), S_OK); }, 34, {1}},
        FieldCase{"TableE", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrTableE(5, &kRow), S_OK); }, 35,
                  Cat(Cat({5}, DoubleWords(0.25)), {64, 4, 1001, 170, 171})},
        FieldCase{"ValueK", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueK(2.5e9), S_OK); }, 43, DoubleWords(2.5e9)},
        FieldCase{"ParamM", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrParamM(4), S_OK); }, 45, {4}},
        FieldCase{"ValueO", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueO(2e-3), S_OK); }, 46, DoubleWords(2e-3)},
        FieldCase{"ValueS", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueS(-42.0), S_OK); }, 48, DoubleWords(-42.0)},
        FieldCase{"ValueR", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueR(1.6e6), S_OK); }, 50, DoubleWords(1.6e6)},
        FieldCase{"ValueQ", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrValueQ(3e5), S_OK); }, 52, DoubleWords(3e5)},
        FieldCase{"ParamB", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrParamB(3), S_OK); }, 54, {3}},
        FieldCase{"TableN", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTrTableN(7, &kRow), S_OK); }, 56,
                  Cat(Cat({7}, DoubleWords(0.25)), {64, 4, 1001, 170, 171})},
        FieldCase{"Attenuation", [](CMeasCtrl& c) { EXPECT_EQ(c.SetInputAttenuation(4), S_OK); }, 0, {4}},
        FieldCase{"TriggerSource", [](CMeasCtrl& c) { EXPECT_EQ(c.SetTriggerSource(5), S_OK); }, 16, {5}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TrRecordTest, TheFieldsOutsideTheRecordReadBackAndTheWideSetUpIsKindThree) {
  TrRig rig;
  CMeasCtrl& c = *rig.ctrl;
  EXPECT_EQ(c.SetTrValueG(1.5e6), S_OK);
  EXPECT_EQ(c.SetTrValueP(-2.5e5), S_OK);
  EXPECT_EQ(c.SetTrValueL(1.2e9), S_OK);
  double g = 0, p = 0, l = 0;
  EXPECT_EQ(c.GetTrValueG(&g), S_OK);
  EXPECT_EQ(c.GetTrValueP(&p), S_OK);
  EXPECT_EQ(c.GetTrValueL(&l), S_OK);
  EXPECT_EQ(std::vector<double>({g, p, l}), std::vector<double>({1.5e6, -2.5e5, 1.2e9}));
  const std::vector<int32_t> w = rig.Setup(true);
  ASSERT_EQ(w.size(), 64u);
  EXPECT_EQ(w[14], 3);
  // By the field rows, words 31 and 52 belong to H and Q, which this test does not set. Zero there
  // shows that writing G and P did not spill into these fields.
  for (double v : {WordsDouble(w, 31), WordsDouble(w, 52)}) EXPECT_EQ(v, 0.0) << "G and P stay outside";
}

// ---- the video-mode exchange and the narrow IF ------------------------------------------------

// Calibration whose IF and RF factors grow linearly with the frequency, so
// that the levels in the record name the frequency they were read at.
void WriteSlopeCalibration(const std::filesystem::path& home) {
  using torva::test::CalTablesKeys;
  using torva::test::WriteXmlDb;
  // Has to run before the slope tables are written: where both write the same file, the later one
  // counts, and unit factors would make the frequencies unreadable from the levels.
  torva::test::WriteUnityCalFiles(home);
  const std::vector<double> freq = {0.0, 1e9, 3e10};
  // The factor is linear in the frequency, so linear interpolation between the three points
  // reproduces it exactly. At 1 GHz it is 1 + 10 = 11, about 10.41 dB.
  const auto slope = [](std::size_t, double f) { return 1.0 + f / 1e8; };
  const std::filesystem::path sys = home / "syscal" / "sys";
  for (const char* ch : {"1", "2"}) {
    WriteXmlDb(sys / (std::string("ifcal_ch") + ch + ".xml"), CalTablesKeys(freq, AnaHw::IfCorrTableNames(), slope));
    WriteXmlDb(sys / (std::string("rfcal_ch") + ch + ".xml"), CalTablesKeys(freq, AnaHw::RfCorrTableNames(), slope));
  }
}
// Undoes the slope: 10.41 dB gives the factor 11 again, and (11 - 1) x 1e8 is 1 GHz. A level in
// the record can so be checked as the frequency at which the controller looked it up.
double SlopeFrequency(float db) { return (std::pow(10.0, db / 10.0) - 1.0) * 1e8; }

// The modes are what the test sets, the sent values what must arrive in words 55 (narrow) and 34
// (wide). They are separate because the two sub-modes follow different exchange rules.
struct ExchangeCase {
  const char* name;
  double target;
  bool inverted;
  int narrowMode, wideMode;
  int narrowSent, wideSent;
  double sign;  // of the narrow IF offset
};

class TrExchangeTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(TrExchangeTest, TheNarrowSignAndTheVideoCodesFollowTheTargetAndTheInversion) {
  const ExchangeCase& c = GetParam();
  MeasCtrlRig rig;
  // The calibration must be on disk before Start and Reset, and for this reason the test cannot
  // use TrRig, whose constructor starts the controller at once.
  WriteSlopeCalibration(rig.Sim().Home().Path());
  rig.Start();
  EXPECT_EQ(rig.ctrl->Reset(), S_OK);
  constexpr double kOffset = 1e6;
  constexpr int kType = 1;
  EXPECT_EQ(rig.ctrl->SetTrValueK(c.target), S_OK);
  EXPECT_EQ(rig.ctrl->SetTrParamM(kType), S_OK);
  EXPECT_EQ(rig.ctrl->SetTrValueQ(kOffset), S_OK);
  EXPECT_EQ(rig.ctrl->SetTrParamT(c.narrowMode), S_OK);
  EXPECT_EQ(rig.ctrl->SetTrParamJ(c.wideMode), S_OK);
  // Without the downconverter a negative up/down-converter offset inverts.
  EXPECT_EQ(rig.ctrl->SetUdcOffsetState(c.inverted), S_OK);
  // The negative offset is set in each row, and the state set before it decides whether it counts.
  // SetupTrSweep is called with its own inversion argument false, so the inversion comes from this
  // offset alone.
  EXPECT_EQ(rig.ctrl->SetUdcOffsetFreq(-2e9), S_OK);
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->SetupTrSweep(false, false, 0.0, 1.0), S_OK);
  const std::vector<DspCall> calls = CallsOf(rig, kSetupTr);
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<int32_t>& w = calls[0].words;
  EXPECT_EQ(w[55], c.narrowSent);
  EXPECT_EQ(w[34], c.wideSent);
  // With sign +1 the IF lies 1 MHz below the nominal one, with -1 it lies 1 MHz above. The RF
  // level is expected at target plus offset in either case.
  const double ifHz = TrIfFrequency(kType, c.target) - c.sign * kOffset;
  // Words 4 and 5 hold one RF level per channel, words 6 to 13 four IF levels per channel: channel
  // 1, level 3 is 6 + 4 + 3 = 13. The tolerances allow for float rounding: near 5 GHz the level is
  // about 17 dB, where one float step of 1.9e-6 dB already means some 2.2 kHz.
  for (size_t ch = 0; ch < 2; ++ch) {
    EXPECT_NEAR(SlopeFrequency(WordFloat(w, 4 + ch)), c.target + kOffset, 2e3) << "RF level of channel " << ch;
    for (size_t g = 0; g < 4; ++g)
      EXPECT_NEAR(SlopeFrequency(WordFloat(w, 6 + 4 * ch + g)), ifHz, 50.0) << "IF level " << ch << "/" << g;
  }
}

// Codes 2 and 3 change places, other codes pass. The wide code is exchanged once when inverted.
// The narrow code is exchanged for a target up to and including 5 GHz and again when inverted, so
// both together restore it: 2 stays 2 in At5GHzInvertedBack. The sign of the IF offset depends on
// the target alone. The rows above the limit lie just 1 kHz over it.
INSTANTIATE_TEST_SUITE_P(
    Rows, TrExchangeTest,
    ::testing::Values(ExchangeCase{"At5GHzExchanged", 5e9, false, 2, 2, 3, 2, 1.0},
                      ExchangeCase{"At5GHzInvertedBack", 5e9, true, 2, 3, 2, 2, 1.0},
                      ExchangeCase{"Above5GHzKept", 5.000001e9, false, 2, 3, 2, 3, -1.0},
                      ExchangeCase{"Above5GHzInverted", 5.000001e9, true, 3, 2, 2, 3, -1.0},
                      ExchangeCase{"OtherCodesPass", 1e9, true, 1, 0, 1, 0, 1.0}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- the answer and the calculation objects ---------------------------------------------------

TEST(TrAnswerTest, AValidAnswerSetsThePointCountsAndTheCalibrationInformation) {
  TrRig rig;
  MB::TrState answer = Answer(120, 300);
  // Index 2 selects the third of the frequencies set next, 3.5 MHz, and comes back as the exponent
  // as well. A controller that took the first entry would report 1 MHz.
  answer.k2 = 2;
  answer.ch1Freqs = {1e6, 2e6, 3.5e6};
  answer.ch1Lo = 1.25e9;
  rig.ScriptAnswer(answer);
  // The wide sub-mode is primary here, yet the calibration information below comes from the ch1
  // part of the answer, the narrow one.
  rig.Setup(true);
  int wide = 0, narrow = 0, exponent = -1;
  EXPECT_EQ(rig.ctrl->GetWtrPointCount(&wide), S_OK);
  EXPECT_EQ(rig.ctrl->GetNtrPointCount(&narrow), S_OK);
  EXPECT_EQ(wide, 120);
  EXPECT_EQ(narrow, 300);
  double reference = 0, table = 0;
  EXPECT_EQ(rig.ctrl->GetTrCalInfo(&reference, &table, &exponent), S_OK);
  EXPECT_EQ(reference, 1.25e9);
  EXPECT_EQ(table, 3.5e6);
  EXPECT_EQ(exponent, 2);
}

// The second answer offers 50 and 60 points but marks ch1 as unused. The wide count must move from
// 120 to 50, while the narrow one keeps 300 from the first answer instead of taking 60 or falling
// to zero.
TEST(TrAnswerTest, AnAnswerMarkedInvalidLeavesThatCalculationObjectAsItWas) {
  TrRig rig;
  rig.ScriptAnswer(Answer(120, 300));
  rig.Setup();
  MB::TrState second = Answer(50, 60);
  second.ch1Used = false;
  rig.ScriptAnswer(second);
  rig.Setup();
  int wide = 0, narrow = 0;
  EXPECT_EQ(rig.ctrl->GetWtrPointCount(&wide), S_OK);
  EXPECT_EQ(rig.ctrl->GetNtrPointCount(&narrow), S_OK);
  EXPECT_EQ(wide, 50);
  EXPECT_EQ(narrow, 300);
}

TEST(TrAnswerTest, TheNarrowStimulusSetsTheNarrowPointCount) {
  TrRig rig;
  rig.ScriptAnswer(Answer(120, 300));
  rig.Setup();
  // The five stimulus values replace the 300 points that the answer had set, so the count follows
  // whichever of the two came last.
  EXPECT_EQ(rig.ctrl->GetTrCalcRange({0.0, 1e-6, 2e-6, 3e-6, 4e-6}), S_OK);
  int narrow = 0;
  EXPECT_EQ(rig.ctrl->GetNtrPointCount(&narrow), S_OK);
  EXPECT_EQ(narrow, 5);
}

// ---- narrow raw data -----------------------------------------------------------------------

// The narrow record's words: per block the frequency, power and phase
// thirds; every frequency word 1.0 (N/2: the decimation table's entry),
// every power word 5.0 (0.05 W), every phase word 0.
std::vector<int32_t> NarrowBlock(int count) {
  std::vector<float> words(static_cast<size_t>(3 * count), 0.0f);
  std::fill(words.begin(), words.begin() + count, 1.0f);
  std::fill(words.begin() + count, words.begin() + 2 * count, 5.0f);
  return FloatWords(words);
}

TEST(TrNarrowReadTest, A4500SampleRecordIsFetchedOnceTheSweepEndedInBlocksOf2000) {
  TrRig rig;
  rig.ScriptAnswer(Answer(10, 4500));
  rig.Setup();
  // Replies are consumed in this order, one per block. 4500 samples split into 2000 + 2000 + 500,
  // and the last reply has to be the short one to match the 1500 words asked for.
  for (int count : {2000, 2000, 500}) rig.dsp.Script(kReadNarrow, {NarrowBlock(count), 0});
  std::vector<double> f(4500), p(4500), ph(4500);
  rig.dsp.Clear();
  // Succeeds without fetching anything, because the sweep still counts as running.
  // InvalidateTrSetup below marks its end, and the same call then transfers the blocks.
  EXPECT_EQ(rig.ctrl->ReadNtrTrace(f.data(), p.data(), ph.data()), S_OK);
  EXPECT_TRUE(CallsOf(rig, kReadNarrow).empty()) << "no raw data before the sweep's end";
  EXPECT_EQ(rig.ctrl->InvalidateTrSetup(), S_OK);
  EXPECT_EQ(rig.ctrl->ReadNtrTrace(f.data(), p.data(), ph.data()), S_OK);
  std::vector<std::vector<int32_t>> windows, sizes;
  for (const DspCall& c : CallsOf(rig, kReadWindow)) windows.push_back(c.words);
  for (const DspCall& c : CallsOf(rig, kReadNarrow)) sizes.push_back(c.words);
  // The second word is the first sample of the block and the third its sample count, both in
  // samples, whereas the read command counts words, three per sample: 2000 samples are 6000 words.
  EXPECT_EQ(windows, (std::vector<std::vector<int32_t>>{{1, 0, 2000}, {1, 2000, 2000}, {1, 4000, 500}}));
  EXPECT_EQ(sizes, (std::vector<std::vector<int32_t>>{{6000}, {6000}, {1500}}));
  EXPECT_EQ(CallsOf(rig, kReadout).size(), 3u);
  // Reference 1 GHz minus k (+1) times the 1 MHz of the table; power as
  // the words say, through unit corrections.
  EXPECT_DOUBLE_EQ(f[0], 999e6);
  // The last sample comes from the third block and p[2500] from the second, so these checks also
  // prove that each block lands at its own offset in the caller's arrays. The power is 5.0 x 0.01
  // = 0.05.
  EXPECT_DOUBLE_EQ(f[4499], 999e6);
  EXPECT_DOUBLE_EQ(p[2500], 0.05);
  rig.dsp.Clear();
  // This read must be served from the record already held. All three scripted blocks are used up,
  // so a second fetch would have no data prepared for it.
  EXPECT_EQ(rig.ctrl->ReadNtrTrace(f.data(), p.data(), ph.data()), S_OK);
  EXPECT_TRUE(CallsOf(rig, kReadNarrow).empty()) << "the record is kept until the next set-up";
}

TEST(TrNarrowReadTest, ANegativeFactorMirrorsTheValuesAndTheyStayWithinTheRange) {
  TrRig rig;
  EXPECT_EQ(rig.ctrl->SetTrParamM(5), S_OK);  // 3.125 kHz: values held within 1 GHz +- 1875 Hz
  MB::TrState answer = Answer(10, 4);
  answer.ch1LoSign = -1;
  rig.ScriptAnswer(answer);
  rig.Setup();
  rig.dsp.Script(kReadNarrow, {NarrowBlock(4), 0});
  EXPECT_EQ(rig.ctrl->InvalidateTrSetup(), S_OK);
  std::vector<double> f(4), p(4), ph(4);
  EXPECT_EQ(rig.ctrl->ReadNtrTrace(f.data(), p.data(), ph.data()), S_OK);
  // The word 1.0 stands for 1 MHz, and the factor -1 turns 1 GHz - 1 MHz into 1 GHz + 1 MHz. That
  // is far outside the range, so the value is held at the upper edge, 0.6 x 3.125 kHz = 1875 Hz
  // above 1 GHz.
  EXPECT_DOUBLE_EQ(f[0], 1e9 + 0.6 * TrSampleRate(5));
  // Starts as NaN so that the check for a finite result also fails when the call succeeds without
  // writing it.
  double converted = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(rig.ctrl->ConvertTrValue(0.0, &converted), S_OK);
  EXPECT_TRUE(std::isfinite(converted));
}

// ---- wide data ---------------------------------------------------------------------------------

TEST(TrWideReadTest, ValuesAreScaledByTheMultiplierAndANaNBecomes9_9e37WithOneEvent) {
  TrRig rig;
  rig.ScriptAnswer(Answer(3, 4));
  rig.Setup(true);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  rig.dsp.Script(kReadWide, {FloatWords({1.0f, nan, 1.0f}), 0});
  // Events raised during start and set-up are already in the list. Remembering its length lets the
  // count below cover the read alone.
  const size_t before = rig.events.words.size();
  std::vector<double> values(3);
  EXPECT_EQ(rig.ctrl->ReadWtrTrace(values.data()), S_OK);
  ASSERT_EQ(CallsOf(rig, kReadWide).size(), 1u);
  // One word per point, so three points are asked for as 3 in a single call, unlike the narrow
  // read with its three words per sample.
  EXPECT_EQ(CallsOf(rig, kReadWide)[0].words, std::vector<int32_t>{3});
  // 25 MHz (the table at N/2) times the segment's multiplier 32.
  EXPECT_EQ(values, (std::vector<double>{800e6, 9.9e37, 800e6}));
  std::vector<unsigned> events(rig.events.words.begin() + static_cast<long>(before), rig.events.words.end());
  EXPECT_EQ(std::count(events.begin(), events.end(), 0x8001u), 1);
}

TEST(TrWideReadTest, ValuesAreHeldWithinTheSegmentsBand) {
  TrRig rig;
  // The band reaches 0.6 times the segment's width to either side of its centre: 0.6 x 100 MHz =
  // 60 MHz. The scaled value, 25 MHz x 2 = 50 MHz, lies far below the band and ends at its lower
  // edge.
  EXPECT_EQ(rig.ctrl->SetTrSegment(0, 2, 1e9, 1.1e9), S_OK);  // centre 1.05 GHz, +- 60 MHz
  rig.ScriptAnswer(Answer(2, 4));
  rig.Setup(true);
  rig.dsp.Script(kReadWide, {FloatWords({1.0f, 1.0f}), 0});
  std::vector<double> values(2);
  EXPECT_EQ(rig.ctrl->ReadWtrTrace(values.data()), S_OK);
  EXPECT_EQ(values, (std::vector<double>{0.99e9, 0.99e9})) << "50 MHz held at 1.05 GHz - 60 MHz";
}

// ---- configuration and switches ---------------------------------------------------------------

TEST(TrConfigTest, TheTwelveValuesFollowTheKeysAndTheThresholdOutlivesAReset) {
  TrRig rig;
  // The keys are changed after the start, so they take effect through the Reset below, which loads
  // the configuration again and sends it once.
  SetAnaConfigValue("TR_VTRIG_DET_EDGE", 1);
  SetAnaConfigValue("TR_VTRIG_ADJ_DEL_SW", 0.4);
  SetAnaConfigValue("TR_VN_MW_DEL_OFFS", -2.5);
  SetAnaConfigValue("TR_VTRIG_IF_THR_WTR", -17.5);
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->Reset(), S_OK);
  const std::vector<DspCall> sent = CallsOf(rig, kSetTrConfig);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<int32_t>& w = sent[0].words;
  // A count word followed by twelve doubles of two words each, 25 words in all. The loop below
  // therefore starts at word 1 and advances by two.
  ASSERT_EQ(w.size(), 1u + 2 * 12);
  EXPECT_EQ(w[0], 12);
  std::vector<double> values;
  for (size_t i = 1; i < w.size(); i += 2) values.push_back(WordsDouble(w, i));
  EXPECT_EQ(values, (std::vector<double>{30000, 1, 1, 0, 5.3, 0, 5.3, 0, 5.3, 0, 5.3, -2.5}));
  // The threshold is not among the twelve values. It travels in words 27 and 28 of the set-up
  // record, where -17.5 must now replace the -20 seen after opening, although a reset lies in
  // between.
  EXPECT_EQ(WordsDouble(rig.Setup(), 27), -17.5);
}

TEST(TrConfigTest, JitterCorrectionIsPerSubModeAndAResetTurnsItOn) {
  TrRig rig;
  EXPECT_EQ(rig.ctrl->SetWtrJitCorr(false), S_OK);
  // Both start as the opposite of what is expected, so a getter that leaves its output untouched
  // fails the test.
  bool wide = true, narrow = false;
  EXPECT_EQ(rig.ctrl->GetWtrJitCorr(&wide), S_OK);
  EXPECT_EQ(rig.ctrl->GetNtrJitCorr(&narrow), S_OK);
  EXPECT_FALSE(wide);
  EXPECT_TRUE(narrow);
  EXPECT_EQ(rig.ctrl->SetNtrJitCorr(false), S_OK);
  EXPECT_EQ(rig.ctrl->Reset(), S_OK);
  EXPECT_EQ(rig.ctrl->GetWtrJitCorr(&wide), S_OK);
  EXPECT_EQ(rig.ctrl->GetNtrJitCorr(&narrow), S_OK);
  EXPECT_TRUE(wide && narrow);
}

// ---- downconverter ---------------------------------------------------------------------------------

TEST(TrDconvTest, WithoutTheDownconverterThePathIsSwitchedOffAndTheLevelsStay) {
  TrRig rig;
  const std::vector<int32_t> w = rig.Setup();
  // The path command is sent even without a downconverter, once per set-up and with both words
  // zero, so that the path is switched off explicitly.
  const std::vector<DspCall> path = CallsOf(rig, kDconvState);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].words, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(WordsDouble(w, 2), 5.0);
  EXPECT_EQ(WordsDouble(w, 48), -30.0);
}

// In each row the inversion source that must be ignored is set contrary to the one that counts, so
// a mix-up of the two changes the code sent in word 55.
struct DconvCase {
  const char* name;
  int mixer;      // 0: band code 2, 6: band code 8 (external mixer)
  bool inverted;  // the instrument's inverted flag
  bool udcNegative;
  int narrowSent;  // the narrow code 2 as sent (target 1 GHz exchanges once)
};

class TrDconvLevelTest : public ::testing::TestWithParam<DconvCase> {};

// Band code 2 takes the LO plan, the gain plan's level 12 dBm and the
// inversion from the instrument; band code 8 adds the path loss to the
// level and takes the inversion from the up/down-converter offset. The
// narrow threshold then loses the downconverter's coefficient and the
// level correction e.
TEST_P(TrDconvLevelTest, BehindTheDownconverterTheLevelsFollowThePath) {
  const DconvCase& c = GetParam();
  MeasCtrlRig rig;
  rig.StartBehindDownconverter(c.mixer);
  CMeasCtrl& ctrl = *rig.ctrl;
  EXPECT_EQ(ctrl.SetUdcOffsetState(c.udcNegative), S_OK);
  EXPECT_EQ(ctrl.SetUdcOffsetFreq(-1e9), S_OK);
  constexpr double kLevel = -3.0, kThreshold = -30.0, kTarget = 1e9, kOffset = 2e5;
  EXPECT_EQ(ctrl.SetTrValueU(kLevel), S_OK);
  EXPECT_EQ(ctrl.SetTrValueS(kThreshold), S_OK);
  EXPECT_EQ(ctrl.SetTrValueK(kTarget), S_OK);
  EXPECT_EQ(ctrl.SetTrValueP(kOffset), S_OK);
  EXPECT_EQ(ctrl.SetTrParamT(2), S_OK);
  rig.dsp.Clear();
  // The target of 1 GHz exchanges the narrow code 2 to 3 once; an effective inversion exchanges it
  // back to 2.
  EXPECT_EQ(ctrl.SetupTrSweep(false, c.inverted, 3.025e9, 1.0), S_OK);
  const std::vector<DspCall> path = CallsOf(rig, kDconvState);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_EQ(path[0].words, (std::vector<int32_t>{1, 1}));
  const std::vector<DspCall> setup = CallsOf(rig, kSetupTr);
  ASSERT_EQ(setup.size(), 1u);
  const std::vector<int32_t>& w = setup[0].words;
  EXPECT_EQ(w[55], c.narrowSent);
  IKelvoCtrl* kelvo = nullptr;
  EXPECT_EQ(GetKelvoCtrl(&kelvo), S_OK);
  ASSERT_NE(kelvo, nullptr);
  // A factor of 10^-1.2, about 0.063, is a loss of 12 dB; subtracting 10 log10 of it raises the
  // threshold by 12.
  const double loss = std::pow(10.0, -1.2);
  // rf goes in as the IF and is replaced by the converted frequency in the next call. The level
  // starts at the 12 dBm of band code 2; the other branch overwrites it.
  double ifHz = kTarget + kOffset, rf = ifHz, k = 1.0, e = 0.0, level = 12.0;
  EXPECT_EQ(ctrl.ConvertIfToRf(1, 1, &rf), S_OK);
  if (c.mixer == 0) {
    EXPECT_TRUE(ctrl.LoAboveRf() == c.inverted);
    double a = 0, cc = 0;
    EXPECT_EQ(kelvo->GetCorrValueA(1, ifHz, rf, a), S_OK);
    EXPECT_EQ(kelvo->GetCorrValueC(1, ifHz, rf, cc), S_OK);
    k = a * cc;
    // With the level at -3 dBm, e is 15. The threshold becomes -30 + 12 - 15 = -33 dBm, less 10
    // log10 of k.
    e = 12.0 - kLevel;
  } else {
    double v = 0;
    // The level correction is read at the target itself, while k below is read at the offset IF
    // and its converted RF. For v = 1, e is 12 and the level becomes -3 + 12 = 9 dBm.
    EXPECT_EQ(kelvo->GetCorrValueB(1, kTarget, kTarget, v), S_OK);
    e = -10.0 * std::log10(loss * v);
    level = kLevel + e;
    EXPECT_EQ(kelvo->GetCorrValueB(1, ifHz, rf, k), S_OK);
  }
  EXPECT_NEAR(WordsDouble(w, 2), level, 1e-9);
  EXPECT_NEAR(WordsDouble(w, 48), kThreshold - 10.0 * std::log10(loss * k) - e, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rows, TrDconvLevelTest,
                         ::testing::Values(DconvCase{"Band2Upright", 0, false, true, 3},
                                           DconvCase{"Band2Inverted", 0, true, false, 2},
                                           DconvCase{"Band8OffsetPositive", 6, true, false, 3},
                                           DconvCase{"Band8OffsetNegative", 6, false, true, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// ---- host execution --------------------------------------------------------------------------

// A controller whose own commands run on the simulated boards' host
// execution instead of the recording transport.
class HostTrRig : public MeasCtrlRig {
 public:
  HostTrRig() {
    AnaHw::MeasCtrlEnv env;
    env.clock = clock;
    // Answers each question with OK, and the exit hook below does nothing, so neither a dialog nor
    // an exit request can stop the test run.
    env.ask = [](const std::string&, const char*) { return IDOK; };
    env.exitProcess = [](int) {};
    // The controller is replaced before Start, since the start has to run on the one with this
    // environment.
    ctrl = std::make_unique<CMeasCtrl>(std::move(env));
    // An A3 that does not start hands over no records before the host's
    // measurement makes them; the reset answers that it did not reset it.
    a3Firmware = false;
    Start();
    EXPECT_EQ(ctrl->Reset(), ANA_E_FAIL);
  }
  // The fields as the TR instrument writes them after a preset: the
  // 400 MHz to 1.2 GHz wide row, the narrow 1.6 MHz range at 1 GHz, each
  // sub-mode on the first row of its fixed transfer table.
  void WriteFields(int trigger) {
    // The tables are kept as members because the setters get the address of their current row and
    // the test later compares the point counts with them. Wide() and Narrow() dereference them, so
    // WriteFields has to run first.
    CMeasCtrl& c = *ctrl;
    wide_ = CreateFixedTranTable(0);
    narrow_ = CreateFixedTranTable(3);
    EXPECT_EQ(c.SetTrParamA(trigger), S_OK);
    EXPECT_EQ(c.SetTrSegment(0, 32, 400e6, 1.2e9), S_OK);
    EXPECT_EQ(c.SetTrTableE(wide_->GetType(), &wide_->GetCurrentRow()), S_OK);
    EXPECT_EQ(c.SetTrValueF(0.0), S_OK);
    EXPECT_EQ(c.SetTrParamJ(0), S_OK);
    EXPECT_EQ(c.SetTrValueI(880e6), S_OK);
    EXPECT_EQ(c.SetTrValueH(200e6), S_OK);
    EXPECT_EQ(c.SetTrValueG(0.0), S_OK);
    EXPECT_EQ(c.SetTrValueK(1e9), S_OK);
    EXPECT_EQ(c.SetTrParamM(2), S_OK);
    EXPECT_EQ(c.SetTrValueL(1e9), S_OK);
    EXPECT_EQ(c.SetTrValueU(5.0), S_OK);
    EXPECT_EQ(c.SetTrTableN(narrow_->GetType(), &narrow_->GetCurrentRow()), S_OK);
    EXPECT_EQ(c.SetTrValueO(0.0), S_OK);
    EXPECT_EQ(c.SetTrFlagC(true), S_OK);
    EXPECT_EQ(c.SetTrValueD(0.0), S_OK);
  }
  const CTranTableBase& Wide() const { return *wide_; }
  const CTranTableBase& Narrow() const { return *narrow_; }

 private:
  std::unique_ptr<CTranTableBase> wide_, narrow_;
};

struct HostCase {
  const char* name;
  bool widePrimary;
  int paramA, paramB;
};

class TrHostTest : public ::testing::TestWithParam<HostCase> {};

// The set-up runs on the simulated boards' host execution: both sub-modes
// come back valid with the points of their transfer table rows. Before a
// measurement has made the records the DSP hands none over: both reads
// fail and leave the caller's values as they were, rather than computing
// a trace of no samples.
TEST_P(TrHostTest, ASetUpOnTheSimulatedBoardsGivesBothRecordsTheirTablePoints) {
  const HostCase& c = GetParam();
  HostTrRig rig;
  rig.WriteFields(c.paramA);
  EXPECT_EQ(rig.ctrl->SetTrParamB(c.paramB), S_OK);
  EXPECT_EQ(rig.ctrl->SetupTrSweep(c.widePrimary, false, 0.0, 1.0), ANA_S_OK);
  EXPECT_TRUE(rig.ctrl->TrAnswer().ch0Used);
  EXPECT_TRUE(rig.ctrl->TrAnswer().ch1Used);
  int wide = 0, narrow = 0;
  EXPECT_EQ(rig.ctrl->GetWtrPointCount(&wide), S_OK);
  EXPECT_EQ(rig.ctrl->GetNtrPointCount(&narrow), S_OK);
  EXPECT_EQ(wide, rig.Wide().GetPoints());
  EXPECT_EQ(narrow, rig.Narrow().GetPoints());
  // The fill value -1 makes a write by the failing read visible; zeros could hide a cleared array.
  std::vector<double> values(static_cast<size_t>(wide), -1.0);
  EXPECT_LT(rig.ctrl->ReadWtrTrace(values.data()), 0);
  EXPECT_EQ(values, std::vector<double>(static_cast<size_t>(wide), -1.0));
  // Ends the sweep first. Without it the narrow read would return success without asking for raw
  // data, as in the 4500-sample test, and the failure expected below could not appear.
  EXPECT_EQ(rig.ctrl->InvalidateTrSetup(), S_OK);
  std::vector<double> f(static_cast<size_t>(narrow), -1.0), p(f), ph(f);
  EXPECT_LT(rig.ctrl->ReadNtrTrace(f.data(), p.data(), ph.data()), 0);
  EXPECT_EQ(f, std::vector<double>(static_cast<size_t>(narrow), -1.0));
}

INSTANTIATE_TEST_SUITE_P(Rows, TrHostTest,
                         ::testing::Values(HostCase{"WidePrimary", true, 0, 0}, HostCase{"NarrowPrimary", false, 0, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
