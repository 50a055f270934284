/*
 * Keeps the instrument's settings in one XML file that is opened once, read through typed getters
 * and saved after each write unless saves are held. A getter passes its default down to
 * CheckedText, which looks up the key's rule, tests the stored text against it and falls back to
 * the default when the text is absent or refused. The two access codes take a path of their own:
 * they are stored as digests and the general setters refuse their keys. Everything works on the
 * single open store, so brell_conf_open has to come before any other access and brell_conf_close
 * ends it.
 */
#include "base/brell_conf.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "base/AccessCode.h"
#include "fs/home.h"
#include "stx/assert.h"
#include "xml_util/xml_util.h"

namespace BrellConfKeys {

const std::string kGpibAddr = "gpib_addr";
const std::string kVxi11Addr = "vxi11_addr";
const std::string kVxi11Stat = "vxi11_stat";
const std::string kTelnetStat = "telnet_stat";
const std::string kSocketStat = "socket_stat";
const std::string kDusbDmySerStat = "dusb_dmy_ser_stat";
const std::string kDusbDmySerNo = "dusb_dmy_ser_no";
const std::string kDisplayAutomag = "display_automag";
const std::string kDisplayMag = "display_mag";
const std::string kDcomAccount = "dcom_account";
const std::string kKelvoSim = "kelvo_sim";
const std::string kBoardSim = "board_sim";
const std::string kBoardSimTimeScale = "board_sim_time_scale";
const std::string kBoardSimCarrierHz = "board_sim_carrier_hz";
const std::string kBoardSimCarrierDbm = "board_sim_carrier_dbm";
const std::string kBoardSimA3Data = "board_sim_a3_data";
const std::string kBoardSimFailCmd = "board_sim_fail_cmd";
const std::string kBoardSimShortCmd = "board_sim_short_cmd";
const std::string kPrinter = "printer";
const std::string kServiceCode = "service_code";
const std::string kAdminCode = "admin_code";
const std::string kMacroMemoryMib = "macro_memory_mib";
const std::string kMacroFileMib = "macro_file_mib";
const std::string kFileReserveMib = "file_reserve_mib";

}  // namespace BrellConfKeys

