#pragma once
// The internal string port as the program's own callers see it: SCPI text
// run through the instrument's parser stack without any I/O channel. The
// automation Application object's Parse (and through it the macros) uses
// it; the registry owns the port from the enabling of the remote ports to
// the start of the shutdown.
//
// Thread: the UI thread.
#include "com/oleauto.h"

class IStringParser {
 public:
  virtual ~IStringParser() = default;
  // Runs the text; *response receives the answer as a new BSTR, or null
  // when there is none. E_FAIL when the port cannot run anything now
  // (another port is evaluating a command; the refusal is queued as -200 in
  // this port's error queue).
  virtual HRESULT Parse(BSTR command, BSTR* response) = 0;
};
