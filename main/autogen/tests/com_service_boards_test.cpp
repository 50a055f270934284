// The DIAGnostic:SERVice interfaces of the boards (A1, A2, A3, A4, A6) and
// of AFC, AM and BB against their tables (tests/data/
// automation_service_boards.txt and automation_service_boards_commands.txt):
// members, dispatch ids, kinds, access, parameters, bounds, hidden flags and
// the command text of every member; the objects of every class; and, with
// the type library registered, the per-channel, per-IF and sub-band levels
// walked late-bound as a macro walks them.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScpiCom.h"
#include "autogen/com_node.h"
#include "support/com_tables.h"
#include "testing/temp_home.h"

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

const std::vector<std::pair<std::string, std::string>>& Table() {
  static const auto table = autogen_test::ReadInterfaceTable(AUTOGEN_TEST_DATA_DIR "/automation_service_boards.txt");
  return table;
}

// (interface, member) to the command text the table gives it.
std::map<std::pair<std::string, std::string>, std::string> CommandTable() {
  std::ifstream in(AUTOGEN_TEST_DATA_DIR "/automation_service_boards_commands.txt");
  std::map<std::pair<std::string, std::string>, std::string> texts;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string iface, member, text;
    fields >> iface >> member >> text;
    texts[{iface, member}] = text;
  }
  return texts;
}

std::map<std::string, std::vector<uint16_t>> GeneratedDims() {
  std::map<std::string, std::vector<uint16_t>> dims;
  for (const ac::InterfaceRow& row : ac::Interfaces()) dims[row.name].assign(row.dims, row.dims + row.dimCount);
  return dims;
}

TEST(ServiceBoardTables, EveryInterfaceIsItsLineExactly) {
  ASSERT_FALSE(Table().empty());
  const std::map<std::string, std::string> generated = autogen_test::GeneratedInterfaceLines();
  std::set<std::string> listed;
  std::map<std::string, int> perRoot;
  for (const auto& [name, expected] : Table()) {
    listed.insert(name);
    ++perRoot[RootOf(name)];
    const auto it = generated.find(name);
    ASSERT_NE(it, generated.end()) << name;
    EXPECT_EQ(it->second, expected) << name;
  }
  for (const auto& [name, line] : generated)
    if (!RootOf(name).empty()) {
      EXPECT_TRUE(listed.count(name)) << name << " is not in the table";
    }
  const std::map<std::string, int> interfaces = {{"A1", 5},  {"A2", 4},   {"A3", 23}, {"A4", 14},
                                                 {"A6", 15}, {"AFC", 2},  {"AM", 19}, {"BB", 4}};
  EXPECT_EQ(perRoot, interfaces);
}

// Each value and method member formats the text its table gives it: the
// node's index after CHANnel, HDATa, IF or SUBBand, the member's own index
// after its mnemonic, and the tree's spelling where the library's differs.
TEST(ServiceBoardTables, EveryMemberFormatsItsCommandText) {
  auto expected = CommandTable();
  ASSERT_FALSE(expected.empty());
  const auto interfaces = ac::TypeLibrary().interfaces;
  std::vector<MEMBERID> next(interfaces.size(), 0);
  size_t seen = 0;
  for (const ac::MemberRow& row : ac::Members()) {
    const compat_com::InterfaceData& iface = interfaces[row.owner];
    const MEMBERID id = ++next[row.owner];
    if (RootOf(iface.name).empty() || !*row.header) continue;
    std::string name;
    for (UINT f = 0; f < iface.funcCount; ++f)
      if (iface.funcs[f].memid == id) name = iface.funcs[f].name;
    const auto it = expected.find({iface.name, name});
    ASSERT_NE(it, expected.end()) << iface.name << "." << name << " is not in the table";
    EXPECT_EQ(row.header, it->second) << iface.name << "." << name;
    expected.erase(it);
    ++seen;
  }
  EXPECT_GT(seen, 0u);
  for (const auto& [member, text] : expected) ADD_FAILURE() << member.first << "." << member.second << " is not generated";
}

// A class's dimension table is its parent's with the bound of an indexed
// getter appended; the eight roots exist once.
TEST(ServiceBoardTables, EachClassHoldsTheObjectsOfItsPathsBounds) {
  std::map<std::string, std::vector<uint16_t>> expected;
  for (const std::string& root : kRoots) expected[kService + "_" + root] = {};
  const std::regex getter(R"(^(\w+)(?:\(index 1\.\.(\d+)\))? hidden$)");
  for (const auto& [name, line] : Table()) {
    ASSERT_TRUE(expected.count(name)) << name << " comes before its parent";
    for (const std::string& member : autogen_test::SplitMembers(line)) {
      std::smatch m;
      if (!std::regex_match(member, m, getter)) continue;
      std::vector<uint16_t> dims = expected[name];
      if (m[2].matched) dims.push_back(static_cast<uint16_t>(std::stoi(m[2])));
      expected[name + "_" + m[1].str()] = dims;
    }
  }
  const auto generated = GeneratedDims();
  std::map<size_t, int> classesByObjects;
  size_t objects = 0;
  for (const auto& [name, line] : Table()) {
    ASSERT_TRUE(generated.count(name)) << name;
    EXPECT_EQ(generated.at(name), expected[name]) << name;
    size_t count = 1;
    for (uint16_t d : generated.at(name)) count *= d;
    ++classesByObjects[count];
    objects += count;
  }
  EXPECT_EQ(classesByObjects, (std::map<size_t, int>{{1, 52}, {2, 32}, {3, 2}}));
  EXPECT_EQ(objects, 122u);
}

