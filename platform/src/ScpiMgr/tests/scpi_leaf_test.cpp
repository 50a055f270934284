// Value leaves driven through ScpiStream the way the executor runs them:
// validation, clipping, rounding and snapping, storage, answers, cycling,
// preset, bound and size variables, and the reference text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiTables.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;

// A root holding the leaves of one test; the tree is initialised on Start.
class ScpiLeafTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Node>();
    ScpiMgr::SetRoot(root_.get());
  }
  template <class T>
  T& Add(const std::string& name) {
    return root_->Add<T>(name);
  }
  // Runs InitTree over the leaves added so far. The two range tables do without it, because they
  // exchange their leaf for every row.
  void Start() { InitTree(*root_); }

  // Sends one value as a command and returns the status, 0 for success. The failure line is
  // captured so that expected refusals do not clutter the test output.
  int Set(const std::string& path, ScpiArg value) {
    ScpiArgs args;
    args << std::move(value);
    CerrCapture quiet;
    return RunCommand(path, args);
  }
  // The leaf's answer as one cell (kind 0 when the query failed).
  ScpiArg Get(const std::string& path, int* code = nullptr) {
    ScpiArgs args;
    CerrCapture quiet;
    const int c = RunQuery(path, args);
    if (code) *code = c;
    ScpiArg cell;
    if (c == 0) args >> cell;
    // Holds in both outcomes: a good answer is a single cell, just taken out, and a failed query
    // leaves nothing behind.
    EXPECT_TRUE(args.empty());
    return cell;
  }

  std::unique_ptr<Node> root_;
};

struct IntCase {
  const char* name;
  // The default is part of the case because rounding counts the distance from it, not from zero.
  long min, max, res, def;
  bool clip;
  long input;
  long stored;  // value after the set (unchanged on failure)
  int code;
};

TEST_F(ScpiLeafTest, IntegerRangeClipAndResolution) {
  // With default 1 and resolution 2, input 4 lies 3 away, which rounds to 4 and stores 1 + 4 = 5.
  // A value that rounds out of the range goes back one step: 10 with resolution 4 becomes 12,
  // above 11, so 8 is stored. An input equal to a bound skips the rounding: 10 stays 10 even
  // though it is no whole number of steps from 1.
  const std::vector<IntCase> cases = {
      {"inside", 0, 10, 1, 1, false, 7, 7, 0},
      {"bounds are inclusive (low)", 0, 10, 1, 1, false, 0, 0, 0},
      {"bounds are inclusive (high)", 0, 10, 1, 1, false, 10, 10, 0},
      {"above refused", 0, 10, 2, 1, false, 11, 1, 30222},
      {"below refused", 0, 10, 2, 1, false, -1, 1, 30222},
      {"above clipped, not rounded", 0, 10, 2, 1, true, 11, 10, 0},
      {"below clipped", 0, 10, 2, 1, true, -5, 0, 0},
      {"distance 3 rounds away from zero to 4", 0, 10, 2, 1, false, 4, 5, 0},
      {"distance 1 rounds to 2", 0, 10, 2, 1, false, 2, 3, 0},
      {"a bound is kept unrounded", 0, 10, 2, 1, false, 10, 10, 0},
      {"rounded past the top steps back inside", 0, 11, 4, 0, false, 10, 8, 0},
      {"rounded below the bottom steps back inside", -11, 11, 4, 0, false, -10, -8, 0},
      {"negative distance", -10, 10, 5, 0, false, -8, -10, 0},
      {"negative half away from zero", -10, 10, 5, 0, false, -7, -5, 0},
      {"resolution 1 keeps the value", -10, 10, 1, 3, false, -8, -8, 0},
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new leaf under the same name, so no value, limit or applies count carries
    // over from the row before.
    root_->RemoveChild("VAL");
    auto* leaf = &Add<IntLeaf>("VAL");
    leaf->min_ = c.min;
    leaf->max_ = c.max;
    leaf->res_ = c.res;
    leaf->clip_ = c.clip;
    leaf->value_ = leaf->default_ = c.def;
    EXPECT_EQ(Set("VAL", c.input), c.code);
    EXPECT_EQ(leaf->value_, c.stored);
    EXPECT_EQ(leaf->applies, c.code == 0 ? 1 : 0);  // a refused value is never applied
    // A query validates the value as well, so this also shows that a stored result passes a second
    // time unchanged.
    EXPECT_EQ(Get("VAL").integer(), c.stored);
  }
}

