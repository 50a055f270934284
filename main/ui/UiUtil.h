#pragma once
// Helpers the instrument windows, menus and commands share: the display
// security rules (which numbers the screen may show) with the secured
// formatters that turn values into text or asterisks, and the file lists
// of the soft-key pages that offer one folder of the data drive.
//
// Thread: the UI thread only.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/UiSecurity.h"

namespace BrellContext {
struct ProgramContext;
}

namespace UiUtil {

// A soft key's label with the seconds a SCPI query answers:
// "<label>\n[<value>s]", hidden as the queried item's security says.
std::string FormatKeyLabelSeconds(const std::string& path, const std::string& label);

// Closes the data-entry area through the common host's entry controller,
// when there is one.
void CloseEntry();
// The open numeric entry shows its value again (the common host's entry).
void RefreshEntry(bool force);

// The program's folder (where its executable lies), without a trailing
// separator; empty when the program's path cannot be read.
std::filesystem::path GetProgramFolder();
std::wstring GetProgramFolderW();
// Hands a file or folder to the desktop's opener (xdg-open, by its argument
// list); false without a display or when the opener fails.
bool OpenWithDesktop(const std::filesystem::path& path);
// Starts the program at words[0] (a host path, no search) with the other
// words as its arguments and does not wait for it; false when no process
// could be made.
bool StartProgram(const std::vector<std::string>& words);
// The file manager on the data drive (the home's F folder, the home itself
// when there is none).
bool OpenExplorer();

// The files of one folder of the data drive with one extension, for a
// soft-key page: at most 50, sorted by their upper-case names.
class FileNameList {
 public:
  static constexpr int kMaxFiles = 50;
  // folderName under the data drive ("State"), extension without the dot ("sta").
  FileNameList(const std::string& folderName, const std::string& extension);

  void Scan();
  static int GetMaxFileCount() { return kMaxFiles; }
  // The name without its four-character extension, cut to 12 characters
  // and "..." when longer than 16; a name of four characters or fewer is
  // its own label.
  static std::string MakeKeyLabel(const std::string& name);

  const std::vector<std::string>& GetFileNames() const { return m_vsFileName; }
  const std::vector<std::string>& GetKeyLabels() const { return m_vsLabel; }
  // The instrument's name of the folder: "F:\<folder>\".
  const std::string& GetFolder() const { return m_sFolder; }

 private:
  std::vector<std::string> m_vsFileName;
  std::vector<std::string> m_vsLabel;
  std::string m_sFolder;
  std::string m_sExt;  // ".STA"
};

// The web server of the Network page, driven through its control script
// "webctrl" in the program's share folder: run with one argument ("-start",
// "-stop", "-configvnc", or the path of a status file to write "start" or
// "stop" into), from the data drive, with a time limit. A script that
// fails once leaves the control unavailable for the rest of the run.
//
// The program context keeps one (Of), so a failed script stays failed for
// the program's run.
//
// Thread: RunScript and QueryState block and belong on a worker thread;
// the state getters may be read on any thread.
class WebServerCtrl {
 public:
  static constexpr std::chrono::seconds kTimeLimit{10};

  WebServerCtrl();
  // The context's control, made on first use.
  static WebServerCtrl& Of(BrellContext::ProgramContext& context);

  // Whether the script ran and ended in time with status 0. The script
  // may be changed for tests (default: <program folder>/share/webctrl).
  bool RunScript(const std::string& argument);
  void QueryState();
  void SetScript(const std::filesystem::path& script);
  void SetTimeLimit(std::chrono::milliseconds limit);

  bool IsQueried() const;
  bool IsKnown() const;
  bool IsRunning() const;
  bool IsUnavailable() const;
  // "ON", "OFF" or "-" for the Network page's key.
  std::string StateLabel() const;
  // Back to the state at start (tests).
  void Reset();

 private:
  mutable std::mutex mutex_;
  std::filesystem::path script_;
  std::chrono::milliseconds limit_ = kTimeLimit;
  bool queried_ = false;
  bool known_ = false;
  bool running_ = false;
  bool unavailable_ = false;
};

}  // namespace UiUtil

namespace DialogUtil {

// Who is told while a modal dialog of the program is open: the macro host
// (it holds its own windows meanwhile) and the front-panel keys (they act
// differently). The registry's panel hardware names itself in its context;
// without one nobody is told.
class IDialogHost {
 public:
  virtual void BeginModal() = 0;
  virtual void EndModal() = 0;
  virtual void SetDialogFlag(bool open) = 0;

 protected:
  ~IDialogHost() = default;
};
// The modal dialogs of a program context: the host told (borrowed; null:
// none) and the dialogs open now.
struct DialogState {
  IDialogHost* host = nullptr;
  int open = 0;
};
DialogState& Dialogs(BrellContext::ProgramContext& context);

// A guard on the stack around every modal dialog: the first open dialog
// calls BeginModal and sets the key manager's dialog flag, the last one to
// close clears the flag and calls EndModal. A count below zero is a broken
// invariant.
class UseDialogBox_ {
 public:
  UseDialogBox_();
  virtual ~UseDialogBox_();
  UseDialogBox_(const UseDialogBox_&) = delete;
  UseDialogBox_& operator=(const UseDialogBox_&) = delete;

  // Dialogs open now (the published context's).
  static int Count();

 private:
  // The published context's, when the guard was made.
  DialogState& dialogs_;
};

}  // namespace DialogUtil
