#include "ui/UiUtil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/CommonHost.h"
#include "base/DebugOut.h"
#include "base/ProgramContext.h"
#include "fs/beneath.h"
#include "fs/home.h"
#include "stx/assert.h"

extern char** environ;

namespace UiUtil {
namespace {

constexpr const char* kDataDrive = "F:\\";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string FormatKeyLabelSeconds(const std::string& path, const std::string& label) {
  double value = 0;
  Scpi(path).Query() >> value;
  const ScpiItem* item = FindScpiNodeByPath(path);
  const bool masked = item && item->IsSecured();
  return label + "\n[" + FormatStimulusSecured(masked, value, 0, 1) + "s]";
}

void CloseEntry() {
  if (BrellScpiHost::HasCommonHost()) BrellScpiHost::CommonHost().CloseEntry();
}

void RefreshEntry(bool force) {
  if (BrellScpiHost::HasCommonHost()) BrellScpiHost::CommonHost().RefreshEntry(force);
}

std::filesystem::path GetProgramFolder() { return GetModuleFilePath().parent_path(); }
std::wstring GetProgramFolderW() { return GetProgramFolder().wstring(); }

namespace {

// Runs argv[0] found on PATH (or at its path) with the arguments, from
// folder when given; waits at most limit for its end (then kills it).
// True when it ended in time with status 0.
bool RunProgram(const std::vector<std::string>& words, const std::filesystem::path& folder,
                std::chrono::milliseconds limit) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return false;
  // The child's end wakes the wait (a process descriptor), up to the limit.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (pidfd >= 0) {
    pollfd fd{pidfd, POLLIN, 0};
    ended = ::poll(&fd, 1, static_cast<int>(limit.count())) > 0;
    ::close(pidfd);
  }
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path DataDriveFolder() { return torva_fs::InstrumentHome() / "F"; }

}  // namespace

// A child that starts the program as its own child and ends at once: the
// program is nobody's to wait for, so it leaves no zombie, and the caller
// waits only for the short-lived child. Between fork and exec only calls
// safe in a forked child of a threaded process.
bool StartProgram(const std::vector<std::string>& words) {
  if (words.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::fork() == 0) {
      ::setsid();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpenWithDesktop(const std::filesystem::path& path) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  return RunProgram({"xdg-open", path.string()}, {}, std::chrono::seconds(30));
}

bool OpenExplorer() {
  std::error_code error;
  const std::filesystem::path drive = DataDriveFolder();
  return OpenWithDesktop(std::filesystem::is_directory(drive, error) ? drive : torva_fs::InstrumentHome());
}

WebServerCtrl::WebServerCtrl() : script_(GetProgramFolder() / "share" / "webctrl") {}

WebServerCtrl& WebServerCtrl::Of(BrellContext::ProgramContext& context) { return context.Part<WebServerCtrl>(); }

void WebServerCtrl::SetScript(const std::filesystem::path& script) {
  std::scoped_lock lock(mutex_);
  script_ = script;
}

void WebServerCtrl::SetTimeLimit(std::chrono::milliseconds limit) {
  std::scoped_lock lock(mutex_);
  limit_ = limit;
}

bool WebServerCtrl::RunScript(const std::string& argument) {
  std::filesystem::path script;
  std::chrono::milliseconds limit;
  {
    std::scoped_lock lock(mutex_);
    script = script_;
    limit = limit_;
  }
  std::error_code error;
  const std::filesystem::path drive = DataDriveFolder();
  const std::filesystem::path folder = std::filesystem::is_directory(drive, error) ? drive : torva_fs::InstrumentHome();
  return RunProgram({script.string(), argument}, folder, limit);
}

void WebServerCtrl::QueryState() {
  {
    std::scoped_lock lock(mutex_);
    queried_ = known_ = running_ = false;
    if (unavailable_) return;
  }
  const std::filesystem::path status = torva_fs::InstrumentHome() / "webstat";
  std::error_code error;
  std::filesystem::remove(status, error);
  const bool ran = RunScript(status.string());
  std::string line;
  std::ifstream in(status);
  const bool opened = in.is_open();
  if (opened) std::getline(in, line);
  in.close();
  std::filesystem::remove(status, error);
  std::scoped_lock lock(mutex_);
  if (!ran || !opened) {
    unavailable_ = true;
    return;
  }
  queried_ = true;
  known_ = line == "start" || line == "stop";
  running_ = line == "start";
}

bool WebServerCtrl::IsQueried() const {
  std::scoped_lock lock(mutex_);
  return queried_;
}
bool WebServerCtrl::IsKnown() const {
  std::scoped_lock lock(mutex_);
  return known_;
}
bool WebServerCtrl::IsRunning() const {
  std::scoped_lock lock(mutex_);
  return running_;
}
bool WebServerCtrl::IsUnavailable() const {
  std::scoped_lock lock(mutex_);
  return unavailable_;
}
std::string WebServerCtrl::StateLabel() const {
  std::scoped_lock lock(mutex_);
  return !queried_ || !known_ ? "-" : running_ ? "ON" : "OFF";
}
void WebServerCtrl::Reset() {
  std::scoped_lock lock(mutex_);
  queried_ = known_ = running_ = unavailable_ = false;
}

FileNameList::FileNameList(const std::string& folderName, const std::string& extension)
    : m_sFolder(std::string(kDataDrive) + folderName + "\\"), m_sExt("." + Upper(extension)) {}

void FileNameList::Scan() {
  m_vsFileName.clear();
  m_vsLabel.clear();
  const torva_fs::HomeName folder = torva_fs::InstrumentRelative(m_sFolder);
  torva_fs::Root home;
  std::error_code error;
  if (!folder || !home.Open(torva_fs::InstrumentHome(), error)) return;
  // Every matching name first, then the first 50 in order: which files a
  // page offers does not depend on the order the file system lists them.
  home.List(folder.relative, [&](const torva_fs::FolderEntry& entry) {
    if (S_ISDIR(entry.info.st_mode)) return;
    if (Upper(std::filesystem::path(entry.name).extension().string()) == m_sExt) m_vsFileName.push_back(entry.name);
  }, error);
  std::sort(m_vsFileName.begin(), m_vsFileName.end(),
            [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  if (static_cast<int>(m_vsFileName.size()) > kMaxFiles) m_vsFileName.resize(kMaxFiles);
  for (const std::string& name : m_vsFileName) m_vsLabel.push_back(MakeKeyLabel(name));
}

std::string FileNameList::MakeKeyLabel(const std::string& name) {
  if (name.size() <= 4) return name;
  const std::string base = name.substr(0, name.size() - 4);
  return base.size() <= 16 ? base : base.substr(0, 12) + "...";
}

}  // namespace UiUtil

namespace DialogUtil {

DialogState& Dialogs(BrellContext::ProgramContext& context) { return context.Part<DialogState>(); }

UseDialogBox_::UseDialogBox_() : dialogs_(Dialogs(BrellContext::Current())) {
  STX_VERIFY_MSG(0 <= dialogs_.open, "open dialog count below zero");
  if (dialogs_.open++ == 0 && dialogs_.host) {
    dialogs_.host->BeginModal();
    dialogs_.host->SetDialogFlag(true);
  }
}

UseDialogBox_::~UseDialogBox_() {
  if (!STX_VERIFY_MSG(0 < dialogs_.open, "dialog closed that was not counted open")) return;
  if (--dialogs_.open == 0 && dialogs_.host) {
    dialogs_.host->SetDialogFlag(false);
    dialogs_.host->EndModal();
  }
}

int UseDialogBox_::Count() { return Dialogs(BrellContext::Current()).open; }

}  // namespace DialogUtil