struct RealCase {
  const char* name;
  double min, max, res;
  bool clip;
  double input;
  double stored;
  int code;
};

TEST_F(ScpiLeafTest, RealRangeClipAndResolution) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The distance counts from the default 0 here: -1.25 is 12.5 steps of 0.1 and goes away from
  // zero to -1.3. 1 is 2.5 steps of 0.4, would round to 1.2, above 1.1, and steps back to 0.8. NaN
  // is refused even with clipping on, since it is neither above nor below a bound and there is no
  // bound to clip it to.
  const std::vector<RealCase> cases = {
      {"rounded to 0.1", -1e9, 1e9, 0.1, false, 1.2345, 1.2, 0},
      {"half away from zero", -1e9, 1e9, 0.1, false, -1.25, -1.3, 0},
      {"default resolution keeps every digit", -9.8e37, 9.8e37, 1e-15, false, 1.2345, 1.2345, 0},
      {"resolution 0 rounds nothing", -1, 1, 0, false, 0.123456789, 0.123456789, 0},
      {"above refused", -1, 1, 1e-15, false, 2, 0, 30222},
      {"above clipped", -1, 1, 0.3, true, 2, 1, 0},
      {"rounded past the top steps back inside", 0, 1.1, 0.4, false, 1, 0.8, 0},
      {"a bound is kept unrounded", 0, 1.1, 0.4, false, 1.1, 1.1, 0},
      {"not a number refused", -1, 1, 1e-15, true, nan, 0, 30222},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.name);
    root_->RemoveChild("VAL");
    auto* leaf = &Add<RealLeaf>("VAL");
    leaf->min_ = c.min;
    leaf->max_ = c.max;
    leaf->res_ = c.res;
    leaf->clip_ = c.clip;
    EXPECT_EQ(Set("VAL", c.input), c.code);
    EXPECT_DOUBLE_EQ(leaf->value_, c.stored);
    if (c.code == 0) {
      EXPECT_DOUBLE_EQ(Get("VAL").real(), c.stored);
    }
  }
}

TEST_F(ScpiLeafTest, DiscreteNumbersSnapUpwardAndCycle) {
  auto* count = &Add<IntLeaf>("COUNt");
  count->SetDiscrete({1, 2, 5}, 2);
  auto* span = &Add<RealLeaf>("SPAN");
  span->SetDiscrete({0.5, 1, 2}, 1);
  Start();
  struct Case {
    long input, stored;
  };
  // A value between two choices takes the next higher one, 3 to 5. Above the list the last choice
  // is taken, below it the first, so a discrete leaf refuses none of these inputs.
  for (const Case& c : std::vector<Case>{{3, 5}, {7, 5}, {0, 1}, {2, 2}, {-100, 1}}) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Set("COUN", c.input), 0);
    EXPECT_EQ(count->value_, c.stored);
  }
  EXPECT_EQ(Set("SPAN", 0.7), 0);
  EXPECT_EQ(span->value_, 1.0);

  // Refresh steps to the next listed value and wraps; it applies each time.
  Set("COUN", 5L);
  // The sets above have applied too, so the count is taken here and the two refreshes are measured
  // against it.
  const int applied = count->applies;
  Scpi("COUN").Refresh();
  EXPECT_EQ(count->value_, 1);
  Scpi("COUN").Refresh();
  EXPECT_EQ(count->value_, 2);
  EXPECT_EQ(count->applies, applied + 2);

  // A leaf without a list of choices has nothing to cycle through; Refresh raises an assertion and
  // the value stays 0.
  torva::test::ExpectAsserts expect;
  auto* plain = &Add<IntLeaf>("PLAin");
  Scpi("PLA").Refresh();
  EXPECT_TRUE(expect.Saw("disc_"));
  EXPECT_EQ(plain->value_, 0);
}

