// The item tree: name matching and its ordering, numbered families and their
// index links, links, flags, paths, methods, visitors and child removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Mivo/Algorithm.h"
#include "ScpiMgr/ScpiTables.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;

// SCPI
//  +- SYSTem:PRESet                       method without children
//  +- CALCulate:PN:TRACe1..4              family (with #TRACe and TRACe)
//  |      each: MARKer1..2:X (REAL), FORMat (ENUM)
//  +- CALCulate:STATistics                method: 2 parameters, 1 output
//  +- instr                               link to CALCulate:PN
//  +- IEEE4882:dcas                       internal lower-case item
class ScpiTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Node>(&log_);
    // Gives the root its key, "SCPI", and its source file. The key does not appear in paths.
    root_->SetSourceInfo("ui/scpi/root", "SCPI");
    ScpiMgr::SetRoot(root_.get());

    auto* syst = &root_->Add<Node>("SYSTem", &log_);
    syst->Add<Method>("PRESet", &log_);

    auto* calc = &root_->Add<Node>("CALCulate", &log_);
    pn_ = &calc->Add<Node>("PN", &log_);
    // The loop must reach 4: adding the last instance of a family also adds its index property
    // #TRACe and the bare name TRACe.
    for (int t = 1; t <= 4; ++t) {
      auto& trace = pn_->AddIndexed<Node>("TRACe", t, 4, &log_);
      // Each trace has its own marker family, and so its own #MARKer index.
      for (int m = 1; m <= 2; ++m) {
        trace.AddIndexed<Node>("MARKer", m, 2, &log_).Add<RealLeaf>("X", &log_);
      }
      auto* format = &trace.Add<EnumLeaf>("FORMat", &log_);
      format->SetEnumList(ScpiEnum("DATA"), "OFF|DATA|MEMory");
    }

    stats_ = &calc->Add<Method>("STATistics", &log_);
    stats_->Add<IntLeaf>("start");
    stats_->AddChild(std::make_unique<IntLeaf>(), "stop");
    // Marks only the parameters added so far. The mean is added afterwards and so stays readable
    // as the output.
    stats_->MarkParametersSetOnly();
    mean_ = &stats_->Add<RealLeaf>("mean");
    // Looks its parameters up by path from the registered root, so it works only while this tree
    // is the root. With start 2 and stop 6 it stores 0.5 * (2 + 6) = 4.
    stats_->onUpdate = [this](Method&) { mean_->value_ = 0.5 * (Int("CALC:STAT:start") + Int("CALC:STAT:stop")); };

    root_->Add<ScpiLink>("instr", pn_);
    root_->Add<Node>("IEEE4882", &log_).Add<Method>("dcas", &log_);
    // PostInit settles the flags of nodes and methods, so this must follow the last Add.
    InitTree(*root_);
    // Tests compare or clear the log from a known empty state.
    log_.clear();
  }

  // The path must exist, since the result is dereferenced unchecked; an item of another kind
  // throws std::bad_cast.
  long Int(const char* path) { return dynamic_cast<ScpiVar_INT&>(*FindScpiNodeByPath(path)).GetValue(); }
  ScpiItem* Find(const std::string& path) { return FindScpiNodeByPath(path); }
  std::string PathOf(const std::string& path) {
    ScpiItem* item = Find(path);
    // A failed lookup needs a text of its own, because the root's path is already the empty
    // string.
    return item ? ScpiItem::Path(item) : "(none)";
  }

  // Declared before root_ so that it outlives the items pointing to it.
  CallLog log_;
  std::unique_ptr<Node> root_;
  Node* pn_ = nullptr;
  Method* stats_ = nullptr;
  RealLeaf* mean_ = nullptr;
};

