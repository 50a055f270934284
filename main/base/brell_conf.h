#pragma once
// The settings that survive a restart and are not part of an instrument
// state, kept in "torvacfg.xml" at the top of the instrument home: remote
// port addresses and enables, the USB port's made-up serial number, the
// display magnification, the default printer's spool folder, the account the DCOM settings tool grants the
// automation server's rights to, the access codes of the protected service pages, whether a simulated downconverter is
// plugged in at start-up, whether the simulated analog board server
// stands in for the board, how much of its waits it sleeps and the carrier
// at its input, and the memory a macro's values may hold. Every write
// saves the whole file at once.
// UI thread only (start-up and command execution).
#include <filesystem>
#include <string>

// The key names of the settings, as stored in the file.
namespace BrellConfKeys {
extern const std::string kGpibAddr;
extern const std::string kVxi11Addr;
extern const std::string kVxi11Stat;
extern const std::string kTelnetStat;
extern const std::string kSocketStat;
extern const std::string kDusbDmySerStat;
extern const std::string kDusbDmySerNo;
extern const std::string kDisplayAutomag;
extern const std::string kDisplayMag;
extern const std::string kDcomAccount;
extern const std::string kKelvoSim;
extern const std::string kBoardSim;
extern const std::string kBoardSimTimeScale;
extern const std::string kBoardSimCarrierHz;
extern const std::string kBoardSimCarrierDbm;
extern const std::string kBoardSimA3Data;
extern const std::string kBoardSimFailCmd;
extern const std::string kBoardSimShortCmd;
extern const std::string kPrinter;
extern const std::string kServiceCode;
extern const std::string kAdminCode;
extern const std::string kMacroMemoryMib;
extern const std::string kMacroFileMib;
extern const std::string kFileReserveMib;
}  // namespace BrellConfKeys

// What brell_conf_open found.
enum class brell_conf_status {
  loaded,     // the file was read
  missing,    // no file yet: every key has its default
  malformed,  // the file could not be parsed: defaults; it is kept as
              // "torvacfg.xml.bad" when the first setting is saved
  wrong_root  // another kind of XML file: defaults; replaced on first save
};

// How a setting's value is kept as text, and the one check of such a text:
// torva_conf makes it before it writes a value, and the getters below make
// it when they read one. Blanks around a number, a real or a boolean do
// not count. A stored text the check refuses reads as the setting's
// default, said in one line on the standard error stream (once per key
// while the store is open).
enum class brell_conf_kind {
  number,   // a whole decimal number in min..max
  real,     // a finite decimal number
  boolean,  // 0 or 1
  text,     // any text but the empty one
  code      // an access code: any text but the empty one, kept as its digest
};
struct brell_conf_rule {
  brell_conf_kind kind;
  int min;
  int max;
};
// The rule of a setting; null for a key that is none.
const brell_conf_rule* brell_conf_rule_of(const std::string& key);
// Whether the rule takes text; a number's or boolean's value goes to
// *number when given.
bool brell_conf_value_fits(const brell_conf_rule& rule, const std::string& text, long* number = nullptr);

// The settings file of the home in use. No other store of the program
// writes it (base/brell_conf.h is its one writer).
std::filesystem::path brell_conf_file();

// Reads the file; a second open without a close is a broken invariant.
brell_conf_status brell_conf_open();
// Drops the in-memory settings; nothing is written.
void brell_conf_close();

// When the key is stored (and its rule, if it has one, takes the text),
// value is replaced by it; otherwise it stays as the caller set it. The
// bool form returns whether the key was found.
void brell_conf_get_int(const std::string& key, int& value);
bool brell_conf_get_bool(const std::string& key, bool& value);
// Write the key and save the file; false (with a line on the standard error
// stream) when the file could not be saved. The value stays in memory.
// The access-code keys are refused (false, nothing written): a code is
// written only as a digest, by its own setter below, so that a plain value
// never takes a digest's place.
bool brell_conf_set_int(const std::string& key, int value);
bool brell_conf_set_bool(const std::string& key, bool value);
bool brell_conf_get_text(const std::string& key, std::string& value);
bool brell_conf_set_text(const std::string& key, const std::string& value);

