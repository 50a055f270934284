// zalvic: writes the DCOM settings of the program's automation server into
// the registry of an instrument home, as an installer runs it:
//
//   zalvic [--home DIR] [ACCOUNT]
//
// With exactly one argument that is the account granted launch and access
// rights; otherwise the setting "dcom_account" (torva_conf; "Instrument"
// by default) names it. The first line printed is the account; a failure
// adds one line, what the user must do where zalvic knows it (else the
// failing step's own), and the exit code 1. "--help" prints the usage; an option it does not
// know ends with 2.
#include <cstdio>
#include <string>
#include <vector>

#include "DcomAppId.h"
#include "base/brell_conf.h"
#include "fs/home.h"
#include "program/CommandLine.h"

namespace {

constexpr const char kUsage[] =
    "Usage: zalvic [--home DIR] [ACCOUNT]\n"
    "Writes the DCOM settings of torva's automation server (RunAs, LaunchPermission and\n"
    "AccessPermission) into its AppID key in the home's registry, DIR/registry.xml. The key is\n"
    "made by \"torva -RegServer\": run that first. ACCOUNT, a user of this computer, may launch\n"
    "and call the server; without exactly one ACCOUNT the setting dcom_account names it\n"
    "(torva_conf dcom_account=NAME; default Instrument). Nothing on Linux enforces these\n"
    "settings: they are kept for what reads the registry.\n"
    "\n"
    "Options:\n"
    "  --home DIR    the instrument home (else $TORVA_HOME, else $XDG_DATA_HOME/torva)\n"
    "  --help        this text\n"
    "\n"
    "The first line printed is the account; a failure adds one line: what to do, or what failed.\n"
    "Exit status: 0 written, 1 not written, 2 a bad option.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const BrellStartup::ToolOptions options = BrellStartup::SplitToolOptions(args);
  if (!options.error.empty()) {
    std::fprintf(stderr, "zalvic: %s\n%s", options.error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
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
  } catch (const Zalvic::UnknownAccount&) {
    Zalvic::PrintLine("The account " + account +
                      " is no user of this computer: name one (zalvic ACCOUNT) or set it with "
                      "\"torva_conf dcom_account=NAME\".");
    return 1;
  } catch (...) {
    Zalvic::PrintLine("Error: Catch exception.");
    return 1;
  }
}
