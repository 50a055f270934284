#pragma once
// The status line of the status window, as the status messages use it: one
// line that shows either an error or an information text, latched or not.
//
// Display rule (ShowError and ShowMessage): an empty text clears the line
// (false). Otherwise the text replaces what is shown when the new message
// is not latched, or the shown one is not latched, or force is set (true);
// when both are latched and force is clear nothing changes (false). So a
// latched condition stays on the line until something forces it off, is
// cleared, or a non-latched message replaces it. An error that the shown
// error line only details ("text: detail", as a refused macro module names
// its line before the port's report of the error repeats the bare text)
// leaves the line as it is (false), unless forced. That bare report comes
// from the port thread after the command, so a message or a clear may come
// between: the line awaits one bare report of the error it last detailed
// and drops it whatever it shows by then, so the detail is never replaced
// by its own late repeat.
//
// Thread: UI thread only.
#include <string>

namespace BrellEvent {

class IStatusWnd {
 public:
  // Shows an error; the line is cleared first when no error is shown.
  virtual bool ShowError(const std::string& text, bool latched, bool force) = 0;
  // Shows information; refused (false, nothing changes) while an error is shown.
  virtual bool ShowMessage(const std::string& text, bool latched, bool force) = 0;
  // Empties the line and clears its error and latched flags.
  virtual void ClearMessage() = 0;
  // True while the shown message is latched.
  virtual bool IsLatched() const = 0;
  // Repaints the status area after a change of what it shows (states,
  // sweep times, the line).
  virtual void Refresh() = 0;

 protected:
  ~IStatusWnd() = default;
};

// The line's state and rules; the status window derives from it and draws
// the text in Repaint.
class CStatusLine : public IStatusWnd {
 public:
  virtual ~CStatusLine() = default;

  bool ShowError(const std::string& text, bool latched, bool force) override;
  bool ShowMessage(const std::string& text, bool latched, bool force) override;
  void ClearMessage() override;
  bool IsLatched() const override { return latched_; }
  void Refresh() override { Repaint(); }

  const std::string& GetText() const { return text_; }
  bool IsError() const { return error_; }

 protected:
  // The shown line or the status area changed.
  virtual void Repaint() {}

 private:
  bool Display(const std::string& text, bool error, bool latched, bool force);

  std::string text_;
  // The bare text whose late report the last detailed error awaits.
  std::string pendingBare_;
  bool error_ = false;
  bool latched_ = false;
};

}  // namespace BrellEvent
