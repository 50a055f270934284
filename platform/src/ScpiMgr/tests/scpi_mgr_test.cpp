// The tree grown from registered root creators, as the start-up grows it:
// its shape and the order of the Init and PostInit walks, the preset, the
// state text written in priority order, and the recall of that text back to
// the same state over every leaf kind.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiLeafVisitor.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiTables.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;

// Where the registered items record their calls. The creators take no
// arguments, so the fixture points this at its own log while it runs.
CallLog* g_mgrLog = nullptr;

// A node that records its Init and PostInit and adds children in Init.
class TracedNode : public Node {
 public:
  TracedNode() : Node(g_mgrLog) {}
  void Init() override {
    Trace("Init");
    AddChildren();
  }
  void PostInit() override {
    Trace("PostInit");
    Node::PostInit();
  }

 protected:
  virtual void AddChildren() {}
  template <class Leaf>
  Leaf* AddLeaf(const std::string& name) {
    return &Add<Leaf>(name, g_mgrLog);
  }

 private:
  void Trace(const char* what) {
    if (g_mgrLog) g_mgrLog->push_back(std::string(what) + " " + (IsRoot() ? "<root>" : Path(this)));
  }
};

// A leaf whose Apply or query fails once armed; it is saved and preset
// like any other.
class TrapLeaf : public IntLeaf {
 public:
  enum class Trap { kNone, kApplyScpi, kUpdateScpi, kUpdateOther };
  explicit TrapLeaf(CallLog* log) : IntLeaf(log) {}
  void Init() override { AddErrorNumber(scpi_errors::kExecutionError); }
  void Apply() override {
    IntLeaf::Apply();
    if (trap == Trap::kApplyScpi) ThrowScpiError(scpi_errors::kExecutionError, this);
  }
  void Update() override {
    if (trap == Trap::kUpdateScpi) ThrowScpiError(scpi_errors::kExecutionError, this);
    if (trap == Trap::kUpdateOther) throw std::runtime_error("board gone");
  }
  Trap trap = Trap::kNone;
};

// Two results computed together and saved as one line with their method.
class OffsetMethod : public Method {
 public:
  explicit OffsetMethod(CallLog* log) : Method(log) {}
  void Init() override {
    x = &Add<RealLeaf>("X");
    y = &Add<RealLeaf>("Y");
  }
  RealLeaf* x = nullptr;
  RealLeaf* y = nullptr;
};

// SENSe: one leaf of every kind, a sub-node whose Init adds its own leaf,
// a method saved with its results, a measured value that is not saved and
// a leaf that can be made to fail.
class SenseRoot : public TracedNode {
 protected:
  void AddChildren() override {
    auto* freq = AddLeaf<RealLeaf>("FREQuency");
    freq->min_ = 1;
    freq->max_ = 1e9;
    freq->value_ = freq->default_ = 10e6;
    freq->SetPriority(60);
    auto* count = AddLeaf<IntLeaf>("COUNt");
    count->min_ = -100;
    count->max_ = 100;
    count->value_ = count->default_ = 1;
    AddLeaf<EnumLeaf>("MODE")->SetEnumList(ScpiEnum("NORMal"), "NORMal|FAST|PRECise");
    AddLeaf<BoolLeaf>("AVERage")->SetDiscrete(false);
    AddLeaf<StrLeaf>("TITLe")->SetValue("Unnamed");
    AddLeaf<ArrayLeaf>("DATA")->SetSize(3, 0.5);
    auto* key = AddLeaf<BlockLeaf>("KEY");
    key->value_ = key->default_ = ScpiBlock{'a', 'b', 'c'};
    auto* read = AddLeaf<IntLeaf>("READ");
    read->SetQueryOnly();
    read->SetNoSave();
    read->SetNoPreset();
    Add<TrapLeaf>("LOCK", g_mgrLog);
    Add<OffsetMethod>("OFFSet", g_mgrLog);
    Add<FilterNode>("FILTer");
  }

