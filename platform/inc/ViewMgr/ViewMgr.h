#pragma once
// The main window's layout: a tree of named views. A view may own a window
// (its handler) and a layout context saying on which side of the space its
// elder siblings left it takes a strip, and how thick. Laying out walks the
// tree like a dock layout: each shown view cuts its strip off the rectangle
// still free at its level, its children share that strip the same way, and
// what they leave goes to the view's own window. Views are shown and hidden
// by name; the keyboard focus moves through an ordered list of views.
//
// Thread: the UI thread only.
#include <memory>
#include <string>
#include <utility>

namespace ViewMgr {

// What a view does to its window.
class IViewHandler {
 public:
  virtual ~IViewHandler() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Right and bottom exclusive; no repaint (Invalidate follows).
  virtual void Move(int left, int top, int right, int bottom) = 0;
  virtual void Invalidate() = 0;
  virtual void Update() = 0;
  virtual void SetFocus() = 0;
  virtual bool IsVisible() const = 0;
  virtual bool HasFocus() const = 0;
};

// Where a view sits in the free rectangle of its level.
class IViewContext {
 public:
  virtual ~IViewContext() = default;
  virtual int GetSide() const = 0;
  // (size, absolute): absolute sizes are pixels at zoom 1.0, the others
  // percent of the free rectangle. A negative size places nothing.
  virtual std::pair<int, bool> GetSize() const = 0;
  // Hooks: the view is about to become visible, or was just hidden.
  virtual void OnShow() {}
  virtual void OnHide() {}
};

// Side codes: 0 left, 1 top, 2 right, 3 bottom (scaled by the zoom and
// held within the free rectangle), 4 right at the unscaled size without
// holding; any other code gives the view the whole free rectangle.
class CViewContext : public IViewContext {
 public:
  CViewContext(int side, int size, bool absolute) : side_(side), size_(size), absolute_(absolute) {}
  int GetSide() const override { return side_; }
  std::pair<int, bool> GetSize() const override { return {size_, absolute_}; }

 private:
  int side_;
  int size_;
  bool absolute_;
};

class IViewItem {
 public:
  virtual ~IViewItem() = default;
  // A new child view registered under name (unique in the manager); an
  // exclusive view shows at most one child at a time. Null when refused.
  virtual IViewItem* AddChild(const std::string& name, bool exclusive, std::unique_ptr<IViewContext> context,
                              std::unique_ptr<IViewHandler> handler) = 0;
  virtual void SetView(std::unique_ptr<IViewContext> context, std::unique_ptr<IViewHandler> handler) = 0;
  // Shows the view and its ancestors (an exclusive ancestor's other
  // children go), lays out and optionally takes the focus.
  virtual void Show(bool setFocus) = 0;
  // Hides the view, or the exclusive group whose shown child it is.
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  virtual bool SetFocus() = 0;
  virtual bool HasFocus() const = 0;
  virtual void Invalidate() = 0;
  virtual void Update() = 0;
  virtual void SetActiveChild(IViewItem* view) = 0;
  virtual IViewItem* GetActive() = 0;
  virtual bool IsShown() const = 0;
  virtual const std::string& GetName() const = 0;
};

class CViewMgrImpl;

class CViewMgr {
 public:
  explicit CViewMgr(const std::string& rootName);
  ~CViewMgr();
  CViewMgr(const CViewMgr&) = delete;
  CViewMgr& operator=(const CViewMgr&) = delete;

  // The view of that name, or null; an empty name gives the root.
  IViewItem* GetViewItem(const std::string& name) const;
  // The client rectangle becomes (0, 0, cx, cy), then everything is laid out.
  void Resize(int cx, int cy);
  // 1.0 to 2.0; takes effect at the next layout.
  void SetZoom(double zoom);
  // Appends a registered view to the focus order (an unknown one is refused).
  void AddFocusView(const std::string& name);
  // The first visible view of the focus order takes the focus; false when none is visible.
  bool SetDefaultFocus();
  // From the focused view of the focus order to the next (or previous) that
  // accepts the focus; without wrap, false past either end.
  bool MoveFocus(bool forward, bool wrap);
  bool HasFocus() const;

 private:
  std::unique_ptr<CViewMgrImpl> m_pImpl;
};

}  // namespace ViewMgr
