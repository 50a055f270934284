/*
 * Keeps a tree of named views and divides a client rectangle among the shown ones. Show, Hide and
 * Resize go through Relayout, which walks the tree once to hand out rectangles and once more to
 * show or hide windows through the handlers. The children of a view take their strips in the order
 * they were added, and the view's own window gets what remains. The shown_ flag is the request,
 * while IsVisible asks the handlers, so a view can carry the flag under a hidden parent and still
 * not be visible.
 */
#include "ViewMgr/ViewMgr.h"

#include <algorithm>
#include <map>
#include <vector>

#include "stx/assert.h"
#include "win/win.h"
#include "win32/ViewMgrWin32.h"

namespace ViewMgr {
namespace ViewMgr_private {

class CViewItem;

}  // namespace ViewMgr_private

class CViewMgrImpl {
 public:
  explicit CViewMgrImpl(const std::string& rootName);
  ~CViewMgrImpl();

  // Registers view below the parent of that name (empty: the root).
  bool AddItem(const std::string& parent, const std::string& child, ViewMgr_private::CViewItem* view);
  void Relayout();

  RECT client{};
  double zoom = 1.0;
  // This map and focusOrder hold plain pointers to views that root owns. Views are added but not
  // taken out again, so the pointers hold as long as the tree does.
  std::map<std::string, ViewMgr_private::CViewItem*> m_Map;
  std::vector<ViewMgr_private::CViewItem*> focusOrder;
  std::unique_ptr<ViewMgr_private::CViewItem> root;

  bool SetDefaultFocus();
};

namespace ViewMgr_private {

// The strip a view takes from the free rectangle r (changed in place).
RECT PlaceView(RECT& r, const IViewContext& context, double zoom) {
  const auto [size, absolute] = context.GetSize();
  // A percentage counts against what is still free, not against the client area: 50 percent of a
  // height of 300 is 150, but after a strip of 100 it is 100.
  const int w = absolute ? size : (r.right - r.left) * size / 100;
  const int h = absolute ? size : (r.bottom - r.top) * size / 100;
  // Adding 0.5 before the cast rounds to the nearest pixel: 25 at zoom 1.5 is 37.5 and becomes 38.
  // The inner max keeps the upper bound at 0 or more, because std::clamp needs a low bound that is
  // not above the high one.
  const int sw = std::clamp(static_cast<int>(w * zoom + 0.5), 0, std::max(0, static_cast<int>(r.right - r.left)));
  const int sh = std::clamp(static_cast<int>(h * zoom + 0.5), 0, std::max(0, static_cast<int>(r.bottom - r.top)));
  RECT view = r;
  switch (context.GetSide()) {
    case 0:
      r.left += sw;
      view.right = r.left;
      break;
    case 1:
      r.top += sh;
      view.bottom = r.top;
      break;
    case 2:
      r.right -= sw;
      view.left = r.right;
      break;
    case 3:
      r.bottom -= sh;
      view.top = r.bottom;
      break;
    // Takes from the right like side 2, but with the plain size: neither zoom nor clamp applies.
    case 4:
      r.right -= w;
      view.left = r.right;
      break;
    default:
      break;
  }
  return view;
}

class CViewItem : public IViewItem {
 public:
  CViewItem(CViewMgrImpl& mgr, std::string name, std::unique_ptr<IViewContext> context,
            std::unique_ptr<IViewHandler> handler)
      : mgr_(mgr), name_(std::move(name)), context_(std::move(context)), handler_(std::move(handler)) {}

  IViewItem* AddChild(const std::string& name, bool exclusive, std::unique_ptr<IViewContext> context,
                      std::unique_ptr<IViewHandler> handler) override;
  void SetView(std::unique_ptr<IViewContext> context, std::unique_ptr<IViewHandler> handler) override {
    context_ = std::move(context);
    handler_ = std::move(handler);
  }
  // The flags must be set before Relayout reads them. The focus goes last, when the handler has
  // already been told to show its window.
  void Show(bool setFocus) override {
    MarkShown();
    mgr_.Relayout();
    if (setFocus) SetFocus();
  }
  void Hide() override {
    if (!shown_) return;
    // The active child of an exclusive parent stands for that parent, so the climb goes on and
    // clears the parent's flag instead. A plain parent's GetActive returns the parent itself,
    // which ends the climb. The starting view may thus keep its flag and come back when the parent
    // is shown again.
    CViewItem* view = this;
    while (view->parent_ && view->parent_->GetActive() == view) view = view->parent_;
    view->shown_ = false;
    mgr_.Relayout();
    mgr_.SetDefaultFocus();
  }
  bool IsVisible() const override {
    if (handler_ && handler_->IsVisible()) return true;
    return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->IsVisible(); });
  }
  bool SetFocus() override {
    if (!shown_) return false;
    IViewItem* active = GetActive();
    // An exclusive view hands the focus to its active child; the child's own result is not passed
    // on.
    if (active != this) {
      active->SetFocus();
      return true;
    }
    if (!handler_) return false;
    handler_->SetFocus();
    return true;
  }
  bool HasFocus() const override {
    if (handler_ && handler_->HasFocus()) return true;
    return std::any_of(children_.begin(), children_.end(), [](const auto& c) { return c->HasFocus(); });
  }
  void Invalidate() override {
    if (!shown_) return;
    if (handler_) handler_->Invalidate();
    for (auto& child : children_) child->Invalidate();
  }
  void Update() override {
    if (!shown_) return;
    if (handler_) handler_->Update();
    for (auto& child : children_) child->Update();
  }
  void SetActiveChild(IViewItem*) override {}
  IViewItem* GetActive() override { return this; }
  bool IsShown() const override { return shown_; }
  const std::string& GetName() const override { return name_; }