namespace {

const char kFileName[] = "torvacfg.xml";
const char kRootName[] = "xml_db";

// The open settings file, whether its writes wait for one save
// (brell_conf_hold_saves until brell_conf_save_held) and the keys whose
// stored text has been refused aloud; all end with brell_conf_close.
struct OpenStore {
  // The database takes its path here and reports how loading went through GetLoadResult, which
  // brell_conf_open turns into its status.
  explicit OpenStore(const std::filesystem::path& path) : db(path, kRootName) {}
  xml_util::CXMLDatabase db;
  bool savesHeld = false;
  std::set<std::string> refused;
};

// These bounds stand for "no range of its own". They still keep a value within int, so the cast in
// brell_conf_get_int loses nothing for a key with a rule.
constexpr int kAnyInt = INT_MIN;
constexpr int kAnyIntMax = INT_MAX;

// Ties a key to the test its stored text must pass. The key is held by address, and
// brell_conf_rule_of compares the strings themselves, so a caller may pass any string with the
// same characters.
struct KeyRule {
  const std::string* key;
  brell_conf_rule rule;
};
// Each key above has one entry. A new setting needs one as well: without it the real and text
// getters fail their check and give the default, while the int and bool getters read the database
// with no range test. The two numbers are bounds for the number kind only; the other kinds ignore
// them.
const KeyRule kRules[] = {
    {&BrellConfKeys::kGpibAddr, {brell_conf_kind::number, 1, 30}},
    {&BrellConfKeys::kTelnetStat, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kSocketStat, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kVxi11Stat, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kVxi11Addr, {brell_conf_kind::number, kAnyInt, kAnyIntMax}},
    {&BrellConfKeys::kDusbDmySerStat, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kDusbDmySerNo, {brell_conf_kind::number, kAnyInt, kAnyIntMax}},
    {&BrellConfKeys::kDisplayAutomag, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kDisplayMag, {brell_conf_kind::number, 100, 200}},
    {&BrellConfKeys::kDcomAccount, {brell_conf_kind::text, 0, 0}},
    {&BrellConfKeys::kKelvoSim, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kBoardSim, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kBoardSimTimeScale, {brell_conf_kind::number, 0, 100}},
    {&BrellConfKeys::kBoardSimCarrierHz, {brell_conf_kind::real, 0, 0}},
    {&BrellConfKeys::kBoardSimCarrierDbm, {brell_conf_kind::real, 0, 0}},
    {&BrellConfKeys::kBoardSimA3Data, {brell_conf_kind::boolean, 0, 1}},
    {&BrellConfKeys::kBoardSimFailCmd, {brell_conf_kind::text, 0, 0}},
    {&BrellConfKeys::kBoardSimShortCmd, {brell_conf_kind::text, 0, 0}},
    {&BrellConfKeys::kPrinter, {brell_conf_kind::text, 0, 0}},
    {&BrellConfKeys::kServiceCode, {brell_conf_kind::code, 0, 0}},
    {&BrellConfKeys::kAdminCode, {brell_conf_kind::code, 0, 0}},
    {&BrellConfKeys::kMacroMemoryMib, {brell_conf_kind::number, 1, 65536}},
    {&BrellConfKeys::kMacroFileMib, {brell_conf_kind::number, 1, 65536}},
    {&BrellConfKeys::kFileReserveMib, {brell_conf_kind::number, 0, 65536}},
};

// What a rule takes, for the line that refuses a stored text.
std::string Wanted(const brell_conf_rule& rule) {
  switch (rule.kind) {
    case brell_conf_kind::number:
      // Both ends must be open for this wording; a rule with one real bound prints its range.
      if (rule.min == kAnyInt && rule.max == kAnyIntMax) return "a whole number";
      return "a whole number in " + std::to_string(rule.min) + ".." + std::to_string(rule.max);
    case brell_conf_kind::real: return "a finite number";
    case brell_conf_kind::boolean: return "0 or 1";
    case brell_conf_kind::text:
    case brell_conf_kind::code: return "a text that is not empty";
  }
  return "a value";
}

// Null while no store is open. The functions here take no lock around it, so calls must not
// overlap.
std::unique_ptr<OpenStore> g_db;

// The gate to the store: a null result means that none is open, and callers then leave their
// output as it was or return false. Code that uses g_db directly relies on an earlier Db() call
// having succeeded.
xml_util::CXMLDatabase* Db() {
  if (!STX_VERIFY_MSG(g_db != nullptr, "db!=NULL")) return nullptr;
  return &g_db->db;
}

// Saves the open store after a write, unless its saves are held.
bool SaveDb() {
  // True here means that the write was accepted, not that it is on disk; the result of the real
  // save comes from brell_conf_save_held.
  if (g_db->savesHeld) return true;
  std::error_code error;
  if (g_db->db.Save(error)) return true;
  std::fprintf(stderr, "%s: the settings could not be saved: %s\n", g_db->db.GetPath().c_str(),
               error.message().c_str());
  return false;
}

// The keys kept only as digests (AccessCode.h).
bool IsCodeKey(const std::string& key) {
  // The integer, boolean and text setters ask this first, so a code cannot be stored as plain text
  // through them.
  return key == BrellConfKeys::kServiceCode || key == BrellConfKeys::kAdminCode;
}

// Writes without the code-key test, which is why SetCode can use it to store a digest. Outside
// callers come through brell_conf_set_text.
bool SetText(const std::string& key, const std::string& value) {
  auto* db = Db();
  if (!db) return false;
  db->SetText(key, value);
  return SaveDb();
}

// The stored text of a setting that has a rule, when the rule takes it
// (a number's or boolean's value in *number). A text the rule refuses
// reads as absent and is said once per key while the store is open, with
// the default the getter uses instead.
bool CheckedText(const std::string& key, const std::string& defaultText, std::string& text, long* number) {
  auto* db = Db();
  const brell_conf_rule* rule = brell_conf_rule_of(key);
  // An absent key returns here without a message; only a text that is present and refused is
  // reported.
  if (!db || !STX_VERIFY(rule) || !db->GetText(key, text)) return false;
  if (brell_conf_value_fits(*rule, text, number)) return true;
  // The insert succeeds only the first time for a key, so a getter that is called often prints one
  // line. A different bad text under the same key stays silent until the store is opened again.
  if (g_db->refused.insert(key).second)
    std::fprintf(stderr, "%s: %s holds \"%s\", not %s: the default %s is used\n", db->GetPath().c_str(), key.c_str(),
                 text.c_str(), Wanted(*rule).c_str(), defaultText.c_str());
  return false;
}

// The default goes in as value and comes back unchanged unless a stored number is accepted.
int GetIntOr(const std::string& key, int value) {
  brell_conf_get_int(key, value);
  return value;
}

bool GetBoolOr(const std::string& key, bool value) {
  brell_conf_get_bool(key, value);
  return value;
}

// A decimal number kept as text; value when absent or not a finite number.
double GetRealOr(const std::string& key, double value) {
  char shown[32];
  // Text for the refusal message only, for example 1e9 as "1000000000"; the default itself is
  // returned unrounded.
  std::snprintf(shown, sizeof shown, "%.10g", value);
  std::string text;
  // The text still has its surrounding blanks. strtod skips the leading ones and stops at the
  // trailing ones, so it gives the same number that the rule accepted.
  return CheckedText(key, shown, text, nullptr) ? std::strtod(text.c_str(), nullptr) : value;
}

std::string GetTextOr(const std::string& key, const std::string& value) {
  std::string text;
  // "(none)" appears only in the message; the caller still gets the empty default.
  return CheckedText(key, value.empty() ? "(none)" : value, text, nullptr) ? text : value;
}

}  // namespace

