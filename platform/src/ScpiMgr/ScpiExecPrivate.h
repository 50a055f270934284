#pragma once
// Shared between the executor window and the bridges.
#include "win/win.h"

namespace BrellScpi {

// The three private messages of the executor window.
// command: wParam const char* text, lParam ScpiArgs* (values in)
// query:   wParam const char* header, lParam ScpiArgs* (values in, response out)
// error:   wParam "" (an empty text), lParam the happening, sign-extended
UINT ScpiCommandMessage();
UINT ScpiQueryMessage();
UINT ScpiParserErrorMessage();

}  // namespace BrellScpi
