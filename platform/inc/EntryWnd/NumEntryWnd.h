#pragma once
// The numeric entry window: the numeric entry control dressed with a frame
// of the value's title at the left and, at the right, fine and coarse step
// buttons and a close button, on a grey gradient that brightens while the
// entry has the keyboard focus. The step buttons press the arrow and page
// keys for the edit (so it steps and accelerates as for the keyboard): one
// key-down at once, another after 500 ms, then one every 1000 / (speed + 2)
// ms (speed: the keyboard repeat speed, 0 to 31), the key-up on release.
//
// Thread: the UI thread only; the repeat timer fires on it.
#include <functional>
#include <memory>

#include "BtnMgr/BtnMgr.h"
#include "EntryWnd/NumEntryCtrl.h"

namespace EntryWnd {

// The clock of the step buttons' key repeat. The default runs a thread
// timer of the UI thread and reads the keyboard repeat speed; tests inject
// their own and fire it by hand.
class IRepeatClock {
 public:
  virtual ~IRepeatClock() = default;
  // Calls tick every periodMs until Stop or the next Start.
  virtual void Start(unsigned periodMs, std::function<void()> tick) = 0;
  virtual void Stop() = 0;
  // The keyboard repeat speed, 0 (slowest) to 31.
  virtual int KeyboardSpeed() = 0;
};
std::unique_ptr<IRepeatClock> MakeThreadTimerClock();

class CNumEntryFrm : public CNumEntryFrmBase {
 public:
  enum Button { kClose, kCoarseUp, kCoarseDown, kFineUp, kFineDown, kButtonCount };

  explicit CNumEntryFrm(CNumEntryCtrl& ctrl);
  ~CNumEntryFrm() override;

  void Layout() override;
  void Paint(HDC hdc) override;
  void OnLButtonDown(POINT pt) override;
  void OnMouseMove(POINT pt) override;
  void OnLButtonUp(POINT pt) override;
  void OnMouseLeave() override;

  // Replaces the repeat clock (the step buttons' timers).
  void SetRepeatClock(std::unique_ptr<IRepeatClock> clock);
  IRepeatClock& Clock() { return *clock_; }
  // Where Layout put the edit and a button (client coordinates).
  RECT GetEditArea() const { return editArea_; }
  RECT GetButtonRect(Button b) const;
  BtnMgr::CBtnMgr& Buttons() { return buttons_; }
  // The colour offset: 7 while the control has the focus, else 0.
  int Offset() const;

  class CNumEntryFrmBtn;

 private:
  RECT editArea_{};
  BtnMgr::CBtnMgr buttons_;
  CNumEntryFrmBtn* btn_[kButtonCount] = {};
  std::unique_ptr<IRepeatClock> clock_;
};

class CNumEntryWnd : public CNumEntryCtrl {
 public:
  CNumEntryWnd();
  ~CNumEntryWnd() override;

  // Hides the window; ReturnFocus gives the focus to the parent window.
  void Hide() override;
  void ReturnFocus() override;
  CNumEntryFrm& Frame() { return frame_; }

 private:
  CNumEntryFrm frame_;
};

}  // namespace EntryWnd
