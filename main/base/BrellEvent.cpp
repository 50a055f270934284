/*
 * Turns instrument conditions into a status line message, an error log entry and a status
 * happening for remote sessions. The named Error and Warn functions hand a fixed message number,
 * with a happening where there is one, to Raise. From there the number's catalogue text goes
 * through ShowErrorMessage and ShowStatusMessage to the error or the information path. The display
 * work is passed to RunOnUiThread, because the status window and the log in the program context
 * are shared. Closures therefore capture their arguments by value, as they may run after the
 * caller has returned.
 */
#include "base/BrellEvent.h"

#include <algorithm>
#include <iterator>

#include "BrellEventPrivate.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiWnd.h"
#include "base/BrellEventHost.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/StatusLine.h"
#include "base/UiDispatch.h"

namespace {

// The hardware conditions shown latched, ascending.
constexpr int kLatchedNumbers[] = {
    scpi_errors::kSystemPllUnlocked, scpi_errors::kSystemPllFrequencyRangeOver, scpi_errors::kSystemPllInputOverflow,
    scpi_errors::kIfAdOverflow, scpi_errors::kSystemFllUnlocked, scpi_errors::kSystemFllFrequencyRangeOver,
    scpi_errors::kRfFreqOutOfRange, scpi_errors::kInsufficientRfLevel, scpi_errors::kRfLevelOverload,
    scpi_errors::kInsufficientIfLevel, scpi_errors::kIfLevelOverload, scpi_errors::kOvenCold,
    scpi_errors::kA4A5LocalUnlocked, scpi_errors::kIfNotFound, scpi_errors::kAfcOutOfLoop,
    scpi_errors::kNoDownconverterUnitConnected, scpi_errors::kDownconverterOvenCold,
    scpi_errors::kDownconverterRefInputLevelLow, scpi_errors::kDownconverterIfNotFound,
    scpi_errors::kDownconverterLocalUnlocked, scpi_errors::kDownconverterRefPllUnlocked,
    scpi_errors::kDownconverterTestFailed, scpi_errors::kSetRfAtt0dB, scpi_errors::kSetRfAtt5dB,
    scpi_errors::kSetRfAtt10dB, scpi_errors::kSetRfAtt15dB, scpi_errors::kSetRfAtt20dB, scpi_errors::kSetRfAtt25dB,
    scpi_errors::kSetRfAtt30dB, scpi_errors::kSetRfAtt35dB, scpi_errors::kMarkerTrackingFailed,
    scpi_errors::kDcPowerOutOfLimit, scpi_errors::kDcControlOutOfLimit, scpi_errors::kDcControlOnRequiredInAfc};
// IsLatchedNumber does a binary search, which needs ascending order; a number added in the wrong
// place stops the build instead of being missed at run time.
static_assert(std::is_sorted(std::begin(kLatchedNumbers), std::end(kLatchedNumbers)));

constexpr int kWarningThreshold = 500;
constexpr int kNoHappening = 0;

// Bits of the downconverter's status byte: a cold reference oven.
constexpr int kDcnvOvenColdBits = 0x30;

// Shows the number and then posts its happening, on the UI thread.
void Raise(int number, int happening) {
  // Both steps share one closure, so the message is handled before sessions hear of the condition,
  // also when the call comes from another thread.
  BrellEvent::RunOnUiThread([number, happening] {
    ShowErrorMessage(number);
    if (happening != kNoHappening) BrellEvent::PostStatusHappening(happening);
  });
}

// Reads the downconverter's flags when it runs on its internal reference;
// what cannot be read reports no cold oven.
bool DcnvOvenIsCold() {
  BrellEvent::IKelvoStatus* kelvo = BrellEvent::GetKelvoStatus();
  if (!kelvo) return false;
  // Starts at a value other than 0, so the mode counts as internal only if the controller really
  // wrote 0.
  int mode = -1;
  if (kelvo->GetReferenceModeValue(mode) < 0 || mode != 0) return false;
  int flags = 0;
  // The refresh argument is true, so the flags are read from the device now and do not reflect an
  // earlier state of the oven.
  if (kelvo->KelvoCtrlOp106(flags, true) < 0) return false;
  // Either bit is enough: flags of 0x10 or 0x20 report a cold oven, while 0x0F does not.
  return (flags & kDcnvOvenColdBits) != 0;
}

}  // namespace

// Codes above 30000 are converted first, so 30310 becomes -310 and counts as an error, while 503
// is a warning.
bool IsErrorCode(int number) { return ScpiErrorNumber(number) < kWarningThreshold; }

// Compares the number as given, without the conversion IsErrorCode does. Not every hardware error
// is in the table: the DC overloads 270 and 280, for example, are shown unlatched.
bool IsLatchedNumber(int number) {
  return std::binary_search(std::begin(kLatchedNumbers), std::end(kLatchedNumbers), number);
}