TEST(ScpiNames, ShortMnemonics) {
  struct Case {
    const char* name;
    const char* shortForm;
  };
  // The short form drops the lower-case tail but keeps the numeric suffix: TRACe12 loses its "e"
  // and becomes TRAC12. A leading "#" is kept, and a name entirely in lower case stays whole.
  for (const Case& c : std::vector<Case>{{"TRACe12", "TRAC12"},
                                         {"CALCulate", "CALC"},
                                         {"IEEE4882", "IEEE4882"},
                                         {"dcas", "dcas"},
                                         {"#TRACe", "#TRAC"},
                                         {"MARKer2", "MARK2"},
                                         {"X", "X"},
                                         {"", ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShortMnemonic(c.name), c.shortForm);
  }
}

// Child maps rely on a strict weak ordering; names that share a short form
// (STATe, STATus) must stay distinct entries.
TEST(ScpiNames, ChildOrderIsAStrictWeakOrdering) {
  // Chosen to collide: the same short form (TRACe1, TRAC1), differing case only (TRACE1, trac1),
  // one name beginning another (A, AB, ABc), suffixes of one and two digits, and the empty name.
  const std::vector<std::string> names = {"TRACe1", "TRAC1", "TRACe", "TRACk", "TRACE1", "trac1", "TRAC",
                                          "IEEE4882", "dcas", "DCAS", "#TRACe", "STAT", "STATe", "STATus",
                                          "MARKer12", "MARKer2", "A", "AB", "ABc", "ABc1d", "", "X"};
  const ScpiItem_private::ScpiLess less;
  for (const auto& a : names) {
    EXPECT_FALSE(less(a, a)) << a;
    for (const auto& b : names) {
      if (a != b) {
        // Exactly one of the two directions must hold. If neither did, a map would take the two
        // names for the same key and refuse the second.
        EXPECT_NE(less(a, b), less(b, a)) << a << " / " << b;  // total on distinct names
      }
      for (const auto& c : names) {
        // Transitivity over all triples; without it a map could miss a child depending on the
        // order of insertion.
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
        }
      }
    }
  }
  // A standard container keeps them all.
  std::set<std::string, ScpiItem_private::ScpiLess> set(names.begin(), names.end());
  // A set drops an element equivalent to one it holds, so equal sizes mean that no two names were
  // taken as the same.
  EXPECT_EQ(set.size(), names.size());
}

TEST_F(ScpiTreeTest, LongAndShortFormsResolveCaseSensitivelyWithTheSuffixWrittenOut) {
  struct Case {
    const char* path;
    const char* found;
  };
  // A step matches the exact long form or the exact short form, nothing between or beyond: TRA1
  // and TRACE1 both fail. Leading, doubled and trailing colons are skipped. TRACe9 fails because
  // the family ends at 4, and EXTRa because PRESet has no children.
  const std::vector<Case> cases = {
      {"CALCulate:PN:TRACe1", "CALCulate:PN:TRACe1"},
      {"CALC:PN:TRAC1", "CALCulate:PN:TRACe1"},
      {":CALC:PN:TRACe2:MARK2:X", "CALCulate:PN:TRACe2:MARKer2:X"},
      {"::CALC::PN:TRAC3:FORM:", "CALCulate:PN:TRACe3:FORMat"},
      {"CALC:PN:TRACE1", "(none)"},
      {"CALC:PN:trac1", "(none)"},
      {"CALC:PN:TRA1", "(none)"},
      {"CALC:PN:TRACe9", "(none)"},
      {"calc", "(none)"},
      {"CALCULATE", "(none)"},
      {"IEEE4882:dcas", "IEEE4882:dcas"},
      {"IEEE4882:DCAS", "(none)"},
      {"SYST:PRES", "SYSTem:PRESet"},
      {":SYSTem:PRESet", "SYSTem:PRESet"},
      {"SYST::PRES:", "SYSTem:PRESet"},
      {"syst:pres", "(none)"},
      {"SYST:PRES:EXTRa", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathOf(c.path), c.found);
  }
  // With no step left to take, the lookup ends where it began, at the root.
  EXPECT_EQ(Find(""), root_.get());
  EXPECT_EQ(Find(":"), root_.get());
  // Relative to a start item.
  EXPECT_EQ(FindScpiNodeByPath("TRAC2:FORM", pn_), Find("CALC:PN:TRAC2:FORM"));
}

