#pragma once
// Soft keys bound to SCPI items. A page of ScpiMenuPage knows about SCPI
// errors and arguments; AddScpiKey makes the key that fits an item: it
// labels itself with the item's current value, enables itself from the
// item's command flag and acts on the item when pressed (set a choice,
// cycle, open an entry, execute). Every action runs through a ScpiStream,
// so a key does exactly what the remote command does.
//
// Thread: the UI thread only.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "MenuMgr/MenuMgr.h"

class ScpiArgs;
class ScpiException;
class ScpiItem;

namespace ScpiMgr {

class ScpiMenuPage : public MenuMgr::MenuPage {
 public:
  // The kind argument of AddScpiKey.
  enum KeyKind : int { kAutoKey = 0, kSelectKey = 1, kCycleKey = 2, kEntryKey = 3, kSetArgsKey = 4 };

  using MenuPage::MenuPage;

  // Leaving the page closes an open entry window.
  void OnLeave() override;
  // A key's action failed (its own Execute or this page's OnChildCommand).
  virtual void OnChildScpiError(int /*key*/, const ScpiException& /*e*/) {}
  // The arguments of a set-args key; every page with such keys overrides
  // it (the default is a broken invariant).
  virtual void GetChildSetArgs(int key, ScpiArgs& args);
  // A choice key of a select page below this page is being refreshed.
  virtual void OnChildChoiceUpdateCmdUI(int /*key*/, int /*choice*/, MenuMgr::ICmdUI& /*ui*/) {}

  // Appends the key for the item at path (from the root) and returns its
  // index; -1 (a broken invariant) when there is no such item or no key
  // of that kind for it. An empty label gives the item's name with only
  // its first letter upper-case.
  int AddScpiKey(const std::string& path, const std::string& label = {}, int kind = kAutoKey);
  // Appends a key without behaviour of its own: a press reaches this
  // page's OnChildCommand, its state only this page's OnChildUpdateCmdUI.
  // Returns its index.
  int AddPlainKey(const std::string& label);
};

// The key for an item: by kind and the item's type (a missing item gives
// a disabled key). Null when the type has no key of that kind.
std::unique_ptr<MenuMgr::MenuPage> CreateScpiMenuOp(const std::string& path, ScpiItem* item, int kind);

// Mirrors the node's subtree below page, walked by the tree traverser
// (ScpiGen/ScpiTraverser.h) with its selection flags (ScpiGen::SelectFlags)
// and instance mode (false: a numbered family once, through its index
// link; true: each instance, never the link): every node entered becomes
// a page, every leaf and method the key CreateScpiMenuOp makes for the
// path the walk stands on. label (when given) replaces the label of the
// new sub-tree's root. Returns the root's index; -1 when the walk did not
// select node.
int CreateScpiMenuTree(MenuMgr::MenuPage& page, ScpiItem& node, const std::string& label, int selectFlags,
                       bool instanceMode);

// The key pages of the menu tree below root (root included) bound to each
// item, depth first, from one walk (the command-list generator prints
// their menu paths): a key finds its item by its path, so a list of all
// commands asks this once rather than walking the menu per command.
using ScpiKeyIndex = std::unordered_map<const ScpiItem*, std::vector<const MenuMgr::MenuPage*>>;
ScpiKeyIndex ScpiKeysByItem(const MenuMgr::MenuPage& root);

// True for a key bound to a SCPI item by its path (the keys AddScpiKey and
// CreateScpiMenuOp make); the item is looked up at each use.
bool IsScpiBound(const MenuMgr::MenuPage& page);
// The item a bound key stands for now; null for other pages and for a path
// that names no item.
ScpiItem* BoundItemOf(const MenuMgr::MenuPage& page);
// The path a bound key was made with, as given; empty for other pages.
std::string BoundPathOf(const MenuMgr::MenuPage& page);
// True for a bound key that opens the entry of its INT, REAL or STR item.
bool IsEntryKey(const MenuMgr::MenuPage& page);

// "FREQuency" gives "Frequency".
std::string Capitalize(std::string_view name);

}  // namespace ScpiMgr
