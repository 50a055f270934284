#include "check/tree_table.h"

#include <algorithm>
#include <map>
#include <ostream>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "rows.h"

namespace tree_table {
namespace {

using tablegen::CommandRow;
using tablegen::Kind;

// The path a row's handler sends, with every numeric suffix 1.
std::string TreePath(const CommandRow& row) {
  std::string path;
  if (row.common) {
    path = row.tree.empty() ? "IEEE4882:" + row.path.front().name : row.tree;
  } else {
    for (const tablegen::Keyword& k : row.path) path += ":" + k.name + (k.suffixed ? "1" : "");
  }
  path.erase(0, path.find_first_not_of(':'));
  return path;
}

std::string RootOf(const std::string& path) { return path.substr(0, path.find(':')); }

// The value kind a leaf type carries; false for nodes and methods.
bool KindOfType(int type, Kind& kind) {
  static const std::map<int, Kind> kKinds = {
      {ScpiItem::T_INT, Kind::integer}, {ScpiItem::T_REAL, Kind::real},       {ScpiItem::T_ENUM, Kind::enumeration},
      {ScpiItem::T_STR, Kind::string},  {ScpiItem::T_BOOL, Kind::boolean},    {ScpiItem::T_ARRAY, Kind::reals},
      {ScpiItem::T_BLOCK, Kind::block},
  };
  const auto it = kKinds.find(type);
  if (it == kKinds.end()) return false;
  kind = it->second;
  return true;
}

std::string KindsText(const std::vector<Kind>& kinds) {
  std::string text;
  for (Kind k : kinds) text += (text.empty() ? "" : ",") + std::string(tablegen::kKindWords[static_cast<int>(k)]);
  return text.empty() ? "none" : text;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : "|") + w;
  return text;
}

std::vector<std::string> ChoicesOf(const ScpiItem& item) {
  std::vector<std::string> mnemonics;
  for (const ScpiEnum& e : static_cast<const ScpiVar_ENUM&>(item).GetChoices()) mnemonics.push_back(e.mnemonic);
  return mnemonics;
}

// What a leaf offers, in the row's terms: the kinds of its parameters and
// results, and the choices of each enumerated position in that order.
struct LeafShape {
  std::vector<Kind> params;
  std::vector<Kind> results;
  std::vector<const ScpiItem*> paramItems;
  std::vector<const ScpiItem*> resultItems;
  std::vector<Kind> setKinds;  // a command sets every child, results too
  std::vector<const ScpiItem*> setItems;
};

bool ShapeOf(ScpiItem& item, LeafShape& shape) {
  Kind kind;
  if (KindOfType(item.GetType(), kind)) {
    shape.params = shape.results = shape.setKinds = {kind};
    shape.paramItems = shape.resultItems = shape.setItems = {&item};
    return true;
  }
  if (item.GetType() != ScpiItem::T_METHOD) return false;
  // The first GetParameterCount children are set-only parameters and the
  // rest the results; a method that marked none sets and answers them all.
  // A command sets every child in order (ScpiMethod::Set), so a method
  // whose query takes a name and answers a block is set with both.
  const int paramCount = static_cast<ScpiMethod&>(item).GetParameterCount();
  int index = 0;
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next(), ++index) {
    const ScpiItem* child = it->CurrentItem();
    if (!KindOfType(child->GetType(), kind)) return false;
    shape.setKinds.push_back(kind);
    shape.setItems.push_back(child);
    if (paramCount == 0 || index < paramCount) {
      shape.params.push_back(kind);
      shape.paramItems.push_back(child);
    }
    if (index >= paramCount) {
      shape.results.push_back(kind);
      shape.resultItems.push_back(child);
    }
  }
  return true;
}

// The k-th enumerated position of a direction takes choice list k.
std::string CompareChoices(const CommandRow& row, const std::vector<Kind>& kinds,
                           const std::vector<const ScpiItem*>& items, size_t& k) {
  for (size_t i = 0; i < kinds.size() && i < items.size(); ++i) {
    if (kinds[i] != Kind::enumeration) continue;
    const std::vector<std::string> leaf = ChoicesOf(*items[i]);
    const std::vector<std::string> listed = k < row.choices.size() ? row.choices[k] : std::vector<std::string>{};
    ++k;
    if (leaf != listed) return "choices " + Joined(leaf) + " in the tree, " + Joined(listed) + " in the table";
  }
  return {};
}