TEST_F(ScpiTreeTest, BareFamilyNameReachesTheInstanceItsIndexPropertySelects) {
  ScpiItem* trace = pn_->GetChild("TRACe");
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(trace->GetIndex(), -1);
  EXPECT_EQ(trace->GetCount(), 4);
  // Nothing has been selected yet, so the index is at its initial 1.
  EXPECT_EQ(PathOf("CALC:PN:TRAC:FORM"), "CALCulate:PN:TRACe1:FORMat");

  ScpiArgs args;
  args << 3L;
  // #TRAC is an ordinary integer item: a command to it moves the selection of the bare name.
  EXPECT_EQ(RunCommand("CALC:PN:#TRAC", args), 0);
  EXPECT_EQ(PathOf("CALC:PN:TRACe:MARKer2:X"), "CALCulate:PN:TRACe3:MARKer2:X");
  // The bare MARK uses the index of trace 3, which is still 1. The MARKer2 above names its
  // instance outright and ignores that index.
  EXPECT_EQ(PathOf("CALC:PN:TRAC:MARK:X"), "CALCulate:PN:TRACe3:MARKer1:X");

  // Out of range is clipped, not refused.
  args << 9L;
  EXPECT_EQ(RunCommand("CALC:PN:#TRACe", args), 0);
  // The 9 was stored as 4, the size of the family, and the command still returned 0.
  EXPECT_EQ(Int("CALC:PN:#TRAC"), 4);
  EXPECT_EQ(PathOf("CALC:PN:TRACe"), "CALCulate:PN:TRACe4");

  // The index property is neither preset nor saved, and is not a family.
  ScpiItem* prop = Find("CALC:PN:#TRACe");
  EXPECT_FALSE(prop->HasFlag(ScpiItem::F_PRESET));
  EXPECT_FALSE(prop->HasFlag(ScpiItem::F_SAVE));
  EXPECT_EQ(prop->GetCount(), 0);
  EXPECT_EQ(Find("CALC:PN:TRAC2")->GetIndex(), 2);
  // An instance knows the size of its whole family as well as its own number.
  EXPECT_EQ(Find("CALC:PN:TRAC2")->GetCount(), 4);
}

TEST_F(ScpiTreeTest, LinksStandForTheirTargetAtEveryStep) {
  EXPECT_EQ(PathOf("instr:TRAC2:FORM"), "CALCulate:PN:TRACe2:FORMat");
  // A lookup ending on a link returns the target; only GetChild gives access to the link object.
  EXPECT_EQ(Find("instr"), pn_);
  // A start item that is a link is replaced by its target.
  EXPECT_EQ(FindScpiNodeByPath("TRAC1", root_->GetChild("instr")), Find("CALC:PN:TRAC1"));

  // Retargeted between two lookups; a path target is looked up afresh.
  auto* link = static_cast<ScpiLink*>(root_->GetChild("instr"));
  // SetTarget returns the target it replaces.
  EXPECT_EQ(link->SetTarget(nullptr), pn_);
  // The target is now given as a path, which is found when the link is followed, so instr:PRES
  // lands in SYSTem.
  link->SetTargetPath("SYSTem");
  EXPECT_EQ(PathOf("instr:PRES"), "SYSTem:PRESet");
  link->SetTargetPath("");
  EXPECT_EQ(Find("instr"), link);  // a link to nothing stands for itself
}

TEST_F(ScpiTreeTest, ALinkCycleEndsTheLookupInsteadOfHanging) {
  // The first link is made without a target because the second does not exist yet; SetTarget then
  // closes the circle.
  auto* a = &root_->Add<ScpiLink>("LOOPa");
  auto* b = &root_->Add<ScpiLink>("LOOPb", a);
  a->SetTarget(b);
  torva::test::ExpectAsserts expect;
  // Both names shorten to LOOP, and whichever link is found leads into the circle.
  EXPECT_EQ(Find("LOOP"), nullptr);
  // The lookup gives up with one assertion and a null result.
  EXPECT_EQ(expect.Count(), 1u);
}

