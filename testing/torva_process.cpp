#include "testing/torva_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

extern char** environ;

namespace torva::test {

std::filesystem::path TorvaProgram() {
  const char* dir = std::getenv("TORVA_BIN_DIR");
  return std::filesystem::absolute(std::filesystem::path(dir ? dir : ".") / "torva");
}

TorvaProcess::TorvaProcess(std::vector<std::string> args, const std::filesystem::path& workingFolder,
                           const std::filesystem::path& program) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  if (::posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    state_->status = 127;  // as a shell reports a program it could not start
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  outReader_ = std::thread(&TorvaProcess::Pump, state_, out[0], &State::out);
  errReader_ = std::thread(&TorvaProcess::Pump, state_, err[0], &State::err);
  if (pid_ > 0) {
    waiter_ = std::thread([state = state_, pid = pid_] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::scoped_lock lock(state->mutex);
      state->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      state->changed.notify_all();
    });
  }
}

TorvaProcess::~TorvaProcess() {
  if (Started() && Running()) {
    ::kill(pid_, SIGKILL);
  }
  if (waiter_.joinable()) waiter_.join();
  // A program the process started may still hold the pipes open.
  if (outReader_.joinable()) outReader_.detach();
  if (errReader_.joinable()) errReader_.detach();
}

void TorvaProcess::Pump(std::shared_ptr<State> state, int fd, std::string State::*into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::scoped_lock lock(state->mutex);
    ((*state).*into).append(buf, static_cast<size_t>(n));
    state->changed.notify_all();
  }
  ::close(fd);
  std::scoped_lock lock(state->mutex);
  ++state->pumpsAtEnd;
  state->changed.notify_all();
}

void TorvaProcess::Signal(int signal) {
  if (Started()) ::kill(pid_, signal);
}

// After the exit, what the program wrote last may still be in its pipes:
// the wait goes on until both are read to their end, or for a second at
// most (a program it started may keep them open).
std::optional<int> TorvaProcess::WaitExit(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, limit, [&] { return state_->status.has_value(); })) return std::nullopt;
  state_->changed.wait_for(lock, std::chrono::seconds(1), [&] { return state_->pumpsAtEnd == 2; });
  return state_->status;
}

bool TorvaProcess::Running() {
  std::scoped_lock lock(state_->mutex);
  return Started() && !state_->status;
}

std::optional<std::string> TorvaProcess::WaitForLine(std::string State::*stream, std::string_view text,
                                                     std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  std::optional<std::string> line;
  state_->changed.wait_for(lock, limit, [&] {
    std::istringstream lines(*state_.*stream);
    for (std::string l; std::getline(lines, l);)
      if (l.find(text) != std::string::npos) return (line = l, true);
    return false;
  });
  return line;
}

std::optional<std::string> TorvaProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds limit) {
  return WaitForLine(&State::out, text, limit);
}

std::optional<std::string> TorvaProcess::WaitForError(std::string_view text, std::chrono::milliseconds limit) {
  return WaitForLine(&State::err, text, limit);
}

std::string TorvaProcess::Output() {
  std::scoped_lock lock(state_->mutex);
  return state_->out;
}

std::string TorvaProcess::Errors() {
  std::scoped_lock lock(state_->mutex);
  return state_->err;
}

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

int Occurrences(const std::string& haystack, std::string_view needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace

bool WaitForFileText(const std::filesystem::path& file, std::string_view text, std::chrono::milliseconds limit,
                     int count) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::filesystem::create_directories(file.parent_path());
  const int fd = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(fd, file.parent_path().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  bool found = false;
  for (;;) {
    if (Occurrences(ReadText(file), text) >= count) {
      found = true;
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      [[maybe_unused]] const ssize_t n = ::read(fd, events, sizeof events);
    }
  }
  ::close(fd);
  return found;
}

bool WaitForProcessEnd(pid_t pid, std::chrono::milliseconds limit) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;  // already gone
  pollfd p{fd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  ::close(fd);
  return ended;
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torva-e2e-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace torva::test