std::filesystem::path brell_conf_file() { return torva_fs::InstrumentHome() / kFileName; }

brell_conf_status brell_conf_open() {
  // A second open leaves the present store alone, with its held saves and refused keys, and reads
  // nothing from disk.
  if (!STX_VERIFY_MSG(g_db == nullptr, "db==NULL")) return brell_conf_status::loaded;
  g_db = std::make_unique<OpenStore>(brell_conf_file());
  switch (g_db->db.GetLoadResult()) {
    case xml_util::LoadResult::Loaded: return brell_conf_status::loaded;
    // The store stays open after a status other than loaded too, so getters give their defaults
    // and setters can write.
    case xml_util::LoadResult::Missing: return brell_conf_status::missing;
    case xml_util::LoadResult::Malformed:
      std::fprintf(stderr, "%s: not readable XML, the settings start from their defaults\n", g_db->db.GetPath().c_str());
      return brell_conf_status::malformed;
    case xml_util::LoadResult::WrongRoot: return brell_conf_status::wrong_root;
  }
  return brell_conf_status::loaded;
}

// Does not save by itself: after brell_conf_hold_saves, call brell_conf_save_held first or the
// held writes are not saved from here. Calling it with no store open does nothing.
void brell_conf_close() { g_db.reset(); }

void brell_conf_hold_saves() {
  // Writes still reach the open store, so getters see them at once; only the save to disk waits.
  if (Db()) g_db->savesHeld = true;
}

bool brell_conf_save_held() {
  if (!Db()) return false;
  // Has to be cleared first, because SaveDb returns early while saves are held. It stays cleared
  // when the save fails, so the next write tries to save again.
  g_db->savesHeld = false;
  return SaveDb();
}

// The pointer leads into the static table, so it stays valid after the store is closed; null means
// that the key has no rule.
const brell_conf_rule* brell_conf_rule_of(const std::string& key) {
  for (const KeyRule& r : kRules)
    if (*r.key == key) return &r.rule;
  return nullptr;
}

bool brell_conf_value_fits(const brell_conf_rule& rule, const std::string& text, long* number) {
  // Texts and codes are tested as they stand, so one made of blanks alone passes here, while the
  // numeric kinds below refuse it.
  if (rule.kind == brell_conf_kind::text || rule.kind == brell_conf_kind::code) return !text.empty();
  constexpr const char* kBlanks = " \t\r\n";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return false;
  // Trims both ends so that the end-of-text tests below can be strict: " 17\n" becomes "17" and
  // passes, while "17 5" keeps its inner blank and fails.
  const std::string value = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old ERANGE would
  // refuse a good number.
  errno = 0;
  if (rule.kind == brell_conf_kind::real) {
    const double real = std::strtod(value.c_str(), &end);
    // Text left over after the number fails, and so do "inf", "nan" and a number too large for a
    // double, which strtod returns as infinity.
    return *end == '\0' && std::isfinite(real);
  }
  const long whole = std::strtol(value.c_str(), &end, 10);
  // "12.5" stops at the point and "abc" at its first letter, so both are refused, not cut short.
  if (*end != '\0' || errno == ERANGE) return false;
  const bool fits =
      rule.kind == brell_conf_kind::boolean ? whole == 0 || whole == 1 : whole >= rule.min && whole <= rule.max;
  // Written only on success, so callers can preload *number with their default. The real kind
  // never writes it.
  if (fits && number) *number = whole;
  return fits;
}

