/*
 * Replaces numeric read-outs with asterisks according to the security level held in the program
 * context. The formatters have MathUtil build the text and pass it to MaskText with a flag their
 * caller has worked out, while MaskDigits reads the level itself and masks the numbers inside
 * finished text.
 */
#include "base/UiSecurity.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "MathUtil/NumText.h"
#include "base/ProgramContext.h"

namespace UiUtil {
namespace {

// Every number in text becomes at most n asterisks.
std::string MaskNumbers(std::string_view text, int n) {
  std::string out;
  int inNumber = 0;  // characters of the current number seen so far
  for (char c : text) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    // A point counts only after a digit: with n 4, "-123.456" becomes "-****" and ".5" becomes
    // ".*".
    if (digit || (c == '.' && inNumber > 0)) {
      if (inNumber++ < n) out += '*';
      continue;
    }
    inNumber = 0;
    out += c;
  }
  return out;
}

}  // namespace

void SetSecurityLevel(int mask) { BrellContext::Current().securityLevel = mask; }
int GetSecurityLevel() { return BrellContext::Current().securityLevel; }
bool IsMasked(int itemMask) { return (itemMask & GetSecurityLevel()) != 0; }
// The match is exact, so "kHz" gets 2.
int SecurityMaskOfUnit(std::string_view unit) { return unit == "Hz" || unit == "Hz/V" ? 1 : 2; }

bool IsSecured(int mask) { return (GetSecurityLevel() & mask) != 0; }
bool IsUnitSecured(std::string_view unit) { return IsSecured(SecurityMaskOfUnit(unit)); }
bool IsRatioUnit(std::string_view unit) { return unit == "dB" || unit == "%" || unit == "ppm"; }

std::string MaskText(bool masked, const std::string& text, int n, int minWidth) {
  if (!masked) return text;
  const int length = static_cast<int>(text.size());
  // With n 4 and minWidth 1, eleven characters give four asterisks, two give two, and an empty
  // text gives one.
  const int count = std::max(minWidth, n < 0 ? length : std::min(n, length));
  return std::string(static_cast<size_t>(std::max(count, 0)), '*');
}

std::string MaskDigits(const std::string& text, int n) {
  // HIGH (3) has both bits set, so bit value 2 has to be tested before bit value 1.
  if (IsSecured(2)) return MaskNumbers(text, n);
  if (!IsSecured(1)) return text;
  const size_t hz = text.rfind("Hz");
  if (hz == std::string::npos) return text;
  // At LOW with n 4, "1.5 GHz -20 dBm" becomes "*** GHz -20 dBm".
  return MaskNumbers(std::string_view(text).substr(0, hz), n) + text.substr(hz);
}

std::string FormatValueSecured(bool masked, double x, int digits, int signMode, bool blank, bool displayTable,
                               const MathUtil::CDblTraitsBase& traits) {
  return MaskText(masked, MathUtil::NumToEng(x, digits, signMode, blank, displayTable, traits), 4, 1);
}

std::string FormatValueSecuredEx(bool masked, double x, int digits, int intDigits, int group, bool unit, bool plus,
                                 bool pad) {
  return MaskText(masked, MathUtil::NumToFixed(x, digits, intDigits, group, unit, plus, pad), 4, 1);
}

std::string FormatFreqSecured(bool masked, double x, int digits, int signMode) {
  return MaskText(masked, MathUtil::NumToPlain(x, digits, signMode), 4, 1);
}

std::string FormatStimulusSecured(bool masked, double x, int digits, int signMode) {
  // The magnitude decides, so -2000 is plain too; NaN fails the test and takes the engineering
  // form.
  if (std::fabs(x) >= 1000) return FormatFreqSecured(masked, x, digits, signMode);
  return FormatValueSecured(masked, x, digits, signMode, true, true, MathUtil::CDblTraits(1e-18, 13));
}

std::string FormatTimeSecured(bool masked, double x, int inGroup, int signMode) {
  return MaskText(masked, MathUtil::NumToGroupedAuto(x, inGroup, signMode), 4, 1);
}

}  // namespace UiUtil
