// The generated interfaces in the tables' text form.
#include "support/com_tables.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <span>
#include <sstream>

#include "autogen/com_node.h"
#include "testing/late_bound.h"

namespace autogen_test {
namespace {

namespace ac = brell_com_entries::autogen_scpicom;

const char* KindWord(ac::ValueKind kind) {
  switch (kind) {
    case ac::ValueKind::boolean: return "bool";
    case ac::ValueKind::integer: return "long";
    case ac::ValueKind::real: return "double";
    case ac::ValueKind::enumeration: return "enum";
    case ac::ValueKind::string: return "string";
    case ac::ValueKind::reals: return "reals";
    case ac::ValueKind::block: return "block";
    default: return "?";
  }
}

// One member in the tables' form, from its generated row and the type
// library's functions of its dispatch id.
std::string MemberText(const ac::MemberRow& row, std::span<const compat_com::FuncData> funcs) {
  // A readable and writable property has two functions under one dispatch id; name and flags are
  // taken from the first, so funcs must not be empty.
  const compat_com::FuncData& f = funcs.front();
  std::string text = f.name;
  const std::string index = row.bound ? "(index 1.." + std::to_string(row.bound) + ")" : "";
  // An empty header marks a member that runs no command but leads to a child object. It gets no
  // kind word, only its name and index range, such as "Name(index 1..4)", and
  // ExpectDimsFromGetters recognises child getters by that shape.
  if (!*row.header) {
    text += index;
  } else if (f.invkind == INVOKE_FUNC) {
    text += "(";
    // Kinds and directions come from the generated row but names from the type library, so both
    // must list the arguments in the same order. Two arguments read like "(in long a, out double
    // b)".
    for (uint8_t a = 0; a < row.argCount; ++a)
      text += std::string(a ? ", " : "") + (row.args[a].out ? "out " : "in ") + KindWord(row.args[a].kind) + " " +
              f.params[a].name;
    text += ")";
  } else {
    bool get = false, put = false;
    // Anything that is not INVOKE_PROPERTYPUT counts as a read, so a get and a put function
    // together give "get/put", whichever comes first.
    for (const compat_com::FuncData& g : funcs) (g.invkind == INVOKE_PROPERTYPUT ? put : get) = true;
    text += index + " " + KindWord(row.kind) + " " + (get && put ? "get/put" : get ? "get" : "put");
  }
  return (f.flags & FUNCFLAG_FHIDDEN) ? text + " hidden" : text;
}

}  // namespace

std::map<std::string, std::string> GeneratedInterfaceLines() {
  const auto interfaces = ac::TypeLibrary().interfaces;
  std::map<std::string, std::string> lines;
  // Gives each interface an empty line up front, so that one without members still counts as
  // generated.
  for (const compat_com::InterfaceData& i : interfaces) lines[i.name];
  // A member's dispatch id is its place among its interface's rows.
  std::vector<MEMBERID> next(interfaces.size(), 0);
  for (const ac::MemberRow& row : ac::Members()) {
    const compat_com::InterfaceData& iface = interfaces[row.owner];
    // The counter is kept per owner and raised before use, so the first row of an interface has id
    // 1 even where rows of different interfaces alternate.
    const MEMBERID id = ++next[row.owner];
    std::vector<compat_com::FuncData> funcs;
    for (UINT f = 0; f < iface.funcCount; ++f)
      if (iface.funcs[f].memid == id) funcs.push_back(iface.funcs[f]);
    std::string& line = lines[iface.name];
    line += (line.empty() ? "" : "; ") + MemberText(row, funcs);
  }
  return lines;
}

// Cuts at semicolons and strips leading spaces. "A get; B; " gives "A get" and "B": the last piece
// is only a space, is erased whole and is dropped.
std::vector<std::string> SplitMembers(const std::string& line) {
  std::vector<std::string> members;
  std::istringstream in(line);
  for (std::string m; std::getline(in, m, ';');) {
    m.erase(0, m.find_first_not_of(' '));
    if (!m.empty()) members.push_back(m);
  }
  return members;
}

std::vector<std::pair<std::string, std::string>> ReadInterfaceTable(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<std::string, std::string>> lines;
  for (std::string text; std::getline(in, text);) {
    // Lines starting with ">" are member rows, which ReadCommandRows takes from a file of this
    // form.
    if (text.empty() || text[0] == '#' || text[0] == '>') continue;
    const size_t colon = text.find(':');
    std::string expected;
    // The members start two characters after the colon, past the space. Pending ones are left out
    // and the rest joined again with "; ", so the result can be compared as a string with a
    // generated line: "A get; B put pending; C" becomes "A get; C".
    for (const std::string& m : SplitMembers(colon + 1 < text.size() ? text.substr(colon + 2) : ""))
      if (!m.ends_with(" pending")) expected += (expected.empty() ? "" : "; ") + m;
    lines.emplace_back(text.substr(0, colon), expected);
  }
  return lines;
}


// Cuts at the first space or bracket, so "Name(index 1..4) double get" gives "Name"; a text with
// neither is returned whole.
std::string NameOf(const std::string& member) { return member.substr(0, member.find_first_of(" (")); }

std::string UpperCase(std::string name) {
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string LowerCase(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Names with the same key share a count. With UpperCase as the key, "Ab" and "AB" give one entry
// "AB" with 2, which shows names that differ only in case.
std::map<std::string, int> CountBy(const std::vector<std::string>& names,
                                   const std::function<std::string(const std::string&)>& key) {
  std::map<std::string, int> counts;
  for (const std::string& name : names) ++counts[key(name)];
  return counts;
}

// Compares in both directions: each table line must equal its generated line, and each generated
// interface that the filter accepts must be in the table. The returned names keep table order and
// include repeated or ungenerated ones.
std::vector<std::string> ExpectEveryInterfaceIsItsLine(const InterfaceTable& table, const NameFilter& ours) {
  const std::map<std::string, std::string> generated = GeneratedInterfaceLines();
  std::vector<std::string> names;
  std::set<std::string> listed;
  for (const auto& [name, expected] : table) {
    EXPECT_TRUE(listed.insert(name).second) << name << " twice";
    names.push_back(name);
    const auto it = generated.find(name);
    if (it == generated.end()) {
      ADD_FAILURE() << name << " is not generated";
      continue;
    }
    EXPECT_EQ(it->second, expected) << name;
  }
  for (const auto& [name, line] : generated)
    if (ours(name)) {
      EXPECT_TRUE(listed.count(name)) << name << " is not in the table";
    }
  return names;
}

std::map<std::string, std::vector<uint16_t>> GeneratedDims() {
  std::map<std::string, std::vector<uint16_t>> dims;
  for (const ac::InterfaceRow& row : ac::Interfaces()) dims[row.name].assign(row.dims, row.dims + row.dimCount);
  return dims;
}

// Multiplies the index ranges on the way to an interface: {4, 10} gives 40 objects, and an empty
// list gives 1, the single object of a path without indices.
size_t ObjectCount(const std::vector<uint16_t>& dims) {
  size_t count = 1;
  for (uint16_t d : dims) count *= d;
  return count;
}

// Works out each interface's dimensions from the getters that lead to it and compares them with
// the generated ones. With root R, the getter "A(index 1..4)" gives R_A {4}; "B(index 1..10)" on
// the line of R_A then gives R_A_B {4, 10}, so 40 objects. A parent's line must therefore come
// before its children's.
std::map<std::string, size_t> ExpectDimsFromGetters(const InterfaceTable& table, const std::vector<std::string>& roots,
                                                    bool foldCase) {
  const auto key = [foldCase](const std::string& name) { return foldCase ? UpperCase(name) : name; };
  std::map<std::string, std::vector<uint16_t>> expected;
  for (const std::string& root : roots) expected[key(root)] = {};
  // Accepts only a name with an optional index range and "hidden". Properties carry a kind word
  // and methods a parameter list, so neither is taken for a child.
  const std::regex getter(R"(^(\w+)(?:\(index 1\.\.(\d+)\))?(?: hidden)?$)");
  for (const auto& [name, line] : table) {
    if (!expected.count(key(name))) {
      ADD_FAILURE() << name << " comes before its parent";
      continue;
    }
    for (const std::string& member : SplitMembers(line)) {
      std::smatch m;
      if (!std::regex_match(member, m, getter)) continue;
      // Works on a copy of the parent's dimensions, so that one child's index does not carry over
      // to its siblings.
      std::vector<uint16_t> dims = expected[key(name)];
      if (m[2].matched) dims.push_back(static_cast<uint16_t>(std::stoi(m[2])));
      expected[key(name + "_" + m[1].str())] = dims;
    }
  }
  const auto generated = GeneratedDims();
  std::map<std::string, size_t> objects;
  for (const auto& [name, line] : table) {
    const auto it = generated.find(name);
    if (it == generated.end()) {
      ADD_FAILURE() << name << " is not generated";
      continue;
    }
    // With foldCase only the derived dimensions are looked up by upper-cased name; the generated
    // interface must still match the table's exact spelling.
    EXPECT_EQ(it->second, expected[key(name)]) << name;
    objects[name] = ObjectCount(it->second);
  }
  return objects;
}

std::vector<CommandRow> ReadCommandRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<CommandRow> rows;
  // Matches rows such as "> IName Member double get | :HEAD:ER". The header can hold no spaces. A
  // line that starts as a row but does not fit is reported instead of skipped, so a typing slip
  // cannot quietly drop a check.
  const std::regex form(R"(^> (\w+) (.+) \| (\S+)$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!line.starts_with("> ")) continue;
    if (std::regex_match(line, m, form))
      rows.push_back({m[1], m[2], m[3]});
    else
      ADD_FAILURE() << "not a member row: " << line;
  }
  return rows;
}

std::map<std::string, std::vector<GeneratedMember>> GeneratedMembers() {
  const std::map<std::string, std::string> lines = GeneratedInterfaceLines();
  std::map<std::string, std::vector<std::string>> headers;
  // Headers are gathered in the same row order in which GeneratedInterfaceLines joins the member
  // texts, so position i in both lists is the same member. This holds only while no member text
  // contains a semicolon; at() throws if there are more texts than headers.
  for (const ac::MemberRow& row : ac::Members()) headers[ac::Interfaces()[row.owner].name].push_back(row.header);
  std::map<std::string, std::vector<GeneratedMember>> members;
  for (const auto& [name, line] : lines) {
    const std::vector<std::string> texts = SplitMembers(line);
    for (size_t i = 0; i < texts.size(); ++i) members[name].push_back({texts[i], headers[name].at(i)});
  }
  return members;
}

// Checks each row of the file against the generated member of that name, for its text and its
// header, then checks that no generated member with a header lacks a row. Returns the number of
// distinct interfaces named in the rows.
size_t ExpectEveryMemberRunsItsText(const std::string& path, const NameFilter& ours) {
  const std::vector<CommandRow> rows = ReadCommandRows(path);
  // A file that cannot be opened also yields no rows, and without this the row checks would pass
  // by doing nothing.
  if (rows.empty()) ADD_FAILURE() << path << " has no member rows";
  const auto generated = GeneratedMembers();
  std::map<std::string, std::set<std::string>> listed;
  for (const CommandRow& row : rows) {
    const std::string name = NameOf(row.member);
    EXPECT_TRUE(listed[row.iface].insert(name).second) << row.iface << "." << name << " twice";
    const GeneratedMember* found = nullptr;
    if (const auto it = generated.find(row.iface); it != generated.end())
      for (const GeneratedMember& g : it->second)
        if (NameOf(g.member) == name) found = &g;
    if (!found) {
      ADD_FAILURE() << row.iface << "." << name << " is not generated";
      continue;
    }
    EXPECT_EQ(found->member, row.member) << row.iface;
    EXPECT_EQ(found->header, row.text) << row.iface << "." << name;
  }
  for (const auto& [iface, members] : generated) {
    // An interface outside the filter is still checked in full once the file has a row for it.
    if (!ours(iface) && !listed.count(iface)) continue;
    std::set<std::string> leaves;
    for (const GeneratedMember& g : members)
      if (!g.header.empty()) leaves.insert(NameOf(g.member));
    const auto it = listed.find(iface);
    EXPECT_EQ(leaves, it == listed.end() ? std::set<std::string>{} : it->second) << iface;
  }
  return listed.size();
}

// ---- the root node --------------------------------------------------------------

void ComRootTest::SetUp() {
  // A failed ASSERT leaves SetUp at once, but TearDown still runs, which is why it tests root
  // before releasing it.
  ASSERT_EQ(compat_com::RegisterTypeLib(
                {brell_com_entries::LIBID_TorvaLib, "TorvaLib", 1, 0, ac::RegisteredInterfaces()}, "/opt/torva"),
            S_OK);
  root = static_cast<ac::ISCPI*>(ac::ScpiRoot());
  TakeNodes();
}

void ComRootTest::TearDown() {
  // Releases in reverse order of fetching, so a child goes before the parent it was reached from,
  // and the root goes last.
  for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->Release();
  if (root) root->Release();
}

HRESULT ComRootTest::GetByName(IDispatch* object, const std::string& name, std::vector<VARIANT> args,
                               VARIANT& result) {
  return torva::test::InvokeGet(object, std::u16string(name.begin(), name.end()), result, std::move(args));
}

void ComRootTest::ExpectIndicesRefused(IDispatch* object, const std::string& name,
                                       std::initializer_list<LONG> indices) {
  torva::test::ExpectIndicesRefused(object, std::u16string(name.begin(), name.end()), indices);
}

ULONG ComRootTest::CountOf(IUnknown* object) {
  // The pair leaves the count as it was, and Release returns the count after its decrement, which
  // is the number of references before the call.
  object->AddRef();
  return object->Release();
}

int ComRootTest::RowOf(const std::string& iface) {
  for (size_t i = 0; i < ac::Interfaces().size(); ++i)
    if (ac::Interfaces()[i].name == iface) return static_cast<int>(i);
  ADD_FAILURE() << "no interface " << iface;
  return -1;
}

IID ComRootTest::IidOf(const std::string& iface) {
  for (const compat_com::InterfaceData& i : ac::TypeLibrary().interfaces)
    if (i.name == iface) return i.iid;
  ADD_FAILURE() << "no interface " << iface;
  return IID_NULL;
}

// Gives null without recording a failure when the library does not load or the lookup fails, so
// callers must test the result. An unknown name is reported by IidOf.
ITypeInfo* ComRootTest::InfoOf(const std::string& iface) {
  ITypeLib* lib = nullptr;
  ITypeInfo* info = nullptr;
  if (FAILED(compat_com::LoadRegTypeLib(ac::TypeLibrary(), &lib))) return nullptr;
  return SUCCEEDED(lib->GetTypeInfoOfGuid(IidOf(iface), &info)) ? info : nullptr;
}

void ComRootTest::ExpectSpellingsBindTo(ITypeInfo* info, const std::vector<std::string>& spellings, DISPID id) {
  for (const std::string& spelling : spellings) {
    std::u16string text(spelling.begin(), spelling.end());
    LPOLESTR names[] = {text.data()};
    // Starts from DISPID_UNKNOWN, so a lookup that leaves the output untouched does not pass as a
    // match for a real id.
    MEMBERID bound = DISPID_UNKNOWN;
    EXPECT_EQ(info->GetIDsOfNames(names, 1, &bound), S_OK) << spelling;
    EXPECT_EQ(bound, id) << spelling;
  }
}

// Gives one flag for each function with this id, in type library order, so a get/put property
// yields two.
std::vector<bool> ComRootTest::HiddenFlagsOf(ITypeInfo* info, DISPID id) {
  std::vector<bool> flags;
  TYPEATTR* attr = nullptr;
  if (const HRESULT hr = info->GetTypeAttr(&attr); hr != S_OK) {
    ADD_FAILURE() << "no type attributes: " << hr;
    return flags;
  }
  for (UINT f = 0; f < attr->cFuncs; ++f) {
    FUNCDESC* desc = nullptr;
    const HRESULT got = info->GetFuncDesc(f, &desc);
    EXPECT_EQ(got, S_OK) << "function " << f;
    if (got != S_OK) continue;
    if (desc->memid == id) flags.push_back((desc->wFuncFlags & FUNCFLAG_FHIDDEN) != 0);
    // The descriptor belongs to the type info and must be handed back, so its fields are read
    // before this call.
    info->ReleaseFuncDesc(desc);
  }
  info->ReleaseTypeAttr(attr);
  return flags;
}

IDispatch* ComRootTest::Child(IDispatch* from, const std::string& name, std::vector<VARIANT> args) {
  VARIANT child;
  // The order matters: child is not initialised here, so its type is read only after the call has
  // returned S_OK.
  if (!from || GetByName(from, name, std::move(args), child) != S_OK || child.vt != VT_DISPATCH) return nullptr;
  // The fixture keeps the reference and TearDown releases it, so callers must not release the
  // returned pointer.
  held.push_back(child.pdispVal);
  return child.pdispVal;
}

IDispatch* ComRootTest::Walk(IDispatch* from, const std::string& path) {
  IDispatch* node = from;
  std::istringstream steps(path);
  // Follows "A.B" as Child(from, "A") and then Child of that with "B", without arguments at any
  // step. It stops at the first null and returns it; an empty path returns the starting node.
  for (std::string step; node && std::getline(steps, step, '.');) node = Child(node, step);
  return node;
}

void ServiceRootTest::TakeNodes() {
  // The assert returns on null, so diag is not used below unless it was obtained.
  ASSERT_NE(Keep(root->get_DIAGnostic(&diag), diag), nullptr);
  ASSERT_NE(Keep(diag->get_SERVice(&service), service), nullptr);
}

}  // namespace autogen_test
