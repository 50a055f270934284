#pragma once
// A view handler over a window. UI thread only.
#include "ViewMgr/ViewMgr.h"
#include "win/win.h"

namespace ViewMgr {

class CHWndView : public IViewHandler {
 public:
  // A null window is a broken invariant; such a handler does nothing.
  explicit CHWndView(HWND hWnd);
  void Show() override;
  void Hide() override;
  void Move(int left, int top, int right, int bottom) override;
  void Invalidate() override;
  void Update() override;
  void SetFocus() override;
  bool IsVisible() const override;
  // The focus window is this window or one below it.
  bool HasFocus() const override;

 private:
  HWND m_hWnd;
};

}  // namespace ViewMgr