 private:
  class FilterNode : public TracedNode {
    void AddChildren() override {
      auto* width = AddLeaf<RealLeaf>("WIDTh");
      width->max_ = 1e6;
      width->value_ = width->default_ = 100;
    }
  };
};

class ChannelRoot : public TracedNode {
  void AddChildren() override {
    auto* gain = AddLeaf<RealLeaf>("GAIN");
    gain->value_ = gain->default_ = 1;
  }
};

// As the program's start-up registers its command roots.
void RegisterRoots() {
  ScpiMgr::ClearScpiRootFactories();
  RegisterScpiRootFactory("SENSe", 0, &ScpiMgr::CreateScpiItem<SenseRoot>);
  RegisterScpiRootFactory("CHANnel", 2, &ScpiMgr::CreateScpiItem<ChannelRoot>);
}

class TracedRoot : public TracedNode {};

// A root named "SCPI" grown by InitScpiTree; deleting it at the end of the
// test removes every item from the manager's tables.
class ScpiMgrTree : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterRoots();
    g_mgrLog = &log_;
    root_ = std::make_unique<TracedRoot>();
    root_->SetSourceInfo(__FILE__, "SCPI");
    ScpiMgr::SetRoot(root_.get());
    ASSERT_EQ(InitScpiTree(), root_.get());
  }
  void TearDown() override {
    root_.reset();
    g_mgrLog = nullptr;
  }

  template <class T = ScpiItem>
  T* Find(const char* path) {
    return dynamic_cast<T*>(FindScpiNodeByPath(path));
  }
  std::string Save() {
    std::ostringstream out;
    RunSaveItems(out);
    return out.str();
  }
  void Command(const char* path, ScpiArgs& args) {
    ASSERT_EQ(RunCommand(path, args), 0) << path;
  }

  CallLog log_;
  std::unique_ptr<TracedRoot> root_;
};

const char kDefaultState[] =
    "SENSe:FREQuency 10M\n"
    "CHANnel1:GAIN 1\n"
    "CHANnel2:GAIN 1\n"
    "SENSe:AVERage OFF\n"
    "SENSe:COUNt 1\n"
    "SENSe:FILTer:WIDTh 100\n"
    "SENSe:KEY [abc]\n"
    "SENSe:LOCK 0\n"
    "SENSe:MODE NORMal\n"
    "SENSe:OFFSet 0, 0\n"
    "SENSe:TITLe \"Unnamed\"\n"
    "SENSe:DATA {500m,500m,500m}\n";

TEST_F(ScpiMgrTree, RegisteredCreatorsGrowTheRootAndFamiliesGetTheirIndexLink) {
  for (const char* path : {"SENSe", "SENS:FREQ", "CHANnel1:GAIN", "CHANnel2:GAIN", "#CHANnel", "SENS:FILT:WIDT"})
    EXPECT_NE(Find(path), nullptr) << path;
  EXPECT_EQ(Find("CHANnel3"), nullptr);
  // The bare name reaches the instance "#CHANnel" selects.
  EXPECT_EQ(Find("CHANnel"), Find("CHANnel1"));
  ScpiArgs args;
  args << 2L;
  Command("#CHAN", args);
  EXPECT_EQ(Find("CHANnel"), Find("CHANnel2"));
  EXPECT_EQ(Find("CHANnel1")->GetCount(), 2);
  // Each instance is a fresh object from its own creator call.
  EXPECT_NE(Find("CHANnel1:GAIN"), Find("CHANnel2:GAIN"));
  EXPECT_TRUE(ScpiMgr::IsInitialized());
}

TEST_F(ScpiMgrTree, InitThenPostInitWalkEveryItemParentFirstIncludingWhatInitAdded) {
  const CallLog expected = {
      "Init <root>",     "Init CHANnel1",     "Init CHANnel2",     "Init SENSe",     "Init SENSe:FILTer",
      "PostInit <root>", "PostInit CHANnel1", "PostInit CHANnel2", "PostInit SENSe", "PostInit SENSe:FILTer",
  };
  CallLog walks;
  for (const std::string& entry : log_)
    if (entry.starts_with("Init") || entry.starts_with("PostInit")) walks.push_back(entry);
  EXPECT_EQ(walks, expected);
}

