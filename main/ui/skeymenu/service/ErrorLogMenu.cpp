// The error log's two pages: "Error Log" of the Service Menu and "Debug"
// of the Service Functions page. Viewing writes the log, one entry a
// line, to err_log.txt and opens it with the desktop's viewer; a file that
// cannot be written gives "Failed to write file" and opens nothing.
#include <string>

#include "ScpiMgr/ScpiErrorTable.h"
#include "base/BrellEvent.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "fs/home.h"
#include "ui/UiUtil.h"
#include "ui/scpi/MmemFile.h"
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {
namespace errlog {
namespace {

// The entries in order, each ending its line.
std::string ErrorLogText() {
  std::string text;
  for (const std::string& line : BrellEvent::GetErrorLog().Lines()) text += line + "\n";
  return text;
}

void WriteAndOpenLog(const std::string& path) {
  if (BrellEvent::GetErrorLog().Size() == 0) return;
  if (MMEM::ReplaceFile(path, ErrorLogText()) != 0) {
    ShowErrorMessage(scpi_errors::kFailedToWriteFile);
    return;
  }
  UiUtil::OpenWithDesktop(torva_fs::MapInstrumentPath(path).path);
}

// The Error Log page's folder: the home without hardware, else the data
// drive.
std::string ErrorLogPath() {
  Ibrell_instances* registry = BrellContext::Registry();
  return std::string(registry && registry->IsSimulation() ? ".\\" : "F:\\") + "err_log.txt";
}

// Key 0 views the log at the page's path, key 1 empties it; both are
// disabled while the log is empty.
class ErrorLogPage final : public brell_ScpiMenuPage {
 public:
  ErrorLogPage(const char* title, const char* viewLabel, std::string (*path)())
      : brell_ScpiMenuPage(title), path_(path) {
    AddPlainKey(viewLabel);
    AddPlainKey("Clear Error Log");
  }
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    if ((key == 0 || key == 1) && BrellEvent::GetErrorLog().Size() == 0) ui.Enable(false);
  }
  void OnChildCommand(int key) override {
    if (key == 0) WriteAndOpenLog(path_());
    if (key == 1) BrellEvent::ClearErrorLog();
  }

 private:
  std::string (*path_)();
};

std::string DebugLogPath() { return ".\\err_log.txt"; }

}  // namespace
}  // namespace errlog

PagePtr MakeErrorLogMenu() {
  return std::make_unique<errlog::ErrorLogPage>("Error Log", "View Error Log ...", &errlog::ErrorLogPath);
}
PagePtr MakeDebugMenu() { return std::make_unique<errlog::ErrorLogPage>("Debug", "View Error Log", &errlog::DebugLogPath); }

}  // namespace SkeyMenu::Service