void brell_conf_get_int(const std::string& key, int& value) {
  auto* db = Db();
  if (!db) return;
  long v = value;
  const brell_conf_rule* rule = brell_conf_rule_of(key);
  // A key outside the table has no range to test, so the database's own conversion decides.
  if (!rule) {
    if (db->GetLong(key, v)) value = static_cast<int>(v);
    return;
  }
  std::string text;
  if (CheckedText(key, std::to_string(value), text, &v)) value = static_cast<int>(v);
}

// For a key with a rule, the result tells whether the key is stored, not whether its text was
// accepted. A stored "yes" leaves value at the caller's default and still returns true.
bool brell_conf_get_bool(const std::string& key, bool& value) {
  auto* db = Db();
  if (!db) return false;
  if (!brell_conf_rule_of(key)) return db->GetBool(key, value);
  std::string text;
  long v = 0;
  if (CheckedText(key, value ? "1" : "0", text, &v)) value = v != 0;
  return db->GetText(key, text);
}

bool brell_conf_set_int(const std::string& key, int value) {
  // A code key is treated like a closed store: nothing is written and the result is false.
  auto* db = IsCodeKey(key) ? nullptr : Db();
  if (!db) return false;
  db->SetLong(key, value);
  return SaveDb();
}

bool brell_conf_set_bool(const std::string& key, bool value) {
  auto* db = IsCodeKey(key) ? nullptr : Db();
  if (!db) return false;
  db->SetBool(key, value);
  return SaveDb();
}

// Gives the stored text without applying any rule or printing a refusal. For the two code keys
// that text is the digest.
bool brell_conf_get_text(const std::string& key, std::string& value) {
  auto* db = Db();
  return db && db->GetText(key, value);
}

bool brell_conf_set_text(const std::string& key, const std::string& value) {
  return !IsCodeKey(key) && SetText(key, value);
}

