#pragma once
// The session a command came from, for the command classes that act on the
// sending port's own status registers and error queue.
//
// A command from a remote port or the STRING port carries that session's
// parser handle in its ScpiArgs; a command the program runs itself carries
// none and belongs to the internal STRING port, whose handle the program
// context holds (ProgramContext::internalScpi) while the port exists.
//
// Thread: UI thread (the commands).
class ScpiArgs;
class Scpi_Parser;
class Shr_HappeningReporter;
using Scpi_Handle = Scpi_Parser;

namespace WexlHelper {

// The parser handle of the command: its own, else the internal STRING
// port's; null when neither exists.
Scpi_Handle* GetScpiHandle(const ScpiArgs& args);
// That session's happening reporter (its parser's "hapreporter" module);
// null when there is none.
Shr_HappeningReporter* GetScpiHrHandle(const ScpiArgs& args);

}  // namespace WexlHelper
