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
#include <cstdint>
#include <functional>

#include "win/win.h"

namespace BrellScpi {

// The status line's display of a parser error (the window's owner shows it
// on the front panel); called on the window's thread. call: the number of
// the bridged call whose failure the error reports (the port reports the
// status its command came back with), 0 for an error of no call.
using ParserErrorDisplay = void (*)(int happening, uint64_t call);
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
  void DisplayParserError(int happening, uint64_t call) const;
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

// The bridges number their calls from 1. While the executor runs a call,
// that number is the running call on the executor's thread; a nested call
// (a modal loop inside a command serves the executor) runs under its own
// number and the outer one is back after it. So what a command shows while
// it runs (an error in detail) and its port's later report of the error
// it failed with can be known as one.
//
// The number of the call running on the calling thread: 0 outside a call
// and on every thread but the executor's.
uint64_t RunningBridgedCall();

// Marks the call of that number as running on the calling thread for its
// life: the executor around each call it runs, a test in its place.
class BridgedCallScope {
 public:
  explicit BridgedCallScope(uint64_t call);
  ~BridgedCallScope();
  BridgedCallScope(const BridgedCallScope&) = delete;
  BridgedCallScope& operator=(const BridgedCallScope&) = delete;

 private:
  uint64_t outer_;
};

// Where the bridges find the executor. Publish makes the window known and
// releases every bridge waiting for it; Withdraw (at shutdown, before the
// window goes) makes the bridges fail at once from then on.
void PublishExecutor(HWND window);
void WithdrawExecutor();
// Back to the state before start-up: bridges wait again. For tests.
void ResetExecutorRegistry();

}  // namespace BrellScpi