// In this and the following getters the literal is the default for an absent key and for a refused
// text alike: a stored "31" lies outside 1..30, so the address read is 17.
int brell_conf_get_gpib_addr() { return GetIntOr(BrellConfKeys::kGpibAddr, 17); }
bool brell_conf_set_gpib_addr(int address) { return brell_conf_set_int(BrellConfKeys::kGpibAddr, address); }
bool brell_conf_get_telnet_stat() { return GetBoolOr(BrellConfKeys::kTelnetStat, false); }
bool brell_conf_set_telnet_stat(bool on) { return brell_conf_set_bool(BrellConfKeys::kTelnetStat, on); }
bool brell_conf_get_socket_stat() { return GetBoolOr(BrellConfKeys::kSocketStat, false); }
bool brell_conf_set_socket_stat(bool on) { return brell_conf_set_bool(BrellConfKeys::kSocketStat, on); }
bool brell_conf_get_vxi11_stat() { return GetBoolOr(BrellConfKeys::kVxi11Stat, false); }
bool brell_conf_set_vxi11_stat(bool on) { return brell_conf_set_bool(BrellConfKeys::kVxi11Stat, on); }
int brell_conf_get_vxi11_addr() { return GetIntOr(BrellConfKeys::kVxi11Addr, 17); }
bool brell_conf_set_vxi11_addr(int address) { return brell_conf_set_int(BrellConfKeys::kVxi11Addr, address); }
bool brell_conf_get_dusb_dmy_ser_stat() { return GetBoolOr(BrellConfKeys::kDusbDmySerStat, false); }
bool brell_conf_set_dusb_dmy_ser_stat(bool on) { return brell_conf_set_bool(BrellConfKeys::kDusbDmySerStat, on); }
int brell_conf_get_dusb_dmy_ser_no() { return GetIntOr(BrellConfKeys::kDusbDmySerNo, 1); }
bool brell_conf_set_dusb_dmy_ser_no(int number) { return brell_conf_set_int(BrellConfKeys::kDusbDmySerNo, number); }
bool brell_conf_get_display_automag() { return GetBoolOr(BrellConfKeys::kDisplayAutomag, false); }
bool brell_conf_set_display_automag(bool on) { return brell_conf_set_bool(BrellConfKeys::kDisplayAutomag, on); }
int brell_conf_get_display_mag() { return GetIntOr(BrellConfKeys::kDisplayMag, 125); }
bool brell_conf_set_display_mag(int percent) { return brell_conf_set_int(BrellConfKeys::kDisplayMag, percent); }
std::string brell_conf_get_dcom_account() { return GetTextOr(BrellConfKeys::kDcomAccount, "Instrument"); }
bool brell_conf_set_dcom_account(const std::string& account) {
  return brell_conf_set_text(BrellConfKeys::kDcomAccount, account);
}
// An empty result means that no usable name is stored, since the text rule refuses an empty one.
std::string brell_conf_get_printer() { return GetTextOr(BrellConfKeys::kPrinter, ""); }
bool brell_conf_get_kelvo_sim() { return GetBoolOr(BrellConfKeys::kKelvoSim, false); }
bool brell_conf_set_kelvo_sim(bool on) { return brell_conf_set_bool(BrellConfKeys::kKelvoSim, on); }
bool brell_conf_get_board_sim() { return GetBoolOr(BrellConfKeys::kBoardSim, false); }
bool brell_conf_set_board_sim(bool on) { return brell_conf_set_bool(BrellConfKeys::kBoardSim, on); }
// The range starts at 0, so a caller that divides by the scale has to allow for zero.
int brell_conf_get_board_sim_time_scale() { return GetIntOr(BrellConfKeys::kBoardSimTimeScale, 1); }
double brell_conf_get_board_sim_carrier_hz() { return GetRealOr(BrellConfKeys::kBoardSimCarrierHz, 1e9); }
double brell_conf_get_board_sim_carrier_dbm() { return GetRealOr(BrellConfKeys::kBoardSimCarrierDbm, -10.0); }
// The only boolean setting here that is on by default; a stored 0 turns it off.
bool brell_conf_get_board_sim_a3_data() { return GetBoolOr(BrellConfKeys::kBoardSimA3Data, true); }
std::string brell_conf_get_board_sim_fail_cmd() { return GetTextOr(BrellConfKeys::kBoardSimFailCmd, ""); }
std::string brell_conf_get_board_sim_short_cmd() { return GetTextOr(BrellConfKeys::kBoardSimShortCmd, ""); }
int brell_conf_get_macro_memory_mib() { return GetIntOr(BrellConfKeys::kMacroMemoryMib, 256); }
int brell_conf_get_macro_file_mib() { return GetIntOr(BrellConfKeys::kMacroFileMib, 64); }
// Zero is accepted here, unlike for the two macro sizes, whose ranges start at 1.
int brell_conf_get_file_reserve_mib() { return GetIntOr(BrellConfKeys::kFileReserveMib, 64); }
namespace {

// An empty digest counts as failure: nothing is written, so a code set earlier stays in force.
bool SetCode(const std::string& key, const std::string& code) {
  const std::string digest = BrellAccessCode::Digest(code);
  return !digest.empty() && SetText(key, digest);
}

// A stored digest takes the place of the built-in text, which is compared only while nothing can
// be read for the key.
bool CodeMatches(const std::string& key, const char* builtIn, const std::string& typed) {
  std::string stored;
  if (!brell_conf_get_text(key, stored)) return typed == builtIn;
  return BrellAccessCode::Matches(stored, typed);
}

// Tells whether a digest is stored, and so which of the two comparisons CodeMatches will make.
bool CodeSet(const std::string& key) {
  std::string stored;
  return brell_conf_get_text(key, stored);
}

}  // namespace

bool brell_conf_set_service_code(const std::string& code) { return SetCode(BrellConfKeys::kServiceCode, code); }
bool brell_conf_set_admin_code(const std::string& code) { return SetCode(BrellConfKeys::kAdminCode, code); }
bool brell_conf_service_code_matches(const std::string& typed) {
  return CodeMatches(BrellConfKeys::kServiceCode, "wob", typed);
}
bool brell_conf_admin_code_matches(const std::string& typed) {
  return CodeMatches(BrellConfKeys::kAdminCode, "K7316", typed);
}
bool brell_conf_service_code_set() { return CodeSet(BrellConfKeys::kServiceCode); }
bool brell_conf_admin_code_set() { return CodeSet(BrellConfKeys::kAdminCode); }
