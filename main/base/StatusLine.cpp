#include "base/StatusLine.h"

namespace BrellEvent {

bool CStatusLine::ShowError(const std::string& text, bool latched, bool force) {
  if (!error_) ClearMessage();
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
