// The service interfaces of the downconverter, the handler port, the modes
// and the system against their table (tests/data/automation_service_modes.txt,
// interface lines and member rows):
// every interface line by line (members, dispatch ids, kinds, access,
// parameters, bounds, hidden flags), the SCPI header of every value member
// and method, the objects of every class, and navigation through the
// vtables: indexed getters refuse what lies outside their bounds, getters
// without an index hand down the index their node was reached with.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ScpiCom.h"
#include "autogen/com_node.h"
#include "support/com_tables.h"
#include "testing/row_names.h"

namespace {
// The other table tests share this unity batch: names of their own.
namespace service_modes {

namespace ac = brell_com_entries::autogen_scpicom;

const std::string kService = "ISCPI_DIAGnostic_SERVice";
const char* const kTablePath = AUTOGEN_TEST_DATA_DIR "/automation_service_modes.txt";

// The child of SERVice an interface lies under ("KELVO" for
// ISCPI_DIAGnostic_SERVice_KELVO_A4_CHANnel); empty outside SERVice.
std::string SubtreeOf(const std::string& name) {
  if (!name.starts_with(kService + "_")) return "";
  const size_t start = kService.size() + 1;
  return name.substr(start, name.find('_', start) - start);
}

const std::set<std::string> kSubtrees = {"FP",   "HANDler", "IFGain", "KELVO", "MEAS", "MMEMory",
                                         "PN",   "SP",      "SYSTem", "TEST",  "TR"};

bool IsOurs(const std::string& name) { return kSubtrees.count(SubtreeOf(name)) > 0; }

// The interface lines of the table.
const std::vector<std::pair<std::string, std::string>>& Table() {
  static const auto table = [] {
    std::vector<std::pair<std::string, std::string>> lines;
    for (auto& line : autogen_test::ReadInterfaceTable(kTablePath))
      if (line.first.starts_with("ISCPI_")) lines.push_back(line);
    return lines;
  }();
  return table;
}

std::map<std::string, size_t> Places() {
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < ac::Interfaces().size(); ++i) place[ac::Interfaces()[i].name] = i;
  return place;
}

std::vector<uint16_t> DimsOf(const std::string& name) {
  const ac::InterfaceRow& row = ac::Interfaces()[Places().at(name)];
  return std::vector<uint16_t>(row.dims, row.dims + row.dimCount);
}

TEST(ServiceModesTables, EveryInterfaceIsItsLineExactly) {
  ASSERT_FALSE(Table().empty());
  const auto perSubtree = autogen_test::CountBy(autogen_test::ExpectEveryInterfaceIsItsLine(Table(), IsOurs), SubtreeOf);
  const std::map<std::string, int> interfaces = {
      {"FP", 1},  {"HANDler", 12}, {"IFGain", 2}, {"KELVO", 38}, {"MEAS", 3},  {"MMEMory", 2},
      {"PN", 32}, {"SP", 2},       {"SYSTem", 5}, {"TEST", 2},   {"TR", 9}};
  EXPECT_EQ(perSubtree, interfaces);
}

// Each value member and method formats its SCPI header as its member row
// says, and no member of these interfaces is missing a row.
TEST(ServiceModesTables, EveryMemberRunsItsCommandText) {
  EXPECT_GT(autogen_test::ExpectEveryMemberRunsItsText(kTablePath, IsOurs), 0u);
}

// A class's dimension table is its parent's with the bound of an indexed
// getter appended; the arrays are exactly the listed ones, each of one
// level, and every other class holds one object.
TEST(ServiceModesTables, EachClassHoldsTheObjectsOfItsPathsBounds) {
  std::vector<std::string> roots;
  for (const std::string& subtree : kSubtrees) roots.push_back(kService + "_" + subtree);
  autogen_test::ExpectDimsFromGetters(Table(), roots);
  const std::map<std::string, uint16_t> arrays = {
      {"KELVO_A4_CHANnel", 2},
      {"KELVO_A4_CHANnel_ATT", 2},
      {"KELVO_A4_CHANnel_DAC", 2},
      {"KELVO_A4_CHANnel_DCBus", 2},
      {"KELVO_A4_CHANnel_FBUS", 2},
      {"KELVO_A4_CHANnel_SAMPler", 2},
      {"KELVO_A5_CHANnel", 2},
      {"KELVO_A5_CHANnel_DAC", 2},
      {"KELVO_A5_CHANnel_DCBus", 2},
      {"KELVO_A5_CHANnel_PLL", 2},
      {"KELVO_A6_CHANnel", 2},
      {"KELVO_CHANnel", 2},
      {"KELVO_CHANnel_LO", 2},
      {"KELVO_CHANnel_MIXer", 2},
      {"PN_FM_IF", 2},
      {"PN_FM_IF_BAND4", 2},
      {"PN_FM_IF_BAND4_FREQuency", 2},
      {"PN_DCONverter_FLL_BAND5_SUBBand", 3},
      {"PN_DCONverter_FLL_BAND6_SUBBand", 3},
      {"PN_DCONverter_PLL_BAND5_SUBBand", 3},
      {"PN_DCONverter_PLL_BAND6_SUBBand", 3},
      {"MEAS_FBUS_SELect", 4}};
  int singles = 0;
  for (const auto& [name, line] : Table()) {
    const std::vector<uint16_t> dims = DimsOf(name);
    const auto array = arrays.find(name.substr(kService.size() + 1));
    if (array == arrays.end()) {
      EXPECT_TRUE(dims.empty()) << name;
      ++singles;
    } else {
      EXPECT_EQ(dims, std::vector<uint16_t>{array->second}) << name;
    }
  }
  // With the DIAGnostic and SERVice roots, 88 classes of one object.
  EXPECT_EQ(singles + 2, 88);
  EXPECT_TRUE(DimsOf(kService).empty());
  EXPECT_TRUE(DimsOf("ISCPI_DIAGnostic").empty());
}

// ---- through the vtables --------------------------------------------------------

class ServiceNodes : public autogen_test::ServiceRootTest {
 public:
  using ComRootTest::Keep;
  // The node's flat position in its class's array.
  static size_t PositionOf(const std::string& name, const IDispatch* node) {
    return ac::Interfaces()[Places().at(name)].position(node);
  }
  // The node's indices as its members compute them.
  static std::vector<long> IndicesOf(const std::string& name, const IDispatch* node) {
    long n[4] = {};
    const size_t count = ac::SetIndices(node, static_cast<int>(Places().at(name)), n);
    return std::vector<long>(n, n + count);
  }

