#include "base/StatusLine.h"

namespace BrellEvent {

bool CStatusLine::ShowError(const std::string& text, bool latched, bool force) {
  if (!error_) ClearMessage();
  // The same error said again without what the line already says of it.
  if (!force && !latched_ && text_.size() > text.size() + 2 && text_.starts_with(text) &&
      text_.compare(text.size(), 2, ": ") == 0)
    return false;
  return Display(text, true, latched, force);
}

bool CStatusLine::ShowMessage(const std::string& text, bool latched, bool force) {
  if (error_) return false;
  return Display(text, false, latched, force);
}

void CStatusLine::ClearMessage() {
  text_.clear();
  error_ = false;
  latched_ = false;
  Repaint();
}

bool CStatusLine::Display(const std::string& text, bool error, bool latched, bool force) {
  if (text.empty()) {
    ClearMessage();
    return false;
  }
  if (latched && latched_ && !force) return false;
  text_ = text;
  error_ = error;
  latched_ = latched;
  Repaint();
  return true;
}

}  // namespace BrellEvent
