// The trees of the seven modes on the one root page, and the one place
// where what a page lets through is stopped and reported.
#include <utility>

#include "Pages.h"
#include "ScpiMgr/ScpiError.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "stx/assert.h"

namespace SkeyMenu {
namespace {

// Runs one mode's menu through a manager that borrows that mode's page from the root page
// CMenuTrees owns. CreateTree finds the page by id and gives the manager a callback into
// CPageGuard::Run, where a ScpiException ends as a report and a false result. That callback
// captures the CMenuTrees object, so a tree must not be used after it is gone.
class CMenuTree final : public BrellParts::IMenuTree {
 public:
  CMenuTree(int rootPage, MenuMgr::MenuPage* root, MenuMgr::PageGuard guard, MenuMgr::KeyPressed pressed)
      : rootPage_(rootPage),
        root_(root),
        mgr_(root ? MenuMgr::CreateBorrowingMenuMgr(*root, std::move(guard), std::move(pressed)) : nullptr) {}

  int RootPage() const override { return rootPage_; }
  void Update() override {
    if (mgr_) mgr_->Update();
  }
  void GoRoot() override {
    if (mgr_) mgr_->GoRoot();
  }
  void SetSelected(int key) override {
    if (mgr_) mgr_->SetSelected(key);
  }
  MenuMgr::IMenuMgr* Manager() override { return mgr_.get(); }
  int RootKeyOfHardkey(int keyId) const override { return root_ ? SkeyMenu::RootKeyOfHardkey(*root_, keyId) : -1; }

 private:
  int rootPage_;
  // Not owned. When null, mgr_ is null too, the forwarding calls do nothing and RootKeyOfHardkey
  // gives -1.
  MenuMgr::MenuPage* root_;
  std::unique_ptr<MenuMgr::IMenuMgr> mgr_;
};

}  // namespace

CMenuTrees::CMenuTrees(BrellContext::ProgramContext& context, Reporter report, MenuMgr::KeyPressed pressed)
    : guard_(std::move(report)), pressed_(std::move(pressed)), root_(Pages(context).CreatePage(kRootMenuPage)) {
  STX_VERIFY_MSG(root_, "no root menu page");
}

CMenuTrees::~CMenuTrees() = default;

MenuMgr::MenuPage* CMenuTrees::Root() const { return root_.get(); }

std::unique_ptr<BrellParts::IMenuTree> CMenuTrees::CreateTree(int rootPage) {
  MenuMgr::MenuPage* mode = root_ ? FindModeRoot(*root_, rootPage) : nullptr;
  STX_VERIFY_MSG(mode, "no mode root page of that id");
  return std::make_unique<CMenuTree>(
      rootPage, mode, [this](const std::function<void()>& call) { return guard_.Run(call); }, pressed_);
}

// False means the call threw ScpiException; other exception types pass on to the caller.
bool CPageGuard::Run(const std::function<void()>& call) {
  try {
    call();
    return true;
  } catch (const ScpiException& e) {
    // If reporting leads back into Run, a nested error only returns false, so reports cannot
    // recurse.
    if (!reporting_ && report_) {
      // The destructor clears the flag even when report_ throws; left set, it would silence later
      // errors.
      struct Reporting {
        bool& flag;
        ~Reporting() { flag = false; }
      } reporting{reporting_ = true};
      report_(e.code);
    }
    return false;
  }
}

}  // namespace SkeyMenu
