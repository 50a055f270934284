// The CONTrol interfaces, the DIAGnostic interfaces outside SERVice and the
// DIAGnostic and SERVice roots against their tables
// (tests/data/automation_control_diag.txt): interface lines, the command
// text of every property and method (those of the small service subtrees
// too), the objects of each class, the hidden flags of the two roots'
// branches, and navigation of the indexed levels through the vtables and
// late-bound with the type library registered.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ScpiCom.h"
#include "autogen/com_node.h"
#include "support/com_tables.h"
#include "testing/row_names.h"

namespace control_diag_test {

namespace ac = brell_com_entries::autogen_scpicom;

const std::string kTables = AUTOGEN_TEST_DATA_DIR "/automation_control_diag.txt";
const std::string kControl = "ISCPI_CONTrol";
const std::string kDiag = "ISCPI_DIAGnostic";
const std::string kService = "ISCPI_DIAGnostic_SERVice";

// The interface lines of the table (the member rows left out).
std::vector<std::pair<std::string, std::string>> InterfaceLines() {
  std::vector<std::pair<std::string, std::string>> lines;
  for (auto& line : autogen_test::ReadInterfaceTable(kTables))
    if (line.first.starts_with("ISCPI")) lines.push_back(std::move(line));
  return lines;
}

using autogen_test::GeneratedMember;
using autogen_test::GeneratedMembers;
using autogen_test::NameOf;

bool IsOurs(const std::string& name) {
  return name.starts_with(kControl) || name == kService ||
         (name.starts_with(kDiag) && !name.starts_with(kService + "_"));
}

TEST(ControlDiagTables, EveryInterfaceIsItsLineExactly) {
  const auto table = InterfaceLines();
  ASSERT_FALSE(table.empty());
  const std::vector<std::string> listed = autogen_test::ExpectEveryInterfaceIsItsLine(table, IsOurs);
  // Ten CONTrol interfaces, thirteen DIAGnostic ones outside SERVice, and
  // the two roots.
  EXPECT_EQ(listed.size(), 25u);
}

// Each property and method runs the header its row gives; the rows of an
// interface are all its members other than child getters. Every interface
// of these branches with a property or method has its rows: nine of the
// handler port, ten below DIAGnostic, nineteen of the two roots and the
// small service subtrees.
TEST(ControlDiagTables, EveryMemberRunsItsCommandText) {
  const auto ours = [](const std::string& iface) {
    bool small = false;
    for (const char* subtree : {"_FP", "_HANDler", "_IFGain", "_MEAS", "_MMEMory"})
      small = small || iface.starts_with(kService + subtree);
    return IsOurs(iface) || small;
  };
  EXPECT_EQ(autogen_test::ExpectEveryMemberRunsItsText(kTables, ours), 38u);
}

// A class's dimension table is its parent's with the bound of an indexed
// getter appended; only the output node has more than one object. (The
// getters "a" and "b" lead to the interfaces of the ports A and B.)
TEST(ControlDiagTables, EachClassHoldsTheObjectsOfItsPathsBounds) {
  size_t objects = 0;
  for (const auto& [name, count] : autogen_test::ExpectDimsFromGetters(InterfaceLines(), {kControl, kDiag}, true))
    if (name != kDiag && name != kService) objects += count;
  EXPECT_EQ(objects, 24u);  // 23 classes, the output node twice
  const auto generated = autogen_test::GeneratedDims();
  EXPECT_EQ(generated.at(kControl + "_HANDler_OUTPut"), std::vector<uint16_t>{2});
  EXPECT_EQ(generated.at(kControl + "_HANDler_INPut"), std::vector<uint16_t>{1});
  EXPECT_EQ(generated.at(kService + "_MEAS_FBUS_SELect"), std::vector<uint16_t>{4});
}

// Every member of every DIAGnostic interface is hidden, and so is the
// root's DIAGnostic getter; in CONTrol only the input line, the polarity
// and the event data are.
TEST(ControlDiagTables, HiddenAreTheDiagnosticBranchAndThePortsInternals) {
  std::set<std::string> hiddenInControl, hiddenInRoot;
  size_t diagnostic = 0;
  for (const auto& [name, members] : GeneratedMembers())
    for (const GeneratedMember& g : members) {
      const bool hidden = g.member.ends_with(" hidden");
      if (name.starts_with(kDiag)) {
        ++diagnostic;
        EXPECT_TRUE(hidden) << name << "." << g.member;
      } else if (name.starts_with(kControl) && hidden) {
        hiddenInControl.insert(name.substr(kControl.size()) + "." + NameOf(g.member));
      } else if (name == "ISCPI" && hidden) {
        hiddenInRoot.insert(NameOf(g.member));
      }
    }
  EXPECT_GT(diagnostic, 0u);
  EXPECT_EQ(hiddenInRoot, std::set<std::string>{"DIAGnostic"});
  EXPECT_EQ(hiddenInControl, (std::set<std::string>{"_HANDler.INPut", "_HANDler.POLarity", "_HANDler_INPut.CONDition",
                                                    "_HANDler_INPut.EVENt", "_HANDler_INPut.POLarity",
                                                    "_HANDler_OUTPut.EDATa"}));
}

// ---- through the vtables and the type library ----------------------------------

class ControlDiagNodes : public autogen_test::ComRootTest {
 protected:
  void TakeNodes() override {
    ASSERT_NE(Keep(root->get_CONTrol(&control), control), nullptr);
    ASSERT_NE(Keep(control->get_HANDler(&handler), handler), nullptr);
    ASSERT_NE(Keep(root->get_DIAGnostic(&diag), diag), nullptr);
  }
  // The flat position of an object in its class's array.
  static size_t PositionOf(const IDispatch* object, const std::string& iface) {
    const int row = RowOf(iface);
    return row < 0 ? SIZE_MAX : ac::Interfaces()[static_cast<size_t>(row)].position(object);
  }