TEST_F(ScpiTreeTest, ChildrenIterateByShortFormMethodsByAddition) {
  // Collects the keys in the order of the iterator, using the same First, IsLast, Next loop as the
  // tree walks.
  const auto names = [](const ScpiItem& node) {
    std::vector<std::string> out;
    auto it = node.CreateIterator();
    for (it->First(); !it->IsLast(); it->Next()) out.push_back(it->CurrentItem()->GetKey());
    return out;
  };
  // The index property comes first because "#" sorts before letters, then the bare name, then the
  // instances.
  EXPECT_EQ(names(*pn_), (std::vector<std::string>{"#TRACe", "TRACe", "TRACe1", "TRACe2", "TRACe3", "TRACe4"}));
  // Upper-case names sort before lower-case ones, so instr is last although it begins with an I.
  EXPECT_EQ(names(*root_), (std::vector<std::string>{"CALCulate", "IEEE4882", "SYSTem", "instr"}));
  // The values of a method are matched to its children by position, so the order of addition must
  // be kept. Sorting would put mean before start.
  EXPECT_EQ(names(*stats_), (std::vector<std::string>{"start", "stop", "mean"}));
  EXPECT_EQ(stats_->GetChildCount(), 3);
}

TEST_F(ScpiTreeTest, FlagsAreInheritedWhenAChildIsAdded) {
  Node parent;
  parent.SetOptional();
  auto* before = &parent.Add<IntLeaf>("BEFore");
  parent.SetNoSave();
  parent.SetHidden();
  auto* after = &parent.Add<IntLeaf>("AFTer");
  // Inheritance happens when the child is added: the later changes to the parent do not reach it.
  // The optional mark is not handed down at all.
  EXPECT_EQ(before->GetFlags(), 0xFCu);
  // Compared with 0xFC, SetNoSave has cleared 0x08 and SetHidden has set 0x02.
  EXPECT_EQ(after->GetFlags(), 0xF6u);  // hidden, no save, not optional

  IntLeaf leaf;
  leaf.SetQueryOnly();
  // The mask 0x30 covers the two access bits: 0x20 for query and 0x10 for set.
  EXPECT_EQ(leaf.GetFlags() & 0x30u, 0x20u);
  leaf.SetSetOnly();
  // Set-only replaces the earlier query-only. If it merely cleared the query bit, neither would be
  // left.
  EXPECT_EQ(leaf.GetFlags() & 0x30u, 0x10u);
  leaf.SetNoPreset();
  EXPECT_FALSE(leaf.HasFlag(ScpiItem::F_PRESET));
  // Leaving preset does not touch the other flags.
  EXPECT_TRUE(leaf.HasFlag(ScpiItem::F_GRAMMAR));

  // PostInit: plain nodes become query-only; a method without children
  // becomes set-only and leaves preset and save.
  EXPECT_EQ(Find("CALC")->GetFlags() & 0x30u, 0x20u);
  const ScpiItem* preset = Find("SYST:PRES");
  // The mask 0x3C adds the preset and save bits to the access bits; of the four only the set bit,
  // 0x10, remains.
  EXPECT_EQ(preset->GetFlags() & 0x3Cu, 0x10u);
  EXPECT_EQ(Find("CALC:STAT:start")->GetFlags() & 0x30u, 0x10u);
  // Added after MarkParametersSetOnly, so both access bits are still there.
  EXPECT_EQ(Find("CALC:STAT:mean")->GetFlags() & 0x30u, 0x30u);
}

