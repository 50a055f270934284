#pragma once
// The SCPI executor window: the one place where SCPI text from other threads
// runs against the tree. It lives on the UI thread; the bridges of
// ScpiMgr/ScpiBridge.h send it their private messages (command, query,
// parser error). Its procedure clears the floating-point exception flags on
// entry and on exit, so no flag a command raised reaches the next message,
// and turns every exception into a status: none crosses back to the waiting
// port thread.
//
// The instance registry creates the window on the UI thread at start-up,
// publishes it for the bridges, and withdraws it before destroying it.
#include <functional>

#include "win/win.h"

namespace BrellScpi {

// The status line's display of a parser error (the window's owner shows it
// on the front panel); called on the window's thread.
using ParserErrorDisplay = void (*)(int happening);
// Invalidates the windows a set of the command header may have changed;
// called on the window's thread after each command it ran.
using ScreenInvalidator = std::function<void(const char* header)>;

// What a command sets is on the screen before the next query is answered:
// after each command the invalidator runs with its header, and the next
// query first paints every invalid window of the executor's top-level
// window (so a *OPC? or a screen image after a set shows the change).
// Queries that follow queries paint nothing, nor does a query when no
// window is invalid.
class ScpiWnd {
 public:
  // display: where the parser errors the bridges post are shown; null
  // drops them. invalidate: what a command may have changed; null for
  // nothing.
  explicit ScpiWnd(ParserErrorDisplay display = nullptr, ScreenInvalidator invalidate = nullptr)
      : display_(display), invalidate_(std::move(invalidate)) {}
  // Destroys the window (on its own thread).
  ~ScpiWnd();
  ScpiWnd(const ScpiWnd&) = delete;
  ScpiWnd& operator=(const ScpiWnd&) = delete;

  // Creates the window on the calling thread as a child of parent (null for
  // a window without parent). Null when the window could not be made.
  HWND Create(HWND parent);
  void Destroy();
  HWND GetHwnd() const { return m_hWnd; }
  // Shows a posted parser error through the display; the window's thread.
  void DisplayParserError(int happening) const;
  // After the command of that header: the invalidator runs, and the
  // screen is due.
  void CommandRan(const char* header);
  // Before a query: paints what is invalid when a command ran since the
  // last query.
  void PaintIfDue();

 private:
  ParserErrorDisplay display_;
  ScreenInvalidator invalidate_;
  bool paintDue_ = false;
  HWND m_hWnd = nullptr;
};

// Where the bridges find the executor. Publish makes the window known and
// releases every bridge waiting for it; Withdraw (at shutdown, before the
// window goes) makes the bridges fail at once from then on.
void PublishExecutor(HWND window);
void WithdrawExecutor();
// Back to the state before start-up: bridges wait again. For tests.
void ResetExecutorRegistry();

}  // namespace BrellScpi