// The result of 0 says nothing about the display, which may still be queued when the function
// returns.
int ShowErrorMessage(int number) {
  BrellEvent::RunOnUiThread([number] {
    const std::string text(ScpiErrorMessage(ScpiErrorCode(number)));
    ShowStatusMessage(text, IsErrorCode(number), IsLatchedNumber(number), false);
  });
  return 0;
}

// Needs no thread switch of its own, since both branches do theirs.
void ShowStatusMessage(const std::string& text, bool isError, bool latched, bool force) {
  if (isError)
    ShowErrorText(text, latched, force);
  else
    ShowInfoText(text, latched, force);
}

namespace {

// The call number is a parameter so that callers can name the remote command the error belongs to:
// ShowErrorText passes the running one, ShowScpiErrorText the one it was given.
void ShowCallErrorText(const std::string& text, bool latched, bool force, uint64_t call) {
  BrellEvent::RunOnUiThread([text, latched, force, call] {
    BrellEvent::IStatusWnd* wnd = BrellEvent::StatusWnd();
    // ShowError tells whether the text was really displayed; a line held back by a latched message
    // must not beep.
    if (wnd && wnd->ShowError(text, latched, force, call)) {
      // Without this catch, a failing beep would leave the closure before the error is logged.
      try {
        BeepWarning();
      } catch (const ScpiException&) {
        // The stream has logged it; the message itself stands.
      }
    }
    // Stands outside the window test, so an error is logged even when there is no status window or
    // the line was not displayed.
    BrellEvent::CEventLog& log = BrellContext::Current().app.errorLog;
    log.AppendStamped(text);
    // A size of 1 right after the append means the log was empty before, the one moment when keys
    // depending on it change; later errors cause no repaint.
    if (log.Size() == 1) BrellEvent::InvalidateView("soft_key");
  });
}

}  // namespace

// The running call is read on the caller's thread: an error queued from
// another thread belongs to no remote command.
void ShowErrorText(const std::string& text, bool latched, bool force) {
  ShowCallErrorText(text, latched, force, BrellScpi::RunningBridgedCall());
}

void ShowInfoText(const std::string& text, bool latched, bool force) {
  BrellEvent::RunOnUiThread([text, latched, force] {
    if (BrellEvent::IStatusWnd* wnd = BrellEvent::StatusWnd()) wnd->ShowMessage(text, latched, force);
  });
}

// The text is looked up on the UI thread, and the call number comes from the caller because the
// failed command need not be the one running now.
void ShowScpiErrorText(int happening, uint64_t call) {
  BrellEvent::RunOnUiThread(
      [happening, call] { ShowCallErrorText(BrellEvent::SessionErrorText(happening), false, false, call); });
}

void ClearStatusMessage() {
  BrellEvent::RunOnUiThread([] {
    if (BrellEvent::IStatusWnd* wnd = BrellEvent::StatusWnd()) wnd->ClearMessage();
  });
}

void ClearStatusMessageIfShown() {
  BrellEvent::RunOnUiThread([] {
    BrellEvent::IStatusWnd* wnd = BrellEvent::StatusWnd();
    if (wnd && wnd->IsLatched()) wnd->ClearMessage();
  });
}

// The flag starts as false, so nothing sounds unless the query answers that the warning beep is
// on.
void BeepWarning() {
  bool on = false;
  Scpi("SYST:BEEP:WARN:STAT").Query() >> on;
  if (on) Scpi("SYST:BEEP:WARN:beepnowait").Command();
}

