// torva_conf: changes the instrument's settings store (torvacfg.xml in the
// instrument home) from the command line, as the System menu changes it:
//
//   torva_conf [--home DIR] telnet_stat=1 socket_stat=1
//
// Known keys only, each value checked by the store's rule for its key (the
// instrument reads the file by the same rule): booleans take 0 or 1, texts
// and access codes any non-empty text (the rest of the argument after "=",
// blanks included), reals a finite number, the others whole numbers in the
// range their meaning names. Every setting is checked first, then all are
// saved at once or none. Without a key=value it prints every setting as
// the instrument would read it; an access code is stored as a salted
// digest and shown only as "set" or "default". "--help" prints the usage
// and every setting with its default and meaning; an option it does not
// know ends with 2 (a bad setting with 1).
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/brell_conf.h"
#include "fs/home.h"
#include "program/CommandLine.h"

namespace {

// A setting as torva_conf shows it; what values it takes is the store's
// rule (brell_conf_rule_of), which the instrument reads it by too.
struct Key {
  const std::string* name;
  std::string (*read)();  // as the instrument reads it, default included
  // What read() gives in a home without settings, and what the setting
  // does (with the range of a number); "--help" prints both.
  const char* defaultText;
  const char* meaning;
  bool (*setCode)(const std::string&) = nullptr;  // an access code: stores the digest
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
std::string ReadBoardSimTimeScale() { return std::to_string(brell_conf_get_board_sim_time_scale()); }
std::string ShortReal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}
std::string ReadBoardSimCarrierHz() { return ShortReal(brell_conf_get_board_sim_carrier_hz()); }
std::string ReadBoardSimCarrierDbm() { return ShortReal(brell_conf_get_board_sim_carrier_dbm()); }
std::string ReadBoardSimA3Data() { return std::to_string(brell_conf_get_board_sim_a3_data()); }
std::string ReadBoardSimFailCmd() { return brell_conf_get_board_sim_fail_cmd(); }
std::string ReadBoardSimShortCmd() { return brell_conf_get_board_sim_short_cmd(); }
std::string ReadPrinter() { return brell_conf_get_printer(); }
std::string ReadServiceCode() { return brell_conf_service_code_set() ? "set" : "default"; }
std::string ReadAdminCode() { return brell_conf_admin_code_set() ? "set" : "default"; }

const Key kKeys[] = {
    {&BrellConfKeys::kGpibAddr, &ReadGpib, "17", "the GPIB port's talker/listener address, 1..30"},
    {&BrellConfKeys::kTelnetStat, &ReadTelnet, "0", "1: the telnet SCPI server serves port 5024"},
    {&BrellConfKeys::kSocketStat, &ReadSocket, "0", "1: the raw socket SCPI server serves port 5025"},
    {&BrellConfKeys::kVxi11Stat, &ReadVxiStat, "0",
     "1: the VXI-11 server serves TCPIP::<host>::INSTR (found through port 111)"},
    {&BrellConfKeys::kVxi11Addr, &ReadVxiAddr, "17",
     "the VXI-11 server's GPIB address: it also answers links to gpib0,<address>"},
    {&BrellConfKeys::kDusbDmySerStat, &ReadSerStat, "0",
     "1: the USB device port's serial is TorvaUSB and dusb_dmy_ser_no in two digits"},
    {&BrellConfKeys::kDusbDmySerNo, &ReadSerNo, "1", "the number in that serial"},
    {&BrellConfKeys::kDisplayAutomag, &ReadAutomag, "0",
     "1: the window's size sets the screen's magnification"},
    {&BrellConfKeys::kDisplayMag, &ReadMag, "125", "the screen's magnification in percent, 100..200"},
    {&BrellConfKeys::kDcomAccount, &ReadDcomAccount, "Instrument",
     "the account zalvic grants the automation server's rights to when given none"},
    {&BrellConfKeys::kKelvoSim, &ReadKelvoSim, "0",
     "1: a simulated downconverter is plugged in at start"},
    {&BrellConfKeys::kBoardSim, &ReadBoardSim, "0",
     "1: the simulated analog board server stands in for the board"},
    {&BrellConfKeys::kBoardSimTimeScale, &ReadBoardSimTimeScale, "1",
     "the percent of their length the simulated boards' settling waits take, 0..100 (100: real time)"},
    {&BrellConfKeys::kBoardSimCarrierHz, &ReadBoardSimCarrierHz, "1000000000",
     "the frequency of the carrier at the simulated boards' input, Hz"},
    {&BrellConfKeys::kBoardSimCarrierDbm, &ReadBoardSimCarrierDbm, "-10",
     "the level of the carrier at the simulated boards' input, dBm"},
    {&BrellConfKeys::kBoardSimA3Data, &ReadBoardSimA3Data, "1",
     "0: the simulated A3 board answers its data operations with empty blocks (a board that delivers nothing)"},
    {&BrellConfKeys::kBoardSimFailCmd, &ReadBoardSimFailCmd, "",
     "a measurement or FP DSP command (id such as 0x140001d, or name such as ReadSpData) the simulated boards fail, "
     "or an operation of the simulated downconverter that fails (its correction reads GetCorrValueA..D, the signal "
     "search's GetTestpassfail, GetChannelIfgain, SetIfGainBoth, GetChannelIflevel, SetReferenceMode, "
     "SetLoFrequencies, its reset SetReset); NAME@N fails only its Nth call (from 1); empty: none"},
    {&BrellConfKeys::kBoardSimShortCmd, &ReadBoardSimShortCmd, "",
     "a measurement DSP command (id or name) the simulated boards answer with half the values it counts "
     "(a trace read such as ReadSpData, the transient set-up's GetTrSetupResult); NAME@N only its Nth call; "
     "empty: none"},
    {&BrellConfKeys::kPrinter, &ReadPrinter, "",
     "the default printer: a spool folder in the home (e.g. spool); empty: none"},
    {&BrellConfKeys::kMacroMemoryMib,
     [] { return std::to_string(brell_conf_get_macro_memory_mib()); }, "256",
     "MiB that a running macro's strings, arrays and calls may hold together, 1..65536 (beyond: error 7)"},
    {&BrellConfKeys::kMacroFileMib, [] { return std::to_string(brell_conf_get_macro_file_mib()); }, "64",
     "MiB that one run of a macro may add to files, 1..65536 (beyond: error 61)"},
    {&BrellConfKeys::kFileReserveMib, [] { return std::to_string(brell_conf_get_file_reserve_mib()); }, "64",
     "MiB of free space on the home's file system that macros' and remote clients' file writes leave for the "
     "instrument's own saves, 0..65536 (a write that would eat into it: error 61, or the file command's own)"},
    {&BrellConfKeys::kServiceCode, &ReadServiceCode, "default",
     "the Service Function pages' access code (kept as a digest; listed as set or default)",
     &brell_conf_set_service_code},
    {&BrellConfKeys::kAdminCode, &ReadAdminCode, "default",
     "the Administrator pages' access code (kept as a digest; listed as set or default)", &brell_conf_set_admin_code},
};

const Key* FindKey(const std::string& name) {
  for (const Key& k : kKeys)
    if (*k.name == name) return &k;
  return nullptr;
}

// A setting of the command line, checked and not yet written.
struct Assignment {
  const Key* key;
  const brell_conf_rule* rule;
  std::string text;  // the value as given
  long number;       // the value of number and boolean settings
};

// Parses "key=value"; nothing (with a message) for anything else.
std::optional<Assignment> Parse(const std::string& assignment) {
  const size_t eq = assignment.find('=');
  const Key* key = eq == std::string::npos ? nullptr : FindKey(assignment.substr(0, eq));
  const brell_conf_rule* rule = key ? brell_conf_rule_of(*key->name) : nullptr;
  if (!rule) {
    std::fprintf(stderr, "torva_conf: not a setting: %s\n", assignment.c_str());
    return std::nullopt;
  }
  const std::string text = assignment.substr(eq + 1);
  long value = 0;
  if (!brell_conf_value_fits(*rule, text, &value)) {
    std::fprintf(stderr, "torva_conf: bad value for %s: %s\n", key->name->c_str(), text.c_str());
    return std::nullopt;
  }
  return Assignment{key, rule, text, value};
}

// Writes a checked setting into the open store.
bool Write(const Assignment& a) {
  switch (a.rule->kind) {
    case brell_conf_kind::boolean: return brell_conf_set_bool(*a.key->name, a.number != 0);
    case brell_conf_kind::number: return brell_conf_set_int(*a.key->name, static_cast<int>(a.number));
    case brell_conf_kind::real:
    case brell_conf_kind::text: return brell_conf_set_text(*a.key->name, a.text);
    case brell_conf_kind::code: return a.key->setCode(a.text);
  }
  return false;
}

// Every setting is checked before any is written, and all are saved at
// once: a command line with one bad setting, or a file that cannot be
// saved, changes nothing.
bool WriteAll(const std::vector<std::string>& arguments) {
  std::vector<Assignment> checked;
  bool ok = true;
  for (const std::string& a : arguments) {
    if (std::optional<Assignment> parsed = Parse(a))
      checked.push_back(*parsed);
    else
      ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "torva_conf: nothing written\n");
    return false;
  }
  brell_conf_hold_saves();
  for (const Assignment& a : checked) {
    if (Write(a)) continue;
    // The held writes go with the store, unsaved.
    std::fprintf(stderr, "torva_conf: %s could not be set; nothing written\n", a.key->name->c_str());
    return false;
  }
  return brell_conf_save_held();
}

