// The registry's view tree over the view manager: windows become view
// handlers, a positive size an absolute layout context.
#include "ViewMgr/ViewMgr.h"
#include "base/RegistryParts.h"
#include "program/PartsFactory.h"
#include "stx/assert.h"
#include "win32/ViewMgrWin32.h"

namespace BrellParts {
namespace {

// Callers hold names, not items: calls that take a name look it up in mgr_ each time, and the
// focus, size and zoom calls go straight through. A parent must be added before its children,
// because AddView resolves it at once. Showing, hiding or redrawing an unknown name does nothing,
// while adding under an unknown parent fails STX_VERIFY.
class CViewTree final : public IViewTree {
 public:
  void AddView(const std::string& name, const std::string& parent, bool exclusive, int side, int size,
               HWND window) override {
    auto handler = window ? std::make_unique<ViewMgr::CHWndView>(window) : nullptr;
    // A size of 0 or less leaves the context null; side 1 with size 24 gives CViewContext(1, 24,
    // true).
    auto context = size > 0 ? std::make_unique<ViewMgr::CViewContext>(side, size, true) : nullptr;
    // An empty parent means the root, which is looked up as "" and must be named kRoot; under
    // another name the handler is dropped.
    if (parent.empty()) {
      // The root exists with the manager; it takes the window only.
      if (STX_VERIFY(name == kRoot)) mgr_.GetViewItem("")->SetView(std::move(context), std::move(handler));
      return;
    }
    // Without the parent nothing is added, and the handler and context are freed on return.
    if (ViewMgr::IViewItem* parentView = mgr_.GetViewItem(parent); STX_VERIFY(parentView))
      parentView->AddChild(name, exclusive, std::move(context), std::move(handler));
  }
  bool HasView(const std::string& name) const override { return mgr_.GetViewItem(name) != nullptr; }
  void Show(const std::string& name, bool focus) override {
    if (ViewMgr::IViewItem* view = mgr_.GetViewItem(name)) view->Show(focus);
  }
  void Hide(const std::string& name) override {
    if (ViewMgr::IViewItem* view = mgr_.GetViewItem(name)) view->Hide();
  }
  void Invalidate(const std::string& name) override {
    if (ViewMgr::IViewItem* view = mgr_.GetViewItem(name)) view->Invalidate();
  }
  void Update(const std::string& name) override {
    if (ViewMgr::IViewItem* view = mgr_.GetViewItem(name)) view->Update();
  }
  void AddFocusView(const std::string& name) override { mgr_.AddFocusView(name); }
  void SetDefaultFocus() override { mgr_.SetDefaultFocus(); }
  bool HasFocus() const override { return mgr_.HasFocus(); }
  bool MoveFocus(bool forward, bool wrap) override { return mgr_.MoveFocus(forward, wrap); }
  bool IsShown(const std::string& name) const override {
    const ViewMgr::IViewItem* view = mgr_.GetViewItem(name);
    // An unknown name counts as not shown.
    return view && view->IsShown();
  }
  void Resize(int width, int height) override { mgr_.Resize(width, height); }
  void SetZoom(double factor) override { mgr_.SetZoom(factor); }

 private:
  // Names the manager's root and is what AddView checks against, so both stay equal.
  static constexpr const char* kRoot = "root";
  ViewMgr::CViewMgr mgr_{kRoot};
};

}  // namespace

std::unique_ptr<IViewTree> MakeViewTree() { return std::make_unique<CViewTree>(); }

}  // namespace BrellParts
