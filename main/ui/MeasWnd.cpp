#include "ui/MeasWnd.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "instr/InstrBase.h"
#include "base/MeasFace.h"
#include "stx/assert.h"
#include "stx/string.h"
#include "ui/GraphWnd.h"
#include "ui/WindowUtil.h"

namespace {

// The order in which each round of binding hands out instruments.
constexpr inst_type kBindOrder[] = {inst_SP, inst_PN, inst_FP, inst_TR, inst_AM, inst_BB, inst_ZZ};

// Skipped while the tree has no such item (before it is grown).
void RelinkActiveInstrument() {
  if (FindScpiNodeByPath("instr:active:link")) Scpi("instr:active:link").Command();
}

}  // namespace

void MeasWnd::CWndDivider::SetActive(int iActive) {
  const int previous = GetActive();
  CViewDivider::SetActive(iActive);
  if (GetActive() != previous) RelinkActiveInstrument();
}

MeasWnd::MeasWnd(const std::array<int, inst_type_max>& counts) : counts_(counts) {
  int total = 0;
  for (int n : counts) total += std::max(n, 0);
  for (int i = 0; i < total; ++i) windows_.push_back(std::make_unique<CGraphWnd>(i, this));
}

MeasWnd::~MeasWnd() { Destroy(); }

HWND MeasWnd::Create(HWND parent) {
  // Sizes reach the view once its graph windows are bound.
  hwnd_ = BrellUi::CreateChildWindow(kClassName, &Proc, WS_CHILD | WS_CLIPSIBLINGS, parent, nullptr);
  if (!hwnd_) return nullptr;
  for (auto& window : windows_) window->Create(hwnd_);
  Bind();
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return hwnd_;
}

void MeasWnd::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) windows_.clear();
  BrellUi::DestroyChildWindow(hwnd_);
}

// Rounds of SP, PN, FP, TR, AM, BB, USER until the instruments or the
// windows are used up.
void MeasWnd::Bind() {
  if (!meas_) return;
  std::array<std::vector<CInstrBase*>, inst_type_max> byMode;
  for (BrellInstr::IInstrument* face : meas_->Instruments()) {
    auto* instr = dynamic_cast<CInstrBase*>(face);
    const BrellModes::ModeTraits* mode = instr ? BrellModes::FindMode(instr->GetModeName()) : nullptr;
    if (mode) byMode[mode->type].push_back(instr);
  }
  std::array<size_t, inst_type_max> next{};
  size_t w = 0;
  for (bool bound = true; bound && w < windows_.size();) {
    bound = false;
    for (inst_type type : kBindOrder) {
      if (w >= windows_.size()) break;
      if (next[type] >= byMode[type].size() || static_cast<int>(next[type]) >= counts_[type]) continue;
      windows_[w++]->SetInstrument(byMode[type][next[type]++]);
      bound = true;
    }
  }
}