TEST_F(ScpiLeafTest, EnumerationByLongOrShortFormAnswersTheChoiceItself) {
  auto* format = &Add<EnumLeaf>("FORMat");
  // The empty place between the two bars makes no choice and uses no index, so MEMory is number 2
  // and the list holds three choices.
  format->SetEnumList(ScpiEnum("data"), "OFF|DATA||MEMory");
  Start();
  // The default was given as data in small letters; it is stored resolved, with its index and the
  // spelling of the list.
  EXPECT_EQ(format->default_, ScpiEnum(1L, "DATA"));
  EXPECT_FALSE(format->DiffersFromDefault());

  struct Case {
    ScpiArg input;
    long index;  // -1: refused
  };
  // The short form is the part in capitals, MEM, and the long form the whole word, each in any
  // case. Anything between them, such as memo, is refused. DATA is all capitals and so has no
  // shorter form, which makes DAT fail. A choice can also be given by index, but 5 and -3 lie
  // outside the list.
  const std::vector<Case> cases = {
      {ScpiEnum("mem"), 2},           {ScpiEnum("MEM"), 2},   {ScpiEnum("memory"), 2},
      {ScpiEnum("Memory"), 2},        {ScpiEnum("MEMory"), 2}, {ScpiArg::FromText("mem"), 2},
      {ScpiEnum(1L), 1},              {ScpiEnum("off"), 0},   {ScpiEnum("memo"), -1},
      {ScpiEnum("DAT"), -1},          {ScpiEnum(5L), -1},     {ScpiEnum(-3L), -1},
      {ScpiEnum(""), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.ToText(false) + " / " + std::to_string(c.input.enumeration().index));
    // Put back to choice 1 before each row, so that a refused input is recognised by the answer
    // still being DATA.
    format->value_ = ScpiEnum(1L, "DATA");
    EXPECT_EQ(Set("FORM", c.input), c.index < 0 ? 30224 : 0);
    const ScpiEnum answer = Get("FORM").enumeration();
    EXPECT_EQ(answer.index, c.index < 0 ? 1 : c.index);
    EXPECT_EQ(answer.mnemonic, c.index < 0 ? "DATA" : format->GetChoices()[static_cast<size_t>(c.index)].mnemonic);
  }
  Set("FORM", ScpiEnum("MEM"));
  EXPECT_EQ(Get("FORM").enumeration(), ScpiEnum(2L, "MEMory"));
  EXPECT_EQ(ShortMnemonic(Get("FORM").enumeration().mnemonic), "MEM");
  EXPECT_TRUE(format->DiffersFromDefault());

  // The choices cycle in list order.
  Scpi("FORM").Refresh();
  // The value was the last choice, index 2, so one step wraps round to the first.
  EXPECT_EQ(format->value_.index, 0);

  torva::test::ExpectAsserts expect;
  // The list can be given once. A second one raises an assertion, and the three choices stay.
  format->SetEnumList(ScpiEnum("OFF"), "OFF|ON");
  EXPECT_TRUE(expect.Saw("!disc_"));
  EXPECT_EQ(format->GetChoices().size(), 3u);
}

TEST_F(ScpiLeafTest, StringLengthAndPrintableCharacters) {
  auto* title = &Add<StrLeaf>("TITLe");
  title->SetValue("start");
  auto* cut = &Add<StrLeaf>("CUT");
  cut->SetValueAndMaxLen("", 4, true);
  Start();
  struct Case {
    const char* name;
    std::string input;
    int code;
  };
  // TITLe was given no maximum of its own and takes 254 characters; one more is 30223. Control
  // characters, delete and bytes above 0x7F give 30224 instead, whatever the length.
  const std::vector<Case> cases = {
      {"254 characters", std::string(254, 'a'), 0},
      {"255 characters", std::string(255, 'a'), 30223},
      {"empty", "", 0},
      {"quote and blank", "a \"b\"", 0},
      {"tab", "a\tb", 30224},
      {"delete", "a\x7F", 30224},
      {"code page byte", "5 \xEC" "s", 30224},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    title->value_ = "start";
    EXPECT_EQ(Set("TITL", c.input), c.code);
    EXPECT_EQ(Get("TITL").string(), c.code == 0 ? c.input : "start");
  }
  EXPECT_EQ(Set("CUT", "abcdef"), 0);
  EXPECT_EQ(cut->value_, "abcd");
  // Cutting to four characters would leave the line break inside, and the text is refused.
  // Truncation shortens a text but does not excuse its characters.
  EXPECT_EQ(Set("CUT", "ab\ncd"), 30224);

  cut->SetValueAndMaxLen("x", SCPI_MAX_STR_LEN, true);
  // Truncation was asked for, but at the greatest possible length the leaf does not keep the
  // setting.
  EXPECT_FALSE(cut->GetTruncate());
  torva::test::ExpectAsserts expect;
  cut->SetValueAndMaxLen("y", SCPI_MAX_STR_LEN + 1, false);
  EXPECT_TRUE(expect.Saw("maximum string length outside 0..SCPI_MAX_STR_LEN"));
  // The rejected call changes nothing at all: the length and the value x from the call before are
  // both still there.
  EXPECT_EQ(cut->GetMaxLen(), SCPI_MAX_STR_LEN);
  EXPECT_EQ(cut->value_, "x");
}

