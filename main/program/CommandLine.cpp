#include "program/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace BrellStartup {
namespace {

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The word after the argument's leading "-" and "/" characters; empty when
// it has none.
std::string_view RegistrationWord(std::string_view arg) {
  const size_t start = arg.find_first_not_of("-/");
  if (start == 0 || start == std::string_view::npos) return {};
  return arg.substr(start);
}

struct SwitchRow {
  const char* name;
  bool StartupSwitches::*flag;
};

constexpr SwitchRow kSwitches[] = {
    {"s", &StartupSwitches::simulation},  {"ng", &StartupSwitches::gpibOff},
    {"fp", &StartupSwitches::frontPanel}, {"wn", &StartupSwitches::notMaximized},
    {"ns", &StartupSwitches::noDataRoot}, {"nu", &StartupSwitches::usbDeviceOff},
    {"update", &StartupSwitches::update}, {"quorvel", &StartupSwitches::quorvel},
};

// A port number 0 .. 65535.
bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  port = std::stoi(text);
  return port <= 65535;
}

}  // namespace

ProgramOptions SplitProgramOptions(std::span<const std::string> args) {
  ProgramOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--telnet-port" || arg == "--socket-port" || arg == "--vxi11-port") {
      int& port = arg == "--telnet-port"   ? options.telnetPort
                  : arg == "--socket-port" ? options.socketPort
                                           : options.vxi11Port;
      if (i + 1 >= args.size() || !ParsePort(args[i + 1], port)) {
        options.error = arg + " needs a port number";
        break;
      }
      ++i;
    } else if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--home") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        options.error = "--home needs a folder";
        break;
      }
      options.home = args[++i];
    } else if (arg.starts_with("--home=")) {
      options.home = arg.substr(7);
      if (options.home.empty()) options.error = "--home needs a folder";
    } else {
      options.arguments.push_back(arg);
    }
  }
  return options;
}

RegistrationRequest FindRegistrationRequest(std::span<const std::string> arguments) {
  for (const std::string& arg : arguments) {
    const std::string_view word = RegistrationWord(arg);
    if (SameWord(word, "UnregServer")) return RegistrationRequest::Unregister;
    if (SameWord(word, "RegServer")) return RegistrationRequest::Register;
  }
  return RegistrationRequest::None;
}

StartupSwitches ParseStartupSwitches(std::span<const std::string> arguments) {
  StartupSwitches s;
  for (const std::string& arg : arguments) {
    if (arg.empty()) continue;
    const std::string_view name = std::string_view(arg).substr(1);
    for (const SwitchRow& row : kSwitches)
      if (SameWord(name, row.name)) s.*row.flag = true;
  }
  if (s.update) s.simulation = true;
  return s;
}

}  // namespace BrellStartup
