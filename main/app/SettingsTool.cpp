// torva_conf: changes the instrument's settings store (torvacfg.xml in the
// instrument home) from the command line, as the System menu changes it:
//
//   torva_conf [--home DIR] telnet_stat=1 socket_stat=1
//
// Known keys only; booleans take 0 or 1, the others whole numbers. Without
// a key=value it prints every setting as the instrument would read it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/brell_conf.h"
#include "fs/home.h"

namespace {

struct Key {
  const std::string* name;
  bool boolean;
  int (*read)();  // as the instrument reads it, default included
};

int ReadGpib() { return brell_conf_get_gpib_addr(); }
int ReadTelnet() { return brell_conf_get_telnet_stat(); }
int ReadSocket() { return brell_conf_get_socket_stat(); }
int ReadVxiStat() { return brell_conf_get_vxi11_stat(); }
int ReadVxiAddr() { return brell_conf_get_vxi11_addr(); }
int ReadSerStat() { return brell_conf_get_dusb_dmy_ser_stat(); }
int ReadSerNo() { return brell_conf_get_dusb_dmy_ser_no(); }
int ReadAutomag() { return brell_conf_get_display_automag(); }
int ReadMag() { return brell_conf_get_display_mag(); }
int ReadKelvoSim() { return brell_conf_get_kelvo_sim(); }

const Key kKeys[] = {
    {&BrellConfKeys::kGpibAddr, false, &ReadGpib},      {&BrellConfKeys::kTelnetStat, true, &ReadTelnet},
    {&BrellConfKeys::kSocketStat, true, &ReadSocket},   {&BrellConfKeys::kVxi11Stat, true, &ReadVxiStat},
    {&BrellConfKeys::kVxi11Addr, false, &ReadVxiAddr},  {&BrellConfKeys::kDusbDmySerStat, true, &ReadSerStat},
    {&BrellConfKeys::kDusbDmySerNo, false, &ReadSerNo}, {&BrellConfKeys::kDisplayAutomag, true, &ReadAutomag},
    {&BrellConfKeys::kDisplayMag, false, &ReadMag},      {&BrellConfKeys::kKelvoSim, true, &ReadKelvoSim},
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
  if (text.empty() || *end || (key->boolean && value != 0 && value != 1)) {
    std::fprintf(stderr, "torva_conf: bad value for %s: %s\n", key->name->c_str(), text.c_str());
    return false;
  }
  return key->boolean ? brell_conf_set_bool(*key->name, value != 0)
                      : brell_conf_set_int(*key->name, static_cast<int>(value));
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
    for (const Key& k : kKeys) std::printf("%s=%d\n", k.name->c_str(), k.read());
  brell_conf_close();
  return ok ? 0 : 1;
}