TEST_F(ScpiLeafTest, BooleanTakesOnOffAndCycles) {
  auto* state = &Add<BoolLeaf>("STATe");
  state->SetDiscrete(false);
  Start();
  EXPECT_EQ(Set("STAT", ScpiArg::FromText("ON")), 0);
  EXPECT_TRUE(Get("STAT").boolean());
  EXPECT_EQ(Set("STAT", ScpiArg::FromText("maybe")), 30220);
  EXPECT_TRUE(state->value_);
  // A number is no boolean here, not even 1. The leaf takes a boolean cell or the text ON or OFF,
  // and a refusal leaves the value as it was.
  EXPECT_EQ(Set("STAT", 1L), 30220);
  EXPECT_EQ(Set("STAT", false), 0);
  Scpi("STAT").Refresh();
  EXPECT_TRUE(state->value_);
  Scpi("STAT").Refresh();
  EXPECT_FALSE(state->value_);
}

TEST_F(ScpiLeafTest, ArrayCountIsExactAndFollowsItsSizeVariable) {
  auto* fixed = &Add<ArrayLeaf>("FIXed");
  fixed->SetSize(3, 0.5);
  auto* points = &Add<IntLeaf>("POINts");
  points->min_ = 1;
  points->max_ = 8;
  points->value_ = points->default_ = 4;
  // DATA refers to its size variable by this name, so the name must be registered before the array
  // is used.
  RegisterScpiVarName("SCPI_TEST_POINTS", points);
  auto* data = &Add<ArrayLeaf>("DATA");
  data->SetSizeVar("SCPI_TEST_POINTS", 1.0);
  Start();

  EXPECT_EQ(fixed->GetPriority(), 0);
  EXPECT_EQ(Get("FIX").array(), (ScpiArray{0.5, 0.5, 0.5}));
  // The number of values must match exactly. Two for three is a missing value, four is one too
  // many, and neither changes a single element.
  EXPECT_EQ(Set("FIX", ScpiArray{1, 2}), 30109);
  EXPECT_EQ(Set("FIX", ScpiArray{1, 2, 3, 4}), 30108);
  EXPECT_EQ(Get("FIX").array(), (ScpiArray{0.5, 0.5, 0.5}));
  EXPECT_EQ(Set("FIX", ScpiArg::FromText("{1,2,3}")), 0);
  EXPECT_EQ(Get("FIX").array(), (ScpiArray{1, 2, 3}));

  // The size variable's maximum was reserved; the current value sizes it.
  EXPECT_EQ(Get("DATA").array().size(), 4u);
  EXPECT_EQ(Set("POIN", 6L), 0);
  EXPECT_EQ(Set("DATA", ScpiArray(6, 2.0)), 0);
  // POINts is 6 now, so the four values that would have fitted before are too few.
  EXPECT_EQ(Set("DATA", ScpiArray(4, 2.0)), 30109);
  EXPECT_EQ(Set("POIN", 2L), 0);
  // The size is read again at the query: with POINts at 2 the answer has two values, although six
  // were stored.
  EXPECT_EQ(Get("DATA").array(), (ScpiArray{2.0, 2.0}));
  EXPECT_EQ(LeafRangeText(*data), "1...<SCPI_TEST_POINTS>");
  // A vector of its own (an update moves one in) leaves the room as it was.
  data->value_ = ScpiArray{};
  EXPECT_EQ(Set("POIN", 8L), 0);
  // The array was replaced by an empty one, and the query still brings it up to 8, the maximum of
  // POINts.
  EXPECT_EQ(Get("DATA").array().size(), 8u);
  EXPECT_EQ(Set("POIN", 2L), 0);
  EXPECT_EQ(Get("DATA").array().size(), 2u);

  // Preset and Reset leave arrays alone.
  data->Preset();
  data->Reset();
  EXPECT_EQ(data->value_.size(), 2u);
  EXPECT_FALSE(data->DiffersFromDefault());
}

