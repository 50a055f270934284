// The generated interfaces in the tables' text form.
#include "support/com_tables.h"

#include <fstream>
#include <span>
#include <sstream>

#include "autogen/com_node.h"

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
  const compat_com::FuncData& f = funcs.front();
  std::string text = f.name;
  const std::string index = row.bound ? "(index 1.." + std::to_string(row.bound) + ")" : "";
  if (!*row.header) {
    text += index;
  } else if (f.invkind == INVOKE_FUNC) {
    text += "(";
    for (uint8_t a = 0; a < row.argCount; ++a)
      text += std::string(a ? ", " : "") + (row.args[a].out ? "out " : "in ") + KindWord(row.args[a].kind) + " " +
              f.params[a].name;
    text += ")";
  } else {
    bool get = false, put = false;
    for (const compat_com::FuncData& g : funcs) (g.invkind == INVOKE_PROPERTYPUT ? put : get) = true;
    text += index + " " + KindWord(row.kind) + " " + (get && put ? "get/put" : get ? "get" : "put");
  }
  return (f.flags & FUNCFLAG_FHIDDEN) ? text + " hidden" : text;
}

}  // namespace

std::map<std::string, std::string> GeneratedInterfaceLines() {
  const auto interfaces = ac::TypeLibrary().interfaces;
  std::map<std::string, std::string> lines;
  for (const compat_com::InterfaceData& i : interfaces) lines[i.name];
  // A member's dispatch id is its place among its interface's rows.
  std::vector<MEMBERID> next(interfaces.size(), 0);
  for (const ac::MemberRow& row : ac::Members()) {
    const compat_com::InterfaceData& iface = interfaces[row.owner];
    const MEMBERID id = ++next[row.owner];
    std::vector<compat_com::FuncData> funcs;
    for (UINT f = 0; f < iface.funcCount; ++f)
      if (iface.funcs[f].memid == id) funcs.push_back(iface.funcs[f]);
    std::string& line = lines[iface.name];
    line += (line.empty() ? "" : "; ") + MemberText(row, funcs);
  }
  return lines;
}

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
    if (text.empty() || text[0] == '#') continue;
    const size_t colon = text.find(':');
    std::string expected;
    for (const std::string& m : SplitMembers(colon + 1 < text.size() ? text.substr(colon + 2) : ""))
      if (!m.ends_with(" pending")) expected += (expected.empty() ? "" : "; ") + m;
    lines.emplace_back(text.substr(0, colon), expected);
  }
  return lines;
}

}  // namespace autogen_test
