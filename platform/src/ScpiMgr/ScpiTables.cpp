/*
 * Holds the manager's process-wide state: the root, the initialized flag and the tables that
 * attach names, priorities, labels, error numbers and entries to items. Items are held as plain
 * pointers and not owned, whereas number and string entries belong to their tables. Whatever
 * enters an item in a table also marks it through NoteScpiItemTables, so that its destructor has
 * the tables cleared before the pointers dangle. Variables found by name are read through a
 * ScpiStream, which is how other leaves get their bounds and sizes.
 */
#include "ScpiMgr/ScpiTables.h"

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "ScpiPrivate.h"
#include "stx/assert.h"

namespace {

// Position in the priority list: higher priority first, then registration.
using PriorityKey = std::pair<int, unsigned long>;

struct ManagerState {
  ScpiItem* root = nullptr;
  bool initialized = false;
  // The transparent comparison lets FindScpiVar search with a string_view without building a
  // string.
  std::map<std::string, ScpiItem*, std::less<>> variables;
  std::map<PriorityKey, ScpiItem*> priorities;
  // The way back from an item to its keys in priorities. It is a multimap because one item may be
  // registered more than once.
  std::unordered_multimap<const ScpiItem*, PriorityKey> priorityKeys;
  // Only ever counts up, so a key is not reused after its item has gone.
  unsigned long registrations = 0;
  std::unordered_map<const ScpiItem*, std::string> labels;
  std::unordered_map<const ScpiItem*, std::string> valueLabels;
  std::unordered_map<const ScpiItem*, std::vector<int>> errorNumbers;
  std::unordered_map<const ScpiItem*, std::unique_ptr<ScpiMgr::ScpiNumEntry>> numEntries;
  std::unordered_map<const ScpiItem*, std::unique_ptr<ScpiMgr::ScpiStrEntry>> strEntries;
};

// The table takes ownership. If the item already has an entry, the first one stays and the new one
// is destroyed.
template <class Entry>
void RegisterEntry(std::unordered_map<const ScpiItem*, std::unique_ptr<Entry>>& table, ScpiItem* item,
                   std::unique_ptr<Entry> entry) {
  if (!STX_VERIFY_MSG(entry, "empty entry registered")) return;
  const bool ok = table.emplace(item, std::move(entry)).second;
  if (STX_VERIFY_MSG(ok, "item given a second entry")) NoteScpiItemTables(item);
}

// The pointer returned still belongs to the table and is valid until the item is forgotten.
template <class Entry>
Entry* FindEntry(const std::unordered_map<const ScpiItem*, std::unique_ptr<Entry>>& table, const ScpiItem* item) {
  const auto it = table.find(item);
  return it == table.end() ? nullptr : it->second.get();
}

// Made on first use and never destroyed: items living in static objects may
// be deleted after every other static is gone.
ManagerState& State() {
  static auto* state = new ManagerState;
  return *state;
}

// CUR runs a full query of the item, so its Prepare and Update take place and a ScpiException may
// come out. MIN and MAX read the bounds without querying the item itself. The result passes
// through the leaf's Convert together with the name asked for.
template <class Leaf, class Value>
double QueryVariable(ScpiItem* item, std::string_view name, std::string_view which) {
  ScpiStream stream = ScpiStreamOnItem(item);
  if (which == "CUR")
    stream.Query();
  else if (which == "MIN")
    stream.QueryScpiMin();
  else if (which == "MAX")
    stream.QueryScpiMax();
  else
    STX_ASSERT_MSG(false, "variable value asked other than CUR, MIN or MAX");
  Value value{};
  stream >> value;
  return static_cast<Leaf*>(item)->Convert(name, static_cast<double>(value));
}

}  // namespace

// ---- root -----------------------------------------------------------------------

void ScpiMgr::SetRoot(ScpiItem* root) {
  // A new root is accepted once ForgetScpiRoot has cleared the old one.
  if (STX_VERIFY_MSG(root && !State().root, "SCPI root set empty or twice")) State().root = root;
}

ScpiItem* ScpiMgr::GetRoot() { return State().root; }
bool ScpiMgr::IsInitialized() { return State().initialized; }
void ScpiMgr::SetInitialized(bool initialized) { State().initialized = initialized; }

void ForgetScpiRoot(const ScpiItem* item) {
  if (State().root == item) {
    State().root = nullptr;
    State().initialized = false;
  }
}

// ---- per-item tables ---------------------------------------------------------------

void NoteScpiItemTables(ScpiItem* item) { item->inTables_ = true; }

