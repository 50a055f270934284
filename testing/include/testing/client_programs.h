#pragma once
// Real client programs run from a test: a command line through the shell,
// and scripts for the system's Python with pyvisa and its pure Python
// backend (Debian python3-pyvisa-py).
#include <string>
#include <utility>

namespace torva::test {

// Runs a command line through the shell: what it wrote (standard output and
// error together) and its exit status, -1 when it did not end normally.
std::pair<std::string, int> RunCommand(const std::string& command);

// Whether the shell finds a program of that name.
bool HasProgram(const std::string& name);

// Why pyvisa cannot run here, for GTEST_SKIP; empty when it can.
std::string PyvisaMissing();

// Runs a Python script with the system's Python (which has pyvisa) and the
// given arguments, from a temporary file that is removed afterwards.
std::pair<std::string, int> RunPython(const std::string& script, const std::string& arguments);

// The VISA resource of a raw socket server on this host's loopback port.
std::string SocketResource(int port);
// Runs a pyvisa script body against a resource: in it `session(name)`
// opens a session (line feeds end messages both ways, 20 s time-out;
// without a name, on the resource given), `inst` is one opened before the
// body, `ask(query, ...)` prints inst's answer to each query on a line,
// and every session is closed after the body.
std::pair<std::string, int> RunPyvisa(const std::string& body, const std::string& resource);

}  // namespace torva::test