std::string UsageText() {
  std::string text =
      "Usage: torva_conf [--home DIR] [NAME=VALUE]...\n"
      "Sets the instrument's settings in DIR/torvacfg.xml (DIR: --home, else $TORVA_HOME, else\n"
      "$XDG_DATA_HOME/torva). The instrument reads them when it starts: set them while it is\n"
      "stopped. All settings given are checked first and saved together: one that is\n"
      "refused saves none. Without NAME=VALUE it lists every setting as the instrument reads it.\n"
      "\n"
      "Options:\n"
      "  --home DIR    the instrument home\n"
      "  --help        this text\n"
      "\n"
      "Settings (NAME=default, then what it does; 0/1 settings take 0 or 1, texts any text):\n";
  for (const Key& k : kKeys) {
    std::string line = "  " + *k.name + "=" + k.defaultText + " ";
    line.resize(std::max<size_t>(line.size(), 30), ' ');
    text += line + k.meaning + "\n";
  }
  text += "\nExit status: 0 done, 1 a setting refused or not saved, 2 a bad option.\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const BrellStartup::ToolOptions options = BrellStartup::SplitToolOptions(args);
  if (!options.error.empty()) {
    std::fprintf(stderr, "torva_conf: %s\n%s", options.error.c_str(), UsageText().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (!options.home.empty()) torva_fs::SetInstrumentHome(options.home);
  brell_conf_open();
  bool ok = true;
  if (options.arguments.empty())
    for (const Key& k : kKeys) std::printf("%s=%s\n", k.name->c_str(), k.read().c_str());
  else
    ok = WriteAll(options.arguments);
  brell_conf_close();
  return ok ? 0 : 1;
}
