// The soft-key menu documents: a CSV list of every key that does something
// (its label path, the SCPI command it stands for, the entry's title and
// stepping rules) and a diagram of the whole menu tree.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "GenFile.h"
#include "MenuMgr/MenuMgr.h"
#include "ScpiGen/ScpiGen.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMenu.h"
#include "ScpiMgr/ScpiVar.h"
#include "TreeDiagram.h"
#include "stx/assert.h"

namespace ScpiGen {
namespace {

using MenuMgr::MenuPage;

// The keys a page lists: its children but the trailing ones it does not show.
std::vector<const MenuPage*> ListedKeys(const MenuPage& page) {
  // GetKeyCount is not const, hence the cast. With 10 children and a key count of 8 the first 8
  // are listed; a count above the number of children is cut to it.
  const int listed = std::min(const_cast<MenuPage&>(page).GetKeyCount(), page.GetChildCount());
  std::vector<const MenuPage*> keys;
  for (int i = 0; i < listed; ++i)
    if (const MenuPage* key = page.GetChild(i)) keys.push_back(key);
  return keys;
}

template <class T>
bool DiscreteText(const std::vector<T>* set, int position, std::string& text) {
  // No set or a position outside it gives false and leaves text as it was.
  if (!set || position < 0 || position >= static_cast<int>(set->size())) return false;
  text = ScpiArg((*set)[static_cast<size_t>(position)]).ToText(false);
  return true;
}

// The value text of the discrete value at position of a choice page's item.
bool ChoiceText(const ScpiItem& item, int position, std::string& text) {
  // The type code decides the cast, so each case must name the class that carries that code.
  switch (item.GetType()) {
    case ScpiItem::T_INT: return DiscreteText(static_cast<const ScpiVar_Num<long>&>(item).GetDiscrete(), position, text);
    case ScpiItem::T_REAL:
      return DiscreteText(static_cast<const ScpiVar_Num<double>&>(item).GetDiscrete(), position, text);
    case ScpiItem::T_BOOL: return DiscreteText(static_cast<const ScpiVar_BOOL&>(item).GetDiscrete(), position, text);
    case ScpiItem::T_ENUM: return DiscreteText(static_cast<const ScpiVar_ENUM&>(item).GetDiscrete(), position, text);
    default: return false;
  }
}

bool IsChoiceKind(const ScpiItem& item) {
  // Keep these kinds the same as the cases of ChoiceText; one listed here but not there would fail
  // the check in CommandCell.
  const int type = item.GetType();
  return type == ScpiItem::T_ENUM || type == ScpiItem::T_BOOL || type == ScpiItem::T_REAL || type == ScpiItem::T_INT;
}

std::string CommandCell(const MenuPage& key) {
  // A key bound to an item itself stands for that item's command. Any other key is taken as a
  // choice on its parent page and needs the parent's item.
  if (ScpiMgr::IsScpiBound(key)) {
    const ScpiItem* item = ScpiMgr::BoundItemOf(key);
    return item ? ScpiItem::SyntaxPath(item, false) : std::string();
  }
  const MenuPage* parent = key.GetParent();
  const ScpiItem* item = parent ? ScpiMgr::BoundItemOf(*parent) : nullptr;
  if (!item) return {};
  const std::string path = ScpiItem::SyntaxPath(item, false);
  if (!IsChoiceKind(*item)) return path;
  std::string value;
  // The key's position on the page selects the discrete value: key 2 gives the parent's path, a
  // blank and the third value. If there is no such value the check reports it and the cell stays
  // empty.
  if (!STX_VERIFY_MSG(ChoiceText(*item, key.GetKey(), value), "choice key with a discrete value at its position"))
    return {};
  return path + " " + value;
}

void EntryCells(const MenuPage& key, std::vector<std::string>& cells) {
  ScpiItem* item = ScpiMgr::IsEntryKey(key) ? ScpiMgr::BoundItemOf(key) : nullptr;
  if (!item) {
    // Three cells are added on this path as on the other, so each line keeps the columns of the
    // heading.
    cells.insert(cells.end(), 3, std::string());
    return;
  }
  cells.push_back(ScpiEntry::GetEntryTitle(item));
  // Text items are not asked for a numeric entry; without one both step cells stay empty.
  ScpiMgr::ScpiNumEntry* entry = item->GetType() == ScpiItem::T_STR ? nullptr : ScpiEntry::GetNumEntry(item);
  cells.push_back(entry ? entry->GetStepName() : std::string());
  cells.push_back(entry ? entry->GetStepNameEx() : std::string());
}

std::string LabelPath(const MenuPage& key, const MenuPage& root) {
  std::string path;
  // Climbs from the key and puts each label in front, leaving out the root's. For key B on page A
  // the path is first B, then A -> B.
  for (const MenuPage* p = &key; p && p != &root; p = p->GetParent())
    path = OneLine(p->GetLabel()) + (path.empty() ? "" : " -> ") + path;
  return path;
}

void WriteKeyLines(const MenuPage& page, const MenuPage& root, std::string& out) {
  for (const MenuPage* key : ListedKeys(page)) {
    // A key with children is a page: it gets no line of its own and shows up in the label paths of
    // the keys below it.
    if (key->HasChildren()) {
      WriteKeyLines(*key, root, out);
      continue;
    }
    std::vector<std::string> cells{LabelPath(*key, root), CommandCell(*key)};
    EntryCells(*key, cells);
    for (const std::string& cell : cells) out += CsvCell(cell);
    out += "\n";
  }
}

}  // namespace

GenFailures OutputMenuDoc(const std::filesystem::path& folder, MenuMgr::MenuPage* root) {
  // The heading ends in a comma because CsvCell puts one after each cell.
  std::string list = "Menu Label,SCPI Command,Entry/Title,Entry/Step,Entry/Spin,\n";
  std::ostringstream diagram;
  // Without a root both files are still written, the list with its heading alone and the diagram
  // empty.
  if (root) {
    WriteKeyLines(*root, *root, list);
    PrintTreeDiagram(
        diagram, static_cast<const MenuPage&>(*root), [](const MenuPage& p) { return ListedKeys(p); },
        [](const MenuPage& p) { return OneLine(p.GetLabel()); }, 4);
  }
  GenFailures failures;
  // The result is not needed here: a failure is kept in failures, and the second file is tried
  // regardless.
  WriteGenFile(folder / "MenuDoc.csv", list, failures);
  WriteGenFile(folder / "MenuTree.txt", diagram.str(), failures);
  return failures;
}

}  // namespace ScpiGen
