#pragma once
// Soft-key menus: a tree of pages, every page at once a key of its parent
// and, when it has children, a page of keys of its own; and the menu
// manager that shows one page of a tree, keeps the states of its keys and
// moves between pages. The soft-key window draws what the manager reports
// and forwards presses to it; the hard keys select keys of the root page.
//
// A page's handlers live in its parent: a key without code of its own is a
// plain labelled child, and the parent reacts when its child n is pressed,
// focused or refreshed.
//
// Thread: the UI thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Mivo/TreeNode.h"

namespace MenuMgr {

class PageFactory;

// A key's state, filled while the manager rebuilds the shown page's keys.
// The bodies do nothing; the manager's key state stores what it is told.
class ICmdUI {
 public:
  virtual ~ICmdUI() = default;
  virtual void Enable(bool /*on*/) {}
  virtual void SetCheck(bool /*on*/) {}
  virtual void SetRadio(bool /*on*/) {}
  // Replaces the label.
  virtual void SetText(const std::string& /*text*/) {}
  // Appends "\n[ON]" or "\n[OFF]" to the label.
  virtual void SetOnOff(bool /*on*/) {}
  // Appends "\n[" text "]" to the label.
  virtual void SetValueText(const std::string& /*text*/) {}
};

class MenuPage : public Mivo::TreeNode<MenuPage, int> {
 public:
  MenuPage() = default;
  explicit MenuPage(std::string label) : label_(std::move(label)) {}
  // Children first, while the page is still whole; the page leaves the
  // page cache that holds it.
  virtual ~MenuPage();

  // Appends a key (its position is its key) and returns that position.
  int AddChild(std::unique_ptr<MenuPage> page) { return Mivo::TreeNode<MenuPage, int>::AddChild(std::move(page)).value_or(-1); }
  // The child at a position, null outside 0 … GetChildCount() - 1.
  MenuPage* GetChild(int key) const;
  MenuPage* GetParent() const { return Parent(); }

  virtual void OnChildCommand(int /*key*/) {}
  virtual void OnCommand();
  virtual void OnChildPreCommand(int /*key*/) {}
  virtual void OnPreCommand();
  virtual void OnChildFocus(int /*key*/) {}
  virtual void OnFocus();
  virtual void OnChildUpdateCmdUI(int /*key*/, ICmdUI& /*ui*/) {}
  virtual void OnUpdateCmdUI(ICmdUI& ui);
  // The page was chosen as the next page shown.
  virtual void OnEnter() {}
  // The page is left towards its parent.
  virtual void OnLeave() {}
  // Keys shown; a page that shows fewer keys than it has children (file
  // lists) returns less, never more.
  virtual int GetKeyCount() { return GetChildCount(); }

  std::string GetLabel() const { return label_; }
  void SetLabel(std::string label) { label_ = std::move(label); }
  const std::string& GetBackLabel() const { return backLabel_; }
  void SetBackLabel(std::string label) { backLabel_ = std::move(label); }
  // 1 on the last key of a group of related keys.
  unsigned char GetKind() const { return kind_; }
  void SetKind(unsigned char kind) { kind_ = kind; }
  // Set on the shown page: the next key press on it returns to the parent.
  bool IsOneShot() const { return oneShot_ != 0; }
  void SetOneShot(bool on) { oneShot_ = on ? 1 : 0; }
  bool GetPageFlag() const { return pageFlag_ != 0; }
  void SetPageFlag(bool on) { pageFlag_ = on ? 1 : 0; }
  int GetSelected() const { return selected_; }
  void SetSelected(int key) { selected_ = key; }

 protected:
  std::unique_ptr<ChildCollection> CreateCollection() const override;

 private:
  friend class PageFactory;

  std::string label_;
  std::string backLabel_ = "Return";
  unsigned char kind_ = 0;
  unsigned char oneShot_ = 0;
  unsigned char pageFlag_ = 1;
  int selected_ = 0;
  PageFactory* cachedBy_ = nullptr;  // the factory whose cache holds the page
};

// The model of one soft-key panel over one page tree, which it owns. n is
// a key index of the shown page; -1 is its selected key. When the shown
// page is not the root, its last key is the return key. Navigation moves
// only the page to show next; Update shows it and rebuilds the key states
// from the pages' update handlers, so callers Update before every redraw.
class IMenuMgr {
 public:
  virtual ~IMenuMgr() = default;
  virtual void Back() = 0;
  virtual void GoRoot() = 0;
  virtual void Select(int n) = 0;
  // True when another page is shown now.
  virtual bool Update() = 0;
  virtual int GetKeyCount() = 0;
  virtual std::string GetTitle() = 0;
  virtual int GetSelected() = 0;
  virtual bool GetPageFlag() = 0;
  virtual void SetSelected(int n) = 0;
  virtual bool IsKeyEnabled(int n) = 0;
  virtual bool IsKeyChecked(int n) = 0;
  virtual bool IsKeyRadio(int n) = 0;
  virtual std::string GetKeyLabel(int n) = 0;
  virtual unsigned char GetKeyKind(int n) = 0;
  virtual bool HasSubPage(int n) = 0;
  virtual void PressKey(int n) = 0;
};

// Runs one call of a page's handler (an update, a press, an enter, a
// leave, a focus) for the manager and answers whether it completed. A
// guard may stop what the handler throws and report it; the manager then
// goes on with the next key of a rebuild, and a press or an entry stops
// where it failed. Without a guard the handlers run bare.
using PageGuard = std::function<bool(const std::function<void()>& call)>;
// Runs after every PressKey, whatever the key did (a command, a page, the
// return key, nothing): what a key may change is more than its own page,
// and the owner shows it.
using KeyPressed = std::function<void()>;

// A manager on a page the caller made (null page: broken invariant, null).
std::unique_ptr<IMenuMgr> CreateMenuMgr(std::unique_ptr<MenuPage> root, PageGuard guard = {},
                                        KeyPressed pressed = {});
// A manager on a page of a tree someone else owns: the page (and its
// tree) must outlive the manager.
std::unique_ptr<IMenuMgr> CreateBorrowingMenuMgr(MenuPage& root, PageGuard guard = {}, KeyPressed pressed = {});

// The page creators by page id, filled by the menus' owner at its start,
// and the cache of the first page made of each id. A cached page leaves
// the cache when it dies; pages that outlive the factory are forgotten.
class PageFactory {
 public:
  using Creator = std::unique_ptr<MenuPage> (*)();

  PageFactory() = default;
  ~PageFactory();
  PageFactory(const PageFactory&) = delete;
  PageFactory& operator=(const PageFactory&) = delete;

  // False when the id has a creator already; the earlier one stays.
  bool Register(int pageId, Creator creator);
  // A new page (null without a creator), which the caller owns; the cache
  // remembers it when it has no page for that id yet.
  std::unique_ptr<MenuPage> CreatePage(int pageId);
  // The cached page of pageId or null.
  MenuPage* GetPage(int pageId) const;
  // A manager on a new page of pageId; a page id without a creator is a
  // broken invariant (null). The manager owns its tree; a page cached under
  // the same id may belong to another tree, so it is not taken.
  std::unique_ptr<IMenuMgr> CreateMenuMgr(int pageId);

 private:
  friend class MenuPage;
  void Forget(const MenuPage* page);

  std::map<int, Creator> creators_;
  std::map<int, MenuPage*> cache_;
};

}  // namespace MenuMgr