  ac::ISCPI_DIAGnostic_SERVice_KELVO* Kelvo() {
    ac::ISCPI_DIAGnostic_SERVice_KELVO* kelvo = nullptr;
    return Keep(service->get_KELVO(&kelvo), kelvo);
  }
  ac::ISCPI_DIAGnostic_SERVice_PN* Pn() {
    ac::ISCPI_DIAGnostic_SERVice_PN* pn = nullptr;
    return Keep(service->get_PN(&pn), pn);
  }

  using ServiceRootTest::service;
};

// Each indexed getter of these subtrees: below 1 and above its bound is
// E_INVALIDARG with the out pointer untouched; every index in range gives
// the element at index - 1, which knows its index; the index left out (1)
// gives the first.
struct IndexedRow {
  const char* child;  // the class the getter hands out
  LONG bound;
  std::function<HRESULT(ServiceNodes&, LONG, IDispatch**)> get;
};

class ServiceIndexedGetters : public ServiceNodes, public ::testing::WithParamInterface<IndexedRow> {};

TEST_P(ServiceIndexedGetters, TakeTheirBoundsAndHandOutTheElementOfTheirIndex) {
  const IndexedRow& r = GetParam();
  const std::string name = kService + "_" + r.child;
  for (LONG bad : {LONG{0}, r.bound + 1, LONG{-1}}) {
    IDispatch* untouched = reinterpret_cast<IDispatch*>(this);
    EXPECT_EQ(r.get(*this, bad, &untouched), E_INVALIDARG) << bad;
    EXPECT_EQ(untouched, reinterpret_cast<IDispatch*>(this)) << bad;
  }
  for (LONG i = 1; i <= r.bound; ++i) {
    IDispatch* node = nullptr;
    ASSERT_EQ(r.get(*this, i, &node), S_OK) << i;
    Keep(S_OK, node);
    EXPECT_EQ(PositionOf(name, node), static_cast<size_t>(i - 1));
    EXPECT_EQ(IndicesOf(name, node), std::vector<long>{i});
  }
}

template <class Parent, class Child>
HRESULT Indexed(Parent* parent, HRESULT (Parent::*getter)(LONG, Child**), LONG index, IDispatch** out) {
  Child* child = nullptr;
  const HRESULT hr = (parent->*getter)(index, &child);
  if (hr == S_OK) *out = child;
  return hr;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceIndexedGetters,
    ::testing::Values(
        IndexedRow{"KELVO_CHANnel", 2,
                   [](ServiceNodes& n, LONG i, IDispatch** out) {
                     return Indexed(n.Kelvo(), &ac::ISCPI_DIAGnostic_SERVice_KELVO::get_CHANnel, i, out);
                   }},
        IndexedRow{"KELVO_A4_CHANnel", 2,
                   [](ServiceNodes& n, LONG i, IDispatch** out) {
                     ac::ISCPI_DIAGnostic_SERVice_KELVO_A4* a4 = nullptr;
                     n.Keep(n.Kelvo()->get_A4(&a4), a4);
                     return Indexed(a4, &ac::ISCPI_DIAGnostic_SERVice_KELVO_A4::get_CHANnel, i, out);
                   }},
        IndexedRow{"KELVO_A5_CHANnel", 2,
                   [](ServiceNodes& n, LONG i, IDispatch** out) {
                     ac::ISCPI_DIAGnostic_SERVice_KELVO_A5* a5 = nullptr;
                     n.Keep(n.Kelvo()->get_A5(&a5), a5);
                     return Indexed(a5, &ac::ISCPI_DIAGnostic_SERVice_KELVO_A5::get_CHANnel, i, out);
                   }},
        IndexedRow{"KELVO_A6_CHANnel", 2,
                   [](ServiceNodes& n, LONG i, IDispatch** out) {
                     ac::ISCPI_DIAGnostic_SERVice_KELVO_A6* a6 = nullptr;
                     n.Keep(n.Kelvo()->get_A6(&a6), a6);
                     return Indexed(a6, &ac::ISCPI_DIAGnostic_SERVice_KELVO_A6::get_CHANnel, i, out);
                   }},
        IndexedRow{"PN_FM_IF", 2,
                   [](ServiceNodes& n, LONG i, IDispatch** out) {
                     ac::ISCPI_DIAGnostic_SERVice_PN_FM* fm = nullptr;
                     n.Keep(n.Pn()->get_FM(&fm), fm);
                     return Indexed(fm, &ac::ISCPI_DIAGnostic_SERVice_PN_FM::get_IF, i, out);
                   }},
        IndexedRow{"PN_DCONverter_PLL_BAND6_SUBBand", 3,
                   [](ServiceNodes& n, LONG i, IDispatch** out) {
                     ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter* dcon = nullptr;
                     ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter_PLL* pll = nullptr;
                     ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter_PLL_BAND6* band = nullptr;
                     n.Keep(n.Pn()->get_DCONverter(&dcon), dcon);
                     n.Keep(dcon->get_PLL(&pll), pll);
                     n.Keep(pll->get_BAND6(&band), band);
                     return Indexed(band, &ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter_PLL_BAND6::get_SUBBand, i, out);
                   }},
        IndexedRow{"PN_DCONverter_FLL_BAND5_SUBBand", 3,
                   [](ServiceNodes& n, LONG i, IDispatch** out) {
                     ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter* dcon = nullptr;
                     ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter_FLL* fll = nullptr;
                     ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter_FLL_BAND5* band = nullptr;
                     n.Keep(n.Pn()->get_DCONverter(&dcon), dcon);
                     n.Keep(dcon->get_FLL(&fll), fll);
                     n.Keep(fll->get_BAND5(&band), band);
                     return Indexed(band, &ac::ISCPI_DIAGnostic_SERVice_PN_DCONverter_FLL_BAND5::get_SUBBand, i, out);
                   }},
        IndexedRow{"MEAS_FBUS_SELect", 4, [](ServiceNodes& n, LONG i, IDispatch** out) {
                     ac::ISCPI_DIAGnostic_SERVice_MEAS* meas = nullptr;
                     ac::ISCPI_DIAGnostic_SERVice_MEAS_FBUS* fbus = nullptr;
                     n.Keep(n.service->get_MEAS(&meas), meas);
                     n.Keep(meas->get_FBUS(&fbus), fbus);
                     return Indexed(fbus, &ac::ISCPI_DIAGnostic_SERVice_MEAS_FBUS::get_SELect, i, out);
                   }}), torva::test::RowName());

// A getter without index below an indexed node hands out the element of
// its own node's index, so the index given once travels down: a chain of
// two keeps it, and each call gives the same object.
TEST_F(ServiceNodes, GettersWithoutIndexHandDownTheIndexOfTheirNode) {
  ac::ISCPI_DIAGnostic_SERVice_KELVO_A4* a4 = nullptr;
  Keep(Kelvo()->get_A4(&a4), a4);
  std::vector<IDispatch*> attenuators;
  for (LONG channel : {1, 2}) {
    ac::ISCPI_DIAGnostic_SERVice_KELVO_A4_CHANnel* board = nullptr;
    ac::ISCPI_DIAGnostic_SERVice_KELVO_A4_CHANnel_ATT* att = nullptr;
    ac::ISCPI_DIAGnostic_SERVice_KELVO_A4_CHANnel_ATT* again = nullptr;
    Keep(a4->get_CHANnel(channel, &board), board);
    Keep(board->get_ATT(&att), att);
    Keep(board->get_ATT(&again), again);
    EXPECT_EQ(att, again);
    EXPECT_EQ(IndicesOf(kService + "_KELVO_A4_CHANnel_ATT", att), std::vector<long>{channel});
    attenuators.push_back(att);
  }
  EXPECT_NE(attenuators[0], attenuators[1]);

  ac::ISCPI_DIAGnostic_SERVice_PN_FM* fm = nullptr;
  Keep(Pn()->get_FM(&fm), fm);
  std::vector<IDispatch*> frequencies;
  for (LONG index : {1, 2}) {
    ac::ISCPI_DIAGnostic_SERVice_PN_FM_IF* intermediate = nullptr;
    ac::ISCPI_DIAGnostic_SERVice_PN_FM_IF_BAND4* band = nullptr;
    ac::ISCPI_DIAGnostic_SERVice_PN_FM_IF_BAND4_FREQuency* frequency = nullptr;
    Keep(fm->get_IF(index, &intermediate), intermediate);
    Keep(intermediate->get_BAND4(&band), band);
    Keep(band->get_FREQuency(&frequency), frequency);
    const std::string name = kService + "_PN_FM_IF_BAND4_FREQuency";
    EXPECT_EQ(PositionOf(name, frequency), static_cast<size_t>(index - 1));
    EXPECT_EQ(IndicesOf(name, frequency), std::vector<long>{index});
    frequencies.push_back(frequency);
  }
  EXPECT_NE(frequencies[0], frequencies[1]);

  ac::ISCPI_DIAGnostic_SERVice_KELVO_CHANnel* channel = nullptr;
  ac::ISCPI_DIAGnostic_SERVice_KELVO_CHANnel_LO* lo = nullptr;
  ac::ISCPI_DIAGnostic_SERVice_KELVO_CHANnel_MIXer* mixer = nullptr;
  Keep(Kelvo()->get_CHANnel(2, &channel), channel);
  Keep(channel->get_LO(&lo), lo);
  Keep(channel->get_MIXer(&mixer), mixer);
  EXPECT_EQ(PositionOf(kService + "_KELVO_CHANnel_LO", lo), 1u);
  EXPECT_EQ(PositionOf(kService + "_KELVO_CHANnel_MIXer", mixer), 1u);
}

// Late-bound as a macro walks: names bind without regard to case, the
// index left out is 1, out of range is E_INVALIDARG.
TEST_F(ServiceNodes, LateBoundGettersTakeTheDefaultIndex) {
  ac::ISCPI_DIAGnostic_SERVice_KELVO* kelvo = Kelvo();
  VARIANT index;
  VariantInit(&index);
  index.vt = VT_I4;
  VARIANT omitted, second;
  ASSERT_EQ(GetByName(kelvo, "channel", {}, omitted), S_OK);
  index.lVal = 2;
  ASSERT_EQ(GetByName(kelvo, "CHANNEL", {index}, second), S_OK);
  const ac::InterfaceRow& channels = ac::Interfaces()[Places().at(kService + "_KELVO_CHANnel")];
  EXPECT_EQ(omitted.pdispVal, channels.element(0));
  EXPECT_EQ(second.pdispVal, channels.element(1));
  ExpectIndicesRefused(kelvo, "CHANnel", {0, 3});
  VARIANT meas, fbus, select;
  ASSERT_EQ(GetByName(service, "MEAS", {}, meas), S_OK);
  ASSERT_EQ(GetByName(meas.pdispVal, "FBUS", {}, fbus), S_OK);
  index.lVal = 4;
  ASSERT_EQ(GetByName(fbus.pdispVal, "SELect", {index}, select), S_OK);
  EXPECT_EQ(PositionOf(kService + "_MEAS_FBUS_SELect", select.pdispVal), 3u);
  ExpectIndicesRefused(fbus.pdispVal, "SELect", {5});
  for (VARIANT* v : {&select, &fbus, &meas, &second, &omitted}) VariantClear(v);
}

// The same path gives the same object and counts one reference per call;
// Release brings the count back and leaves the object usable.
TEST_F(ServiceNodes, TheServiceNodeIsOneObjectThatCountsItsReferences) {
  ac::ISCPI_DIAGnostic_SERVice* first = nullptr;
  ac::ISCPI_DIAGnostic_SERVice* second = nullptr;
  const ULONG before = service->AddRef() - 1;
  service->Release();
  ASSERT_EQ(diag->get_SERVice(&first), S_OK);
  ASSERT_EQ(diag->get_SERVice(&second), S_OK);
  EXPECT_EQ(first, service);
  EXPECT_EQ(second, service);
  EXPECT_EQ(service->AddRef(), before + 3);
  EXPECT_EQ(service->Release(), before + 2);
  EXPECT_EQ(second->Release(), before + 1);
  EXPECT_EQ(first->Release(), before);
}

// QueryInterface answers IUnknown, IDispatch and the node's own interface
// with the node itself; another node's interface gives null.
TEST_F(ServiceNodes, TheDownconverterNodeAnswersOnlyItsOwnInterfaces) {
  ac::ISCPI_DIAGnostic_SERVice_KELVO* kelvo = Kelvo();
  void* asDispatch = nullptr;
  void* asOwn = nullptr;
  ASSERT_EQ(kelvo->QueryInterface(IID_IDispatch, &asDispatch), S_OK);
  ASSERT_EQ(kelvo->QueryInterface(ac::TypeLibrary().interfaces[Places().at(kService + "_KELVO")].iid, &asOwn),
            S_OK);
  EXPECT_EQ(asDispatch, static_cast<void*>(kelvo));
  EXPECT_EQ(asOwn, static_cast<void*>(kelvo));
  kelvo->Release();
  kelvo->Release();
  void* other = this;
  EXPECT_EQ(kelvo->QueryInterface(ac::TypeLibrary().interfaces[Places().at(kService + "_TR")].iid, &other),
            E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

}  // namespace service_modes
}  // namespace
