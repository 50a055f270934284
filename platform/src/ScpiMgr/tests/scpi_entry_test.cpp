// Numeric and string entries on a small tree: the step rules of each leaf
// kind, the knob's repetition, sets and reads through SCPI, the registries,
// and opening an entry through the application's entry control.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;
using ScpiMgr::ScpiNumEntry;

// The entry control of the application, as the entry windows will be:
// records what was opened.
class FakeEntryCtrl : public ScpiMgr::IEntryCtrl {
 public:
  struct Log {
    std::vector<EntryMgr::INumEntryInfo*> nums;
    std::vector<EntryMgr::IStrEntryInfo*> strs;
    std::vector<int> refused;
  };
  // The control is handed over to SetEntryCtrl as a unique_ptr, so the test keeps the Log itself
  // and lends a pointer. That leaves the records readable after the control has changed owner.
  explicit FakeEntryCtrl(Log* log) : log_(log) {}
  void OpenNumEntry(EntryMgr::INumEntryInfo* entry) override { log_->nums.push_back(entry); }
  void OpenStrEntry(EntryMgr::IStrEntryInfo* entry) override { log_->strs.push_back(entry); }
  void CloseEntry() override {}
  void OnValueRefused(int code) override { log_->refused.push_back(code); }

 private:
  Log* log_;
};

// The fixture owns the tree through root_, while SetRoot receives a plain pointer. Each test adds
// and configures its leaves first, then calls Start, then asks ScpiEntry for entries.
class ScpiEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Node>();
    ScpiMgr::SetRoot(root_.get());
  }
  // The entry control is static state shared by the whole test program. Dropping it here lets the
  // next test begin without a window, which OpenEntryPicksTheWindowByLeafKind needs for its first
  // block.
  void TearDown() override { ScpiEntry::SetEntryCtrl(nullptr); }

  // Writes the limits and the value straight into the leaf's fields, past its checks. Counters
  // such as applies therefore show just what the test does afterwards.
  template <class Leaf, class V>
  Leaf& AddNum(const std::string& name, V min, V max, V res, V value) {
    auto& leaf = root_->Add<Leaf>(name);
    leaf.min_ = min;
    leaf.max_ = max;
    leaf.res_ = res;
    leaf.value_ = value;
    return leaf;
  }
  IntLeaf& AddInt(const std::string& name, long min, long max, long res, long value) {
    return AddNum<IntLeaf>(name, min, max, res, value);
  }
  RealLeaf& AddReal(const std::string& name, double min, double max, double res, double value) {
    return AddNum<RealLeaf>(name, min, max, res, value);
  }
  void Start() { InitTree(*root_); }

  std::unique_ptr<Node> root_;
};

// ---- step rules ---------------------------------------------------------------------

struct StepCase {
  const char* name;
  int kind;  // 0 INT step 5, 1 REAL resolution 1e-18, 2 discrete INT, 3 discrete REAL
  double from;
  bool up;
  int magnitude;  // 0: step keys, else one knob step at that speed
  double to;
};

// Joins the tree fixture with the parameter interface, so every row gets a new root and can reuse
// the leaf names.
class EntryStepTest : public ScpiEntryTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(EntryStepTest, ProposesTheNextValue) {
  const StepCase& c = GetParam();
  // The leaf is held as a plain ScpiItem because GetNumEntry takes that for integers and reals
  // alike. The casts below are needed because SetDiscrete is called on the concrete leaf type.
  ScpiItem* item = nullptr;
  switch (c.kind) {
    case 0:
      item = &AddInt("COUNt", -1000, 1000, 5, 0);
      break;
    case 1:
      item = &AddReal("LEVel", -1e9, 1e9, 1e-18, 0);
      break;
    case 2:
      item = &root_->Add<IntLeaf>("DIVision");
      static_cast<IntLeaf*>(item)->SetDiscrete({1, 2, 5, 10}, 5);
      break;
    default:
      item = &root_->Add<RealLeaf>("STARt");
      static_cast<RealLeaf*>(item)->SetDiscrete({1, 10, 100, 1000}, 10);
  }
  Start();
  ScpiNumEntry* entry = ScpiEntry::GetNumEntry(item);
  // Magnitude 0 stands for the step keys and goes to StepValue; another number is passed to
  // StepValueEx as the knob speed. Both propose a value and are compared without any set in
  // between.
  const double got = c.magnitude == 0 ? entry->StepValue(c.from, c.up)
                                      : entry->StepValueEx(c.from, c.up, static_cast<unsigned char>(c.magnitude));
  EXPECT_DOUBLE_EQ(got, c.to);
}

