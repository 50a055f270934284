#pragma once
// Status messages: every instrument condition, warning and asynchronous
// error the user must see goes through these functions. They look the
// number's message up in the SCPI error catalogue, show it on the status
// line as an error or an information line, sound the warning beep, keep
// errors in a time-stamped error log and post the condition's status
// happening, so remote clients see it in their STATus registers.
//
// Numbers: the instrument's own errors are positive; SCPI errors come as
// their negative number (-310) or as the code 30000 + n (30310). After a
// code above 30000 is turned back into its number, a number below 500 is
// an error (beep, error log) and 500 or more a warning (information line).
// A fixed set of hardware conditions (210 ... 580, see IsLatchedNumber) is
// shown latched: a latched message stays on the line while further latched
// ones arrive; they are logged but neither shown nor beeped.
//
// Thread: the UI thread. ShowErrorMessage, the text functions, the clear
// functions and every Error... and Warn... function may be called on any
// thread: off the UI thread the call is queued for it (UiDispatch.h).
#include <cstdint>
#include <string>

// Looks the number's message up (empty when the catalogue has none) and
// shows it; returns 0.
int ShowErrorMessage(int number);
// An error goes to ShowErrorText, anything else to ShowInfoText.
void ShowStatusMessage(const std::string& text, bool isError, bool latched, bool force);
// Shows the text as an error line; when it was displayed, runs BeepWarning
// (a failing beep is logged by the SCPI stream and otherwise ignored). The
// line is added to the error log in every case; the first line in an
// empty log repaints the "soft_key" view (keys that depend on the log).
// Called while the executor runs a remote command, the error is that
// command's (BrellScpi::RunningBridgedCall; see BrellEvent::CStatusLine).
void ShowErrorText(const std::string& text, bool latched, bool force);
// Shows the text as an information line: no beep, no log.
void ShowInfoText(const std::string& text, bool latched, bool force);
// Shows a parser error of a remote session (its text from the port
// manager) as a non-latched error line, the report of the failure of the
// remote command numbered call (0: of none). The executor window's parser
// error display (BrellScpi::ScpiWnd).
void ShowScpiErrorText(int happening, uint64_t call);
void ClearStatusMessage();
// Clears the line only while a latched message is shown.
void ClearStatusMessageIfShown();

bool IsErrorCode(int number);
// True for the numbers shown latched.
bool IsLatchedNumber(int number);
// Queries "SYST:BEEP:WARN:STAT" and, when on, runs
// "SYST:BEEP:WARN:beepnowait". A ScpiException of either passes to the
// caller. UI thread.
void BeepWarning();

// The asynchronous errors (shown, then their status happening posted) and
// the warnings (shown only); the number and the happening in brackets.
void ErrorPowerOnTestFailed();        // 200, 25073
void ErrorSystemPllUnlocked();        // 210, 25106
void ErrorSystemPllFreqRangeOver();   // 211, 25107
void ErrorSystemPllInputOverflow();   // 212, 25108
void ErrorIfAdOverflow();             // 213, 25109
void ErrorSystemFllUnlocked();        // 214, 25111
void ErrorSystemFllFreqRangeOver();   // 215, 25112
void ErrorRfFreqOutOfRange();         // 220, 25066
void ErrorInsufficientRfLevel();      // 230, 25091
void ErrorRfLevelOverload();          // 240, 25092
void ErrorInsufficientIfLevel();      // 250, 25093
void ErrorIfLevelOverload();          // 260, 25094
void ErrorDcPowerOverload();          // 270, 25077
void ErrorDcControlOverload();        // 280, 25076
void ErrorOvenCold();                 // 290, 25141
void ErrorLocalUnlocked();            // 311, 25124
void ErrorIfNotFound();               // 312, 25123
void ErrorThermometerOutOfRange();    // 320, 25122
void ErrorAfcOutOfLoop();             // 330, 25127
void ErrorNoDownconverter();          // 351, 25391
void ErrorDcnvOvenCold();             // 352, 25392
void ErrorDcnvRefInputLow();          // 353, 25393
void ErrorDcnvIfNotFound();           // 354, 25394
void ErrorDcnvLocalUnlocked();        // 371, 25401
// 372, 25402. With check, when the downconverter runs on its internal
// reference (mode 0) and its status flags report a cold reference oven
// (0x30), the fault is reported as ErrorDcnvOvenCold instead.
void ErrorDcnvRefPllUnlocked(bool check);
void ErrorDcnvFanStop();              // 373, 25403
void ErrorDcnvPowerFail();            // 374, 25404
void ErrorDcnvTestFailed();           // 375, 25405
void WarnSetRfAtt0();                 // 503
void WarnSetRfAtt5();                 // 504
void WarnSetRfAtt10();                // 505
void WarnSetRfAtt15();                // 506
void WarnSetRfAtt20();                // 507
void WarnSetRfAtt25();                // 508
void WarnSetRfAtt30();                // 510
void WarnSetRfAtt35();                // 511
void WarnMarkerTrackingFailed();      // 550
void WarnIncompatibleRecallFile();    // 560
void WarnDcPowerOutOfLimit();         // 570
void WarnDcControlOutOfLimit();       // 571
void WarnDcControlOnRequiredInAfc();  // 580
void WarnHelpFileNotFound();          // 590, clears the line first
void WarnHelpFileUnreadable();        // 591, clears the line first
void ErrorSystem();                   // -310

namespace BrellEvent {

class CEventLog;

// The error log: at most 100 lines "<time stamp> \"<message>\"".
const CEventLog& GetErrorLog();
void ClearErrorLog();

}  // namespace BrellEvent
