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

bool CStatusLine::ShowError(const std::string& text, bool latched, bool force, uint64_t call) {
  if (!force && TakeAwaited(text, call)) return false;
  if (!error_) ClearMessage();
  // The same error said again, by no remote command, without what the line
  // already says of it.
  if (!force && call == 0 && !latched_ && text_.size() > text.size() + 2 && text_.starts_with(text) &&
      text_.compare(text.size(), 2, ": ") == 0)
    return false;
  if (!Display(text, true, latched, force)) return false;
  const std::string_view head = DetailedHead(text);
  if (call != 0 && !head.empty()) {
    if (awaited_.size() >= kMaxAwaited) awaited_.erase(awaited_.begin());
    awaited_.push_back({std::string(head), call});
  }
  return true;
}

// Each awaited report is met once.
bool CStatusLine::TakeAwaited(const std::string& text, uint64_t call) {
  if (call == 0) return false;
  for (auto it = awaited_.begin(); it != awaited_.end(); ++it)
    if (it->call == call && it->text == text) {
      awaited_.erase(it);
      return true;
    }
  return false;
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