void ForgetScpiItemTables(ScpiItem* item) {
  ManagerState& s = State();
  // This table is keyed by name and an item may have several names, so the whole map is searched.
  for (auto it = s.variables.begin(); it != s.variables.end();)
    it = it->second == item ? s.variables.erase(it) : std::next(it);
  // The keys must be used to clear priorities before priorityKeys drops them, or the list would
  // keep pointers to a deleted item.
  const auto [first, last] = s.priorityKeys.equal_range(item);
  for (auto it = first; it != last; ++it) s.priorities.erase(it->second);
  s.priorityKeys.erase(item);
  s.labels.erase(item);
  s.valueLabels.erase(item);
  s.errorNumbers.erase(item);
  s.numEntries.erase(item);
  s.strEntries.erase(item);
}

// A name belongs to the first item registered under it; a second registration changes nothing.
void RegisterScpiVarName(const std::string& name, ScpiItem* item) {
  if (!STX_VERIFY_MSG(item, "variable name registered for no item")) return;
  const bool ok = State().variables.emplace(name, item).second;
  if (STX_VERIFY_MSG(ok, "variable name registered twice")) NoteScpiItemTables(item);
}

std::vector<std::pair<std::string, ScpiItem*>> ScpiMgr::ScpiVariables() {
  const auto& variables = State().variables;
  return {variables.begin(), variables.end()};
}

ScpiItem* ScpiMgr::FindScpiVar(std::string_view name) {
  const auto it = State().variables.find(name);
  return it == State().variables.end() ? nullptr : it->second;
}

// The type tag decides the cast, so an item reporting T_INT or T_REAL must really be the matching
// ScpiVar_Num. An unknown name or another type gives 0.
double GetScpiVarValue(std::string_view name, std::string_view which) {
  ScpiItem* item = ScpiMgr::FindScpiVar(name);
  if (!STX_VERIFY_MSG(item, "no variable of that name")) return 0;
  switch (item->GetType()) {
    case ScpiItem::T_INT:
      return QueryVariable<ScpiVar_Num<long>, long>(item, name, which);
    case ScpiItem::T_REAL:
      return QueryVariable<ScpiVar_Num<double>, double>(item, name, which);
    default:
      STX_ASSERT_MSG(false, "variable value asked of an item that is no number");
      return 0;
  }
}

void RegisterScpiItemPriority(int priority, ScpiItem* item) {
  if (!STX_VERIFY_MSG(0 <= priority && priority <= 100, "item priority outside 0..100")) return;
  if (!STX_VERIFY_MSG(item, "priority registered for no item")) return;
  ManagerState& s = State();
  // Negating the priority puts high ones first in an ascending map. Priorities 50, 100 and 50 get
  // the keys (-50, 0), (-100, 1) and (-50, 2), so the second item leads and the two equal ones
  // keep their order.
  const PriorityKey key{-priority, s.registrations++};
  s.priorities.emplace(key, item);
  s.priorityKeys.emplace(item, key);
  NoteScpiItemTables(item);
}

// The list is a copy, so later registrations do not disturb a caller walking it, but its pointers
// last only as long as the items.
std::vector<ScpiItem*> ScpiMgr::ScpiItemsByPriority() {
  std::vector<ScpiItem*> items;
  items.reserve(State().priorities.size());
  for (const auto& [key, item] : State().priorities) items.push_back(item);
  return items;
}

std::vector<int> ScpiMgr::ScpiDeclaredErrors(const ScpiItem* item) {
  const auto it = State().errorNumbers.find(item);
  return it == State().errorNumbers.end() ? std::vector<int>() : it->second;
}

void ScpiItem::SetLabel(const std::string& text) {
  const bool ok = State().labels.emplace(this, text).second;
  if (STX_VERIFY_MSG(ok, "item given a second label")) NoteScpiItemTables(this);
}

std::string ScpiItem::GetLabel() const {
  const auto it = State().labels.find(this);
  return it == State().labels.end() ? std::string() : it->second;
}

// Numbers add up in call order and duplicates are kept.
void ScpiItem::AddErrorNumber(int number) {
  State().errorNumbers[this].push_back(number);
  NoteScpiItemTables(this);
}

// Unlike SetLabel, a later call replaces the earlier text.
void ScpiVar_ENUM::SetValueLabels(const std::string& labels) {
  State().valueLabels[this] = labels;
  NoteScpiItemTables(this);
}

std::string ScpiVar_ENUM::GetValueLabels() const {
  const auto it = State().valueLabels.find(this);
  return it == State().valueLabels.end() ? std::string() : it->second;
}

void ScpiItem::SetNumEntry(std::unique_ptr<ScpiMgr::ScpiNumEntry> entry) {
  RegisterEntry(State().numEntries, this, std::move(entry));
}

void ScpiVar_STR::SetStrEntry(std::unique_ptr<ScpiMgr::ScpiStrEntry> entry) {
  RegisterEntry(State().strEntries, this, std::move(entry));
}

ScpiMgr::ScpiNumEntry* FindRegisteredNumEntry(const ScpiItem* item) { return FindEntry(State().numEntries, item); }
ScpiMgr::ScpiStrEntry* FindRegisteredStrEntry(const ScpiItem* item) { return FindEntry(State().strEntries, item); }
