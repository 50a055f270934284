#include "hw/analog/common/BoardBox.h"

#include <mutex>
#include <set>
#include <utility>

#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "base/UiDispatch.h"
#include "hw/analog/common/DspCmdIf.h"

namespace AnaHw {

namespace {

// The boxes handed on and not yet answered, by caption and text: a board
// that fails the same way at every sweep does not stack a box per sweep.
struct PendingBoxes {
  std::mutex lock;  // guards shown
  std::set<std::pair<std::string, std::string>> shown;
};

}  // namespace

int ShowBoardBox(const std::string& text, const char* caption, UINT type) {
  const std::string title = caption ? caption : "";
  const bool tellsOnly = (type & MB_TYPEMASK) == MB_OK;
  // A modal box in the middle of a DSP command would serve commands that
  // wait for it to end.
  if (tellsOnly && (BrellEvent::SessionSyncEnabled() || DspCommandRunsOnThisThread()))
    if (BrellEvent::CUiDispatcher* ui = BrellEvent::GetUiDispatcher()) {
      PendingBoxes& pending = BrellContext::Current().Part<PendingBoxes>();
      const std::pair<std::string, std::string> key{title, text};
      {
        std::scoped_lock lock(pending.lock);
        if (!pending.shown.insert(key).second) return IDOK;
      }
      if (ui->Post([&pending, key, type] {
            MessageBox(nullptr, key.second.c_str(), key.first.c_str(), type);
            std::scoped_lock lock(pending.lock);
            pending.shown.erase(key);
          }))
        return IDOK;
      std::scoped_lock lock(pending.lock);
      pending.shown.erase(key);
    }
  return MessageBox(nullptr, text.c_str(), title.c_str(), type);
}

}  // namespace AnaHw