TEST_F(ScpiMgrTree, TheTreeIsInitialisedOnce) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(InitScpiTree(), root_.get());
  EXPECT_TRUE(asserts.Saw("!IsInitialized()"));
  EXPECT_EQ(asserts.Count(), 1u);
  EXPECT_EQ(Save(), kDefaultState);  // nothing was added twice
}

TEST_F(ScpiMgrTree, ClearingTheRegistrationForgetsTheCreatorsAndKeepsTheTree) {
  using Key = std::pair<std::string, int>;
  EXPECT_EQ(ScpiMgr::RegisteredScpiRoots(), (std::vector<Key>{{"CHANnel", 2}, {"SENSe", 0}}));
  ScpiMgr::ClearScpiRootFactories();
  EXPECT_TRUE(ScpiMgr::RegisteredScpiRoots().empty());
  EXPECT_NE(Find("SENS:FILT:WIDT"), nullptr);  // the grown tree stays
  RegisterScpiRootFactory("CHANnel", 2, &ScpiMgr::CreateScpiItem<ChannelRoot>);  // not a second registration any more
  EXPECT_EQ(ScpiMgr::RegisteredScpiRoots(), (std::vector<Key>{{"CHANnel", 2}}));
}

TEST_F(ScpiMgrTree, TheStateTextListsSavableItemsByPriorityThenTreeOrder) {
  EXPECT_EQ(Save(), kDefaultState);
}

TEST_F(ScpiMgrTree, SaveItemListWritesTheGivenItemsWhateverTheirFlags) {
  std::ostringstream out;
  SaveItemList(out, {Find("SENS:READ"), Find("SENS:COUN"), Find("#CHAN")});
  EXPECT_EQ(out.str(), "SENSe:READ 0\nSENSe:COUNt 1\n#CHANnel 1\n");
}

TEST_F(ScpiMgrTree, PresetWalksThePriorityListApplyingEachItemAndItsAncestors) {
  ScpiArgs args;
  args << 7L;
  Command("SENS:COUN", args);
  log_.clear();
  ScpiMgr::Preset();
  EXPECT_EQ(Find<IntLeaf>("SENS:COUN")->GetValue(), 1);
  // Highest priority first; the items without the preset flag (#CHANnel,
  // READ) are skipped; the array comes last.
  const CallLog head(log_.begin(), log_.begin() + 6);
  EXPECT_EQ(head, (CallLog{"Apply SENSe:FREQuency", "Apply SENSe", "Apply <root>", "Apply CHANnel1:GAIN",
                           "Apply CHANnel1", "Apply <root>"}));
  const CallLog tail(log_.end() - 3, log_.end());
  EXPECT_EQ(tail, (CallLog{"Apply SENSe:DATA", "Apply SENSe", "Apply <root>"}));
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "Apply SENSe:READ"), 0);
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "Apply <root>"), 12);
}

TEST_F(ScpiMgrTree, AFailingPresetStopsTheWalkAndReachesTheCaller) {
  ScpiArgs args;
  args << 7L;
  Command("SENS:COUN", args);
  args << ScpiEnum("PREC");
  Command("SENS:MODE", args);
  Find<TrapLeaf>("SENS:LOCK")->trap = TrapLeaf::Trap::kApplyScpi;
  CerrCapture err;
  try {
    ScpiMgr::Preset();
    ADD_FAILURE() << "preset went through";
  } catch (const ScpiException& e) {
    EXPECT_EQ(e.code, 30200);
  }
  EXPECT_EQ(err.Text(), "[Scpi] \"SENSe:LOCK\" - Execution error\n");
  EXPECT_EQ(Find<IntLeaf>("SENS:COUN")->GetValue(), 1);                  // before LOCK: preset
  EXPECT_EQ(Find<EnumLeaf>("SENS:MODE")->GetValue().mnemonic, "PRECise");  // after: untouched
}

