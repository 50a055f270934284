#pragma once
// The application core's and the macro host's way of not checking an
// HRESULT: a call whose answer is dropped on purpose hands it to
// IgnoreHresult with the reason, so the call site shows that the drop is
// deliberate and why (scripts/check-hresults names every other drop). The
// hardware layer and what drives it use AnaHw::IgnoreResult instead.
//
// Thread: any.
#include "com/hresult.h"

namespace BrellEvent {

// Why an HRESULT is not checked.
enum class Unchecked {
  // A setting is stored and answered for whatever the board object answers
  // (the trigger output's state: its line is driven again at every pulse).
  kSettingKept,
  // An automation event reaches every connected client; what a client's
  // handler answers is the client's own and goes to no caller.
  kEventDelivery,
  // A macro started from the macro dialog runs as a posted run request
  // does: the runtime shows the macro's own errors and no caller waits.
  kMacroRun,
  // A new project is made of fixed parts the runtime takes (the model's
  // name, Module1, Main); a project that could not be made leaves none
  // loaded, which the commands that need one report.
  kFixedProject,
};

constexpr void IgnoreHresult(HRESULT, Unchecked) {}

}  // namespace BrellEvent