// Several writes saved as one: from brell_conf_hold_saves on, the setters
// change the settings in memory only (true unless they refuse the key);
// brell_conf_save_held saves the file once, all the writes or none of them
// (false, with one line on the standard error stream, when it could not be
// saved), and lets the setters save again.
void brell_conf_hold_saves();
bool brell_conf_save_held();

// One getter (default when absent) and one setter per setting.
int brell_conf_get_gpib_addr();
bool brell_conf_set_gpib_addr(int address);
bool brell_conf_get_telnet_stat();
bool brell_conf_set_telnet_stat(bool on);
bool brell_conf_get_socket_stat();
bool brell_conf_set_socket_stat(bool on);
bool brell_conf_get_vxi11_stat();
bool brell_conf_set_vxi11_stat(bool on);
int brell_conf_get_vxi11_addr();
bool brell_conf_set_vxi11_addr(int address);
bool brell_conf_get_dusb_dmy_ser_stat();
bool brell_conf_set_dusb_dmy_ser_stat(bool on);
int brell_conf_get_dusb_dmy_ser_no();
bool brell_conf_set_dusb_dmy_ser_no(int number);
bool brell_conf_get_display_automag();
bool brell_conf_set_display_automag(bool on);
int brell_conf_get_display_mag();
bool brell_conf_set_display_mag(int percent);
// The account zalvic names when it is given none (default "Instrument").
std::string brell_conf_get_dcom_account();
bool brell_conf_set_dcom_account(const std::string& account);
// The default printer: a spool folder in the home (an instrument folder
// name such as "spool"); empty (the default) for none.
std::string brell_conf_get_printer();
bool brell_conf_get_kelvo_sim();
bool brell_conf_set_kelvo_sim(bool on);
// The simulated analog board server in place of the board (default off).
bool brell_conf_get_board_sim();
bool brell_conf_set_board_sim(bool on);
// The simulated board server's time scale: the percent of each board wait
// that is slept (default 1; 100 real time, 0 none), 0..100.
int brell_conf_get_board_sim_time_scale();
// The carrier at the simulated boards' input: its frequency in Hz (default
// 1e9) and level in dBm (default -10), kept as decimal text; a value that
// is not a finite number reads as the default.
double brell_conf_get_board_sim_carrier_hz();
double brell_conf_get_board_sim_carrier_dbm();
// Whether the simulated A3 board delivers data (default on); off, its data
// operations answer empty blocks, as a board whose DSP delivers nothing.
bool brell_conf_get_board_sim_a3_data();
// A fault of the simulated boards, for trying what the program does with
// it (empty, the default: none). The fail command names a DSP command of
// the measurement or FP group (its id, 0x140001d, or its name, ReadSpData)
// that the simulated boards' DSP fails, or a correction read of the
// simulated downconverter (GetCorrValueA .. GetCorrValueD) that fails; the
// short command names a DSP command that answers half of what it counts (a
// trace read's values, the transient set-up's points). Neither touches a
// real board.
std::string brell_conf_get_board_sim_fail_cmd();
std::string brell_conf_get_board_sim_short_cmd();
// What the values of a running macro (its strings, arrays and calls) may
// hold together, in MiB (default 256), 1..65536; beyond it a statement
// fails with Out of memory.
int brell_conf_get_macro_memory_mib();
// MiB a macro run may write to files (1..65536, default 64).
int brell_conf_get_macro_file_mib();
// MiB of free space that macros' and remote clients' file writes leave on
// the home's file system, so that the instrument's own saves find room.
int brell_conf_get_file_reserve_mib();
// The access codes of the protected service pages (defaults "wob" for
// Service Function, "K7316" for Administrator). The store keeps a salted
// digest of a code set here, never the code (base/AccessCode.h); a typed
// code is checked against it exactly. "set" tells whether the store holds
// a code of its own (the default applies otherwise).
bool brell_conf_set_service_code(const std::string& code);
bool brell_conf_set_admin_code(const std::string& code);
bool brell_conf_service_code_matches(const std::string& typed);
bool brell_conf_admin_code_matches(const std::string& typed);
bool brell_conf_service_code_set();
bool brell_conf_admin_code_set();