TEST_F(ScpiLeafTest, BlockSizeLimit) {
  Add<BlockLeaf>("BLOCk");
  Start();
  // The limit is inclusive: exactly kScpiMaxBlockSize bytes are taken, one byte more is 30223.
  EXPECT_EQ(Set("BLOC", ScpiBlock(ScpiMgr::kScpiMaxBlockSize, 7)), 0);
  EXPECT_EQ(Get("BLOC").block().size(), ScpiMgr::kScpiMaxBlockSize);
  EXPECT_EQ(Set("BLOC", ScpiBlock(ScpiMgr::kScpiMaxBlockSize + 1, 7)), 30223);
  // Text becomes the bytes of the block one by one; the comma is data here and does not separate
  // two values.
  EXPECT_EQ(Set("BLOC", ScpiArg::FromText("a,b")), 0);
  EXPECT_EQ(Get("BLOC").block(), (ScpiBlock{'a', ',', 'b'}));
}

TEST_F(ScpiLeafTest, AQueryValidatesWhatTheInstrumentReports) {
  auto* level = &Add<RealLeaf>("LEVel");
  level->min_ = -10;
  level->max_ = 10;
  level->res_ = 0.5;
  // The callback runs while the query is answered and plays the instrument. Its 3.3 is rounded to
  // the resolution of 0.5, so the client reads 3.5.
  level->onUpdate = [](Probe<ScpiVar_REAL>& l) { l.value_ = 3.3; };
  auto* strict = &Add<IntLeaf>("STRict");
  strict->max_ = 5;
  // 9 is above the maximum of 5 and the leaf does not clip, so the query itself fails with 30222
  // and no value is handed out.
  strict->onUpdate = [](Probe<ScpiVar_INT>& l) { l.value_ = 9; };
  Start();
  EXPECT_EQ(Get("LEV").real(), 3.5);
  EXPECT_EQ(level->updates, 1);
  int code = 0;
  Get("STR", &code);
  EXPECT_EQ(code, 30222);
}

TEST_F(ScpiLeafTest, PresetRestoresDefaultsUnlessKept) {
  auto* i = &Add<IntLeaf>("INT");
  auto* r = &Add<RealLeaf>("REAL");
  auto* e = &Add<EnumLeaf>("ENUM");
  e->SetEnumList(ScpiEnum("A"), "A|B");
  auto* s = &Add<StrLeaf>("STR");
  auto* b = &Add<BoolLeaf>("BOOL");
  auto* k = &Add<BlockLeaf>("BLOCK");
  Start();
  // Every leaf has to leave its default first, otherwise the checks after Preset would pass
  // without it doing anything.
  Set("INT", 4L);
  Set("REAL", 4.5);
  Set("ENUM", ScpiEnum("B"));
  Set("STR", "text");
  Set("BOOL", true);
  Set("BLOCK", ScpiBlock{1});
  const std::vector<ScpiItem*> leaves = {i, r, e, s, b};
  for (ScpiItem* leaf : leaves) EXPECT_TRUE(leaf->DiffersFromDefault()) << ScpiItem::Path(leaf);

  // The two marked leaves keep 4 and 4.5 through Preset while the others return to their defaults.
  // The block is not in the list and is emptied by Reset instead.
  i->keepOnPreset_ = r->keepOnPreset_ = true;
  for (ScpiItem* leaf : leaves) leaf->Preset();
  k->Reset();
  EXPECT_EQ(i->value_, 4);
  EXPECT_EQ(r->value_, 4.5);
  EXPECT_EQ(e->value_.index, 0);
  EXPECT_EQ(s->value_, "");
  EXPECT_FALSE(b->value_);
  EXPECT_TRUE(k->value_.empty());
  // With the mark cleared, Reset takes the integer back to its default 0.
  i->keepOnPreset_ = false;
  i->Reset();
  EXPECT_EQ(i->value_, 0);
}

