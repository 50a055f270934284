#pragma once
// The generated automation interfaces in the text form of the tables in
// tests/data (one line per interface, members in dispatch id order), those
// tables read back, the checks every table test makes of them, and the
// root node with the type library registered that the node tests walk.
//
// Thread: the test thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ScpiCom.h"
#include "testing/late_bound.h"
#include "testing/temp_home.h"

namespace autogen_test {

// Interface name and members ("; "-joined), in file order.
using InterfaceTable = std::vector<std::pair<std::string, std::string>>;
using NameFilter = std::function<bool(const std::string&)>;

// Every generated interface by name, with its members joined by "; ".
std::map<std::string, std::string> GeneratedInterfaceLines();

// The interface lines of a table file, in file order: interface name and
// members ("pending" ones dropped); comments, blank lines and member rows
// skipped. Empty when the file cannot be read.
InterfaceTable ReadInterfaceTable(const std::string& path);

// The members of one line, each trimmed.
std::vector<std::string> SplitMembers(const std::string& line);

// A member's name: its text up to the first blank or parenthesis.
std::string NameOf(const std::string& member);

// A name in capitals, and in small letters.
std::string UpperCase(std::string name);
std::string LowerCase(std::string name);

// How many of the names fall under each key.
std::map<std::string, int> CountBy(const std::vector<std::string>& names,
                                   const std::function<std::string(const std::string&)>& key);

// Each line of the table is its generated interface exactly and comes
// once; every generated interface `ours` accepts is in the table. Gives
// the names listed, in table order.
std::vector<std::string> ExpectEveryInterfaceIsItsLine(const InterfaceTable& table, const NameFilter& ours);

// Each generated class's dimension table, by interface name.
std::map<std::string, std::vector<uint16_t>> GeneratedDims();

// The objects of a class with these dimensions.
size_t ObjectCount(const std::vector<uint16_t>& dims);

// A class's dimension table is its parent's with the bound of an indexed
// getter appended, the roots having none: checks every class of the table
// against what the getters on its path give, and gives each class's object
// count by name. With foldCase names compare without regard to case (the
// getters "a" and "b" lead to the interfaces of ports A and B).
std::map<std::string, size_t> ExpectDimsFromGetters(const InterfaceTable& table,
                                                    const std::vector<std::string>& roots, bool foldCase = false);

// One member row of a table file: "> INTERFACE MEMBER | COMMAND TEXT", the
// member in the form of the interface lines and the SCPI header its body
// formats ("%d" where an index of the node or of the member goes).
struct CommandRow {
  std::string iface;
  std::string member;
  std::string text;
};
std::vector<CommandRow> ReadCommandRows(const std::string& path);

// What the model holds of one member: its text and its header ("" for a
// child getter).
struct GeneratedMember {
  std::string member;
  std::string header;
};
// Every generated interface's members in dispatch id order.
std::map<std::string, std::vector<GeneratedMember>> GeneratedMembers();

// Each member row of the table file is its generated member, text and
// header, and comes once; the rows of an interface are all its members
// other than child getters, and every interface `ours` accepts that has
// such members has its rows. A file without rows fails. Gives the number
// of interfaces with rows.
size_t ExpectEveryMemberRunsItsText(const std::string& path, const NameFilter& ours);

// The root node with the type library registered in a fresh home; nodes
// got through Child and Walk are kept until the test ends.
class ComRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The nodes a fixture takes below the root once it is there (Keep them).
  virtual void TakeNodes() {}

  // A late-bound get (property or child) with the given arguments, last
  // first as DISPPARAMS holds them; a failure of the member comes back as
  // its HRESULT.
  static HRESULT GetByName(IDispatch* object, const std::string& name, std::vector<VARIANT> args, VARIANT& result);
  static VARIANT Long(LONG v) { return torva::test::LongArg(v); }
  // Every one of the indices makes the late-bound get of name E_INVALIDARG
  // and gives no result.
  static void ExpectIndicesRefused(IDispatch* object, const std::string& name, std::initializer_list<LONG> indices);
  static ULONG CountOf(IUnknown* object);
  // The place of an interface among the generated rows; -1 (a failure)
  // for one that is not there.
  static int RowOf(const std::string& iface);
  static IID IidOf(const std::string& iface);
  static ITypeInfo* InfoOf(const std::string& iface);

  // Each spelling binds to the dispatch id through the type information.
  static void ExpectSpellingsBindTo(ITypeInfo* info, const std::vector<std::string>& spellings, DISPID id);
  // The hidden flag of each function of a dispatch id; none for no member.
  static std::vector<bool> HiddenFlagsOf(ITypeInfo* info, DISPID id);

  // Keeps a node got with S_OK until the test ends; the node is read after
  // the getter that fills it has run.
  template <class T>
  T* Keep(HRESULT hr, T* const& node) {
    EXPECT_EQ(hr, S_OK);
    if (hr == S_OK && node) held.push_back(node);
    return node;
  }
  // Gets a node twice: one object, one more reference per get. Gives the
  // node, both references the caller's, and its count after the first get.
  template <class Node, class Get>
  static std::pair<Node*, ULONG> ExpectCountedPerGet(Get get) {
    Node* node = nullptr;
    Node* again = nullptr;
    EXPECT_EQ(get(&node), S_OK);
    if (!node) return {nullptr, 0};
    const ULONG once = CountOf(node);
    EXPECT_EQ(get(&again), S_OK);
    EXPECT_EQ(again, node);
    EXPECT_EQ(CountOf(node), once + 1);
    return {node, once};
  }
  // The child getter name of from, kept; null when it fails.
  IDispatch* Child(IDispatch* from, const std::string& name, std::vector<VARIANT> args = {});
  // The node at a dotted path of getters without index below from.
  IDispatch* Walk(IDispatch* from, const std::string& path);

  torva::test::TempHome home;
  brell_com_entries::autogen_scpicom::ISCPI* root = nullptr;
  std::vector<IDispatch*> held;
};

// The root and DIAGnostic:SERVice below it, both kept.
class ServiceRootTest : public ComRootTest {
 protected:
  void TakeNodes() override;

  brell_com_entries::autogen_scpicom::ISCPI_DIAGnostic* diag = nullptr;
  brell_com_entries::autogen_scpicom::ISCPI_DIAGnostic_SERVice* service = nullptr;
};

}  // namespace autogen_test
