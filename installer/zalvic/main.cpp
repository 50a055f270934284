// zalvic: writes the DCOM settings of the program's automation server into
// the registry of an instrument home, as an installer runs it:
//
//   zalvic [--home DIR] [ACCOUNT]
//
// With exactly one argument that is the account granted launch and access
// rights; otherwise the setting "dcom_account" (torva_conf; "Instrument"
// by default) names it. The first line printed is the account; a failure
// adds one line and the exit code 1 (2 for a malformed option).
#include <cstdio>
#include <string>
#include <vector>

#include "DcomAppId.h"
#include "base/brell_conf.h"
#include "fs/home.h"
#include "program/CommandLine.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  BrellStartup::ProgramOptions options = BrellStartup::SplitProgramOptions(args);
  if (options.error.empty() && (options.telnetPort != -1 || options.socketPort != -1))
    options.error = "the only option is --home DIR";
  if (!options.error.empty()) {
    std::fprintf(stderr, "zalvic: %s\n", options.error.c_str());
    return 2;
  }
  if (!options.home.empty()) torva_fs::SetInstrumentHome(options.home);

  std::string account;
  if (options.arguments.size() == 1) {
    account = options.arguments.front();
  } else {
    brell_conf_open();
    account = brell_conf_get_dcom_account();
    brell_conf_close();
  }
  Zalvic::PrintLine(account);
  try {
    return Zalvic::ConfigureDcomAppId(account) ? 0 : 1;
  } catch (...) {
    Zalvic::PrintLine("Error: Catch exception.");
    return 1;
  }
}