TEST_F(ScpiLeafTest, BoundVariablesGiveTheRangeAtEveryUse) {
  auto* limit = &Add<RealLeaf>("LIMit");
  limit->min_ = -50;
  limit->max_ = 100;
  limit->value_ = 2.9999999999999996;  // a computed 3
  RegisterScpiVarName("SCPI_TEST_LIMIT", limit);
  auto* count = &Add<IntLeaf>("COUNt");
  count->SetMaxVar("SCPI_TEST_LIMIT");
  count->SetMinVar("SCPI_TEST_LIMIT");
  // Set on purpose to a value that must not show: with a minimum variable bound, the minimum query
  // below answers -50 and not -1000.
  count->min_ = -1000;
  auto* low = &Add<IntLeaf>("LOW");
  low->SetMaxVar("SCPI_TEST_LIMIT");
  Start();

  // The bound is a computed 3 slightly below 3. Plain truncation would make it 2 and refuse this
  // value.
  EXPECT_EQ(Set("LOW", 3L), 0);
  EXPECT_EQ(Set("LOW", 4L), 30222);
  // Nothing is registered or bound again; the next set reads the variable anew, so the 4 that was
  // just refused is now accepted.
  limit->value_ = 7;
  EXPECT_EQ(Set("LOW", 4L), 0);

  // The minimum and maximum queries report the variable's own extremes.
  long lo = 0, hi = 0;
  Scpi("COUN").QueryScpiMin() >> lo;
  Scpi("COUN").QueryScpiMax() >> hi;
  // These are the limits of LIMit itself, -50 and 100, not its current value 7, so a client learns
  // how far the bound can move.
  EXPECT_EQ(lo, -50);
  EXPECT_EQ(hi, 100);
  EXPECT_EQ(GetScpiVarValue("SCPI_TEST_LIMIT", "CUR"), 7.0);
  EXPECT_EQ(LeafRangeText(*count), "<SCPI_TEST_LIMIT> ~ <SCPI_TEST_LIMIT>");
  // LOW has a variable for its maximum only, so its lower end is printed as a number.
  EXPECT_EQ(LeafRangeText(*low), "-65536 ~ <SCPI_TEST_LIMIT>");
  EXPECT_EQ(LeafRangeText(*limit), "");

  torva::test::ExpectAsserts expect;
  // An unknown name raises an assertion and gives 0.0, so the caller still gets a usable number.
  EXPECT_EQ(GetScpiVarValue("SCPI_TEST_NO_SUCH_VAR", "CUR"), 0.0);
  RegisterScpiVarName("SCPI_TEST_LIMIT", count);
  EXPECT_TRUE(expect.Saw("no variable of that name"));
  EXPECT_TRUE(expect.Saw("variable name registered twice"));
  // The second registration of a name is dropped, and the first leaf goes on answering for it.
  EXPECT_EQ(ScpiMgr::FindScpiVar("SCPI_TEST_LIMIT"), limit);
}

TEST_F(ScpiLeafTest, ReferenceTextForms) {
  auto* count = &Add<IntLeaf>("COUNt");
  count->SetDiscrete({1, 2, 5}, 1);
  auto* span = &Add<RealLeaf>("SPAN");
  span->SetDiscrete({1e3, 1e6}, 1e6);
  auto* format = &Add<EnumLeaf>("FORMat");
  format->SetEnumList(ScpiEnum("MEM"), "OFF|MEMory");
  auto* title = &Add<StrLeaf>("TITLe");
  title->SetValue("a\"b");
  auto* state = &Add<BoolLeaf>("STATe");
  state->SetDiscrete(true);
  auto* hidden = &Add<BoolLeaf>("HIDden");
  hidden->SetSetOnly();
  auto* kept = &Add<RealLeaf>("KEPT");
  kept->keepOnPreset_ = true;
  Start();

  EXPECT_EQ(LeafChoicesText(*count), "1|2|5");
  EXPECT_EQ(LeafChoicesText(*span), "1k|1M");
  EXPECT_EQ(LeafChoicesText(*format), "OFF|MEMory");
  EXPECT_EQ(LeafChoicesText(*title), "");
  EXPECT_EQ(LeafInitialText(*span), "1M");
  // The default was given in its short form, MEM; the text shows the spelling from the list.
  EXPECT_EQ(LeafInitialText(*format), "MEMory");
  // The value a"b is put in quotes and the quote inside it is doubled, the way SCPI writes string
  // data.
  EXPECT_EQ(LeafInitialText(*title), "\"a\"\"b\"");
  EXPECT_EQ(LeafInitialText(*state), "ON");
  // A leaf that can only be set has no initial text, and neither has one that keeps its value on
  // preset, as KEPT shows next.
  EXPECT_EQ(LeafInitialText(*hidden), "");
  EXPECT_EQ(LeafInitialText(*kept), "");
  EXPECT_EQ(LeafInitialText(*count), "");

  format->SetValueLabels("Off|Memory");
  EXPECT_EQ(format->GetValueLabels(), "Off|Memory");
  count->SetLabel("Count");
  EXPECT_EQ(count->GetLabel(), "Count");
  torva::test::ExpectAsserts expect;
  // A label can be given once; the second raises an assertion and the first one stays.
  count->SetLabel("Again");
  EXPECT_TRUE(expect.Saw("item given a second label"));
  EXPECT_EQ(count->GetLabel(), "Count");
}

}  // namespace
