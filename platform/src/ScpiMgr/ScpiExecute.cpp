/*
 * Runs a command or query text on a fresh ScpiStream with the caller's argument list and turns a
 * ScpiException into a returned code, with 0 for success.
 */
#include "ScpiMgr/ScpiExecute.h"

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "stx/assert.h"

using ScpiMgr::kScpiExecutionError;

namespace {

// Runs fn on a stream for text with the caller's values; 0 or the code.
template <class Fn>
int RunOnStream(const char* text, ScpiArgs& args, Fn fn) {
  try {
    ScpiStream stream = Scpi(text);
    stream.Args().TakeFrom(args);
    fn(stream);
    // Finish stays inside the try, so a failure it throws is returned as a code too.
    stream.Finish();
    return 0;
  } catch (const ScpiException& e) {
    // After a failure the caller's list is empty, so no partial values pass for a response.
    args.Clear();
    return e.code;
  }
}

}  // namespace

int ScpiMgr::RunScpiCommand(const char* command, ScpiArgs& args) {
  return RunOnStream(command, args, [](ScpiStream& s) { s.Command(); });
}

int ScpiMgr::RunScpiQuery(const char* header, ScpiArgs& args) {
  return RunOnStream(header, args, [&args](ScpiStream& s) {
    s.Query();
    // The response replaces the caller's input values in the same list.
    s.Args().MoveTo(args);
  });
}

int brell_com_entries::SendScpiCmd(const char* command, ScpiArgs* args) {
  if (!STX_VERIFY_MSG(command && args, "SCPI command without its text or argument list")) return kScpiExecutionError;
  return ScpiMgr::RunScpiCommand(command, *args);
}

int brell_com_entries::SendScpiQry(const char* header, ScpiArgs* args) {
  if (!STX_VERIFY_MSG(header && args, "SCPI query without its header or argument list")) return kScpiExecutionError;
  return ScpiMgr::RunScpiQuery(header, *args);
}
