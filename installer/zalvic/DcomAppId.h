#pragma once
// The DCOM settings of the program's automation server, written at
// installation into its AppID key (made by "torva -RegServer" in the same
// instrument home): the server runs as the interactive user, and two
// self-relative security descriptors say who may launch it and who may call
// it, naming the given account among others. Nothing on this system
// enforces them; they are kept for what reads the registry.
//
// Thread: the tool's main thread.
#include <stdexcept>
#include <string>

#include "win/win.h"

namespace Zalvic {

// The system's text for an error code of the registry or security calls;
// empty for 0.
std::string ErrorText(LONG code);

// What ConfigureDcomAppId throws for an account that is not a user of
// this computer.
struct UnknownAccount : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Builds both descriptors for account and sets "RunAs", "LaunchPermission"
// and "AccessPermission" as one registry change. Prints nothing on success.
// A failing step prints one line on the standard output stream (for a
// missing AppID key the one that says to register the server first, else
// the step's own) and gives false; nothing is written then. An account that is not a user
// of this computer throws UnknownAccount; memory running out while the
// SIDs are made throws too.
bool ConfigureDcomAppId(const std::string& account);

// Writes one line to the standard output stream and flushes it.
void PrintLine(const std::string& line);

}  // namespace Zalvic
