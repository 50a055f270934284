// torva_conf: changes the instrument's settings store (torvacfg.xml in the
// instrument home) from the command line, as the System menu changes it:
//
//   torva_conf [--home DIR] telnet_stat=1 socket_stat=1
//
// Known keys only; booleans take 0 or 1, texts and access codes any
// non-empty text (the rest of the argument after "=", blanks included),
// the others whole numbers. Without a key=value it prints every setting as
// the instrument would read it; an access code is stored as a salted
// digest and shown only as "set" or "default".
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/brell_conf.h"
#include "fs/home.h"
#include "program/CommandLine.h"

namespace {

enum class Kind { Number, Boolean, Text, Code };

struct Key {
  const std::string* name;
  Kind kind;
  std::string (*read)();  // as the instrument reads it, default included
  bool (*setCode)(const std::string&) = nullptr;  // Kind::Code: stores the digest
};

std::string ReadGpib() { return std::to_string(brell_conf_get_gpib_addr()); }
std::string ReadTelnet() { return std::to_string(brell_conf_get_telnet_stat()); }
std::string ReadSocket() { return std::to_string(brell_conf_get_socket_stat()); }
std::string ReadVxiStat() { return std::to_string(brell_conf_get_vxi11_stat()); }
std::string ReadVxiAddr() { return std::to_string(brell_conf_get_vxi11_addr()); }
std::string ReadSerStat() { return std::to_string(brell_conf_get_dusb_dmy_ser_stat()); }
std::string ReadSerNo() { return std::to_string(brell_conf_get_dusb_dmy_ser_no()); }
std::string ReadAutomag() { return std::to_string(brell_conf_get_display_automag()); }
std::string ReadMag() { return std::to_string(brell_conf_get_display_mag()); }
std::string ReadDcomAccount() { return brell_conf_get_dcom_account(); }
std::string ReadKelvoSim() { return std::to_string(brell_conf_get_kelvo_sim()); }
std::string ReadBoardSim() { return std::to_string(brell_conf_get_board_sim()); }
std::string ReadPrinter() { return brell_conf_get_printer(); }
std::string ReadServiceCode() { return brell_conf_service_code_set() ? "set" : "default"; }
std::string ReadAdminCode() { return brell_conf_admin_code_set() ? "set" : "default"; }

const Key kKeys[] = {
    {&BrellConfKeys::kGpibAddr, Kind::Number, &ReadGpib},
    {&BrellConfKeys::kTelnetStat, Kind::Boolean, &ReadTelnet},
    {&BrellConfKeys::kSocketStat, Kind::Boolean, &ReadSocket},
    {&BrellConfKeys::kVxi11Stat, Kind::Boolean, &ReadVxiStat},
    {&BrellConfKeys::kVxi11Addr, Kind::Number, &ReadVxiAddr},
    {&BrellConfKeys::kDusbDmySerStat, Kind::Boolean, &ReadSerStat},
    {&BrellConfKeys::kDusbDmySerNo, Kind::Number, &ReadSerNo},
    {&BrellConfKeys::kDisplayAutomag, Kind::Boolean, &ReadAutomag},
    {&BrellConfKeys::kDisplayMag, Kind::Number, &ReadMag},
    {&BrellConfKeys::kDcomAccount, Kind::Text, &ReadDcomAccount},
    {&BrellConfKeys::kKelvoSim, Kind::Boolean, &ReadKelvoSim},
    {&BrellConfKeys::kBoardSim, Kind::Boolean, &ReadBoardSim},
    {&BrellConfKeys::kPrinter, Kind::Text, &ReadPrinter},
    {&BrellConfKeys::kServiceCode, Kind::Code, &ReadServiceCode, &brell_conf_set_service_code},
    {&BrellConfKeys::kAdminCode, Kind::Code, &ReadAdminCode, &brell_conf_set_admin_code},
};

const Key* FindKey(const std::string& name) {
  for (const Key& k : kKeys)
    if (*k.name == name) return &k;
  return nullptr;
}

// Parses "key=value"; false (with a message) for anything else.
bool Apply(const std::string& assignment) {
  const size_t eq = assignment.find('=');
  const Key* key = eq == std::string::npos ? nullptr : FindKey(assignment.substr(0, eq));
  if (!key) {
    std::fprintf(stderr, "torva_conf: not a setting: %s\n", assignment.c_str());
    return false;
  }
  const std::string text = assignment.substr(eq + 1);
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  const bool number = !text.empty() && !*end;
  const bool anyText = key->kind == Kind::Text || key->kind == Kind::Code;
  if (text.empty() || (!anyText && !number) || (key->kind == Kind::Boolean && value != 0 && value != 1)) {
    std::fprintf(stderr, "torva_conf: bad value for %s: %s\n", key->name->c_str(), text.c_str());
    return false;
  }
  switch (key->kind) {
    case Kind::Boolean: return brell_conf_set_bool(*key->name, value != 0);
    case Kind::Number: return brell_conf_set_int(*key->name, static_cast<int>(value));
    case Kind::Text: return brell_conf_set_text(*key->name, text);
    case Kind::Code: return key->setCode(text);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const BrellStartup::ProgramOptions options = BrellStartup::SplitProgramOptions(args);
  if (!options.error.empty()) {
    std::fprintf(stderr, "torva_conf: %s\n", options.error.c_str());
    return 2;
  }
  if (!options.home.empty()) torva_fs::SetInstrumentHome(options.home);
  brell_conf_open();
  bool ok = true;
  for (const std::string& a : options.arguments) ok = Apply(a) && ok;
  if (options.arguments.empty())
    for (const Key& k : kKeys) std::printf("%s=%s\n", k.name->c_str(), k.read().c_str());
  brell_conf_close();
  return ok ? 0 : 1;
}
