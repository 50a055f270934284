// The DIAGnostic:SERVice interfaces of the boards (A1, A2, A3, A4, A6) and
// of AFC, AM and BB against their table (tests/data/
// automation_service_boards.txt, interface lines and member rows):
// members, dispatch ids, kinds, access, parameters, bounds, hidden flags and
// the command text of every member; the objects of every class; and, with
// the type library registered, the per-channel, per-IF and sub-band levels
// walked late-bound as a macro walks them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ScpiCom.h"
#include "autogen/com_node.h"
#include "support/com_tables.h"
#include "testing/row_names.h"

namespace {
namespace service_boards {

namespace ac = brell_com_entries::autogen_scpicom;

const std::string kService = "ISCPI_DIAGnostic_SERVice";
const std::set<std::string> kRoots = {"A1", "A2", "A3", "A4", "A6", "AFC", "AM", "BB"};

// The service root an interface lies under ("A4" for ..._SERVice_A4_CHANnel),
// or "" for one outside these subtrees.
std::string RootOf(const std::string& name) {
  if (!name.starts_with(kService + "_")) return "";
  const size_t start = kService.size() + 1;
  const std::string root = name.substr(start, name.find('_', start) - start);
  return kRoots.count(root) ? root : "";
}

const char* const kTablePath = AUTOGEN_TEST_DATA_DIR "/automation_service_boards.txt";

bool IsOurs(const std::string& name) { return !RootOf(name).empty(); }

const std::vector<std::pair<std::string, std::string>>& Table() {
  static const auto table = autogen_test::ReadInterfaceTable(kTablePath);
  return table;
}

TEST(ServiceBoardTables, EveryInterfaceIsItsLineExactly) {
  ASSERT_FALSE(Table().empty());
  const auto perRoot = autogen_test::CountBy(autogen_test::ExpectEveryInterfaceIsItsLine(Table(), IsOurs), RootOf);
  const std::map<std::string, int> interfaces = {{"A1", 5},  {"A2", 4},   {"A3", 23}, {"A4", 14},
                                                 {"A6", 15}, {"AFC", 2},  {"AM", 19}, {"BB", 4}};
  EXPECT_EQ(perRoot, interfaces);
}

// Each value and method member formats the text its table gives it: the
// node's index after CHANnel, HDATa, IF or SUBBand, the member's own index
// after its mnemonic, and the tree's spelling where the library's differs.
TEST(ServiceBoardTables, EveryMemberFormatsItsCommandText) {
  EXPECT_GT(autogen_test::ExpectEveryMemberRunsItsText(kTablePath, IsOurs), 0u);
}

// A class's dimension table is its parent's with the bound of an indexed
// getter appended; the eight roots exist once.
TEST(ServiceBoardTables, EachClassHoldsTheObjectsOfItsPathsBounds) {
  std::vector<std::string> roots;
  for (const std::string& root : kRoots) roots.push_back(kService + "_" + root);
  std::map<size_t, int> classesByObjects;
  size_t objects = 0;
  for (const auto& [name, count] : autogen_test::ExpectDimsFromGetters(Table(), roots)) {
    ++classesByObjects[count];
    objects += count;
  }
  EXPECT_EQ(classesByObjects, (std::map<size_t, int>{{1, 52}, {2, 32}, {3, 2}}));
  EXPECT_EQ(objects, 122u);
}

// ---- through the type library --------------------------------------------------

class ServiceBoardNodes : public autogen_test::ServiceRootTest {
 protected:
  // The node at a dotted path of getters without index, from SERVice.
  IDispatch* Walk(const std::string& path, IDispatch* from = nullptr) {
    return ComRootTest::Walk(from ? from : service, path);
  }
};

struct BoundRow {
  const char* parent;  // dotted path from SERVice
  const char* getter;
  LONG bound;
  const char* child;  // the interface it returns
};

void PrintTo(const BoundRow& row, std::ostream* out) { *out << row.parent << "." << row.getter; }

class ServiceBoardBounds : public ServiceBoardNodes, public ::testing::WithParamInterface<BoundRow> {};

// An indexed getter takes 1..its bound (omitted: 1) and hands out element
// index - 1 of its child's array; 0 and bound + 1 are E_INVALIDARG and
// give nothing.
TEST_P(ServiceBoardBounds, AnIndexedGetterTakesItsBound) {
  const BoundRow& r = GetParam();
  IDispatch* parent = Walk(r.parent);
  ASSERT_NE(parent, nullptr);
  ExpectIndicesRefused(parent, r.getter, {0, r.bound + 1});
  const ac::InterfaceRow& children = ac::Interfaces()[static_cast<size_t>(RowOf(r.child))];
  EXPECT_EQ(Child(parent, r.getter), Child(parent, r.getter, {Long(1)}));
  for (LONG k = 1; k <= r.bound; ++k) {
    IDispatch* child = Child(parent, r.getter, {Long(k)});
    ASSERT_NE(child, nullptr) << k;
    EXPECT_EQ(children.position(child), static_cast<size_t>(k - 1));
    long n[1] = {};
    ASSERT_EQ(ac::SetIndices(child, static_cast<int>(RowOf(r.child)), n), 1u);
    EXPECT_EQ(n[0], k);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceBoardBounds,
    ::testing::Values(BoundRow{"A1", "CHANnel", 2, "ISCPI_DIAGnostic_SERVice_A1_CHANnel"},
                      BoundRow{"A4", "channel", 2, "ISCPI_DIAGnostic_SERVice_A4_CHANnel"},
                      BoundRow{"A6", "CHANnel", 2, "ISCPI_DIAGnostic_SERVice_A6_CHANnel"},
                      BoundRow{"A3.DETector", "HDATa", 2, "ISCPI_DIAGnostic_SERVice_A3_DETector_HDATa"},
                      BoundRow{"AM", "IF", 2, "ISCPI_DIAGnostic_SERVice_AM_IF"},
                      BoundRow{"AM.DCONverter.BAND5", "SUBBand", 3,
                               "ISCPI_DIAGnostic_SERVice_AM_DCONverter_BAND5_SUBBand"},
                      BoundRow{"AM.DCONverter.BAND6", "subband", 3,
                               "ISCPI_DIAGnostic_SERVice_AM_DCONverter_BAND6_SUBBand"}), torva::test::RowName());

struct SameIndexRow {
  const char* parent;  // the node that exists once
  const char* getter;  // its indexed getter
  const char* below;   // dotted path of getters without index under it
  const char* node;    // the interface reached
};

void PrintTo(const SameIndexRow& row, std::ostream* out) { *out << row.getter << "." << row.below; }

class ServiceBoardSameIndex : public ServiceBoardNodes, public ::testing::WithParamInterface<SameIndexRow> {};

// Below a channel or an IF every getter hands out the object of its own
// index, through chains of getters too; the same path gives the same
// object again with one more reference.
TEST_P(ServiceBoardSameIndex, GettersBelowAnIndexKeepIt) {
  const SameIndexRow& r = GetParam();
  const size_t row = static_cast<size_t>(RowOf(r.node));
  IDispatch* reached[2] = {};
  for (LONG k : {1, 2}) {
    IDispatch* indexed = Child(Walk(r.parent), r.getter, {Long(k)});
    ASSERT_NE(indexed, nullptr);
    IDispatch* node = reached[k - 1] = Walk(r.below, indexed);
    ASSERT_NE(node, nullptr) << k;
    EXPECT_EQ(ac::Interfaces()[row].position(node), static_cast<size_t>(k - 1));
    long n[1] = {};
    ASSERT_EQ(ac::SetIndices(node, static_cast<int>(row), n), 1u);
    EXPECT_EQ(n[0], k);
  }
  EXPECT_NE(reached[0], reached[1]);
  const ULONG count = reached[1]->AddRef();
  reached[1]->Release();
  EXPECT_EQ(Walk(r.below, Child(Walk(r.parent), r.getter, {Long(2)})), reached[1]);
  EXPECT_EQ(reached[1]->AddRef(), count + 1);
  reached[1]->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceBoardSameIndex,
    ::testing::Values(
        SameIndexRow{"A4", "CHANnel", "ALC.ALC_F", "ISCPI_DIAGnostic_SERVice_A4_CHANnel_ALC_ALC_F"},
        SameIndexRow{"A4", "CHANnel", "VCXO", "ISCPI_DIAGnostic_SERVice_A4_CHANnel_VCXO"},
        SameIndexRow{"A4", "CHANnel", "SAMPler.SYNThlo", "ISCPI_DIAGnostic_SERVice_A4_CHANnel_SAMPler_SYNThlo"},
        SameIndexRow{"A6", "CHANnel", "OFSCancel.TABLe.VALue",
                     "ISCPI_DIAGnostic_SERVice_A6_CHANnel_OFSCancel_TABLe_VALue"},
        SameIndexRow{"A6", "CHANnel", "RF.DIV", "ISCPI_DIAGnostic_SERVice_A6_CHANnel_RF_DIV"},
        SameIndexRow{"AM", "IF", "BAND1", "ISCPI_DIAGnostic_SERVice_AM_IF_BAND1"},
        SameIndexRow{"AM", "IF", "BAND4", "ISCPI_DIAGnostic_SERVice_AM_IF_BAND4"}), torva::test::RowName());

struct DispidRow {
  const char* iface;
  const char* name;  // as the type library keeps it
  DISPID id;
};

void PrintTo(const DispidRow& row, std::ostream* out) { *out << row.iface << "." << row.name; }

class ServiceBoardDispids : public ServiceBoardNodes, public ::testing::WithParamInterface<DispidRow> {};

// A name binds to its dispatch id in any case, the library gives it back
// in its one spelling, and every function of that id is hidden.
TEST_P(ServiceBoardDispids, TheNameBindsToItsIdSpellingAndFlag) {
  const DispidRow& r = GetParam();
  ITypeInfo* info = InfoOf(kService + "_" + r.iface);
  ASSERT_NE(info, nullptr) << r.iface;
  ExpectSpellingsBindTo(info, {r.name, autogen_test::UpperCase(r.name), autogen_test::LowerCase(r.name)}, r.id);
  BSTR name = nullptr;
  UINT count = 0;
  ASSERT_EQ(info->GetNames(r.id, &name, 1, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(name), std::u16string(r.name, r.name + std::string(r.name).size()));
  SysFreeString(name);
  const std::vector<bool> flags = HiddenFlagsOf(info, r.id);
  EXPECT_FALSE(flags.empty()) << r.name;
  for (bool hidden : flags) EXPECT_TRUE(hidden) << r.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceBoardDispids,
    ::testing::Values(DispidRow{"A3_DETector", "MODE", 6}, DispidRow{"A3_DETector", "HDATa", 4},
                      DispidRow{"AM_IFCarrier", "result", 1}, DispidRow{"A6", "DCBus", 4},
                      DispidRow{"A6", "DCBLock", 5}, DispidRow{"A3", "DREGister", 7},
                      DispidRow{"A3", "DREGister_Q", 8}, DispidRow{"A3", "SEGTable", 11},
                      DispidRow{"A4_CHANnel_ALC", "ALC_2F", 1}, DispidRow{"A4_CHANnel_ALC", "ALC_F", 4},
                      DispidRow{"A4_CHANnel_SAMPler_SYNThlo", "FFN_VCO", 2},
                      DispidRow{"A4_CHANnel_SAMPler_SYNThlo", "FN_BW", 3}, DispidRow{"AM", "SPURs", 20},
                      DispidRow{"AM", "WINDow", 21}, DispidRow{"BB", "SPURs", 5},
                      DispidRow{"A3_A31_DCBus", "MEASure_Q", 1}, DispidRow{"A2_OVLD_TEST", "MODE", 1}),
    torva::test::RowName());

// Like members make no like interfaces: a BB spur node answers only for
// its own interface, and A4's VCXO is another node than a channel's.
TEST_F(ServiceBoardNodes, LikeNodesKeepTheirOwnInterfaces) {
  IDispatch* bbSpurs = Walk("BB.SPURs");
  ASSERT_NE(bbSpurs, nullptr);
  void* out = bbSpurs;
  EXPECT_EQ(bbSpurs->QueryInterface(IidOf(kService + "_AM_SPURs"), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(bbSpurs->QueryInterface(IidOf(kService + "_BB_SPURs"), &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(bbSpurs));
  bbSpurs->Release();

  IDispatch* boards = Walk("A4.VCXO");
  IDispatch* channel = Walk("VCXO", Child(Walk("A4"), "CHANnel"));
  ASSERT_NE(boards, nullptr);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->QueryInterface(IidOf(kService + "_A4_VCXO"), &out), E_NOINTERFACE);
  ASSERT_EQ(boards->QueryInterface(IidOf(kService + "_A4_VCXO"), &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(boards));
  boards->Release();
  VARIANT value;
  EXPECT_EQ(GetByName(boards, "REFMode", {}, value), DISP_E_MEMBERNOTFOUND) << "put only";
}

}  // namespace service_boards
}  // namespace
