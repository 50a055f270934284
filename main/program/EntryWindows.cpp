#include "program/EntryWindows.h"

#include <string>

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

// What the windows edit: the description opened, through which every
// value set (typed, stepped, turned) is followed by what it changed
// elsewhere on the screen.
class CShownNumEntry final : public EntryMgr::INumEntryInfo {
 public:
  void Bind(EntryMgr::INumEntryInfo* info) { info_ = info; }
  void SetValue(double x) override {
    info_->SetValue(x);
    ShowChangesOfAnInput();
  }
  double GetValue() override { return info_->GetValue(); }
  double StepValue(double x, bool up) override { return info_->StepValue(x, up); }
  double StepValueEx(double x, bool up, unsigned char magnitude) override {
    return info_->StepValueEx(x, up, magnitude);
  }
  std::string FormatValue(double x) override { return info_->FormatValue(x); }
  double ParseValue(const std::string& text) override { return info_->ParseValue(text); }
  bool IsWideRange() override { return info_->IsWideRange(); }
  std::string GetTitle() override { return info_->GetTitle(); }
  std::string GetUnit() override { return info_->GetUnit(); }
  bool IsSecured() override { return info_->IsSecured(); }

 private:
  EntryMgr::INumEntryInfo* info_ = nullptr;
};

class CShownStrEntry final : public EntryMgr::IStrEntryInfo {
 public:
  void Bind(EntryMgr::IStrEntryInfo* info) { info_ = info; }
  void SetValue(const std::string& text) override {
    info_->SetValue(text);
    ShowChangesOfAnInput();
  }
  std::string GetValue() override { return info_->GetValue(); }
  int GetMaxLength() override { return info_->GetMaxLength(); }
  std::string GetTitle() override { return info_->GetTitle(); }

 private:
  EntryMgr::IStrEntryInfo* info_ = nullptr;
};

class CNumEntryPart final : public INumEntryWindow {
 public:
  HWND Create(HWND parent) override { return wnd_.Create(parent, kNumEntryId); }
  void Destroy() override { wnd_.Destroy(); }
  HWND GetHwnd() const override { return wnd_.GetHwnd(); }
  void Open(EntryMgr::INumEntryInfo* info) override {
    shown_.Bind(info);
    wnd_.Open(&shown_, true, false);
  }
  void Step(bool up, int mode, int count) override { wnd_.Step(up, mode, count); }
  bool HasFocus() const override { return wnd_.HasFocus(); }
  void Refresh(bool force) override { wnd_.Refresh(force); }

 private:
  CShownNumEntry shown_;
  CBrellNumEntryWnd wnd_;
};

class CStrEntryPart final : public IStrEntryWindow {
 public:
  HWND Create(HWND parent) override { return wnd_.Create(parent, kStrEntryId); }
  void Destroy() override { wnd_.Destroy(); }
  HWND GetHwnd() const override { return wnd_.GetHwnd(); }
  void ShowEntry(EntryMgr::IStrEntryInfo* info) override {
    shown_.Bind(info);
    wnd_.ShowEntry(&shown_, true);
  }
  bool HasFocus() const override { return wnd_.HasFocus(); }

 private:
  CShownStrEntry shown_;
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