void MeasWnd::Relayout(int nCol, int nRow, int x1, int y1, int x2, int y2) {
  if (nCol || nRow) {
    divider_.SetDivision(nCol, nRow);
    if (x1 || y1 || x2 || y2) divider_.Merge(x1, y1, x2, y2);
    divider_.Update();
  }
  RECT client{};
  if (hwnd_) GetClientRect(hwnd_, &client);
  divider_.SetRect(client);
  for (size_t i = 0; i < windows_.size(); ++i) {
    CGraphWnd& window = *windows_[i];
    const int index = static_cast<int>(i);
    window.SetActive(index == divider_.GetActive());
    if (!window.GetHwnd()) continue;
    if (divider_.CheckIndex(index) && index < static_cast<int>(divider_.GetRectCount())) {
      const RECT r = divider_.GetViewRect(index);
      MoveWindow(window.GetHwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
      ShowWindow(window.GetHwnd(), SW_SHOW);
    } else {
      ShowWindow(window.GetHwnd(), SW_HIDE);
    }
  }
}

void MeasWnd::NextWindow() {
  int next = divider_.GetActive() + 1;
  if (next >= static_cast<int>(divider_.GetRectCount())) next = 0;
  divider_.SetActive(next);
  Relayout();
}

void MeasWnd::ActivateByName(const std::string& name) {
  const int views = static_cast<int>(std::min(divider_.GetRectCount(), windows_.size()));
  for (int i = 0; i < views; ++i)
    if (windows_[static_cast<size_t>(i)]->GetInstrName() == name) {
      divider_.SetActive(i);
      Relayout();
      return;
    }
}

bool MeasWnd::Reorder(const std::vector<std::string>& names) {
  std::vector<CGraphWnd*> rest;
  for (auto& window : windows_) rest.push_back(window.get());
  std::vector<CGraphWnd*> out;
  for (const std::string& name : names) {
    auto it = std::find_if(rest.begin(), rest.end(), [&](CGraphWnd* w) { return w->GetInstrName() == name; });
    if (it == rest.end()) return false;
    out.push_back(*it);
    rest.erase(it);
  }
  out.insert(out.end(), rest.begin(), rest.end());
  std::vector<std::unique_ptr<CGraphWnd>> reordered;
  for (CGraphWnd* w : out)
    for (auto& owned : windows_)
      if (owned.get() == w) reordered.push_back(std::move(owned));
  windows_ = std::move(reordered);
  Relayout();
  RelinkActiveInstrument();
  return true;
}

void MeasWnd::EnableDisplay(bool on) {
  displayEnabled_ = on;
  for (auto& window : windows_) window->EnableDisplay(on);
}

void MeasWnd::RefreshGraphs() {
  for (auto& window : windows_) window->Refresh();
}

namespace {

// The instance number of the mode node named mode that holds item (item
// itself included); 0 outside one.
int ModeNodeIndex(const ScpiItem& item, std::string_view mode) {
  for (const ScpiItem* p = &item; p && !p->IsRoot(); p = p->Parent()) {
    const std::string key = p->GetKey();
    const size_t end = key.find_last_not_of("0123456789") + 1;
    if (stx::EqualsNoCase(std::string_view(key).substr(0, end), mode)) return p->GetIndex();
  }
  return 0;
}

// Whether a set of item changes nothing a graph shows: the status
// reporting (the common commands that write or clear the status registers
// or wait for the operations, and the STATus subsystem) and the PROGram
// subsystem, whose values live in the tree only (a macro it starts sets
// the instrument through commands of its own).
bool ShowsInNoGraph(const ScpiItem& item) {
  const ScpiItem* top = &item;
  while (top->Parent() && !top->Parent()->IsRoot()) top = top->Parent();
  const auto named = [](const ScpiItem& node, std::initializer_list<std::string_view> names) {
    const std::string key = node.GetKey();
    return std::any_of(names.begin(), names.end(),
                       [&key](std::string_view name) { return stx::EqualsNoCase(key, name); });
  };
  if (named(*top, {"STATus", "PROGram"})) return true;
  return named(*top, {"IEEE4882"}) && named(item, {"CLS", "ESE", "SRE", "PSC", "OPC", "WAI"});
}

}  // namespace

void MeasWnd::RefreshAfterSet(const ScpiItem& item) {
  const void* active = meas_ ? meas_->ActiveInstrument() : nullptr;
  bool all = active != lastActive_;
  lastActive_ = active;
  if (!all && ShowsInNoGraph(item)) return;
  all = all || std::none_of(std::begin(BrellModes::kModes), std::end(BrellModes::kModes),
                            [&item](const BrellModes::ModeTraits& mode) { return ModeNodeIndex(item, mode.name) > 0; });
  for (auto& window : windows_) {
    const CInstrBase* instr = window->GetInstrument();
    if (all || (instr && ModeNodeIndex(item, BrellModes::kModes[instr->GetInstType()].name) == instr->GetIndex() + 1))
      window->Refresh();
  }
}

void MeasWnd::SetZoom(double z) {
  for (auto& window : windows_) window->SetZoom(z);
}

void MeasWnd::ToggleMaximize() {
  divider_.SetMaximize(!divider_.IsMaximize());
  Relayout();
}

void MeasWnd::StopAll() {
  BrellInstr::IInstrument* active = meas_ ? meas_->ActiveInstrument() : nullptr;
  if (auto* instr = dynamic_cast<CInstrBase*>(active)) {
    instr->GetTrigSys().SetChannelContinuous(false, 0);
    instr->GetTrigSys().Abort();
  }
  if (stop_) stop_();
}

CGraphWnd* MeasWnd::GetActiveWindow() const {
  const auto i = static_cast<size_t>(divider_.GetActive());
  return i < windows_.size() ? windows_[i].get() : nullptr;
}

LRESULT MeasWnd::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = BrellUi::WindowObject<MeasWnd>(hwnd);
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_SIZE:
      self->Relayout();
      return 0;
    case WM_CLOSE:
      self->StopAll();
      return 0;
    case WM_COMMAND:
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}