  // Lays this view out in the free rectangle r of its level.
  void Layout(RECT& r, double zoom) {
    if (!shown_) return;
    RECT v = r;
    // A view with no context, or with a negative size, takes the whole free rectangle and leaves
    // an empty one to the siblings after it.
    if (context_ && context_->GetSize().first >= 0) {
      v = PlaceView(r, *context_, zoom);
    } else {
      r = RECT{0, 0, 0, 0};
    }
    // The children cut their strips out of v first, so the handler below is given only the rest.
    for (auto& child : children_) child->Layout(v, zoom);
    if (handler_) {
      handler_->Move(v.left, v.top, v.right, v.bottom);
      handler_->Invalidate();
    } else if (!context_) {
      // With neither window nor context the view merely groups its children, so what they left
      // goes back to the siblings that follow. If 554 x 728 was free and a child took 22 pixels at
      // the top, 554 x 706 is returned.
      r = v;
    }
  }
  void ApplyVisibility() {
    if (!shown_) {
      HideAll();
      return;
    }
    // Has to run before the handlers are shown, since IsVisible asks them. Once a window is
    // visible, later layouts skip OnShow.
    if (!IsVisible() && context_) context_->OnShow();
    // Hides the children that go before showing the others, so two exclusive siblings are not
    // visible together in between.
    for (auto& child : children_)
      if (!child->shown_) child->HideAll();
    for (auto& child : children_) child->ApplyVisibility();
    if (handler_) handler_->Show();
  }
  void HideAll() {
    // Must be read before the handlers are hidden, or the change would go unnoticed and OnHide
    // would not be called. The shown_ flags stay as they are, so the views below return with their
    // ancestor.
    const bool wasVisible = IsVisible();
    for (auto& child : children_) child->HideAll();
    if (handler_) handler_->Hide();
    if (wasVisible && context_) context_->OnHide();
  }

 // Members open to the manager and the exclusive view of this file.
  void MarkShown() {
    shown_ = true;
    if (!parent_) return;
    // The climb ends at the first parent that already has the flag.
    if (!parent_->shown_) parent_->MarkShown();
    parent_->SetActiveChild(this);
  }

  friend class ::ViewMgr::CViewMgrImpl;
  CViewMgrImpl& mgr_;
  std::string name_;
  std::unique_ptr<IViewContext> context_;
  std::unique_ptr<IViewHandler> handler_;
  CViewItem* parent_ = nullptr;
  std::vector<std::unique_ptr<CViewItem>> children_;
  bool shown_ = false;
};

// A view whose children exclude each other: showing one hides the others.
class CViewItemEx : public CViewItem {
 public:
  using CViewItem::CViewItem;
  // Leaves exactly one child flagged by clearing all flags and then setting one. A pointer that is
  // no child is refused before any flag changes.
  void SetActiveChild(IViewItem* view) override {
    const bool isChild =
        std::any_of(children_.begin(), children_.end(), [view](const auto& c) { return c.get() == view; });
    if (!STX_VERIFY_MSG(isChild, "active view is no child of the view")) return;
    for (auto& child : children_) child->shown_ = false;
    for (auto& child : children_)
      if (child.get() == view) {
        child->shown_ = true;
        active_ = child.get();
      }
  }
  IViewItem* GetActive() override { return active_ ? active_ : this; }

 private:
  CViewItem* active_ = nullptr;
};

IViewItem* CViewItem::AddChild(const std::string& name, bool exclusive, std::unique_ptr<IViewContext> context,
                               std::unique_ptr<IViewHandler> handler) {
  std::unique_ptr<CViewItem> view =
      exclusive ? std::make_unique<CViewItemEx>(mgr_, name, std::move(context), std::move(handler))
                : std::make_unique<CViewItem>(mgr_, name, std::move(context), std::move(handler));
  CViewItem* raw = view.get();
  // AddItem finds the parent by name_ and sets parent_ in the new view. When it refuses, nothing
  // has been registered, so the view is simply destroyed on return.
  if (!mgr_.AddItem(name_, name, raw)) return nullptr;
  children_.push_back(std::move(view));
  return raw;
}

}  // namespace ViewMgr_private

using ViewMgr_private::CViewItem;

