#include "base/StatusLine.h"

#include <string_view>

namespace BrellEvent {

namespace {

// "text" of an error shown as "text: detail"; empty for a text without one.
std::string_view DetailedHead(std::string_view text) {
  const size_t colon = text.find(": ");
  return colon == std::string_view::npos || colon == 0 ? std::string_view() : text.substr(0, colon);
}

}  // namespace

bool CStatusLine::ShowError(const std::string& text, bool latched, bool force) {
  // The late bare report of the error the line last detailed: whatever was
  // shown or cleared in between, it is that same report, so it changes
  // nothing. It is awaited once.
  if (!force && !pendingBare_.empty() && text == pendingBare_) {
    pendingBare_.clear();
    return false;
  }
  if (!error_) ClearMessage();
  // The same error said again without what the line already says of it.
  if (!force && !latched_ && text_.size() > text.size() + 2 && text_.starts_with(text) &&
      text_.compare(text.size(), 2, ": ") == 0)
    return false;
  // A detail that follows its bare report (shown last) leaves none to await.
  const std::string_view head = DetailedHead(text);
  const bool bareCameFirst = error_ && !head.empty() && text_ == head;
  if (!Display(text, true, latched, force)) return false;
  if (!head.empty()) pendingBare_ = bareCameFirst ? std::string() : std::string(head);
  return true;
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
