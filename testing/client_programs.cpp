#include "testing/client_programs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace torva::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";  // the system's, not a user's own

}  // namespace

std::pair<std::string, int> RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"popen failed", -1};
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  const int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool HasProgram(const std::string& name) { return RunCommand("command -v " + name).second == 0; }

std::string PyvisaMissing() {
  if (access(kPython, X_OK) != 0) return std::string(kPython) + " is missing (Debian package python3)";
  if (RunCommand(std::string(kPython) + " -c 'import pyvisa, pyvisa_py'").second != 0)
    return "pyvisa with its Python backend is missing (Debian package python3-pyvisa-py)";
  return {};
}

std::pair<std::string, int> RunPython(const std::string& script, const std::string& arguments) {
  static std::atomic<int> serial{0};
  const std::string file = ::testing::TempDir() + "torva_client_" + std::to_string(getpid()) + "_" +
                           std::to_string(++serial) + ".py";
  std::ofstream(file) << script;
  auto result = RunCommand(std::string(kPython) + " " + file + " " + arguments);
  std::remove(file.c_str());
  return result;
}

std::string SocketResource(int port) { return "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }

std::pair<std::string, int> RunPyvisa(const std::string& body, const std::string& resource) {
  const std::string script =
      "import sys\n"
      "import pyvisa\n"
      "rm = pyvisa.ResourceManager('@py')\n"
      "def session(name=sys.argv[1]):\n"
      "    return rm.open_resource(name, read_termination='\\n', write_termination='\\n', timeout=20000)\n"
      "inst = session()\n"
      "def ask(*queries):\n"
      "    for query in queries:\n"
      "        print(inst.query(query).strip())\n" +
      body + "\nrm.close()\n";
  return RunPython(script, "'" + resource + "'");
}

}  // namespace torva::test