TEST_F(ScpiMgrTree, EveryFailureOfASaveIsAnExecutionError) {
  auto* lock = Find<TrapLeaf>("SENS:LOCK");
  for (TrapLeaf::Trap trap : {TrapLeaf::Trap::kUpdateScpi, TrapLeaf::Trap::kUpdateOther}) {
    lock->trap = trap;
    std::ostringstream out;
    CerrCapture quiet;
    try {
      RunSaveItems(out);
      ADD_FAILURE() << "save went through";
    } catch (const ScpiException& e) {
      EXPECT_EQ(e.code, 30200);
    }
    // The lines before the failing item are written, nothing after it.
    EXPECT_TRUE(std::string(kDefaultState).starts_with(out.str()));
    EXPECT_TRUE(out.str().ends_with("SENSe:KEY [abc]\n"));
  }
  lock->trap = TrapLeaf::Trap::kNone;
  // A stream that cannot take the text fails the save as well.
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(RunSaveItems(broken), ScpiException);
  EXPECT_THROW(SaveItemList(broken, {Find("SENS:COUN")}), ScpiException);
}

TEST_F(ScpiMgrTree, AValueThatWouldSplitItsLineFailsTheSave) {
  ScpiArgs args;
  args << ScpiBlock{'x', ']', '\n', 'S', 'E', 'N', 'S', ':', 'C', 'O', 'U', 'N', ' ', '9'};
  Command("SENS:KEY", args);
  std::ostringstream out;
  try {
    RunSaveItems(out);
    ADD_FAILURE() << "saved " << out.str();
  } catch (const ScpiException& e) {
    EXPECT_EQ(e.code, 30200);
  }
  EXPECT_EQ(out.str().find("SENS:COUN 9"), std::string::npos);
}

// Every leaf kind away from its default, with text that needs quoting.
void ChangeEverything() {
  const auto set = [&](const char* path, auto... values) {
    ScpiArgs args;
    (args << ... << values);
    EXPECT_EQ(RunCommand(path, args), 0) << path;
  };
  set("SENS:FREQ", 123.456e6);
  set("SENS:COUN", -7L);
  set("SENS:MODE", ScpiEnum("FAST"));
  set("SENS:AVER", true);
  set("SENS:TITL", std::string("Carrier \"A\", 10 MHz"));
  set("SENS:DATA", ScpiArray{1.5, -2, 3e-6});
  set("SENS:KEY", ScpiBlock{'k', ',', '3'});
  set("SENS:OFFS", 0.25, -1e3);
  set("SENS:FILT:WIDT", 1.5e3);
  set("CHAN2:GAIN", 0.125);
}

