/*
 * Exercises the Mivo templates: trees, iterators, containers, joining and printing, a keyed
 * factory and the acyclic visitor. The node classes differ in the child collection they use, and
 * that choice decides walking order, duplicate handling and how a failed lookup shows. Ownership
 * is checked through a shared log: a Named node that was given one appends its name as it dies, so
 * a test can see when a refused or released node is destroyed. Calls that break a rule of the
 * library run under ExpectAsserts, which lets the test look for the reported text and go on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Mivo/Algorithm.h"
#include "Mivo/Factory.h"
#include "Mivo/TreeNode.h"
#include "Mivo/Visitor.h"
#include "testing/asserts.h"

namespace {

// A named tree node that logs its destruction.
class Named : public Mivo::TreeNode<Named, std::string> {
 public:
  explicit Named(std::string name, std::vector<std::string>* deaths = nullptr) : name_(std::move(name)), deaths_(deaths) {}
  virtual ~Named() {
    // Children go first, while this node is still whole, so the log lists descendants before their
    // parent.
    DeleteChildren();
    if (deaths_) deaths_->push_back(name_);
  }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  // Not owned and may be null. The log must outlive the node, which writes to it from its
  // destructor.
  std::vector<std::string>* deaths_;
};

// Children kept in the order they were added.
class Ordered : public Mivo::TreeNode<Ordered, std::string> {
 public:
  virtual ~Ordered() = default;

 protected:
  // This collection accepts a second child under a key already in use, which the default one of
  // Named refuses.
  std::unique_ptr<ChildCollection> CreateCollection() const override {
    return std::make_unique<Mivo::OrderedMapCollection<Ordered*, std::string>>();
  }
};

// Children keyed by position.
class Page : public Mivo::TreeNode<Page, int> {
 public:
  virtual ~Page() = default;

 protected:
  // Children are found by their index, so AddChild is called without a key and hands the new
  // position back.
  std::unique_ptr<ChildCollection> CreateCollection() const override {
    return std::make_unique<Mivo::VectorCollection<Page*>>();
  }
};

std::vector<std::string> ChildNames(const Named& node) {
  std::vector<std::string> names;
  auto it = node.CreateIterator();
  // IsLast means past the last item, not on it, so the body sees the final child too and an empty
  // node skips the loop.
  for (it->First(); !it->IsLast(); it->Next()) names.push_back(it->CurrentItem()->Name());
  return names;
}

TEST(MivoTree, EmptyNodeHasAnEmptyIterator) {
  Named root("R");
  EXPECT_FALSE(root.HasChildren());
  EXPECT_TRUE(root.IsRoot());
  auto it = root.CreateIterator();
  it->First();
  EXPECT_TRUE(it->IsLast());
  EXPECT_EQ(it->Count(), 0);
  EXPECT_EQ(root.GetChild("x"), nullptr);
  EXPECT_EQ(root.GetChildCount(), 0);
}

TEST(MivoTree, MapChildrenAreFoundAndWalkedInKeyOrderAndDeletedWithTheParent) {
  std::vector<std::string> deaths;
  {
    Named root("R", &deaths);
    // Added as b, then a, so that the key order expected below differs from the order of
    // insertion.
    Named* b = root.AddChild(std::make_unique<Named>("b", &deaths), "b");
    Named* a = root.AddChild(std::make_unique<Named>("a", &deaths), "a");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a, nullptr);
    a->AddChild(std::make_unique<Named>("a1", &deaths), "a1");
    EXPECT_TRUE(root.HasChildren());
    EXPECT_EQ(root.GetChild("a"), a);
    EXPECT_EQ(a->Parent(), &root);
    EXPECT_EQ(a->GetKey(), "a");
    EXPECT_FALSE(a->IsRoot());
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b"}));
  }
  // Traced from the end of the block: root deletes a first, a deletes a1 before logging itself,
  // then b follows and R logs last.
  EXPECT_EQ(deaths, (std::vector<std::string>{"a1", "a", "b", "R"}));
}

TEST(MivoTree, DuplicateKeyIsRefusedAndTheRefusedNodeDestroyed) {
  std::vector<std::string> deaths;
  // Root gets no log, so only the two children can appear in deaths. The log is declared before
  // root because first still writes to it when root is destroyed at the end of the test.
  Named root("R");
  Named* first = root.AddChild(std::make_unique<Named>("first", &deaths), "k");
  EXPECT_NE(first, nullptr);
  // AddChild has taken over the pointer, so a refused node dies within the call and is already
  // logged on the next line.
  EXPECT_EQ(root.AddChild(std::make_unique<Named>("second", &deaths), "k"), nullptr);
  EXPECT_EQ(deaths, (std::vector<std::string>{"second"}));
  EXPECT_EQ(root.GetChildCount(), 1);
  EXPECT_EQ(root.GetChild("k"), first);
  // A null child is refused with a null result too, and the count stays at 1.
  EXPECT_EQ(root.AddChild(nullptr, "n"), nullptr);
  EXPECT_EQ(root.GetChildCount(), 1);
}

TEST(MivoTree, OrderedChildrenKeepInsertionOrderAndCountDuplicates) {
  Ordered root;
  Ordered* x = root.AddChild(std::make_unique<Ordered>(), "x");
  // The key a sorts before x, so a walk that followed the keys would give y first and fail the
  // order check.
  Ordered* y = root.AddChild(std::make_unique<Ordered>(), "a");
  // Not indexed but kept in the order: held, and owned by root.
  Ordered* dup = root.AddChild(std::make_unique<Ordered>(), "x");
  EXPECT_NE(dup, nullptr);
  EXPECT_EQ(root.GetChildCount(), 3);
  // The lookup still gives the first holder of the key; the duplicate is reached by walking.
  EXPECT_EQ(root.GetChild("x"), x);
  std::vector<Ordered*> order;
  auto it = root.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) order.push_back(it->CurrentItem());
  EXPECT_EQ(order, (std::vector<Ordered*>{x, y, dup}));
}

TEST(MivoTree, PositionCollectionsKeyChildrenZeroOneTwo) {
  Page root;
  // The result is an optional position, so 0 for the first child is a success and not a failure.
  EXPECT_EQ(root.AddChild(std::make_unique<Page>()), 0);
  EXPECT_EQ(root.AddChild(std::make_unique<Page>()), 1);
  EXPECT_EQ(root.AddChild(std::make_unique<Page>()), 2);
  EXPECT_EQ(root.GetChild(1)->GetKey(), 1);
  // A position past the end throws, whereas an unknown text key gives null.
  EXPECT_THROW(root.GetChild(3), std::out_of_range);
  // Set up before the bad call, so that its report is caught and can be looked up with Saw.
  torva::test::ExpectAsserts expect;
  EXPECT_EQ(root.AddChild(std::make_unique<Page>(), 7), nullptr);
  EXPECT_TRUE(expect.Saw("keyed add to a collection keyed by position"));
  EXPECT_EQ(root.GetChildCount(), 3);
}

TEST(MivoTree, KeylessAddOnAMapIsABrokenInvariant) {
  std::vector<std::string> deaths;
  Named root("R");
  torva::test::ExpectAsserts expect;
  // A map cannot make up a key, so the add yields nullopt instead of a position, and the child is
  // destroyed within the call.
  EXPECT_EQ(root.AddChild(std::make_unique<Named>("c", &deaths)), std::nullopt);
  EXPECT_TRUE(expect.Saw("add without a key to a keyed collection"));
  EXPECT_EQ(root.GetChildCount(), 0);
  EXPECT_EQ(deaths, (std::vector<std::string>{"c"}));  // refused, so destroyed
}

TEST(MivoIterator, CountLeavesTheIteratorAtItsEndAndMisuseIsReported) {
  // Null items will do, as Count depends on how many there are and not on what they point to.
  std::vector<int*> items{nullptr, nullptr, nullptr};
  Mivo::StdIterator<int*, std::vector<int*>::const_iterator, stx::thruof> it(items.begin(), items.end());
  // Counting walks the iterator itself to its end; a caller wanting the items afterwards must
  // start again with First.
  EXPECT_EQ(it.Count(), 3);
  EXPECT_TRUE(it.IsLast());
  torva::test::ExpectAsserts expect;
  it.Next();
  EXPECT_EQ(it.CurrentItem(), nullptr);
  EXPECT_TRUE(expect.Saw("!IsLast()"));
  Mivo::NullIterator<int> none;
  none.Next();
  // The three reports are Next at the end, CurrentItem at the end and Next on the null iterator.
  EXPECT_EQ(expect.Count(), 3u);
}

TEST(MivoContainer, StandardAlgorithmsWalkAMivoIterator) {
  Mivo::VectorCollection<int*> numbers;
  int a = 1, b = 2, c = 3;
  numbers.Add(&a);
  numbers.Add(&b);
  numbers.Add(&c);
  auto [begin, end] = Mivo::Container<int*>::Range(numbers.CreateIterator());
  // The items are pointers, so find compares addresses; the address of missing further down is not
  // in the collection and leads to the end.
  auto found = std::find(begin, end, &b);
  ASSERT_TRUE(found != end);
  EXPECT_EQ(*found, &b);
  auto [begin2, end2] = Mivo::Container<int*>::Range(numbers.CreateIterator());
  EXPECT_EQ(std::count_if(begin2, end2, [](int* p) { return *p > 1; }), 2);
  auto [begin3, end3] = Mivo::Container<int*>::Range(numbers.CreateIterator());
  int missing = 9;
  EXPECT_TRUE(std::find(begin3, end3, &missing) == end3);
}

TEST(MivoAlgorithm, JoinAndForEachChild) {
  std::vector<std::string> none, one{"A"}, three{"CALC", "PN", "TRAC"};
  // Join turns each element into text through this function; here the elements are text already.
  auto self = [](const std::string& s) { return s; };
  EXPECT_EQ(Mivo::Join(none.begin(), none.end(), "_", self), "");
  EXPECT_EQ(Mivo::Join(one.begin(), one.end(), "_", self), "A");
  EXPECT_EQ(Mivo::Join(three.begin(), three.end(), "_", self), "CALC_PN_TRAC");

  Named root("R");
  root.AddChild(std::make_unique<Named>("b"), "b");
  root.AddChild(std::make_unique<Named>("a"), "a");
  std::string seen;
  // The last argument is handed to the function as its first parameter for each child, so seen
  // gathers the names in key order although b was added first.
  Mivo::ForEachChild(root, [](std::string& out, Named* n) { out += n->Name(); }, seen);
  EXPECT_EQ(seen, "ab");
}

TEST(MivoAlgorithm, TreePrinterDrawsConnectingLines) {
  Named root("R");
  Named* a = root.AddChild(std::make_unique<Named>("A"), "A");
  a->AddChild(std::make_unique<Named>("A1"), "A1");
  root.AddChild(std::make_unique<Named>("B"), "B");
  std::ostringstream out;
  auto text = [](const Named& n) { return n.Name(); };
  // The 4 is the number of dashes after each plus sign. The bar to the left of A1 is there because
  // B still follows A; nothing is drawn below B, the last child.
  Mivo::TreePrinter<Named, decltype(text)>(out, text, 4).Print(root);
  EXPECT_EQ(out.str(),
            "R\n"
            "|\n"
            "+----A\n"
            "|    |\n"
            "|    +----A1\n"
            "|\n"
            "+----B\n");
}

// Factories keyed by name.
struct Product {
  virtual ~Product() = default;
  virtual std::string Kind() const = 0;
};
struct Widget : Product {
  std::string Kind() const override { return "widget"; }
};
struct Gadget : Product {
  std::string Kind() const override { return "gadget"; }
};
using ProductFactory = Mivo::Factory<Product, std::string>;

TEST(MivoFactory, RegistersCreatesAndListsKeysInOrder) {
  // The registry belongs to the factory type and not to an object, so it is emptied before and
  // after to keep entries from passing between tests.
  ProductFactory::ClearRegistry();
  auto widget = []() -> std::unique_ptr<Product> { return std::make_unique<Widget>(); };
  auto gadget = []() -> std::unique_ptr<Product> { return std::make_unique<Gadget>(); };
  EXPECT_TRUE(ProductFactory::Register("w", widget));
  EXPECT_TRUE(ProductFactory::Register("g", gadget));
  // A key in use keeps its first creator, which is why w still makes a widget below.
  EXPECT_FALSE(ProductFactory::Register("w", gadget));
  // A null creator may be registered and is listed among the keys, but creating from it gives null
  // just like an unknown key.
  EXPECT_TRUE(ProductFactory::Register("null", nullptr));
  EXPECT_EQ(ProductFactory::Create("w")->Kind(), "widget");
  EXPECT_EQ(ProductFactory::Create("g")->Kind(), "gadget");
  EXPECT_EQ(ProductFactory::Create("none"), nullptr);
  EXPECT_EQ(ProductFactory::Create("null"), nullptr);
  std::vector<std::string> keys;
  auto it = ProductFactory::CreateKeyIterator();
  for (it->First(); !it->IsLast(); it->Next()) keys.push_back(it->CurrentItem());
  EXPECT_EQ(keys, (std::vector<std::string>{"g", "null", "w"}));
  ProductFactory::ClearRegistry();
  EXPECT_EQ(ProductFactory::Create("w"), nullptr);
  auto none = ProductFactory::CreateKeyIterator();
  none->First();
  EXPECT_TRUE(none->IsLast());
}

// Acyclic visitor over two shapes; the visitor below handles only one.
struct Circle;
struct Square;
struct Shape : Mivo::Visitable<void> {};
struct Circle : Shape {
  // Each concrete class needs its own Accept: the type of *this here selects the visitor
  // interface, and one inherited from Shape would present every object as a Shape.
  void Accept(Mivo::BaseVisitor_<void>& v) override { Mivo::AcceptVisitor(*this, v); }
};
struct Square : Shape {
  void Accept(Mivo::BaseVisitor_<void>& v) override { Mivo::AcceptVisitor(*this, v); }
};
struct CircleCounter : Mivo::Visitor<Circle> {
  int circles = 0;
  void Visit(Circle&) override { ++circles; }
};

TEST(MivoVisitor, HandledClassesAreVisited) {
  Circle c;
  CircleCounter counter;
  c.Accept(counter);
  c.Accept(counter);
  EXPECT_EQ(counter.circles, 2);
}

// The statement runs in a child process, so the fatal end does not stop the test program.
// CircleCounter has no Visit for Square, which is what makes this call fatal.
TEST(MivoVisitorDeathTest, UnhandledClassIsFatal) {
  Square s;
  CircleCounter counter;
  EXPECT_DEATH(s.Accept(counter), "Fatal: Unknown visitor");
}

}  // namespace