// The first value selects the text, the line type and the latching, the second is the happening
// posted to the sessions. The two are independent numbers, so a new condition needs both, and a
// latched one also needs its place in kLatchedNumbers.
void ErrorPowerOnTestFailed() { Raise(scpi_errors::kPowerOnTestFailed, 25073); }
void ErrorSystemPllUnlocked() { Raise(scpi_errors::kSystemPllUnlocked, 25106); }
void ErrorSystemPllFreqRangeOver() { Raise(scpi_errors::kSystemPllFrequencyRangeOver, 25107); }
void ErrorSystemPllInputOverflow() { Raise(scpi_errors::kSystemPllInputOverflow, 25108); }
void ErrorIfAdOverflow() { Raise(scpi_errors::kIfAdOverflow, 25109); }
void ErrorSystemFllUnlocked() { Raise(scpi_errors::kSystemFllUnlocked, 25111); }
void ErrorSystemFllFreqRangeOver() { Raise(scpi_errors::kSystemFllFrequencyRangeOver, 25112); }
void ErrorRfFreqOutOfRange() { Raise(scpi_errors::kRfFreqOutOfRange, 25066); }
void ErrorInsufficientRfLevel() { Raise(scpi_errors::kInsufficientRfLevel, 25091); }
void ErrorRfLevelOverload() { Raise(scpi_errors::kRfLevelOverload, 25092); }
void ErrorInsufficientIfLevel() { Raise(scpi_errors::kInsufficientIfLevel, 25093); }
void ErrorIfLevelOverload() { Raise(scpi_errors::kIfLevelOverload, 25094); }
void ErrorDcPowerOverload() { Raise(scpi_errors::kDcPowerOverload, 25077); }
void ErrorDcControlOverload() { Raise(scpi_errors::kDcControlOverload, 25076); }
void ErrorOvenCold() { Raise(scpi_errors::kOvenCold, 25141); }
void ErrorLocalUnlocked() { Raise(scpi_errors::kA4A5LocalUnlocked, 25124); }
void ErrorIfNotFound() { Raise(scpi_errors::kIfNotFound, 25123); }
void ErrorThermometerOutOfRange() { Raise(scpi_errors::kThermometerOutOfRange, 25122); }
void ErrorAfcOutOfLoop() { Raise(scpi_errors::kAfcOutOfLoop, 25127); }
void ErrorNoDownconverter() { Raise(scpi_errors::kNoDownconverterUnitConnected, 25391); }
void ErrorDcnvOvenCold() { Raise(scpi_errors::kDownconverterOvenCold, 25392); }
void ErrorDcnvRefInputLow() { Raise(scpi_errors::kDownconverterRefInputLevelLow, 25393); }
void ErrorDcnvIfNotFound() { Raise(scpi_errors::kDownconverterIfNotFound, 25394); }
void ErrorDcnvLocalUnlocked() { Raise(scpi_errors::kDownconverterLocalUnlocked, 25401); }
void ErrorDcnvFanStop() { Raise(scpi_errors::kDownconverterFanStop, 25403); }
void ErrorDcnvPowerFail() { Raise(scpi_errors::kDownconverterP5vPowerFail, 25404); }
void ErrorDcnvTestFailed() { Raise(scpi_errors::kDownconverterTestFailed, 25405); }

// The downconverter is asked on the UI thread, where its controller lives.
void ErrorDcnvRefPllUnlocked(bool check) {
  BrellEvent::RunOnUiThread([check] {
    // The order of the test matters: with check false the controller is not asked at all. When the
    // oven is cold, only that condition is raised, with its own number and happening, and the
    // unlock is not reported as well.
    if (check && DcnvOvenIsCold())
      ErrorDcnvOvenCold();
    else
      Raise(scpi_errors::kDownconverterRefPllUnlocked, 25402);
  });
}

// Numbers from 500 up take the information path, so these warnings neither beep nor enter the
// error log, and no happening is posted.
void WarnSetRfAtt0() { Raise(scpi_errors::kSetRfAtt0dB, kNoHappening); }
void WarnSetRfAtt5() { Raise(scpi_errors::kSetRfAtt5dB, kNoHappening); }
void WarnSetRfAtt10() { Raise(scpi_errors::kSetRfAtt10dB, kNoHappening); }
void WarnSetRfAtt15() { Raise(scpi_errors::kSetRfAtt15dB, kNoHappening); }
void WarnSetRfAtt20() { Raise(scpi_errors::kSetRfAtt20dB, kNoHappening); }
void WarnSetRfAtt25() { Raise(scpi_errors::kSetRfAtt25dB, kNoHappening); }
void WarnSetRfAtt30() { Raise(scpi_errors::kSetRfAtt30dB, kNoHappening); }
void WarnSetRfAtt35() { Raise(scpi_errors::kSetRfAtt35dB, kNoHappening); }
void WarnMarkerTrackingFailed() { Raise(scpi_errors::kMarkerTrackingFailed, kNoHappening); }
void WarnIncompatibleRecallFile() { Raise(scpi_errors::kIncompatibleRecallFile, kNoHappening); }
void WarnDcPowerOutOfLimit() { Raise(scpi_errors::kDcPowerOutOfLimit, kNoHappening); }
void WarnDcControlOutOfLimit() { Raise(scpi_errors::kDcControlOutOfLimit, kNoHappening); }
void WarnDcControlOnRequiredInAfc() { Raise(scpi_errors::kDcControlOnRequiredInAfc, kNoHappening); }
// Has no happening, yet it is a full error: -310 lies below the threshold, so it beeps and is
// logged.
void ErrorSystem() { Raise(scpi_errors::kSystemError, kNoHappening); }

void WarnHelpFileNotFound() {
  // The clear has to come before the message; the other way round it would wipe the notice just
  // shown.
  ClearStatusMessage();
  Raise(scpi_errors::kUnableToFindHelpFile, kNoHappening);
}

void WarnHelpFileUnreadable() {
  ClearStatusMessage();
  Raise(scpi_errors::kFailedToReadHelpFile, kNoHappening);
}

namespace BrellEvent {

// Hands out the live log, not a copy, so lines added later show through the reference.
const CEventLog& GetErrorLog() { return BrellContext::Current().app.errorLog; }
// The next error then finds an empty log again and repaints the "soft_key" view; clearing itself
// repaints nothing.
void ClearErrorLog() { BrellContext::Current().app.errorLog.Clear(); }

}  // namespace BrellEvent
