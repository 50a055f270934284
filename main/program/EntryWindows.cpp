#include "program/EntryWindows.h"

#include <string>

#include "EntryWnd/NumEntryWnd.h"
#include "EntryWnd/StrEntryWnd.h"
#include "ScpiMgr/ScpiEntry.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "program/PartsFactory.h"
#include "stx/assert.h"

namespace BrellParts {
namespace {

constexpr int kNumEntryId = 0x3E0;
constexpr int kStrEntryId = 0x3E1;

// Closing an entry window hides its view, so that the view manager gives
// its room back.
void HideView(IViewTree* views, const char* name, const char* check) {
  if (STX_VERIFY_MSG(views && views->HasView(name), check)) views->Hide(name);
}

class CBrellNumEntryWnd final : public EntryWnd::CNumEntryWnd {
 public:
  explicit CBrellNumEntryWnd(BrellContext::ProgramContext& context) : context_(context) {}
  void Hide() override { HideView(context_.views, "num_entry", "ViewMgr::GetViewMgr()->GetViewItem(\"num_entry\")"); }

 private:
  BrellContext::ProgramContext& context_;
};

class CBrellStrEntryWnd final : public EntryWnd::CStrEntryWnd {
 public:
  explicit CBrellStrEntryWnd(BrellContext::ProgramContext& context) : context_(context) {}
  void Hide() override { HideView(context_.views, "str_entry", "ViewMgr::GetViewMgr()->GetViewItem(\"str_entry\")"); }

 private:
  BrellContext::ProgramContext& context_;
};

// What the windows edit: the description opened, through which every
// value set (typed, stepped, turned) is followed by what it changed
// elsewhere on the screen.
class CShownNumEntry final : public EntryMgr::INumEntryInfo {
 public:
  explicit CShownNumEntry(BrellContext::ProgramContext& context) : context_(context) {}
  void Bind(EntryMgr::INumEntryInfo* info) { info_ = info; }
  void SetValue(double x) override {
    info_->SetValue(x);
    ShowChangesOfAnInput(context_);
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
  BrellContext::ProgramContext& context_;
  EntryMgr::INumEntryInfo* info_ = nullptr;
};

class CShownStrEntry final : public EntryMgr::IStrEntryInfo {
 public:
  explicit CShownStrEntry(BrellContext::ProgramContext& context) : context_(context) {}
  void Bind(EntryMgr::IStrEntryInfo* info) { info_ = info; }
  void SetValue(const std::string& text) override {
    info_->SetValue(text);
    ShowChangesOfAnInput(context_);
  }
  std::string GetValue() override { return info_->GetValue(); }
  int GetMaxLength() override { return info_->GetMaxLength(); }
  std::string GetTitle() override { return info_->GetTitle(); }

 private:
  BrellContext::ProgramContext& context_;
  EntryMgr::IStrEntryInfo* info_ = nullptr;
};

class CNumEntryPart final : public INumEntryWindow {
 public:
  explicit CNumEntryPart(BrellContext::ProgramContext& context) : shown_(context), wnd_(context) {}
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
  explicit CStrEntryPart(BrellContext::ProgramContext& context) : shown_(context), wnd_(context) {}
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
    if (IViewTree* views = registry_.Context().views; views && views->HasView("entry")) views->Hide("entry");
  }
  // The user sees why the entry shows the old value again.
  void OnValueRefused(int code) override { ShowErrorMessage(code); }

 private:
  void Show(const char* view) {
    if (IViewTree* views = registry_.Context().views; views && views->HasView(view)) views->Show(view, true);
  }
  Ibrell_instances& registry_;
};

}  // namespace

std::unique_ptr<INumEntryWindow> MakeNumEntryWindow(BrellContext::ProgramContext& context) {
  return std::make_unique<CNumEntryPart>(context);
}
std::unique_ptr<IStrEntryWindow> MakeStrEntryWindow(BrellContext::ProgramContext& context) {
  return std::make_unique<CStrEntryPart>(context);
}
std::unique_ptr<ScpiMgr::IEntryCtrl> MakeEntryCtrl(Ibrell_instances& registry) {
  return std::make_unique<CBrellEntryCtrl>(registry);
}

}  // namespace BrellParts