TEST_F(ScpiTreeTest, PathsAndSyntaxPaths) {
  ScpiItem* x = Find("CALC:PN:TRAC2:MARK1:X");
  EXPECT_EQ(ScpiItem::Path(x), "CALCulate:PN:TRACe2:MARKer1:X");
  EXPECT_EQ(ScpiItem::Path(x, true), "CALC:PN:TRAC2:MARK1:X");
  EXPECT_EQ(ScpiItem::Path(Find("SYST")), "SYSTem");
  EXPECT_EQ(ScpiItem::Path(Find("SYST"), true), "SYST");
  // The root contributes no step, so its path is empty, the same as for a null item.
  EXPECT_EQ(ScpiItem::Path(root_.get()), "");
  EXPECT_EQ(ScpiItem::Path(nullptr), "");
  EXPECT_EQ(root_->GetKey(), "SCPI");
  EXPECT_STREQ(root_->GetSourceFile(), "ui/scpi/root");

  // Only the syntax path shows an optional item, by putting its step and the colon in brackets.
  Find("CALC")->SetOptional();
  // With false the syntax path covers the whole family as a range; with true, as in the next
  // check, it gives this item's own numbers.
  EXPECT_EQ(ScpiItem::SyntaxPath(x, false), "[:CALCulate]:PN:TRACe[1-4]:MARKer[1-2]:X");
  EXPECT_EQ(ScpiItem::SyntaxPath(x, true), "[:CALCulate]:PN:TRACe2:MARKer1:X");
  EXPECT_EQ(Find("IEEE4882:dcas")->LowerName(), "dcas");
  // The lower-case name is made from the item's own name, without its ancestors.
  EXPECT_EQ(Find("CALC:PN")->LowerName(), "pn");
}

TEST_F(ScpiTreeTest, AncestorIndexFindsTheNearestNumberedAncestorByLongOrShortForm) {
  // An item with two numbered ancestors, so that the name asked for decides between 3 and 2.
  ScpiItem* x = Find("CALC:PN:TRAC3:MARK2:X");
  EXPECT_EQ(x->AncestorIndex("TRACe"), 3);
  EXPECT_EQ(x->AncestorIndex("TRAC"), 3);
  EXPECT_EQ(x->AncestorIndex("MARKer"), 2);
  EXPECT_EQ(x->AncestorIndex("X"), 0);  // the item itself, unnumbered
  EXPECT_EQ(x->AncestorIndex("PN"), 0);
  torva::test::ExpectAsserts expect;
  // Matching is case-sensitive here too. The 0 alone could also mean an unnumbered ancestor, so
  // the assertion is what tells the two apart.
  EXPECT_EQ(x->AncestorIndex("TRACE"), 0);
  EXPECT_TRUE(expect.Saw("no ancestor of that name"));
}

TEST_F(ScpiTreeTest, AMethodQueryTakesItsParametersUpdatesOnceAndAppendsItsOutputs) {
  ScpiArgs args;
  // The values go to start and stop in that order. The output mean takes none in a query.
  args << 2L << 6L;
  ASSERT_EQ(RunQuery("CALC:STAT", args), 0);
  EXPECT_EQ(stats_->updates, 1);
  // A query runs only Update; the action of a method sits in Apply.
  EXPECT_EQ(stats_->applies, 0);
  double mean = 0;
  args >> mean;
  EXPECT_EQ(mean, 4.0);
  // Only the output was returned: the parameters are not echoed.
  EXPECT_TRUE(args.empty());

  // A command sets every child in order and executes in Apply.
  args << 1L << 3L << 0.0;
  ASSERT_EQ(RunCommand("CALC:STAT", args), 0);
  // Three values were given, one for each child: 1 to start, 3 to stop and 0.0 to mean, since a
  // command sets outputs as well.
  EXPECT_EQ(Int("CALC:STAT:stop"), 3);
  EXPECT_EQ(stats_->applies, 1);
  // Still the one update from the query above.
  EXPECT_EQ(stats_->updates, 1);

  // Preset reaches every argument.
  stats_->Preset();
  // The 3 stored by the command is replaced by the default, 0.
  EXPECT_EQ(Int("CALC:STAT:stop"), 0);

  // A missing parameter fails before anything runs.
  args << 1L;
  CerrCapture err;
  // The 1 goes to start and nothing is left for stop.
  EXPECT_EQ(RunQuery("CALC:STAT", args), 30109);
  EXPECT_EQ(stats_->updates, 1);
  EXPECT_EQ(err.Text(), "[Scpi] \"CALCulate:STATistics\" - Missing parameter\n");
}