// Why the item does not serve the row; empty when it does.
std::string Compare(const CommandRow& row, ScpiItem* item) {
  if (!item) return "no such item in the tree";
  LeafShape shape;
  if (!ShapeOf(*item, shape)) return "not a leaf";
  if (row.set.present != item->HasFlag(ScpiItem::F_COMMAND))
    return row.set.present ? "the leaf has no command form" : "the leaf has a command form the table lacks";
  if (row.query.present != item->HasFlag(ScpiItem::F_QUERY))
    return row.query.present ? "the leaf has no query form" : "the leaf has a query form the table lacks";
  // The hand-made common commands answer in their own form (a counted
  // text for a string leaf): only their directions are compared.
  if (row.special != tablegen::Special::none) return {};
  const bool method = item->GetType() == ScpiItem::T_METHOD;
  if (row.set.present && !row.set.params.empty() && row.set.params != shape.setKinds)
    return "set takes " + KindsText(shape.setKinds) + " in the tree, " + KindsText(row.set.params) + " in the table";
  if (row.query.present && row.query.results != shape.results)
    return "query answers " + KindsText(shape.results) + " in the tree, " + KindsText(row.query.results) +
           " in the table";
  if (method && row.query.present && !row.query.params.empty() && row.query.params != shape.params)
    return "query takes " + KindsText(shape.params) + " in the tree, " + KindsText(row.query.params) + " in the table";
  size_t k = 0;
  if (row.set.present) {
    if (std::string p = CompareChoices(row, row.set.params, shape.setItems, k); !p.empty()) return p;
  }
  if (row.query.present) {
    k = 0;
    if (std::string p = CompareChoices(row, row.query.params, shape.paramItems, k); !p.empty()) return p;
    if (std::string p = CompareChoices(row, row.query.results, shape.resultItems, k); !p.empty()) return p;
  }
  return {};
}

}  // namespace

std::vector<const RowResult*> Report::Mismatches() const {
  std::vector<const RowResult*> out;
  for (const RowResult& r : rows)
    if (r.state == RowState::mismatch) out.push_back(&r);
  return out;
}

namespace {

// A path named in the list, or below a subtree named with a trailing ":".
bool AddedLater(std::string_view path, const std::vector<std::string_view>& later) {
  for (std::string_view entry : later) {
    if (path == entry) return true;
    if (entry.ends_with(':') && path.starts_with(entry)) return true;
  }
  return false;
}

}  // namespace

Report CheckTree(const tablegen::CommandTable& table, ScpiItem& root, const RootRegistered& registered,
                 const std::vector<std::string_view>& laterLeaves) {
  Report report;
  std::map<std::string, RootCoverage> roots;
  for (const CommandRow& row : table.rows) {
    RowResult result{row.fcod, row.header, {}, {}, RowState::noCommand, {}};
    ++report.total;
    if (row.special == tablegen::Special::missing) {
      report.rows.push_back(std::move(result));
      continue;
    }
    result.path = TreePath(row);
    result.root = RootOf(result.path);
    RootCoverage& coverage = roots[result.root];
    coverage.root = result.root;
    coverage.registered = registered(result.root);
    ++coverage.rows;
    if (!coverage.registered || AddedLater(result.path, laterLeaves)) {
      result.state = RowState::pending;
    } else {
      result.problem = Compare(row, FindScpiNodeByPath(result.path, &root));
      result.state = result.problem.empty() ? RowState::live : RowState::mismatch;
    }
    if (result.state == RowState::live) {
      ++coverage.live;
      ++report.live;
    }
    report.rows.push_back(std::move(result));
  }
  for (auto& [name, coverage] : roots) report.roots.push_back(coverage);
  return report;
}

void WriteReport(std::ostream& out, const Report& report) {
  for (const RootCoverage& r : report.roots)
    out << r.root << ": " << r.live << " of " << r.rows << " command numbers reach a live leaf"
        << (r.registered ? "" : " (root not built yet)") << "\n";
  for (const RowResult* r : report.Mismatches())
    out << "mismatch " << r->fcod << " " << r->header << " (" << r->path << "): " << r->problem << "\n";
  out << report.live << " of " << report.total << " command numbers reach a live leaf\n";
}

}  // namespace tree_table