// ---- through the type library --------------------------------------------------

class ServiceBoardNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(compat_com::RegisterTypeLib(
                  {brell_com_entries::LIBID_TorvaLib, "TorvaLib", 1, 0, ac::RegisteredInterfaces()}, "/opt/torva"),
              S_OK);
    root = static_cast<ac::ISCPI*>(ac::ScpiRoot());
    ASSERT_EQ(root->get_DIAGnostic(&diag), S_OK);
    ASSERT_EQ(diag->get_SERVice(&service), S_OK);
  }
  void TearDown() override {
    for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Release();
    if (service) service->Release();
    if (diag) diag->Release();
    root->Release();
  }

  // A late-bound get with the given arguments, last first as DISPPARAMS
  // holds them; a failure of the member comes back as its HRESULT.
  static HRESULT GetByName(IDispatch* object, const std::string& name, std::vector<VARIANT> args, VARIANT& result) {
    std::u16string text(name.begin(), name.end());
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr)) return hr;
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VariantInit(&result);
    EXCEPINFO exception{};
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, &result,
                                      &exception, nullptr);
    return hr == DISP_E_EXCEPTION ? exception.scode : hr;
  }
  static VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
  }
  // The child getter name of from, kept until the test ends; null when it
  // fails.
  IDispatch* Child(IDispatch* from, const std::string& name, std::vector<VARIANT> args = {}) {
    VARIANT child;
    if (GetByName(from, name, std::move(args), child) != S_OK || child.vt != VT_DISPATCH) return nullptr;
    held.push_back(child.pdispVal);
    return child.pdispVal;
  }
  // The node at a dotted path of getters without index, from SERVice.
  IDispatch* Walk(const std::string& path, IDispatch* from = nullptr) {
    IDispatch* node = from ? from : service;
    std::istringstream steps(path);
    for (std::string step; node && std::getline(steps, step, '.');) node = Child(node, step);
    return node;
  }
  static size_t RowOf(const std::string& name) {
    for (size_t i = 0; i < ac::Interfaces().size(); ++i)
      if (ac::Interfaces()[i].name == name) return i;
    ADD_FAILURE() << "no interface " << name;
    return 0;
  }
  static IID IidOf(const std::string& name) {
    for (const compat_com::InterfaceData& i : ac::TypeLibrary().interfaces)
      if (i.name == name) return i.iid;
    ADD_FAILURE() << "no interface " << name;
    return IID_NULL;
  }
  static ITypeInfo* InfoOf(const std::string& name) {
    ITypeLib* lib = nullptr;
    ITypeInfo* info = nullptr;
    if (FAILED(compat_com::LoadRegTypeLib(ac::TypeLibrary(), &lib))) return nullptr;
    return SUCCEEDED(lib->GetTypeInfoOfGuid(IidOf(name), &info)) ? info : nullptr;
  }

  torva::test::TempHome home;
  ac::ISCPI* root = nullptr;
  ac::ISCPI_DIAGnostic* diag = nullptr;
  ac::ISCPI_DIAGnostic_SERVice* service = nullptr;
  std::vector<IDispatch*> held;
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
  for (LONG bad : {LONG{0}, r.bound + 1}) {
    VARIANT none;
    EXPECT_EQ(GetByName(parent, r.getter, {Long(bad)}, none), E_INVALIDARG) << bad;
    EXPECT_EQ(none.vt, VT_EMPTY);
  }
  const ac::InterfaceRow& children = ac::Interfaces()[RowOf(r.child)];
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
                               "ISCPI_DIAGnostic_SERVice_AM_DCONverter_BAND6_SUBBand"}));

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
  const size_t row = RowOf(r.node);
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
        SameIndexRow{"AM", "IF", "BAND4", "ISCPI_DIAGnostic_SERVice_AM_IF_BAND4"}));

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
  std::string upper = r.name, lower = r.name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& spelling : {std::string(r.name), upper, lower}) {
    std::u16string text(spelling.begin(), spelling.end());
    LPOLESTR names[] = {text.data()};
    MEMBERID id = DISPID_UNKNOWN;
    ASSERT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << spelling;
    EXPECT_EQ(id, r.id) << r.iface << "." << spelling;
  }
  BSTR name = nullptr;
  UINT count = 0;
  ASSERT_EQ(info->GetNames(r.id, &name, 1, &count), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(name), std::u16string(r.name, r.name + std::string(r.name).size()));
  SysFreeString(name);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  int seen = 0;
  for (UINT f = 0; f < attr->cFuncs; ++f) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK);
    if (desc->memid == r.id) {
      ++seen;
      EXPECT_NE(desc->wFuncFlags & FUNCFLAG_FHIDDEN, 0) << r.name;
    }
    info->ReleaseFuncDesc(desc);
  }
  info->ReleaseTypeAttr(attr);
  EXPECT_GT(seen, 0);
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
                      DispidRow{"A3_A31_DCBus", "MEASure_Q", 1}, DispidRow{"A2_OVLD_TEST", "MODE", 1}));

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