CViewMgrImpl::CViewMgrImpl(const std::string& rootName)
    : root(std::make_unique<CViewItem>(*this, rootName, nullptr, nullptr)) {
  // The root starts unflagged like any view, so Resize moves no window until a shown view has
  // marked its ancestors.
  m_Map[rootName] = root.get();
}

// Defined here because destroying root needs the full CViewItem, which is only declared where the
// class is defined.
CViewMgrImpl::~CViewMgrImpl() = default;

bool CViewMgrImpl::AddItem(const std::string& parent, const std::string& child, CViewItem* view) {
  if (!STX_VERIFY_MSG(!child.empty(), "view added without a name")) return false;
  if (!STX_VERIFY_MSG(m_Map.find(child) == m_Map.end(), "view name used twice")) return false;
  CViewItem* parentView = root.get();
  if (!parent.empty()) {
    auto it = m_Map.find(parent);
    if (!STX_VERIFY_MSG(it != m_Map.end(), "no parent view of that name")) return false;
    parentView = it->second;
  }
  view->parent_ = parentView;
  m_Map[child] = view;
  return true;
}

void CViewMgrImpl::Relayout() {
  RECT r = client;
  root->Layout(r, zoom);
  root->ApplyVisibility();
}

bool CViewMgrImpl::SetDefaultFocus() {
  // Goes by visibility and not by the flag, so a flagged view under a hidden parent is passed
  // over.
  for (CViewItem* view : focusOrder)
    if (view->IsVisible()) {
      view->SetFocus();
      return true;
    }
  return false;
}

CViewMgr::CViewMgr(const std::string& rootName) : m_pImpl(std::make_unique<CViewMgrImpl>(rootName)) {}
CViewMgr::~CViewMgr() = default;

IViewItem* CViewMgr::GetViewItem(const std::string& name) const {
  if (name.empty()) return m_pImpl->root.get();
  auto it = m_pImpl->m_Map.find(name);
  return it == m_pImpl->m_Map.end() ? nullptr : it->second;
}

void CViewMgr::Resize(int cx, int cy) {
  m_pImpl->client = RECT{0, 0, cx, cy};
  m_pImpl->Relayout();
}

// Moves nothing by itself; the new zoom takes effect with the next layout, for example through
// Resize.
void CViewMgr::SetZoom(double zoom) { m_pImpl->zoom = zoom; }

void CViewMgr::AddFocusView(const std::string& name) {
  auto it = m_pImpl->m_Map.find(name);
  if (!STX_VERIFY_MSG(it != m_pImpl->m_Map.end(), "no view of that name to focus")) return;
  m_pImpl->focusOrder.push_back(it->second);
}

bool CViewMgr::SetDefaultFocus() { return m_pImpl->SetDefaultFocus(); }

bool CViewMgr::MoveFocus(bool forward, bool wrap) {
  const auto& order = m_pImpl->focusOrder;
  const int n = static_cast<int>(order.size());
  int start = -1;
  for (int i = 0; i < n && start < 0; ++i)
    if (order[static_cast<size_t>(i)]->HasFocus()) start = i;
  if (start < 0) return SetDefaultFocus();
  int i = start;
  for (;;) {
    i += forward ? 1 : -1;
    if (i >= n || i < 0) {
      if (!wrap) return false;
      i = i < 0 ? n - 1 : 0;
    }
    // A full round without a taker ends here, which also covers a list of one view.
    if (i == start) return false;
    if (order[static_cast<size_t>(i)]->SetFocus()) return true;
  }
}

bool CViewMgr::HasFocus() const {
  return std::any_of(m_pImpl->focusOrder.begin(), m_pImpl->focusOrder.end(),
                     [](const CViewItem* v) { return v->HasFocus(); });
}

CHWndView::CHWndView(HWND hWnd) : m_hWnd(hWnd) { STX_VERIFY_MSG(hWnd, "window view made without a window"); }
void CHWndView::Show() {
  if (m_hWnd) ShowWindow(m_hWnd, SW_SHOW);
}
void CHWndView::Hide() {
  if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
}
void CHWndView::Move(int left, int top, int right, int bottom) {
  // FALSE suppresses the repaint; Layout calls Invalidate right after the move instead.
  if (m_hWnd) MoveWindow(m_hWnd, left, top, right - left, bottom - top, FALSE);
}
void CHWndView::Invalidate() {
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}
void CHWndView::Update() {
  if (m_hWnd) UpdateWindow(m_hWnd);
}
void CHWndView::SetFocus() {
  if (m_hWnd) ::SetFocus(m_hWnd);
}
bool CHWndView::IsVisible() const { return m_hWnd && IsWindowVisible(m_hWnd); }
bool CHWndView::HasFocus() const {
  if (!m_hWnd) return false;
  // GetFocus names the innermost window, so the climb through the parents lets a focused control
  // inside the view count as well.
  for (HWND w = GetFocus(); w; w = GetParent(w))
    if (w == m_hWnd) return true;
  return false;
}

}  // namespace ViewMgr
