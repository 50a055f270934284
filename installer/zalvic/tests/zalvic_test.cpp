// zalvic as an installer runs it: the real program against the registry of
// an instrument home that the real torva registered, read back through the
// registry calls and decoded byte by byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "registry/registry.h"

namespace {

namespace fs = std::filesystem;

const char kAppIdKey[] = "AppID\\{DA0D484F-CF26-40C7-AA18-262F1E64AD8E}";

fs::path Program(const char* name) {
  const char* dir = std::getenv("TORVA_BIN_DIR");
  return fs::path(dir ? dir : "build/bin") / name;
}

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Runs a program of the build to its end. fileSizeLimit (bytes, 0 for
// none) caps every file it writes, as a full disk or a quota would: the
// write is refused rather than the program stopped.
ProgramRun RunProgram(const char* name, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
  const fs::path program = Program(name);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (fileSizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ProgramRun run;
  run.out = ReadAll(out[0]);  // the outputs are a few lines: no pipe fills up
  run.err = ReadAll(err[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

std::string OwnUser() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

// The file's bytes, or nullopt when there is no file.
std::optional<std::string> FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TempHome {
 public:
  TempHome() {
    char pattern[] = "/tmp/zalvic-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempHome() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  std::string Path() const { return path_.string(); }
  fs::path Registry() const { return path_ / "registry.xml"; }

 private:
  fs::path path_;
};

// One value of a key in a home's registry: its type and bytes.
struct RegValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool found = false;
};

RegValue ReadValue(const TempHome& home, const char* key, const char* name) {
  compat_registry::SetRegistryFile(home.Registry());
  RegValue v;
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    DWORD size = 0;
    if (RegQueryValueEx(k, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
      v.data.resize(size);
      v.found = RegQueryValueEx(k, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(k);
  }
  compat_registry::SetRegistryFile({});
  return v;
}

bool KeyExists(const TempHome& home, const char* key) {
  compat_registry::SetRegistryFile(home.Registry());
  HKEY k = nullptr;
  const bool found = RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) == ERROR_SUCCESS;
  if (found) RegCloseKey(k);
  compat_registry::SetRegistryFile({});
  return found;
}

// ---- decoding a self-relative descriptor ------------------------------------

DWORD Le16(const std::vector<BYTE>& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
DWORD Le32(const std::vector<BYTE>& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// "S-1-5-32-544" for the SID at `at`; its length in `length`.
std::string SidText(const std::vector<BYTE>& b, size_t at, size_t& length) {
  const unsigned count = b.at(at + 1);
  uint64_t authority = 0;
  for (int i = 0; i < 6; ++i) authority = authority << 8 | b.at(at + 2 + i);
  std::string text = "S-" + std::to_string(b.at(at)) + "-" + std::to_string(authority);
  for (unsigned i = 0; i < count; ++i) text += "-" + std::to_string(Le32(b, at + 8 + 4 * i));
  length = 8 + 4 * count;
  return text;
}

struct Entry {
  std::string sid;
  DWORD mask;
  bool operator==(const Entry&) const = default;
};

struct Decoded {
  DWORD control = 0;
  std::string owner, group;
  DWORD aclRevision = 0;
  std::vector<Entry> entries;
  std::string faults;  // anything that is not laid out exactly
};

Decoded Decode(const std::vector<BYTE>& b) {
  Decoded d;
  std::ostringstream faults;
  if (b.size() < 20 || b[0] != 1) return Decoded{0, {}, {}, 0, {}, "no descriptor header"};
  d.control = Le16(b, 2);
  const DWORD owner = Le32(b, 4), group = Le32(b, 8), sacl = Le32(b, 12), dacl = Le32(b, 16);
  size_t ownerLength = 0, groupLength = 0;
  d.owner = SidText(b, owner, ownerLength);
  d.group = SidText(b, group, groupLength);
  if (sacl != 0) faults << "a SACL; ";
  if (dacl != 20) faults << "DACL at " << dacl << "; ";
  d.aclRevision = b.at(dacl);
  const DWORD aclSize = Le16(b, dacl + 2), count = Le16(b, dacl + 4);
  size_t at = dacl + 8;
  for (DWORD i = 0; i < count; ++i) {
    const DWORD aceSize = Le16(b, at + 2);
    size_t sidLength = 0;
    const std::string sid = SidText(b, at + 8, sidLength);
    if (b.at(at) != 0 || b.at(at + 1) != 0) faults << "entry " << i << " not a plain access-allowed entry; ";
    if (aceSize != 8 + sidLength) faults << "entry " << i << " sized " << aceSize << "; ";
    d.entries.push_back({sid, Le32(b, at + 4)});
    at += aceSize;
  }
  // The list holds its entries and nothing more; owner and group follow it
  // and end the descriptor.
  if (at != dacl + aclSize) faults << "list sized " << aclSize << " for " << at - dacl << " bytes; ";
  if (owner != dacl + aclSize) faults << "owner at " << owner << "; ";
  if (group != owner + ownerLength) faults << "group at " << group << "; ";
  if (b.size() != group + groupLength) faults << "descriptor of " << b.size() << " bytes; ";
  d.faults = faults.str();
  return d;
}

const char kAdministrators[] = "S-1-5-32-544";
const char kSystem[] = "S-1-5-18";

std::string AccountSid() { return "S-1-22-1-" + std::to_string(::geteuid()); }

void ExpectDcomValues(const TempHome& home) {
  const RegValue runAs = ReadValue(home, kAppIdKey, "RunAs");
  EXPECT_EQ(runAs.type, REG_SZ);
  EXPECT_EQ(std::string(runAs.data.begin(), runAs.data.end()), std::string("Interactive User", 17));

  for (const char* name : {"LaunchPermission", "AccessPermission"}) {
    const RegValue value = ReadValue(home, kAppIdKey, name);
    ASSERT_TRUE(value.found) << name;
    EXPECT_EQ(value.type, REG_BINARY) << name;
    const Decoded d = Decode(value.data);
    EXPECT_EQ(d.faults, "") << name;
    EXPECT_EQ(d.control, 0x8004u) << name << ": self-relative, DACL present, nothing defaulted";
    EXPECT_EQ(d.owner, kAdministrators) << name;
    EXPECT_EQ(d.group, kAdministrators) << name;
    EXPECT_EQ(d.aclRevision, 2u) << name;
    const std::vector<Entry> expected =
        std::string(name) == "LaunchPermission"
            ? std::vector<Entry>{{kAdministrators, 0x1F}, {"S-1-5-4", 0x0B}, {AccountSid(), 0x09}, {kSystem, 0x0B}}
            : std::vector<Entry>{{AccountSid(), 0x03}, {"S-1-5-10", 0x07}, {kSystem, 0x03}};
    EXPECT_EQ(d.entries, expected) << name;
  }
}

void Register(const TempHome& home, const char* how = "-RegServer") {
  const ProgramRun reg = RunProgram("torva", {how, "--home", home.Path()});
  ASSERT_EQ(reg.status, 0) << reg.err;
}

TEST(Zalvic, WritesRunAsAndBothDescriptorsAndUnregistrationRemovesThem) {
  TempHome home;
  Register(home);
  const std::string user = OwnUser();
  const ProgramRun run = RunProgram("zalvic", {"--home", home.Path(), user});
  EXPECT_EQ(run.out, user + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  ExpectDcomValues(home);

  // Registering again keeps the settings; unregistering takes them away
  // with the key.
  Register(home);
  EXPECT_TRUE(ReadValue(home, kAppIdKey, "AccessPermission").found);
  Register(home, "-UnregServer");
  EXPECT_FALSE(KeyExists(home, kAppIdKey));
  EXPECT_TRUE(KeyExists(home, "AppID"));
}

// What zalvic says the user must do, in place of the failing step's line.
std::string RegisterFirst(const TempHome& home, const std::string&) {
  return "The automation server is not registered in " + home.Path() + ": run \"torva -RegServer --home " +
         home.Path() + "\" first.";
}
std::string NoSuchAccount(const TempHome&, const std::string& account) {
  return "The account " + account +
         " is no user of this computer: name one (zalvic ACCOUNT) or set it with \"torva_conf dcom_account=NAME\".";
}

// Without exactly one account argument the setting names the account.
struct DefaultCase {
  const char* name;
  bool setAccount;  // dcom_account = this user
  std::vector<std::string> arguments;
  bool ownUser;     // the account used: this user, else "Instrument"
};

class ZalvicAccount : public testing::TestWithParam<DefaultCase> {};

TEST_P(ZalvicAccount, ComesFromTheSettingUnlessGivenAlone) {
  const DefaultCase& c = GetParam();
  if (!c.ownUser && ::getpwnam("Instrument")) GTEST_SKIP() << "this computer has a user \"Instrument\"";
  TempHome home;
  Register(home);
  if (c.setAccount) {
    const ProgramRun conf = RunProgram("torva_conf", {"--home", home.Path(), "dcom_account=" + OwnUser()});
    ASSERT_EQ(conf.status, 0) << conf.err;
  }
  std::vector<std::string> args = {"--home", home.Path()};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const ProgramRun run = RunProgram("zalvic", args);
  if (c.ownUser) {
    EXPECT_EQ(run.out, OwnUser() + "\n");
    EXPECT_EQ(run.status, 0);
    ExpectDcomValues(home);
  } else {
    EXPECT_EQ(run.out, "Instrument\n" + NoSuchAccount(home, "Instrument") + "\n");
    EXPECT_EQ(run.status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZalvicAccount,
                         testing::Values(DefaultCase{"SettingWithoutArgument", true, {}, true},
                                         DefaultCase{"SettingWithTwoArguments", true, {"root", "other"}, true},
                                         DefaultCase{"BuiltInDefault", false, {}, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A failure prints the account and one line (what the user must do where
// zalvic knows it, else the failing step's line), exits 1 and leaves the
// registry file exactly as it was.
struct FailureCase {
  const char* name;
  bool registered;
  std::string account;  // "" for this user
  bool refuseWrites;
  std::string (*line)(const TempHome& home, const std::string& account);
};

std::string CannotWrite(const TempHome&, const std::string&) {
  return "Error ::RegSetValueEx The registry file could not be written.";
}

class ZalvicFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ZalvicFailure, PrintsItsLineAndTouchesNothing) {
  const FailureCase& c = GetParam();
  TempHome home;
  if (c.registered) Register(home);
  const std::optional<std::string> before = FileBytes(home.Registry());
  const std::string account = c.account.empty() ? OwnUser() : c.account;
  const rlim_t limit = c.refuseWrites ? static_cast<rlim_t>(before.value_or("").size()) : 0;
  const ProgramRun run = RunProgram("zalvic", {"--home", home.Path(), account}, limit);
  EXPECT_EQ(run.out, account + "\n" + c.line(home, account) + "\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(FileBytes(home.Registry()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZalvicFailure,
    testing::Values(
        FailureCase{"UnknownAccount", true, "no-such-account-here", false, &NoSuchAccount},
        // Looked up whole: a long name is neither cut nor taken for the user it starts with.
        FailureCase{"LongNameIsNotCut", true, OwnUser() + std::string(160, 'x'), false, &NoSuchAccount},
        FailureCase{"ServerNotRegistered", false, "", false, &RegisterFirst},
        FailureCase{"RefusedWrite", true, "", true, &CannotWrite}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Zalvic, AMalformedOptionIsRefused) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--home"},
                                               std::vector<std::string>{"--telnet-port", "5", "root"}}) {
    const ProgramRun run = RunProgram("zalvic", args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("zalvic: "), std::string::npos) << run.err;
  }
}

// "--help" prints the usage on the standard output and ends with 0; an
// option zalvic does not know ends with 2, what is wrong and the usage on
// the error stream. Neither is taken for an account nor touches the
// registry.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* said;  // at the start of the standard output for 0, else of the error stream
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.name; }

class ZalvicOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ZalvicOptions, HelpAndUnknownOptionsAreNoAccount) {
  const OptionCase& c = GetParam();
  TempHome home;
  Register(home);
  const std::optional<std::string> before = FileBytes(home.Registry());
  std::vector<std::string> args = {"--home", home.Path()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProgramRun run = RunProgram("zalvic", args);
  EXPECT_EQ(run.status, c.status);
  const std::string& text = c.status == 0 ? run.out : run.err;
  EXPECT_TRUE(text.starts_with(c.said)) << text;
  EXPECT_NE(text.find("Usage: zalvic [--home DIR] [ACCOUNT]\n"), std::string::npos) << text;
  for (const char* part : {"torva -RegServer", "dcom_account", "RunAs", "LaunchPermission", "AccessPermission"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  EXPECT_EQ(c.status == 0 ? run.err : run.out, "");
  EXPECT_EQ(FileBytes(home.Registry()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZalvicOptions,
    testing::Values(OptionCase{"Help", {"--help"}, 0, "Usage: zalvic"},
                    OptionCase{"HelpAfterAnAccount", {"root", "--help"}, 0, "Usage: zalvic"},
                    OptionCase{"UnknownLongOption", {"--bogus"}, 2, "zalvic: unknown option --bogus\n"},
                    OptionCase{"UnknownShortOption", {"-RegServer"}, 2, "zalvic: unknown option -RegServer\n"},
                    OptionCase{"TheProgramsPortOption", {"--vxi11-port", "5"}, 2,
                               "zalvic: unknown option --vxi11-port\n"},
                    OptionCase{"TheProgramsDisplayOption", {"--headless", "root"}, 2,
                               "zalvic: unknown option --headless\n"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