TEST_F(ScpiTreeTest, MethodsAndTopLevelLeavesAreInThePriorityListOnce) {
  const std::vector<ScpiItem*> list = ScpiMgr::ScpiItemsByPriority();
  // Counts the occurrences instead of searching, so an item listed twice fails as well as a
  // missing one.
  const auto has = [&](const char* path) { return std::count(list.begin(), list.end(), Find(path)); };
  EXPECT_EQ(has("SYST:PRES"), 1);
  EXPECT_EQ(has("CALC:STAT"), 1);
  EXPECT_EQ(has("CALC:PN:TRAC2:FORM"), 1);
  // The index property is listed although it is neither preset nor saved.
  EXPECT_EQ(has("CALC:PN:#TRAC"), 1);
  EXPECT_EQ(has("CALC:STAT:start"), 0);  // saved with their method
  EXPECT_EQ(has("CALC:STAT:mean"), 0);
  EXPECT_EQ(has("CALC"), 0);
}

// Counts the items it is shown, per class.
class KindCounter : public Mivo::Visitor<ScpiNode>,
                    public Mivo::Visitor<ScpiMethod>,
                    public Mivo::Visitor<ScpiLink>,
                    public Mivo::Visitor<ScpiIndexLink>,
                    public Mivo::Visitor<ScpiVar_INT>,
                    public Mivo::Visitor<ScpiVar_REAL>,
                    public Mivo::Visitor<ScpiVar_ENUM>,
                    public Mivo::Visitor<ScpiVar_STR>,
                    public Mivo::Visitor<ScpiVar_BOOL>,
                    public Mivo::Visitor<ScpiVar_ARRAY>,
                    public Mivo::Visitor<ScpiVar_BLOCK> {
 public:
  void Visit(ScpiNode&) override { seen += "node "; }
  void Visit(ScpiMethod&) override { seen += "method "; }
  void Visit(ScpiLink&) override { seen += "link "; }
  void Visit(ScpiIndexLink&) override { seen += "indexlink "; }
  void Visit(ScpiVar_INT&) override { seen += "int "; }
  void Visit(ScpiVar_REAL&) override { seen += "real "; }
  void Visit(ScpiVar_ENUM&) override { seen += "enum "; }
  void Visit(ScpiVar_STR&) override { seen += "str "; }
  void Visit(ScpiVar_BOOL&) override { seen += "bool "; }
  void Visit(ScpiVar_ARRAY&) override { seen += "array "; }
  void Visit(ScpiVar_BLOCK&) override { seen += "block "; }
  // One word for each visit in order, so a skipped item, a double visit or a visit as another
  // class all change the text.
  std::string seen;
};

TEST(ScpiVisitors, EachClassIsVisitedAsItself) {
  Node node;
  Method method;
  ScpiLink link;
  IntLeaf prop;
  // Declared after prop, whose address it is given, and therefore destroyed before it.
  ScpiIndexLink indexLink(&prop, 2);
  RealLeaf real;
  EnumLeaf en;
  StrLeaf str;
  BoolLeaf boolean;
  ArrayLeaf array;
  BlockLeaf block;
  // The order must match the expected text below, where prop supplies the "int" after the index
  // link.
  ScpiItem* items[] = {&node, &method, &link, &indexLink, &prop, &real, &en, &str, &boolean, &array, &block};
  KindCounter counter;
  for (ScpiItem* item : items) item->Accept(counter);
  EXPECT_EQ(counter.seen, "node method link indexlink int real enum str bool array block ");
}

// Counts its own deletions.
class Mortal : public IntLeaf {
 public:
  // The counter must outlive the item, because the destructor writes to it.
  explicit Mortal(int* deaths) : deaths_(deaths) {}
  ~Mortal() override { ++*deaths_; }

 private:
  int* deaths_;
};

