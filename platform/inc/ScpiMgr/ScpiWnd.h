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
#include "win/win.h"

namespace BrellScpi {

// The status line's display of a parser error (the window's owner shows it
// on the front panel); called on the window's thread.
using ParserErrorDisplay = void (*)(int happening);

class ScpiWnd {
 public:
  // display: where the parser errors the bridges post are shown; null
  // drops them.
  explicit ScpiWnd(ParserErrorDisplay display = nullptr) : display_(display) {}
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

 private:
  ParserErrorDisplay display_;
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
