/*
 * Turns instrument reports into status messages, invalid-data notices and the shown state of two
 * reference inputs. Event codes and downconverter flags pass through BrellEvent::RunOnUiThread
 * before they are decoded. A code is looked up first in a table of message functions, then in a
 * switch over reference-input changes. Only the switch path alters the sink's own state, a locked
 * and a present flag per input, so the order of reports decides what is shown.
 */
#include "base/CInstrEvent.h"

#include <optional>
#include <string>

#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/UiDispatch.h"

namespace {

// Event words reported as a status message.
struct ReportRow {
  unsigned code;
  void (*report)();
};

// Each code appears once. HandleEvent searches this table before its switch, so a reference-input
// code added here would no longer reach the flags.
constexpr ReportRow kReports[] = {
    {0x4080, &ErrorIfLevelOverload},        {0x4081, &ErrorInsufficientIfLevel},
    {0x40A0, &ErrorRfLevelOverload},        {0x40A1, &ErrorInsufficientRfLevel},
    {0x40A2, &ErrorThermometerOutOfRange},  {0x40A3, &ErrorRfFreqOutOfRange},
    {0x40B0, &WarnSetRfAtt0},               {0x40B1, &WarnSetRfAtt5},
    {0x40B2, &WarnSetRfAtt10},              {0x40B3, &WarnSetRfAtt15},
    {0x40B4, &WarnSetRfAtt20},              {0x40B5, &WarnSetRfAtt25},
    {0x40B6, &WarnSetRfAtt30},              {0x40B7, &WarnSetRfAtt35},
    {0x4100, &ErrorIfAdOverflow},           {0x4310, &ErrorLocalUnlocked},
    {0x4400, &ErrorSystemPllUnlocked},      {0x4401, &ErrorIfNotFound},
    {0x4402, &ErrorSystemPllFreqRangeOver}, {0x4403, &ErrorSystemPllInputOverflow},
    {0x4406, &ErrorSystemFllUnlocked},      {0x4407, &ErrorSystemFllFreqRangeOver},
    {0x4500, &ErrorDcnvIfNotFound},         {0x8001, &ErrorSystem},
};

// Downconverter status bits.
constexpr int kDcnvPowerFail = 0x40;
// This mask and the next each join two bits, 0x01 with 0x04 and 0x02 with 0x08; either bit of a
// pair is enough to raise the report.
constexpr int kDcnvLocalUnlocked = 0x05;
constexpr int kDcnvRefPllUnlocked = 0x0A;
constexpr int kDcnvFanStop = 0x20;

// Reference-input states of the status area.
constexpr int kInputOff = 0;
constexpr int kInputLocked = 1;
constexpr int kInputUnlocked = 2;

// Null becomes nullopt rather than an empty string, so Ptr can pass null on again later.
std::optional<std::string> Copy(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<std::wstring> Copy(const wchar_t* text) {
  return text ? std::optional<std::wstring>(text) : std::nullopt;
}

template <class Char>
const Char* Ptr(const std::optional<std::basic_string<Char>>& text) {
  // The pointer refers to the optional's own storage, so it is valid only while that optional
  // lives unchanged.
  return text ? text->c_str() : nullptr;
}

}  // namespace

void CInstrEvent::OnEvent(unsigned code) {
  BrellEvent::RunOnUiThread([this, code] { HandleEvent(code); });
}

void CInstrEvent::OnDcPowerOverload() { ErrorDcPowerOverload(); }
void CInstrEvent::OnDcControlOverload() { ErrorDcControlOverload(); }

void CInstrEvent::OnInvalidSyscalData(const wchar_t* file, const char* tag) {
  // The init-captures copy both texts before this call returns, so the caller's buffers need not
  // outlive it when the lambda is queued.
  BrellEvent::RunOnUiThread([file = Copy(file), tag = Copy(tag)] {
    BrellEvent::ShowInvalidSyscalData(Ptr(file), Ptr(tag));
  });
}

void CInstrEvent::OnInvalidPowerOnTestData(const char* detail) {
  BrellEvent::RunOnUiThread([detail = Copy(detail)] { BrellEvent::ShowInvalidPowerOnTestData(Ptr(detail)); });
}

void CInstrEvent::OnDownconverterStatus(int flags) {
  BrellEvent::RunOnUiThread([flags] { HandleDownconverterStatus(flags); });
}

void CInstrEvent::HandleEvent(unsigned code) {
  for (const ReportRow& row : kReports) {
    if (row.code == code) {
      row.report();
      return;
    }
  }
  switch (code) {
    case 0x4200: return UpdateRefInput(ref2_, RefChange::kPresent, &BrellEvent::SetExtRef2State);
    case 0x4201: return UpdateRefInput(ref2_, RefChange::kAbsent, &BrellEvent::SetExtRef2State);
    case 0x4202: return UpdateRefInput(ref2_, RefChange::kUnlocked, &BrellEvent::SetExtRef2State);
    case 0x4303: return UpdateRefInput(ref2_, RefChange::kLocked, &BrellEvent::SetExtRef2State);
    case 0x4304: return UpdateRefInput(ref1_, RefChange::kUnlocked, &BrellEvent::SetExtRef1State);
    case 0x4305: return UpdateRefInput(ref1_, RefChange::kLocked, &BrellEvent::SetExtRef1State);
    case 0x4306: return UpdateRefInput(ref1_, RefChange::kPresent, &BrellEvent::SetExtRef1State);
    case 0x4307: return UpdateRefInput(ref1_, RefChange::kAbsent, &BrellEvent::SetExtRef1State);
    default: return;  // not a condition the application shows
  }
}

// The flag changes first; the state shown follows from both flags: a
// present input shows whether it is locked, an absent one shows off while
// locked and unlocked otherwise, and every unlock shows unlocked.
void CInstrEvent::UpdateRefInput(RefInput& input, RefChange change, void (*setState)(int)) {
  // From the initial flags, kLocked first shows off, since the input is not yet present, and a
  // following kPresent shows locked. In the opposite order the state goes from unlocked to locked.
  int state = kInputUnlocked;
  switch (change) {
    case RefChange::kPresent:
      input.present = true;
      state = input.locked ? kInputLocked : kInputUnlocked;
      break;
    case RefChange::kAbsent:
      input.present = false;
      state = input.locked ? kInputOff : kInputUnlocked;
      break;
    case RefChange::kUnlocked:
      input.locked = false;
      state = kInputUnlocked;
      break;
    case RefChange::kLocked:
      input.locked = true;
      state = input.present ? kInputLocked : kInputOff;
      break;
  }
  setState(state);
}

// A power failure hides everything else; the other faults are reported
// each on its own, in this order.
void CInstrEvent::HandleDownconverterStatus(int flags) {
  if (flags & kDcnvPowerFail) {
    ErrorDcnvPowerFail();
    return;
  }
  // These tests are independent: 0x25 contains 0x05 and 0x20 and raises both the local-unlocked
  // and the fan report, while 0x41 has already returned at the power failure.
  if (flags & kDcnvLocalUnlocked) ErrorDcnvLocalUnlocked();
  if (flags & kDcnvRefPllUnlocked) ErrorDcnvRefPllUnlocked(true);
  if (flags & kDcnvFanStop) ErrorDcnvFanStop();
}
