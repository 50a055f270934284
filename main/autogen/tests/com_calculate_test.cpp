// The CALCulate interfaces of the automation model against their tables
// (tests/data/automation_calculate.txt): members, dispatch ids, kinds,
// access, parameters, bounds and hidden flags line by line; the objects of
// every class; and navigation of the mode, trace and marker levels through
// the vtables and late-bound with the type library registered.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ScpiCom.h"
#include "autogen/com_node.h"
#include "base/BrellModes.h"
#include "support/com_tables.h"
#include "testing/row_names.h"

namespace {

namespace ac = brell_com_entries::autogen_scpicom;

const std::string kCalc = "ISCPI_CALCulate";

std::string ModeOf(const std::string& name) {
  if (name.size() <= kCalc.size()) return "";
  const size_t start = kCalc.size() + 1;
  return name.substr(start, name.find('_', start) - start);
}

const std::vector<std::pair<std::string, std::string>>& Table() {
  static const auto table = autogen_test::ReadInterfaceTable(AUTOGEN_TEST_DATA_DIR "/automation_calculate.txt");
  return table;
}

using autogen_test::GeneratedDims;

TEST(CalculateTables, EveryInterfaceIsItsLineExactly) {
  ASSERT_FALSE(Table().empty());
  const std::map<std::string, int> perMode = autogen_test::CountBy(
      autogen_test::ExpectEveryInterfaceIsItsLine(Table(), [](const std::string& name) { return name.starts_with(kCalc); }),
      ModeOf);
  const std::map<std::string, int> interfaces = {{"", 1},   {"AM", 37}, {"BB", 37}, {"FP", 40},
                                                 {"PN", 39}, {"SP", 33}, {"TR", 45}, {"USER", 35}};
  EXPECT_EQ(perMode, interfaces);
}

// A class's dimension table is its parent's with the bound of an indexed
// getter appended: the table's getters give every class its objects.
TEST(CalculateTables, EachClassHoldsTheObjectsOfItsPathsBounds) {
  std::map<std::string, size_t> objects;
  for (const auto& [name, count] : autogen_test::ExpectDimsFromGetters(Table(), {kCalc})) objects[ModeOf(name)] += count;
  const auto generated = GeneratedDims();
  EXPECT_EQ(objects["SP"], 87u);
  EXPECT_EQ(objects["TR"], 354u);
  EXPECT_EQ(objects["USER"], 642u);
  EXPECT_EQ(generated.at("ISCPI_CALCulate_FP_TRACe_MARKer"), (std::vector<uint16_t>{1, 4, 10}));
  EXPECT_EQ(generated.at("ISCPI_CALCulate_USER_TRACe_MARKer_SEARch_TRACking"), (std::vector<uint16_t>{1, 8, 10}));
}

// Every mode's trace level in CALCulate and in DISPlay takes the mode's
// trace count: both are grown from the same tree.
TEST(CalculateTables, TraceBoundsAgreeWithDisplayAndTheModes) {
  const auto generated = GeneratedDims();
  for (const BrellModes::ModeTraits& mode : BrellModes::kModes) {
    const std::vector<uint16_t> traces = {1, static_cast<uint16_t>(mode.traces)};
    EXPECT_EQ(generated.at(kCalc + "_" + mode.name + "_TRACe"), traces) << mode.name;
    EXPECT_EQ(generated.at(std::string("ISCPI_DISPlay_") + mode.name + "_TRACe"), traces) << mode.name;
  }
}

// ---- through the type library --------------------------------------------------

class CalculateNodes : public autogen_test::ComRootTest {
 protected:
  void TakeNodes() override { ASSERT_NE(Keep(root->get_CALCulate(&calc), calc), nullptr); }