TEST_F(ScpiMgrTree, RecallingTheSavedTextRestoresEveryLeafKind) {
  ChangeEverything();
  const std::string saved = Save();
  EXPECT_EQ(saved,
            "SENSe:FREQuency 123.456M\n"
            "CHANnel1:GAIN 1\n"
            "CHANnel2:GAIN 125m\n"
            "SENSe:AVERage ON\n"
            "SENSe:COUNt -7\n"
            "SENSe:FILTer:WIDTh 1.5k\n"
            "SENSe:KEY [k,3]\n"
            "SENSe:LOCK 0\n"
            "SENSe:MODE FAST\n"
            "SENSe:OFFSet 250m, -1k\n"
            "SENSe:TITLe \"Carrier \"\"A\"\", 10 MHz\"\n"
            "SENSe:DATA {1.5,-2,3u}\n");

  // A preset restores every default but the arrays, which keep their data.
  ScpiMgr::Preset();
  EXPECT_EQ(Find<ArrayLeaf>("SENS:DATA")->GetValue(), (ScpiArray{1.5, -2, 3e-6}));
  ScpiArgs data;
  data << ScpiArray{0.5, 0.5, 0.5};
  Command("SENS:DATA", data);
  ASSERT_EQ(Save(), kDefaultState);

  std::istringstream in(saved);
  CerrCapture err;
  RecallItems(in);
  EXPECT_EQ(err.Text(), "");
  EXPECT_EQ(Save(), saved);
  EXPECT_EQ(Find<StrLeaf>("SENS:TITL")->GetValue(), "Carrier \"A\", 10 MHz");
  EXPECT_EQ(Find<ArrayLeaf>("SENS:DATA")->GetValue(), (ScpiArray{1.5, -2, 3e-6}));
  EXPECT_EQ(Find<BlockLeaf>("SENS:KEY")->GetValue(), (ScpiBlock{'k', ',', '3'}));
  EXPECT_EQ(Find<EnumLeaf>("SENS:MODE")->GetValue().index, 1);
  EXPECT_DOUBLE_EQ(Find<OffsetMethod>("SENS:OFFS")->y->GetValue(), -1e3);
  EXPECT_DOUBLE_EQ(Find<RealLeaf>("SENS:FREQ")->GetValue(), 123.456e6);
  // Recalled lines run as commands: each item was applied with its ancestors.
  EXPECT_GE(Find<RealLeaf>("CHAN2:GAIN")->applies, 3);
}

using ScpiMgrDeathTest = ScpiMgrTree;

TEST_F(ScpiMgrDeathTest, RegisteringAKeyTwiceStopsTheProgram) {
  EXPECT_DEATH(RegisterScpiRootFactory("CHANnel", 2, &ScpiMgr::CreateScpiItem<ChannelRoot>),
               "Fatal: Register factory failed\\.");
}

TEST(ScpiMgrRoot, ACreatorThatMakesNothingIsReportedAndSkipped) {
  ScpiMgr::ClearScpiRootFactories();
  RegisterScpiRootFactory("NONE", 0, [] { return std::unique_ptr<ScpiItem>(); });
  RegisterScpiRootFactory("CHANnel", 2, &ScpiMgr::CreateScpiItem<ChannelRoot>);
  TracedRoot root;
  root.SetSourceInfo(__FILE__, "SCPI");
  ScpiMgr::SetRoot(&root);
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(InitScpiTree(), &root);
  EXPECT_EQ(asserts.Conditions(), std::vector<std::string>{"root creator made a node"});
  EXPECT_EQ(FindScpiNodeByPath("NONE"), nullptr);
  EXPECT_NE(FindScpiNodeByPath("CHAN2:GAIN"), nullptr);
}

TEST(ScpiMgrRoot, GrowingATreeWithoutARootIsRefused) {
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(InitScpiTree(), nullptr);
  EXPECT_TRUE(asserts.Saw("SCPI tree initialised without a root"));
  EXPECT_FALSE(ScpiMgr::IsInitialized());
}

// Names the kind of every item it is shown.
class LeafKindNames : public ScpiLeafVisitor {
 public:
  void Visit(ScpiVar_INT&) override { seen += "int "; }
  void Visit(ScpiVar_REAL&) override { seen += "real "; }
  void Visit(ScpiVar_STR&) override { seen += "str "; }
  void Visit(ScpiVar_BOOL&) override { seen += "bool "; }
  void Visit(ScpiVar_ENUM&) override { seen += "enum "; }
  void Visit(ScpiVar_ARRAY&) override { seen += "array "; }
  void Visit(ScpiVar_BLOCK&) override { seen += "block "; }
  void Visit(ScpiMethod&) override { seen += "method "; }
  std::string seen;
};

TEST_F(ScpiMgrTree, TheLeafVisitorSeesEveryItemOfThePriorityListAsItsKind) {
  LeafKindNames names;
  for (ScpiItem* item : ScpiMgr::ScpiItemsByPriority()) item->Accept(names);
  EXPECT_EQ(names.seen, "real int real real bool int real block int enum method int str array ");
}

}  // namespace
