#include "MenuMgr/MenuMgr.h"

#include <map>
#include <utility>
#include <vector>

#include "Mivo/Collection.h"
#include "stx/assert.h"

namespace MenuMgr {

MenuPage::~MenuPage() {
  DeleteChildren();
  if (cachedBy_) cachedBy_->Forget(this);
}

std::unique_ptr<MenuPage::ChildCollection> MenuPage::CreateCollection() const {
  return std::make_unique<Mivo::VectorCollection<MenuPage*>>();
}

MenuPage* MenuPage::GetChild(int key) const {
  if (key < 0 || key >= GetChildCount()) return nullptr;
  return Mivo::TreeNode<MenuPage, int>::GetChild(key);
}

void MenuPage::OnCommand() {
  if (MenuPage* parent = GetParent()) parent->OnChildCommand(GetKey());
}

void MenuPage::OnPreCommand() {
  if (MenuPage* parent = GetParent()) parent->OnChildPreCommand(GetKey());
}

void MenuPage::OnFocus() {
  if (MenuPage* parent = GetParent()) parent->OnChildFocus(GetKey());
}

void MenuPage::OnUpdateCmdUI(ICmdUI& ui) {
  if (MenuPage* parent = GetParent()) parent->OnChildUpdateCmdUI(GetKey(), ui);
}

namespace MenuMgr_private {

// The state of one shown key.
class MenuCmdUI final : public ICmdUI {
 public:
  explicit MenuCmdUI(std::string text) : label(std::move(text)) {}
  void Enable(bool on) override { enabled = on; }
  void SetCheck(bool on) override { checked = on; }
  void SetRadio(bool on) override { radio = on; }
  void SetText(const std::string& text) override { label = text; }
  void SetOnOff(bool on) override { SetValueText(on ? "ON" : "OFF"); }
  void SetValueText(const std::string& text) override { label += "\n[" + text + "]"; }

  std::string label;
  bool enabled = true;
  bool checked = false;
  bool radio = false;
};

class MenuMgrImp final : public IMenuMgr {
 public:
  MenuMgrImp(std::unique_ptr<MenuPage> owned, MenuPage& root, PageGuard guard, KeyPressed pressed)
      : owned_(std::move(owned)), root_(&root), pending_(root_), guard_(std::move(guard)),
        pressed_(std::move(pressed)) {}

  void Back() override;
  void GoRoot() override;
  void Select(int n) override;
  bool Update() override;
  int GetKeyCount() override { return static_cast<int>(ui_.size()); }
  std::string GetTitle() override { return cur_ ? cur_->GetLabel() : std::string(); }
  int GetSelected() override { return cur_ ? cur_->GetSelected() : 0; }
  bool GetPageFlag() override { return cur_ ? cur_->GetPageFlag() : true; }
  void SetSelected(int n) override;
  bool IsKeyEnabled(int n) override { return CheckKeyIndex(n) ? ui_[Index(n)].enabled : false; }
  bool IsKeyChecked(int n) override { return CheckKeyIndex(n) ? ui_[Index(n)].checked : false; }
  bool IsKeyRadio(int n) override { return CheckKeyIndex(n) ? ui_[Index(n)].radio : false; }
  std::string GetKeyLabel(int n) override { return CheckKeyIndex(n) ? ui_[Index(n)].label : std::string(); }
  unsigned char GetKeyKind(int n) override;
  bool HasSubPage(int n) override;
  void PressKey(int n) override;

 private:
  void Press(int n);
  static size_t Index(int n) { return static_cast<size_t>(n); }
  // Resolves -1 to the selected key; false (a broken invariant) for an
  // index outside -1 … GetKeyCount() - 1 or a selection outside the keys.
  bool CheckKeyIndex(int& n);
  bool IsReturnKey(int n) const { return cur_ && cur_ != root_ && n + 1 == static_cast<int>(ui_.size()); }
  // Runs a page handler through the guard, when there is one.
  bool Guarded(const std::function<void()>& call) {
    if (!guard_) {
      call();
      return true;
    }
    return guard_(call);
  }

