#pragma once
// Shared between the executor window and the bridges.
#include <cstdint>
#include <vector>

#include "win/win.h"

namespace BrellScpi {

// A command or query as a bridge sends it: its text and the number the
// bridge gave the call (BrellScpi::RunningBridgedCall, ScpiMgr/ScpiWnd.h).
struct BridgedCall {
  const char* text;
  uint64_t number;
};

// The three private messages of the executor window.
// command: wParam const BridgedCall* (the command's text), lParam ScpiArgs* (values in)
// query:   wParam const BridgedCall* (the header), lParam ScpiArgs* (values in, response out)
// error:   wParam "" (an empty text), lParam the happening, sign-extended
UINT ScpiCommandMessage();
UINT ScpiQueryMessage();
UINT ScpiParserErrorMessage();

// A parser error as reported: its happening, and the number of the bridged
// call whose failure it reports (0 when it reports none).
struct ReportedError {
  int happening;
  uint64_t call;
  bool operator==(const ReportedError&) const = default;
};

// The parser errors posted to the executor and not shown yet, oldest
// first; taking them marks them shown. The executor shows them before it
// runs a command or query, so that an error a port reported before its
// next command reaches the status line before what that command shows,
// although the window serves the sent command ahead of the posted error.
std::vector<ReportedError> TakeUnshownParserErrors();

}  // namespace BrellScpi
