#pragma once
// The status line of the status window, as the status messages use it: one
// line that shows either an error or an information text, latched or not.
//
// Display rule (ShowError and ShowMessage): an empty text clears the line
// (false). Otherwise the text replaces what is shown when the new message
// is not latched, or the shown one is not latched, or force is set (true);
// when both are latched and force is clear nothing changes (false). So a
// latched condition stays on the line until something forces it off, is
// cleared, or a non-latched message replaces it.
//
// An error in detail ("text: detail", as a refused macro module names its
// line) is followed by the bare report of the same error ("text"), which
// must not replace the detail. Each error comes with the number of the
// remote command it belongs to (call: the bridged call's number,
// ScpiMgr/ScpiWnd.h; 0 for none):
// - a detail shown while remote command N ran awaits the report of N's
//   error, which its port posts after the command: that one report changes
//   nothing (false), whatever was shown or cleared in between. Any other
//   report of the same text, a later command's, is a new error and shown;
// - a bare report of no command (a soft key reports the error its command
//   threw, right after the detail) leaves a line that details it as it is
//   (false), unless forced.
//
// Thread: UI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace BrellEvent {

class IStatusWnd {
 public:
  // Shows an error of the remote command numbered call (0: of none); the
  // line is cleared first when no error is shown.
  virtual bool ShowError(const std::string& text, bool latched, bool force, uint64_t call) = 0;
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

  bool ShowError(const std::string& text, bool latched, bool force, uint64_t call) override;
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
  // A remote command's report of an error that the line showed in detail
  // while the command ran.
  struct AwaitedReport {
    std::string text;
    uint64_t call;
  };
  // Details whose command succeeded (or whose report is lost) leave their
  // entry, which no other report can meet; the oldest go beyond this many.
  static constexpr size_t kMaxAwaited = 8;

  bool Display(const std::string& text, bool error, bool latched, bool force);
  bool TakeAwaited(const std::string& text, uint64_t call);

  std::string text_;
  std::vector<AwaitedReport> awaited_;
  bool error_ = false;
  bool latched_ = false;
};

}  // namespace BrellEvent