  std::unique_ptr<MenuPage> owned_;  // null when the tree is borrowed
  MenuPage* root_;
  MenuPage* cur_ = nullptr;
  MenuPage* pending_ = nullptr;
  PageGuard guard_;
  KeyPressed pressed_;
  std::vector<MenuCmdUI> ui_;
};

bool MenuMgrImp::CheckKeyIndex(int& n) {
  if (!STX_VERIFY_MSG(n >= -1 && n < GetKeyCount(), "n >= -1 && n < GetKeyCount()")) return false;
  if (n == -1 && cur_) n = cur_->GetSelected();
  return STX_VERIFY_MSG(n >= 0 && n < GetKeyCount(), "n >= 0 && n < GetKeyCount()");
}

// A handler may run a command whose repaint rebuilds the list again (a
// nested Update): the list is built aside and stored at the end, so the
// outer rebuild leaves a whole list either way.
bool MenuMgrImp::Update() {
  const bool changed = cur_ != pending_;
  cur_ = pending_;
  MenuPage* const page = cur_;
  const int count = page->GetKeyCount();
  if (!STX_VERIFY_MSG(count <= (int)page->GetChildCount(), "page shows more keys than it has children")) {
    ui_.clear();
    return changed;
  }
  std::vector<MenuCmdUI> keys;
  keys.reserve(static_cast<size_t>(count) + 1);
  for (int i = 0; i < count; ++i) {
    MenuPage* child = page->GetChild(i);
    MenuCmdUI state(child->GetLabel());
    // A failed handler leaves the key as far as it was built.
    Guarded([&] { child->OnUpdateCmdUI(state); });
    keys.push_back(std::move(state));
  }
  if (page != root_) keys.emplace_back(page->GetBackLabel());
  ui_ = std::move(keys);
  return changed;
}

void MenuMgrImp::Select(int n) {
  if (!cur_) return;
  cur_->SetSelected(n);
  MenuPage* page = cur_->GetChild(n);
  if (!STX_VERIFY_MSG(page, "selected key has no page")) return;
  pending_ = page;
  Guarded([page] { page->OnEnter(); });
}

void MenuMgrImp::Back() {
  if (!cur_ || cur_ == root_) return;
  MenuPage* const leaving = cur_;
  Guarded([leaving] { leaving->OnLeave(); });
  if (IsReturnKey(cur_->GetSelected())) cur_->SetSelected(0);
  MenuPage* page = cur_->GetParent();
  if (!STX_VERIFY_MSG(page, "page has no parent to go back to")) return;
  pending_ = page;
}

void MenuMgrImp::GoRoot() {
  if (!cur_ || cur_ == root_) return;
  MenuPage* const shown = cur_;
  // Each page on the way up is left in turn; the return-key rule applies
  // to the shown page only, whose key list ui_ describes.
  while (cur_ && cur_ != root_) {
    Back();
    if (pending_ == cur_) break;  // a page without parent: Back refused
    cur_ = pending_;
  }
  cur_ = shown;
}

void MenuMgrImp::SetSelected(int n) {
  if (cur_) cur_->SetSelected(n);
  if (n < 1 || IsReturnKey(n) || !cur_) return;
  if (MenuPage* child = cur_->GetChild(n)) Guarded([child] { child->OnFocus(); });
}

unsigned char MenuMgrImp::GetKeyKind(int n) {
  if (!CheckKeyIndex(n) || IsReturnKey(n)) return 0;
  if (cur_ != root_ && n + 2 == GetKeyCount()) return 1;
  MenuPage* child = cur_->GetChild(n);
  return child ? child->GetKind() : 0;
}

bool MenuMgrImp::HasSubPage(int n) {
  if (!CheckKeyIndex(n) || IsReturnKey(n)) return false;
  MenuPage* child = cur_->GetChild(n);
  return child && child->HasChildren();
}

void MenuMgrImp::PressKey(int n) {
  Press(n);
  if (pressed_) pressed_();
}

void MenuMgrImp::Press(int n) {
  if (!CheckKeyIndex(n) || !cur_) return;
  if (IsReturnKey(n)) {
    Back();
    return;
  }
  // The child is fetched again for each call: a handler may rebuild the
  // page. A handler that failed ends the press where it is.
  if (MenuPage* child = cur_->GetChild(n); child && !Guarded([child] { child->OnPreCommand(); })) return;
  if (MenuPage* child = cur_->GetChild(n); child && !Guarded([child] { child->OnCommand(); })) {
    cur_->SetOneShot(false);
    return;
  }
  if (cur_->IsOneShot()) {
    cur_->SetOneShot(false);
    Back();
    return;
  }
  if (MenuPage* child = cur_->GetChild(n); child && child->HasChildren()) Select(n);
}

}  // namespace MenuMgr_private

std::unique_ptr<IMenuMgr> CreateMenuMgr(std::unique_ptr<MenuPage> root, PageGuard guard, KeyPressed pressed) {
  if (!STX_VERIFY_MSG(root, "menu manager made without a root page")) return nullptr;
  MenuPage& page = *root;
  return std::make_unique<MenuMgr_private::MenuMgrImp>(std::move(root), page, std::move(guard), std::move(pressed));
}

std::unique_ptr<IMenuMgr> CreateBorrowingMenuMgr(MenuPage& root, PageGuard guard, KeyPressed pressed) {
  return std::make_unique<MenuMgr_private::MenuMgrImp>(nullptr, root, std::move(guard), std::move(pressed));
}

PageFactory::~PageFactory() {
  for (auto& [id, page] : cache_) page->cachedBy_ = nullptr;
}

bool PageFactory::Register(int pageId, Creator creator) { return creators_.emplace(pageId, creator).second; }

std::unique_ptr<MenuPage> PageFactory::CreatePage(int pageId) {
  const auto creator = creators_.find(pageId);
  if (creator == creators_.end() || !creator->second) return nullptr;
  std::unique_ptr<MenuPage> page = creator->second();
  if (page && !page->cachedBy_ && cache_.emplace(pageId, page.get()).second) page->cachedBy_ = this;
  return page;
}

MenuPage* PageFactory::GetPage(int pageId) const {
  const auto it = cache_.find(pageId);
  return it == cache_.end() ? nullptr : it->second;
}

std::unique_ptr<IMenuMgr> PageFactory::CreateMenuMgr(int pageId) {
  std::unique_ptr<MenuPage> page = CreatePage(pageId);
  if (!STX_VERIFY_MSG(page, "no page of that id")) return nullptr;
  return MenuMgr::CreateMenuMgr(std::move(page));
}

void PageFactory::Forget(const MenuPage* page) {
  std::erase_if(cache_, [page](const auto& entry) { return entry.second == page; });
}

}  // namespace MenuMgr
