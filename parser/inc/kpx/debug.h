#pragma once
// What the parser asks of the debug tee connected as its "scpiDebug" port:
// note the first error of a message, give the message's text with the error
// marked, and learn where program messages end. The tee itself wraps the
// port's driver and is built on this interface.
//
// Thread: the session's worker thread.
#include <cstddef>

#include "kpx/module.h"

class Scpi_DebugSink : public Kpx_Module {
 public:
  virtual void NoteError(Kpx_Happening happening) = 0;
  // Fills `buffer` (NUL-terminated, at most size - 1 characters) with the
  // current message's input and the error marked; false when the tee keeps
  // no record (the buffer is then empty).
  virtual bool ErrorText(char* buffer, size_t size) = 0;
  virtual void MessageBoundary(bool messageEnded) = 0;
};
