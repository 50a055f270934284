#pragma once
// The session a command came from, for the command classes that act on the
// sending port's own status registers and error queue.
//
// A command from a remote port or the STRING port carries that session's
// parser handle in its ScpiArgs; a command the program runs itself carries
// none and belongs to the internal STRING port, whose handle start-up sets
// here once it has made the port.
//
// Thread: UI thread (the commands); SetInternalScpiHandle at start-up and
// shutdown.
class ScpiArgs;
class Scpi_Parser;
class Shr_HappeningReporter;
using Scpi_Handle = Scpi_Parser;

namespace WexlHelper {

// The internal STRING port's parser handle; null to forget it.
void SetInternalScpiHandle(Scpi_Handle* handle);

// The parser handle of the command: its own, else the internal STRING
// port's; null when neither exists.
Scpi_Handle* GetScpiHandle(const ScpiArgs& args);
// That session's happening reporter (its parser's "hapreporter" module);
// null when there is none.
Shr_HappeningReporter* GetScpiHrHandle(const ScpiArgs& args);

}  // namespace WexlHelper
