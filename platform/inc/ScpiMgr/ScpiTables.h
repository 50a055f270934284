#pragma once
// Process-wide tables that items fill while the tree is initialised and that
// are only read afterwards: variable names, the priority list, labels, value
// labels and the error numbers each item may throw. An item that is deleted
// is removed from every table.
//
// Thread: UI thread only.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ScpiItem;

// Names an INT or REAL leaf so that other leaves can take a bound or a size
// from it. A name is registered once (assertion "variable name registered
// twice").
void RegisterScpiVarName(const std::string& name, ScpiItem* item);

namespace ScpiMgr {
// The registered item, or null.
ScpiItem* FindScpiVar(std::string_view name);
// Every registered name with its item, in byte order of the names.
std::vector<std::pair<std::string, ScpiItem*>> ScpiVariables();
}  // namespace ScpiMgr

// Current value ("CUR"), absolute minimum ("MIN") or maximum ("MAX") of the
// named leaf, run as a query on the leaf and passed through its Convert.
// An unknown name or a leaf of another type is a programming error
// (reported; 0 is returned).
double GetScpiVarValue(std::string_view name, std::string_view which);

// Enters an item in the priority list (0..100; assertion
// "0<=nPrty && nPrty<=100").
void RegisterScpiItemPriority(int priority, ScpiItem* item);

namespace ScpiMgr {
// The priority list: priority 100 down to 0, equal priorities in the order
// they were registered.
std::vector<ScpiItem*> ScpiItemsByPriority();

// The numbers an item declared with ScpiItem::AddErrorNumber, in order.
std::vector<int> ScpiDeclaredErrors(const ScpiItem* item);
}  // namespace ScpiMgr