TEST(ScpiChildRemoval, RemovedChildIsGoneFromLookupWalkAndTheParentsDestruction) {
  // Outside the block, so that it can still be read after the parent is gone.
  int deaths = 0;
  {
    Node parent;
    parent.Add<Mortal>("KEEP", &deaths);
    parent.Add<Mortal>("GONe", &deaths);
    parent.Add<Mortal>("LAST", &deaths);
    // Removal accepts the short form, as lookup does.
    EXPECT_TRUE(parent.RemoveChild("GON"));
    // The child is destroyed by the removal itself, not later with the parent.
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(parent.GetChild("GONe"), nullptr);
    EXPECT_EQ(parent.GetChildCount(), 2);
    int walked = 0;
    auto it = parent.CreateIterator();
    for (it->First(); !it->IsLast(); it->Next()) {
      ++walked;
      EXPECT_NE(it->CurrentItem()->GetKey(), "GONe");
    }
    // The walk must agree with GetChildCount, so the removed child may not linger in the
    // iteration.
    EXPECT_EQ(walked, 2);
    EXPECT_FALSE(parent.RemoveChild("GONe"));
    // A node that never had children answers false as well.
    EXPECT_FALSE(Node().RemoveChild("X"));
  }
  EXPECT_EQ(deaths, 3);  // each exactly once

  // Methods keep their children in order of addition, so the removal is checked for them
  // separately: the second child moves up to first place.
  Method method;
  method.Add<IntLeaf>("a");
  method.Add<IntLeaf>("b");
  EXPECT_TRUE(method.RemoveChild("a"));
  auto it = method.CreateIterator();
  it->First();
  EXPECT_EQ(it->CurrentItem()->GetKey(), "b");
}

TEST(ScpiChildRemoval, ADeletedItemLeavesNoTableEntryBehind) {
  Node parent;
  auto* leaf = &parent.Add<IntLeaf>("VAR");
  // Enters the leaf in the table of variable names and in the priority list and gives it a label.
  // The tables refer to the item without owning it, so its destruction must take the entries out.
  RegisterScpiVarName("SCPI_TEST_DELETED_VAR", leaf);
  RegisterScpiItemPriority(60, leaf);
  leaf->SetLabel("label");
  EXPECT_EQ(ScpiMgr::FindScpiVar("SCPI_TEST_DELETED_VAR"), leaf);
  parent.RemoveChild("VAR");
  EXPECT_EQ(ScpiMgr::FindScpiVar("SCPI_TEST_DELETED_VAR"), nullptr);
  const auto list = ScpiMgr::ScpiItemsByPriority();
  // The leaf no longer exists; its old address is only compared, never followed.
  EXPECT_EQ(std::find(list.begin(), list.end(), leaf), list.end());
}

TEST(ScpiChildren, AddReturnsTheStoredChildWithTheParentsFlags) {
  Node root;
  auto& parent = root.Add<Node>("PARent");
  // Must come before the Add, since flags are handed down only at that moment.
  parent.SetHidden();
  auto& leaf = parent.Add<IntLeaf>("VALue");
  // The returned reference is the stored object, so it can be kept for as long as the parent keeps
  // the child.
  EXPECT_EQ(parent.GetChild("VAL"), &leaf);
  EXPECT_EQ(leaf.Parent(), &parent);
  EXPECT_EQ(leaf.GetKey(), "VALue");
  EXPECT_TRUE(leaf.HasFlag(ScpiItem::F_HIDDEN));
  ScpiItem& handed = parent.AddChild(std::make_unique<StrLeaf>(), "TEXT");
  EXPECT_EQ(parent.GetChild("TEXT"), &handed);

  Node* traces[3] = {};
  for (int i = 1; i <= 3; ++i) traces[i - 1] = &parent.AddIndexed<Node>("TRACe", i, 3);
  // A family of one: instance 1 of 1 is at once the last.
  ScpiItem& marker = parent.AddIndexedChild(std::make_unique<Node>(), "MARKer", 1, 1);
  EXPECT_EQ(parent.GetChild("TRACe2"), traces[1]);
  EXPECT_EQ(traces[2]->GetIndex(), 3);
  EXPECT_EQ(traces[2]->GetCount(), 3);
  EXPECT_EQ(parent.GetChild("MARKer1"), &marker);
  EXPECT_NE(parent.GetChild("#TRACe"), nullptr);  // added with the last instance
  EXPECT_EQ(parent.GetChild("TRACe")->GetIndex(), -1);
}

