#include "program/EntryWindows.h"

#include "EntryWnd/NumEntryWnd.h"
#include "EntryWnd/StrEntryWnd.h"
#include "ScpiMgr/ScpiEntry.h"
#include "base/BrellEvent.h"
#include "base/brell_instances.h"
#include "program/PartsFactory.h"
#include "stx/assert.h"

namespace BrellParts {
namespace {

constexpr int kNumEntryId = 0x3E0;
constexpr int kStrEntryId = 0x3E1;

// Closing an entry window hides its view, so that the view manager gives
// its room back.
void HideView(const char* name, const char* check) {
  IViewTree* views = ViewTree();
  if (STX_VERIFY_MSG(views && views->HasView(name), check)) views->Hide(name);
}

class CBrellNumEntryWnd final : public EntryWnd::CNumEntryWnd {
 public:
  void Hide() override { HideView("num_entry", "ViewMgr::GetViewMgr()->GetViewItem(\"num_entry\")"); }
};

class CBrellStrEntryWnd final : public EntryWnd::CStrEntryWnd {
 public:
  void Hide() override { HideView("str_entry", "ViewMgr::GetViewMgr()->GetViewItem(\"str_entry\")"); }
};

class CNumEntryPart final : public INumEntryWindow {
 public:
  HWND Create(HWND parent) override { return wnd_.Create(parent, kNumEntryId); }
  void Destroy() override { wnd_.Destroy(); }
  HWND GetHwnd() const override { return wnd_.GetHwnd(); }
  void Open(EntryMgr::INumEntryInfo* info) override { wnd_.Open(info, true, false); }
  void Step(bool up, int mode, int count) override { wnd_.Step(up, mode, count); }
  bool HasFocus() const override { return wnd_.HasFocus(); }
  void Refresh(bool force) override { wnd_.Refresh(force); }

 private:
  CBrellNumEntryWnd wnd_;
};

class CStrEntryPart final : public IStrEntryWindow {
 public:
  HWND Create(HWND parent) override { return wnd_.Create(parent, kStrEntryId); }
  void Destroy() override { wnd_.Destroy(); }
  HWND GetHwnd() const override { return wnd_.GetHwnd(); }
  void ShowEntry(EntryMgr::IStrEntryInfo* info) override { wnd_.ShowEntry(info, true); }
  bool HasFocus() const override { return wnd_.HasFocus(); }

 private:
  CBrellStrEntryWnd wnd_;
};

class CBrellEntryCtrl final : public ScpiMgr::IEntryCtrl {
 public:
  explicit CBrellEntryCtrl(Ibrell_instances& registry) : registry_(registry) {}
  void OpenNumEntry(EntryMgr::INumEntryInfo* info) override {
    INumEntryWindow* wnd = registry_.GetNumEntryWnd();
    if (!wnd || !info) return;
    Show("num_entry");
    wnd->Open(info);
  }
  void OpenStrEntry(EntryMgr::IStrEntryInfo* info) override {
    IStrEntryWindow* wnd = registry_.GetStrEntryWnd();
    if (!wnd || !info) return;
    Show("str_entry");
    wnd->ShowEntry(info);
  }
  void CloseEntry() override {
    if (IViewTree* views = ViewTree(); views && views->HasView("entry")) views->Hide("entry");
  }
  // The user sees why the entry shows the old value again.
  void OnValueRefused(int code) override { ShowErrorMessage(code); }

 private:
  static void Show(const char* view) {
    if (IViewTree* views = ViewTree(); views && views->HasView(view)) views->Show(view, true);
  }
  Ibrell_instances& registry_;
};

}  // namespace

std::unique_ptr<INumEntryWindow> MakeNumEntryWindow() { return std::make_unique<CNumEntryPart>(); }
std::unique_ptr<IStrEntryWindow> MakeStrEntryWindow() { return std::make_unique<CStrEntryPart>(); }
std::unique_ptr<ScpiMgr::IEntryCtrl> MakeEntryCtrl(Ibrell_instances& registry) {
  return std::make_unique<CBrellEntryCtrl>(registry);
}

}  // namespace BrellParts
