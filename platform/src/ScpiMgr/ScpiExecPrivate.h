#pragma once
// Shared between the executor window and the bridges.
#include <vector>

#include "win/win.h"

namespace BrellScpi {

// The three private messages of the executor window.
// command: wParam const char* text, lParam ScpiArgs* (values in)
// query:   wParam const char* header, lParam ScpiArgs* (values in, response out)
// error:   wParam "" (an empty text), lParam the happening, sign-extended
UINT ScpiCommandMessage();
UINT ScpiQueryMessage();
UINT ScpiParserErrorMessage();

// The parser errors posted to the executor and not shown yet, oldest
// first; taking them marks them shown. The executor shows them before it
// runs a command or query, so that an error a port reported before its
// next command reaches the status line before what that command shows,
// although the window serves the sent command ahead of the posted error.
std::vector<int> TakeUnshownParserErrors();

}  // namespace BrellScpi