// Integers move by resolution times speed: 12 down at speed 2 gives 12 - 2*5 = 2, and up at speed
// 5 gives 12 + 5*5 = 37. Real keys go to the neighbouring 1-2-5 value, 1.23 to 2 or 1, while the
// knob moves 0.01 at speed 1 and at speed 5 alike. Discrete leaves stay put at either end of the
// list, and 50, above every choice, steps down to 5 as if it had been the last choice, 10.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EntryStepTest,
    ::testing::Values(StepCase{"IntKeyUp", 0, 12, true, 0, 17}, StepCase{"IntKeyDown", 0, 12, false, 0, 7},
                      StepCase{"IntKnobDownSpeed2", 0, 12, false, 2, 2}, StepCase{"IntKnobUpSpeed5", 0, 12, true, 5, 37},
                      StepCase{"IntKnobUpSpeed1", 0, 12, true, 1, 17}, StepCase{"RealKeyUp", 1, 1.23, true, 0, 2},
                      StepCase{"RealKeyDown", 1, 1.23, false, 0, 1}, StepCase{"RealKnobSpeed1", 1, 1.23, true, 1, 1.24},
                      StepCase{"RealKnobSpeed5", 1, 1.23, true, 5, 1.24},
                      StepCase{"RealKnobDown", 1, 1.23, false, 2, 1.22},
                      StepCase{"DiscUp", 2, 5, true, 0, 10}, StepCase{"DiscUpAtEnd", 2, 10, true, 0, 10},
                      StepCase{"DiscDown", 2, 5, false, 0, 2}, StepCase{"DiscDownAtStart", 2, 1, false, 0, 1},
                      StepCase{"DiscKnobIsTheKeyRule", 2, 2, true, 5, 5},
                      StepCase{"DiscAboveAllStepsDownFromLast", 2, 50, false, 0, 5},
                      StepCase{"DiscRealUp", 3, 10, true, 0, 100}, StepCase{"DiscRealDownAtStart", 3, 1, false, 1, 1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScpiEntryTest, EachKindNamesItsRules) {
  auto& count = AddInt("COUNt", 0, 10, 1, 0);
  auto& level = AddReal("LEVel", 0, 10, 0.1, 0);
  auto& div = root_->Add<IntLeaf>("DIVision");
  div.SetDiscrete({1, 2}, 1);
  Start();
  struct Row {
    ScpiItem* item;
    const char* keys;
    const char* knob;
  };
  // Only the real leaf has different rules for keys and knob; the integer and the discrete leaf
  // name the same rule twice. The names are compared letter for letter.
  for (const Row& r : {Row{&count, "linear step", "linear step"}, Row{&level, "1-2-5 step", "proportinal step"},
                       Row{&div, "discrete step", "discrete step"}}) {
    ScpiNumEntry* entry = ScpiEntry::GetNumEntry(r.item);
    EXPECT_EQ(entry->GetStepName(), r.keys) << ScpiItem::Path(r.item);
    EXPECT_EQ(entry->GetStepNameEx(), r.knob) << ScpiItem::Path(r.item);
  }
}

// ---- knob -----------------------------------------------------------------------------

// Wraps an entry and counts the knob steps asked of it.
class CountingEntry : public ScpiNumEntry {
 public:
  // Notes the call and leaves the arithmetic to the base class, so SpinValue works with the real
  // proposals and the test sees how many it asked for and at which speed.
  double StepValueEx(double x, bool up, unsigned char magnitude) override {
    ++calls;
    speeds.push_back(magnitude);
    return ScpiNumEntry::StepValueEx(x, up, magnitude);
  }
  int calls = 0;
  std::vector<int> speeds;
};

TEST_F(ScpiEntryTest, KnobDetentsGiveOneThreeOrSixStepsAtSpeedOneTwoOrFive) {
  auto& count = AddInt("COUNt", 0, 1000, 1, 0);
  Start();
  struct Row {
    int detents;
    double to;
    int calls;
    int speed;
  };
  // From 100 with resolution 1, two detents make 3 steps of 2 and reach 106, three make 6 steps of
  // 5 and reach 130. Nine detents give the same as three, so the step count and the speed are
  // capped.
  for (const Row& r : {Row{1, 101, 1, 1}, Row{2, 106, 3, 2}, Row{3, 130, 6, 5}, Row{9, 130, 6, 5}}) {
    // A new entry for each row starts the counters at zero. Attach ties it to the leaf directly,
    // without registering it there.
    CountingEntry entry;
    entry.Attach(&count);
    EXPECT_DOUBLE_EQ(EntryMgr::SpinValue(entry, 100, true, r.detents), r.to) << r.detents;
    EXPECT_EQ(entry.calls, r.calls) << r.detents;
    // The parentheses pick the vector constructor that makes r.calls copies of r.speed, so this
    // checks that one speed was used for all steps of a turn.
    EXPECT_EQ(entry.speeds, std::vector<int>(static_cast<size_t>(r.calls), r.speed)) << r.detents;
  }
}

TEST_F(ScpiEntryTest, KnobStopsAtTheFirstStepThatChangesNothing) {
  auto& div = root_->Add<IntLeaf>("DIVision");
  div.SetDiscrete({1, 2, 5, 10}, 5);
  Start();
  CountingEntry entry;
  entry.Attach(&div);
  // 5 -> 10, then 10 -> 10 ends the six steps of three detents.
  EXPECT_DOUBLE_EQ(EntryMgr::SpinValue(entry, 5, true, 3), 10);
  EXPECT_EQ(entry.calls, 2);
  entry.calls = 0;
  // Two detents allow three steps: 5 to 2, 2 to 1, then 1 to 1. The last one changes nothing but
  // is still a call, hence 3.
  EXPECT_DOUBLE_EQ(EntryMgr::SpinValue(entry, 5, false, 2), 1);
  EXPECT_EQ(entry.calls, 3);
}

// ---- set, read, format ------------------------------------------------------------------

TEST_F(ScpiEntryTest, IntSetsAreLimitedAndTruncatedBeforeTheLeafChecksThem) {
  // WIDE reaches beyond 65536 on both sides, so the entry's own limit shows in the result. NARRow
  // starts at 7, a value that can be recognised after a refused set.
  auto& wide = AddInt("WIDE", -100000, 100000, 1, 0);
  auto& narrow = AddInt("NARRow", 0, 1000, 1, 7);
  Start();
  struct Row {
    IntLeaf* leaf;
    double set;
    double got;
  };
  // 1e6 is first limited to 65536, which WIDE takes and NARRow refuses, keeping 7. Truncation goes
  // towards zero, -2.5 to -2 and 999.9 to 999, yet a computed 3 that falls just short still counts
  // as 3. The refused NARRow row has to come before the accepted one, which replaces the 7.
  for (const Row& r : {Row{&wide, 1e6, 65536}, Row{&wide, -1e6, -65536}, Row{&wide, 2.9999999999999996, 3},
                       Row{&wide, -2.5, -2}, Row{&narrow, 1e6, 7}, Row{&narrow, 999.9, 999}}) {
    ScpiNumEntry* entry = ScpiEntry::GetNumEntry(r.leaf);
    {
      CerrCapture quiet;  // a refused set is logged, never thrown
      entry->SetValue(r.set);
    }
    EXPECT_DOUBLE_EQ(entry->GetValue(), r.got) << ScpiItem::Path(r.leaf) << " " << r.set;
  }
  EXPECT_EQ(narrow.applies, 1);  // only the accepted 999
}

TEST_F(ScpiEntryTest, RealSetsGoThroughTheLeafAndARefusedOneKeepsTheValue) {
  auto& level = AddReal("LEVel", -10, 10, 0.5, 1);
  Start();
  FakeEntryCtrl::Log log;
  ScpiEntry::SetEntryCtrl(std::make_unique<FakeEntryCtrl>(&log));
  ScpiNumEntry* entry = ScpiEntry::GetNumEntry(&level);
  // The leaf rounds 2.3 to its resolution of 0.5, so the entry reads back 2.5, the stored value
  // and not the one it was given.
  entry->SetValue(2.3);
  EXPECT_DOUBLE_EQ(entry->GetValue(), 2.5);
  EXPECT_TRUE(log.refused.empty());
  {
    CerrCapture quiet;
    // 50 is above the maximum of 10. The set returns normally, and the refusal reaches the user
    // through OnValueRefused instead of an exception.
    entry->SetValue(50);
  }
  EXPECT_DOUBLE_EQ(entry->GetValue(), 2.5);
  EXPECT_EQ(level.applies, 1);
  // The entry control learns why the value stayed.
  EXPECT_EQ(log.refused, std::vector<int>{ScpiErrorCode(-222)});
}

TEST_F(ScpiEntryTest, FormatsParsesAndDescribesTheLeaf) {
  auto& count = AddInt("COUNt", 0, 100000, 1, 0);
  auto& freq = AddReal("FREQuency", 0, 1e9, 1, 0);
  freq.SetUnit("Hz");
  freq.SetLabel("Center Freq");
  Start();
  ScpiNumEntry* ints = ScpiEntry::GetNumEntry(&count);
  // An integer is formatted by the same limits as a set: 1e6 shows as 65536 although the leaf's
  // own maximum is 100000. The user thus reads what a set would pass to the leaf.
  EXPECT_EQ(ints->FormatValue(2.9999999999999996), "3");
  EXPECT_EQ(ints->FormatValue(1e6), "65536");
  // Without a label the title comes from the mnemonic, COUNt becoming Count; FREQuency below has a
  // label and shows that instead.
  EXPECT_EQ(ints->GetTitle(), "Count");
  ScpiNumEntry* reals = ScpiEntry::GetNumEntry(&freq);
  EXPECT_EQ(reals->FormatValue(1.5e6), "1.5M");
  EXPECT_EQ(reals->GetUnit(), "Hz");
  EXPECT_EQ(reals->GetTitle(), "Center Freq");
  // Suffixes are case-sensitive: k multiplies by a thousand and a small m divides by a thousand,
  // while FormatValue above writes a million as a capital M.
  EXPECT_DOUBLE_EQ(reals->ParseValue("1.5k"), 1500);
  EXPECT_DOUBLE_EQ(reals->ParseValue("2m"), 0.002);
}

TEST_F(ScpiEntryTest, WideRangeFollowsTheLeafAndTheLastOpenedEntry) {
  auto& narrow = AddReal("NARRow", -50, 50, 0.1, 0);
  auto& low = AddReal("LOW", -200, 50, 0.1, 0);
  auto& high = AddReal("HIGH", -50, 100.5, 0.1, 0);
  auto& count = AddInt("COUNt", 0, 10, 1, 0);
  Start();
  FakeEntryCtrl::Log log;
  ScpiEntry::SetEntryCtrl(std::make_unique<FakeEntryCtrl>(&log));
  struct Row {
    ScpiItem* item;
    bool wide;
  };
  // One distant bound is enough: -200 on LOW or 100.5 on HIGH. The integer leaf counts as wide
  // even with 0 to 10. NARRow comes again at the end to show that the flag is cleared and does not
  // stick after a wide entry.
  for (const Row& r : {Row{&narrow, false}, Row{&low, true}, Row{&high, true}, Row{&count, true}, Row{&narrow, false}}) {
    ScpiStream stream = ScpiStreamOnItem(r.item);
    ScpiEntry::OpenEntry(stream);
    // IsWideRangeEntry takes no argument and answers for the entry opened last, so it has to be
    // asked before the next row opens another one.
    EXPECT_EQ(ScpiEntry::IsWideRangeEntry(), r.wide) << ScpiItem::Path(r.item);
  }
  EXPECT_EQ(log.nums.size(), 5u);
}

// ---- registries and opening ----------------------------------------------------------------

class NotedEntry : public ScpiNumEntry {
 public:
  // Sets the caller's flag when the entry is destroyed. The flag must outlive the entry, which the
  // test ensures by removing the item while the flag is still in scope.
  explicit NotedEntry(bool* gone) : gone_(gone) {}
  ~NotedEntry() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST_F(ScpiEntryTest, RegisteredEntriesServeTheirItemAndDieWithIt) {
  auto& own = AddInt("OWN", 0, 10, 1, 0);
  auto& a = AddInt("A", 0, 10, 1, 0);
  auto& b = AddReal("B", 0, 10, 1, 0);
  bool gone = false;
  auto registered = std::make_unique<NotedEntry>(&gone);
  // The raw pointer is taken before the move, since registered is empty once the item owns the
  // entry.
  ScpiNumEntry* expected = registered.get();
  own.SetNumEntry(std::move(registered));
  Start();
  EXPECT_EQ(ScpiEntry::GetNumEntry(&own), expected);
  EXPECT_EQ(expected->GetItem(), &own);
  // Every other leaf shares the default entry, re-attached on each use.
  ScpiNumEntry* shared = ScpiEntry::GetNumEntry(&a);
  EXPECT_EQ(shared->GetItem(), &a);
  EXPECT_EQ(ScpiEntry::GetNumEntry(&b), shared);
  // The same pointer that served A now serves B. A pointer to the shared entry is therefore good
  // for one leaf only until GetNumEntry is called for another leaf without its own entry.
  EXPECT_EQ(shared->GetItem(), &b);
  {
    torva::test::ExpectAsserts asserts;
    // A second registration raises an assertion and leaves the first entry in place, so pointers
    // to it stay valid.
    own.SetNumEntry(std::make_unique<ScpiNumEntry>());
    EXPECT_TRUE(asserts.Saw("item given a second entry"));
  }
  EXPECT_EQ(ScpiEntry::GetNumEntry(&own), expected);
  // Removing the child destroys the item and with it the entry it owns; expected must not be used
  // after this line.
  EXPECT_TRUE(root_->RemoveChild("OWN"));
  EXPECT_TRUE(gone);
}

TEST_F(ScpiEntryTest, OpenEntryPicksTheWindowByLeafKind) {
  auto& count = AddInt("COUNt", 0, 10, 1, 0);
  auto& name = root_->Add<StrLeaf>("NAME");
  auto& state = root_->Add<BoolLeaf>("STATe");
  Start();
  {
    // No control has been installed yet, so OpenEntry has nowhere to show the entry and reports
    // that through an assertion.
    torva::test::ExpectAsserts asserts;
    ScpiStream stream = ScpiStreamOnItem(&count);
    ScpiEntry::OpenEntry(stream);
    EXPECT_TRUE(asserts.Saw("no entry window to open the entry in"));
  }
  FakeEntryCtrl::Log log;
  ScpiEntry::SetEntryCtrl(std::make_unique<FakeEntryCtrl>(&log));
  // The casts give both elements the same type, which the braced list needs for its element type
  // to be deduced.
  for (ScpiItem* item : {static_cast<ScpiItem*>(&count), static_cast<ScpiItem*>(&name)}) {
    ScpiStream stream = ScpiStreamOnItem(item);
    ScpiEntry::OpenEntry(stream);
  }
  ASSERT_EQ(log.nums.size(), 1u);
  ASSERT_EQ(log.strs.size(), 1u);
  // The log holds interface pointers, so the cast back is needed to reach GetItem. The shared
  // number entry still points to COUNt because no other number was opened since.
  EXPECT_EQ(static_cast<ScpiNumEntry*>(log.nums[0])->GetItem(), &count);
  EXPECT_EQ(static_cast<ScpiMgr::ScpiStrEntry*>(log.strs[0])->GetItem(), &name);
  {
    torva::test::ExpectAsserts asserts;
    ScpiStream stream = ScpiStreamOnItem(&state);
    ScpiEntry::OpenEntry(stream);
    EXPECT_TRUE(asserts.Saw("entry opened for an item that is no number or string"));
  }
  // The boolean leaf raised the assertion and reached neither window, so the total stays at the
  // two openings above.
  EXPECT_EQ(log.nums.size() + log.strs.size(), 2u);
}

TEST_F(ScpiEntryTest, StringEntrySetsThroughTheLeafAndPassesRefusals) {
  auto& name = root_->Add<StrLeaf>("NAME");
  // Five characters at most, with truncation off, so that a longer text is refused and not cut.
  name.SetValueAndMaxLen("abc", 5, false);
  auto& label = root_->Add<StrLeaf>("LABel");
  auto registered = std::make_unique<ScpiMgr::ScpiStrEntry>();
  ScpiMgr::ScpiStrEntry* expected = registered.get();
  label.SetStrEntry(std::move(registered));
  Start();
  EXPECT_EQ(ScpiEntry::GetStrEntry(&label), expected);
  ScpiMgr::ScpiStrEntry* entry = ScpiEntry::GetStrEntry(&name);
  // NAME has no entry of its own and gets the default one; the entry registered on LABel is not
  // lent to other leaves.
  EXPECT_NE(entry, expected);
  EXPECT_EQ(entry->GetMaxLength(), 5);
  EXPECT_EQ(entry->GetTitle(), "Name");
  entry->SetValue("xy");
  EXPECT_EQ(entry->GetValue(), "xy");
  CerrCapture quiet;
  try {
    // Eight characters exceed the limit of five. Unlike a number entry, which passes the refusal
    // to the entry control, the string entry lets the ScpiException through to its caller, and the
    // old text stays.
    entry->SetValue("too long");
    ADD_FAILURE() << "a text over the maximum length was taken";
  } catch (const ScpiException& e) {
    EXPECT_EQ(e.code, ScpiErrorCode(scpi_errors::kTooMuchData));
  }
  EXPECT_EQ(entry->GetValue(), "xy");
}

}  // namespace