  ac::ISCPI_CALCulate* calc = nullptr;
};

TEST_F(CalculateNodes, TheRootNodeCarriesItsFixedIdAndOneObject) {
  void* out = nullptr;
  ASSERT_EQ(calc->QueryInterface(MakeGuid("{2F34A427-6228-4141-BE3F-1FBA9B51686A}"), &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(calc));
  calc->Release();
  ac::ISCPI_CALCulate* again = nullptr;
  ASSERT_EQ(root->get_CALCulate(&again), S_OK);
  EXPECT_EQ(again, calc);
  again->Release();
  EXPECT_EQ(GeneratedDims().at(kCalc), std::vector<uint16_t>{});
}

struct DispidRow {
  const char* iface;
  const char* name;
  DISPID id;
  bool hidden;
};

class CalculateDispids : public CalculateNodes, public ::testing::WithParamInterface<DispidRow> {};

// Names bind to their dispatch ids without regard to case; a hidden member
// is flagged on its get and its put alike.
TEST_P(CalculateDispids, TheNameBindsToItsIdAndFlag) {
  const DispidRow& r = GetParam();
  ITypeInfo* info = InfoOf(r.iface);
  ASSERT_NE(info, nullptr) << r.iface;
  ExpectSpellingsBindTo(info, {r.name, autogen_test::UpperCase(r.name)}, r.id);
  const std::vector<bool> flags = HiddenFlagsOf(info, r.id);
  EXPECT_FALSE(flags.empty()) << r.iface << "." << r.name;
  for (bool hidden : flags) EXPECT_EQ(hidden, r.hidden) << r.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CalculateDispids,
    ::testing::Values(DispidRow{"ISCPI_CALCulate_BB_DATA", "PDATa", 1, false},
                      DispidRow{"ISCPI_CALCulate_BB_DATA", "RDATa", 2, false},
                      DispidRow{"ISCPI_CALCulate_BB_DATA", "xdata", 3, false},
                      DispidRow{"ISCPI_CALCulate_PN_DATA", "CARRier", 1, false},
                      DispidRow{"ISCPI_CALCulate_PN_DATA", "XDATa", 4, false},
                      DispidRow{"ISCPI_CALCulate_AM_DATA", "CARRier", 1, false},
                      DispidRow{"ISCPI_CALCulate_BB_TRACe", "FORMat", 4, false},
                      DispidRow{"ISCPI_CALCulate_BB_TRACe", "SPURious", 11, false},
                      DispidRow{"ISCPI_CALCulate_PN_TRACe", "SPURious", 10, false},
                      DispidRow{"ISCPI_CALCulate_TR_TRACe_LINE", "A", 1, false},
                      DispidRow{"ISCPI_CALCulate_AM_TRACe_DATA", "HDATa", 4, true},
                      DispidRow{"ISCPI_CALCulate_BB_TRACe_DATA", "HDATa", 4, true},
                      DispidRow{"ISCPI_CALCulate_FP_TRACe_DATA", "hdata", 4, true},
                      DispidRow{"ISCPI_CALCulate_PN_TRACe_DATA", "HDATa", 4, true},
                      DispidRow{"ISCPI_CALCulate_SP_TRACe_DATA", "HDATa", 4, true},
                      DispidRow{"ISCPI_CALCulate_TR_TRACe_DATA", "HDATa", 4, true},
                      DispidRow{"ISCPI_CALCulate_USER_TRACe_DATA", "HDATa", 4, true},
                      DispidRow{"ISCPI_CALCulate_USER_TRACe_DATA", "FDATa", 2, false}), torva::test::RowName());

struct BoundRow {
  const char* mode;
  LONG traces;
};

class CalculateBounds : public CalculateNodes, public ::testing::WithParamInterface<BoundRow> {};

// Late-bound as a macro walks: the mode takes 1 only, TRACe 1..its bound
// (omitted: 1), MARKer 1..10 below every trace; out of range is
// E_INVALIDARG and gives nothing.
TEST_P(CalculateBounds, TheModeTraceAndMarkerLevelsTakeTheirBounds) {
  const BoundRow& r = GetParam();
  const std::string mode = r.mode;
  VARIANT node;
  ExpectIndicesRefused(calc, mode, {0, 2});
  ASSERT_EQ(GetByName(calc, mode, {}, node), S_OK);
  ASSERT_EQ(node.vt, VT_DISPATCH);
  ExpectIndicesRefused(node.pdispVal, "TRACe", {0, r.traces + 1});
  VARIANT first, again, last;
  ASSERT_EQ(GetByName(node.pdispVal, "trace", {}, first), S_OK);
  ASSERT_EQ(GetByName(node.pdispVal, "TRACe", {Long(1)}, again), S_OK);
  EXPECT_EQ(first.pdispVal, again.pdispVal);
  ASSERT_EQ(GetByName(node.pdispVal, "TRACe", {Long(r.traces)}, last), S_OK);
  EXPECT_EQ(last.pdispVal == first.pdispVal, r.traces == 1);
  VARIANT tenth;
  ExpectIndicesRefused(last.pdispVal, "MARKer", {11, 0});
  ASSERT_EQ(GetByName(last.pdispVal, "MARKer", {Long(10)}, tenth), S_OK);
  // The last marker of the last trace is the last element of its class.
  const std::string markerClass = kCalc + "_" + r.mode + "_TRACe_MARKer";
  for (size_t i = 0; i < ac::Interfaces().size(); ++i) {
    const ac::InterfaceRow& row = ac::Interfaces()[i];
    if (row.name != markerClass) continue;
    EXPECT_EQ(row.position(tenth.pdispVal), static_cast<size_t>(r.traces) * 10 - 1);
    long n[3] = {};
    ASSERT_EQ(ac::SetIndices(tenth.pdispVal, static_cast<int>(i), n), 3u);
    EXPECT_EQ(n[1], r.traces);
    EXPECT_EQ(n[2], 10);
  }
  for (VARIANT* v : {&tenth, &last, &again, &first, &node}) VariantClear(v);
}

INSTANTIATE_TEST_SUITE_P(Rows, CalculateBounds,
                         ::testing::Values(BoundRow{"AM", 1}, BoundRow{"BB", 1}, BoundRow{"FP", 4}, BoundRow{"PN", 1},
                                           BoundRow{"SP", 1}, BoundRow{"TR", 4}, BoundRow{"USER", 8}),
                         torva::test::RowName());

// FP(1).TRACe(3).MARKer(7) is element 26 of 40 with the indices (1, 3, 7);
// its search nodes belong to it.
TEST_F(CalculateNodes, AMarkerObjectKnowsItsIndicesFromItsPlace) {
  ac::ISCPI_CALCulate_FP* fp = nullptr;
  ac::ISCPI_CALCulate_FP_TRACe* trace = nullptr;
  ac::ISCPI_CALCulate_FP_TRACe_MARKer* marker = nullptr;
  ac::ISCPI_CALCulate_FP_TRACe_MARKer_SEARch* search = nullptr;
  ASSERT_EQ(calc->get_FP(1, &fp), S_OK);
  ASSERT_EQ(fp->get_TRACe(3, &trace), S_OK);
  ASSERT_EQ(trace->get_MARKer(7, &marker), S_OK);
  ASSERT_EQ(marker->get_SEARch(&search), S_OK);
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < ac::Interfaces().size(); ++i) place[ac::Interfaces()[i].name] = i;
  const ac::InterfaceRow& markers = ac::Interfaces()[place.at("ISCPI_CALCulate_FP_TRACe_MARKer")];
  EXPECT_EQ(markers.position(marker), 26u);
  EXPECT_EQ(markers.element(26), static_cast<IDispatch*>(marker));
  for (auto [object, name] : {std::pair<IDispatch*, const char*>{marker, "ISCPI_CALCulate_FP_TRACe_MARKer"},
                              {search, "ISCPI_CALCulate_FP_TRACe_MARKer_SEARch"}}) {
    long n[3] = {};
    ASSERT_EQ(ac::SetIndices(object, static_cast<int>(place.at(name)), n), 3u);
    EXPECT_EQ((std::vector<long>(n, n + 3)), (std::vector<long>{1, 3, 7})) << name;
  }
  for (IUnknown* p : std::initializer_list<IUnknown*>{search, marker, trace, fp}) p->Release();
}

}  // namespace
