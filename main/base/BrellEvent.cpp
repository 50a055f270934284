#include "base/BrellEvent.h"

#include <algorithm>
#include <iterator>

#include "BrellEventPrivate.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEventHost.h"
#include "base/EventLog.h"
#include "base/StatusLine.h"
#include "base/UiDispatch.h"

namespace {

// The hardware conditions shown latched, ascending.
constexpr int kLatchedNumbers[] = {210, 211, 212, 213, 214, 215, 220, 230, 240, 250, 260, 290,
                                   311, 312, 330, 351, 352, 353, 354, 371, 372, 375, 503, 504,
                                   505, 506, 507, 508, 510, 511, 550, 570, 571, 580};
static_assert(std::is_sorted(std::begin(kLatchedNumbers), std::end(kLatchedNumbers)));

constexpr int kWarningThreshold = 500;
constexpr int kNoHappening = 0;

// Bits of the downconverter's status byte: a cold reference oven.
constexpr int kDcnvOvenColdBits = 0x30;

BrellEvent::CEventLog g_errorLog(100);

// Shows the number and then posts its happening, on the UI thread.
void Raise(int number, int happening) {
  BrellEvent::RunOnUiThread([number, happening] {
    ShowErrorMessage(number);
    if (happening != kNoHappening) BrellEvent::PostStatusHappening(happening);
  });
}

// Reads the downconverter's flags when it runs on its internal reference.
bool DcnvOvenIsCold() {
  BrellEvent::IKelvoStatus* kelvo = BrellEvent::GetKelvoStatus();
  if (!kelvo) return false;
  int mode = -1;
  kelvo->GetReferenceModeValue(mode);
  if (mode != 0) return false;
  int flags = 0;
  kelvo->KelvoCtrlOp106(flags, true);
  return (flags & kDcnvOvenColdBits) != 0;
}

}  // namespace

bool IsErrorCode(int number) { return ScpiErrorNumber(number) < kWarningThreshold; }

bool IsLatchedNumber(int number) {
  return std::binary_search(std::begin(kLatchedNumbers), std::end(kLatchedNumbers), number);
}

int ShowErrorMessage(int number) {
  BrellEvent::RunOnUiThread([number] {
    const std::string text(ScpiErrorMessage(ScpiErrorCode(number)));
    ShowStatusMessage(text, IsErrorCode(number), IsLatchedNumber(number), false);
  });
  return 0;
}

void ShowStatusMessage(const std::string& text, bool isError, bool latched, bool force) {
  if (isError)
    ShowErrorText(text, latched, force);
  else
    ShowInfoText(text, latched, force);
}

void ShowErrorText(const std::string& text, bool latched, bool force) {
  BrellEvent::RunOnUiThread([text, latched, force] {
    BrellEvent::IStatusWnd* wnd = BrellEvent::StatusWnd();
    if (wnd && wnd->ShowError(text, latched, force)) {
      try {
        BeepWarning();
      } catch (const ScpiException&) {
        // The stream has logged it; the message itself stands.
      }
    }
    g_errorLog.AppendStamped(text);
    if (g_errorLog.Size() == 1) BrellEvent::InvalidateView("soft_key");
  });
}

void ShowInfoText(const std::string& text, bool latched, bool force) {
  BrellEvent::RunOnUiThread([text, latched, force] {
    if (BrellEvent::IStatusWnd* wnd = BrellEvent::StatusWnd()) wnd->ShowMessage(text, latched, force);
  });
}

void ShowScpiErrorText(int happening) {
  BrellEvent::RunOnUiThread([happening] { ShowErrorText(BrellEvent::SessionErrorText(happening), false, false); });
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

void BeepWarning() {
  bool on = false;
  Scpi("SYST:BEEP:WARN:STAT").Query() >> on;
  if (on) Scpi("SYST:BEEP:WARN:beepnowait").Command();
}

void ErrorPowerOnTestFailed() { Raise(200, 25073); }
void ErrorSystemPllUnlocked() { Raise(210, 25106); }
void ErrorSystemPllFreqRangeOver() { Raise(211, 25107); }
void ErrorSystemPllInputOverflow() { Raise(212, 25108); }
void ErrorIfAdOverflow() { Raise(213, 25109); }
void ErrorSystemFllUnlocked() { Raise(214, 25111); }
void ErrorSystemFllFreqRangeOver() { Raise(215, 25112); }
void ErrorRfFreqOutOfRange() { Raise(220, 25066); }
void ErrorInsufficientRfLevel() { Raise(230, 25091); }
void ErrorRfLevelOverload() { Raise(240, 25092); }
void ErrorInsufficientIfLevel() { Raise(250, 25093); }
void ErrorIfLevelOverload() { Raise(260, 25094); }
void ErrorDcPowerOverload() { Raise(270, 25077); }
void ErrorDcControlOverload() { Raise(280, 25076); }
void ErrorOvenCold() { Raise(290, 25141); }
void ErrorLocalUnlocked() { Raise(311, 25124); }
void ErrorIfNotFound() { Raise(312, 25123); }
void ErrorThermometerOutOfRange() { Raise(320, 25122); }
void ErrorAfcOutOfLoop() { Raise(330, 25127); }
void ErrorNoDownconverter() { Raise(351, 25391); }
void ErrorDcnvOvenCold() { Raise(352, 25392); }
void ErrorDcnvRefInputLow() { Raise(353, 25393); }
void ErrorDcnvIfNotFound() { Raise(354, 25394); }
void ErrorDcnvLocalUnlocked() { Raise(371, 25401); }
void ErrorDcnvFanStop() { Raise(373, 25403); }
void ErrorDcnvPowerFail() { Raise(374, 25404); }
void ErrorDcnvTestFailed() { Raise(375, 25405); }

// The downconverter is asked on the UI thread, where its controller lives.
void ErrorDcnvRefPllUnlocked(bool check) {
  BrellEvent::RunOnUiThread([check] {
    if (check && DcnvOvenIsCold())
      ErrorDcnvOvenCold();
    else
      Raise(372, 25402);
  });
}

void WarnSetRfAtt0() { Raise(503, kNoHappening); }
void WarnSetRfAtt5() { Raise(504, kNoHappening); }
void WarnSetRfAtt10() { Raise(505, kNoHappening); }
void WarnSetRfAtt15() { Raise(506, kNoHappening); }
void WarnSetRfAtt20() { Raise(507, kNoHappening); }
void WarnSetRfAtt25() { Raise(508, kNoHappening); }
void WarnSetRfAtt30() { Raise(510, kNoHappening); }
void WarnSetRfAtt35() { Raise(511, kNoHappening); }
void WarnMarkerTrackingFailed() { Raise(550, kNoHappening); }
void WarnIncompatibleRecallFile() { Raise(560, kNoHappening); }
void WarnDcPowerOutOfLimit() { Raise(570, kNoHappening); }
void WarnDcControlOutOfLimit() { Raise(571, kNoHappening); }
void WarnDcControlOnRequiredInAfc() { Raise(580, kNoHappening); }
void ErrorSystem() { Raise(-310, kNoHappening); }

void WarnHelpFileNotFound() {
  ClearStatusMessage();
  Raise(590, kNoHappening);
}

void WarnHelpFileUnreadable() {
  ClearStatusMessage();
  Raise(591, kNoHappening);
}

namespace BrellEvent {

const CEventLog& GetErrorLog() { return g_errorLog; }
void ClearErrorLog() { g_errorLog.Clear(); }

}  // namespace BrellEvent