// A child refused for its name is reported and destroyed at once, the
// child stored first stays, and the Init adding it ends with the path.
TEST(ScpiChildren, AChildNameUsedTwiceIsReportedAndTheSecondChildDestroyed) {
  struct Case {
    const char* what;
    // Adds two children under one name; the second call has to throw. Each child reports its
    // destruction through the counter.
    std::function<void(Node&, int*)> addTwice;
    const char* message;
  };
  const Case cases[] = {
      {"Add",
       [](Node& n, int* deaths) {
         n.Add<Mortal>("NAME", deaths);
         n.Add<Mortal>("NAME", deaths);
       },
       "SCPI child name used twice: PARent:NAME"},
      {"AddChild",
       [](Node& n, int* deaths) {
         n.AddChild(std::make_unique<Mortal>(deaths), "NAME");
         n.AddChild(std::make_unique<Mortal>(deaths), "NAME");
       },
       "SCPI child name used twice: PARent:NAME"},
      {"a family added twice",
       [](Node& n, int* deaths) {
         // With a count of 1 the first call already completes the family. The message shows that
         // the second one is stopped at #NAME, not at NAME1.
         n.AddIndexed<Mortal>("NAME", 1, 1, deaths);
         n.AddIndexed<Mortal>("NAME", 1, 1, deaths);
       },
       "SCPI child name used twice: PARent:#NAME"},
      {"a method's parameter",
       [](Node& n, int* deaths) {
         // The path in the message then includes the method, as the clash is among its own
         // children.
         auto& method = n.Add<Method>("METHod");
         method.Add<Mortal>("NAME", deaths);
         method.Add<Mortal>("NAME", deaths);
       },
       "SCPI child name used twice: PARent:METHod:NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int deaths = 0;
    {
      Node root;
      auto& parent = root.Add<Node>("PARent");
      torva::test::ExpectAsserts expect;
      try {
        c.addTwice(parent, &deaths);
        ADD_FAILURE() << "no exception";
      } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
      // Reported exactly once, in addition to the exception.
      EXPECT_EQ(expect.Conditions(), std::vector<std::string>{"child name not used yet"});
      EXPECT_EQ(deaths, 1);  // the refused child, destroyed before the throw
      // The last case adds to a method inside the parent; the others add to the parent directly.
      ScpiItem* holder = parent.GetChild("METHod") ? parent.GetChild("METHod") : &parent;
      // For the family this finds the bare name, not the instance NAME1; either way it must still
      // hang under its holder.
      ScpiItem* first = holder->GetChild("NAME");
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->Parent(), holder);
    }
    EXPECT_EQ(deaths, 2);  // the stored one went with its parent, once
  }
}

TEST(ScpiChildren, NullChildIsRefused) {
  Node parent;
  torva::test::ExpectAsserts expect;
  // A null child is asserted and then thrown, before anything is stored: the count below stays 0.
  EXPECT_THROW(parent.AddChild(nullptr, "X"), std::logic_error);
  EXPECT_THROW(parent.AddIndexedChild(nullptr, "X", 1, 1), std::logic_error);
  EXPECT_EQ(expect.Conditions(), (std::vector<std::string>{"child", "child"}));
  EXPECT_EQ(parent.GetChildCount(), 0);
}

TEST(ScpiRoot, OnlyOneRootAndADeletedRootIsForgotten) {
  {
    Node root;
    ScpiMgr::SetRoot(&root);
    // Set by hand so that the check after the block can see it being reset.
    ScpiMgr::SetInitialized(true);
    Node other;
    torva::test::ExpectAsserts expect;
    // A second root and a null one are both asserted and ignored; the first stays registered.
    ScpiMgr::SetRoot(&other);
    ScpiMgr::SetRoot(nullptr);
    EXPECT_EQ(expect.Count(), 2u);
    EXPECT_EQ(ScpiMgr::GetRoot(), &root);
  }
  // The destructor of the registered root has cleared the pointer and the initialised flag, so no
  // lookup can start from a dead item.
  EXPECT_EQ(ScpiMgr::GetRoot(), nullptr);
  EXPECT_FALSE(ScpiMgr::IsInitialized());
  // Without a root a lookup simply finds nothing.
  EXPECT_EQ(FindScpiNodeByPath("X"), nullptr);
}

}  // namespace