  ac::ISCPI_CONTrol* control = nullptr;
  ac::ISCPI_CONTrol_HANDler* handler = nullptr;
  ac::ISCPI_DIAGnostic* diag = nullptr;
};

struct IndexRow {
  const char* path;    // getters from the handler ("OUTPut") or DIAGnostic ("SERVice.MEAS.FBUS.SELect")
  const char* iface;   // the class of the indexed node
  LONG index;          // 0: left out
  HRESULT expected;
  size_t position;     // of the object returned
};

class ControlDiagIndex : public ControlDiagNodes, public ::testing::WithParamInterface<IndexRow> {};

// Late-bound as a macro walks: an index out of range is E_INVALIDARG and
// leaves the result empty; in range it gives element index - 1, left out
// the first.
TEST_P(ControlDiagIndex, TheGetterTakesItsBound) {
  const IndexRow& r = GetParam();
  std::string path = r.path;
  IDispatch* node = path.starts_with("SERVice") ? static_cast<IDispatch*>(diag) : handler;
  node->AddRef();
  for (size_t dot; (dot = path.find('.')) != std::string::npos; path.erase(0, dot + 1)) {
    VARIANT next;
    ASSERT_EQ(GetByName(node, path.substr(0, dot), {}, next), S_OK);
    node->Release();
    node = next.pdispVal;
  }
  VARIANT child;
  const std::vector<VARIANT> args = r.index ? std::vector<VARIANT>{Long(r.index)} : std::vector<VARIANT>{};
  EXPECT_EQ(GetByName(node, path, args, child), r.expected);
  if (r.expected == S_OK) {
    ASSERT_EQ(child.vt, VT_DISPATCH);
    EXPECT_EQ(PositionOf(child.pdispVal, r.iface), r.position);
  } else {
    EXPECT_EQ(child.vt, VT_EMPTY);
  }
  VariantClear(&child);
  node->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ControlDiagIndex,
    ::testing::Values(IndexRow{"OUTPut", "ISCPI_CONTrol_HANDler_OUTPut", 0, S_OK, 0},
                      IndexRow{"OUTPut", "ISCPI_CONTrol_HANDler_OUTPut", 1, S_OK, 0},
                      IndexRow{"OUTPut", "ISCPI_CONTrol_HANDler_OUTPut", 2, S_OK, 1},
                      IndexRow{"OUTPut", "ISCPI_CONTrol_HANDler_OUTPut", 3, E_INVALIDARG, 0},
                      IndexRow{"OUTPut", "ISCPI_CONTrol_HANDler_OUTPut", -1, E_INVALIDARG, 0},
                      IndexRow{"INPut", "ISCPI_CONTrol_HANDler_INPut", 0, S_OK, 0},
                      IndexRow{"INPut", "ISCPI_CONTrol_HANDler_INPut", 2, E_INVALIDARG, 0},
                      IndexRow{"SERVice.MEAS.FBUS.SELect", "ISCPI_DIAGnostic_SERVice_MEAS_FBUS_SELect", 0, S_OK, 0},
                      IndexRow{"SERVice.MEAS.FBUS.SELect", "ISCPI_DIAGnostic_SERVice_MEAS_FBUS_SELect", 3, S_OK, 2},
                      IndexRow{"SERVice.MEAS.FBUS.SELect", "ISCPI_DIAGnostic_SERVice_MEAS_FBUS_SELect", 4, S_OK, 3},
                      IndexRow{"SERVice.MEAS.FBUS.SELect", "ISCPI_DIAGnostic_SERVice_MEAS_FBUS_SELect", 5,
                               E_INVALIDARG, 0}), torva::test::RowName());

// Through the vtable: out of range writes nothing and counts nothing; the
// second output node is one object, counted once per call.
TEST_F(ControlDiagNodes, TheOutputNodesAreTwoObjectsCountedPerCall) {
  using Output = ac::ISCPI_CONTrol_HANDler_OUTPut;
  const auto [second, once] = ExpectCountedPerGet<Output>([&](Output** p) { return handler->get_OUTPut(2, p); });
  ASSERT_NE(second, nullptr);
  Output* first = nullptr;
  ASSERT_EQ(handler->get_OUTPut(1, &first), S_OK);
  EXPECT_NE(first, second);
  for (LONG bad : {0, 3}) {
    Output* untouched = first;
    EXPECT_EQ(handler->get_OUTPut(bad, &untouched), E_INVALIDARG);
    EXPECT_EQ(untouched, first);
  }
  EXPECT_EQ(CountOf(second), once + 1);
  long index = 0;
  ASSERT_EQ(ac::SetIndices(second, RowOf("ISCPI_CONTrol_HANDler_OUTPut"), &index), 1u);
  EXPECT_EQ(index, 2);
  for (IUnknown* p : std::initializer_list<IUnknown*>{first, second, second}) p->Release();
}

// Port A and port B have the same single member, yet each node answers its
// own interface only.
TEST_F(ControlDiagNodes, ThePortNodesAnswerTheirOwnInterfaceOnly) {
  ac::ISCPI_CONTrol_HANDler_A* a = nullptr;
  ac::ISCPI_CONTrol_HANDler_B* b = nullptr;
  ASSERT_EQ(handler->get_a(&a), S_OK);
  ASSERT_EQ(handler->get_b(&b), S_OK);
  EXPECT_NE(static_cast<void*>(a), static_cast<void*>(b));
  IID iidA{}, iidB{};
  for (const compat_com::InterfaceData& i : ac::TypeLibrary().interfaces) {
    if (i.name == std::string("ISCPI_CONTrol_HANDler_A")) iidA = i.iid;
    if (i.name == std::string("ISCPI_CONTrol_HANDler_B")) iidB = i.iid;
  }
  void* out = a;
  EXPECT_EQ(a->QueryInterface(iidB, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(a->QueryInterface(iidA, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(a));
  a->Release();
  b->Release();
  a->Release();
}

// Two calls of DIAGnostic.SERVice give one object and two references; two
// Releases take them back.
TEST_F(ControlDiagNodes, TheServiceNodeIsOneObjectCountedPerCall) {
  const ULONG before = [&] {
    ac::ISCPI_DIAGnostic_SERVice* s = nullptr;
    EXPECT_EQ(diag->get_SERVice(&s), S_OK);
    const ULONG n = s->Release();
    return n;
  }();
  ac::ISCPI_DIAGnostic_SERVice *one = nullptr, *two = nullptr;
  ASSERT_EQ(diag->get_SERVice(&one), S_OK);
  ASSERT_EQ(diag->get_SERVice(&two), S_OK);
  EXPECT_EQ(one, two);
  EXPECT_EQ(CountOf(one), before + 2);
  EXPECT_EQ(two->Release(), before + 1);
  EXPECT_EQ(one->Release(), before);
}

}  // namespace control_diag_test
