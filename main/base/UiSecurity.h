#pragma once
// The display security mask that SYSTem:SECurity:LEVel sets: bit value 1
// blanks frequency read-outs (values in "Hz" or "Hz/V"), bit value 2 every
// other numeric read-out. NONE is 0, LOW 1, HIGH 3. Displays test a value's
// own mask against it (IsMasked). The published program context holds the
// mask (base/ProgramContext.h). The secured formatters turn values into
// text, or into asterisks while their mask is blanked.
//
// Thread: set on the UI thread; read on any.
#include <string>
#include <string_view>

#include "MathUtil/DblTraits.h"

namespace UiUtil {

void SetSecurityLevel(int mask);
int GetSecurityLevel();
// True when a read-out with this mask is blanked now.
bool IsMasked(int itemMask);
// The mask of a read-out by its unit: 1 for "Hz" and "Hz/V", else 2.
int SecurityMaskOfUnit(std::string_view unit);

// Flags AND mask is not 0 (bit 1: frequencies hidden, bit 2: all values).
bool IsSecured(int mask);
// Secured by the mask of the unit (1 for "Hz" and "Hz/V", else 2).
bool IsUnitSecured(std::string_view unit);
// "dB", "%" and "ppm".
bool IsRatioUnit(std::string_view unit);

// Unmasked: the text. Masked: asterisks, as many as the larger of minWidth
// and min(n, text length) (the text length when n is negative).
std::string MaskText(bool masked, const std::string& text, int n, int minWidth);
// Each number of the text (digits, and points after a digit) becomes at
// most n asterisks: all numbers at HIGH, at LOW only those before the last
// "Hz"; at NONE the text is unchanged.
std::string MaskDigits(const std::string& text, int n);

// Formatters whose hidden value shows as one to four asterisks.
// Engineering notation with SI prefix (MathUtil::NumToEng's options).
std::string FormatValueSecured(bool masked, double x, int digits, int signMode, bool blank, bool displayTable,
                               const MathUtil::CDblTraitsBase& traits);
// Fixed-point field (MathUtil::NumToFixed's options).
std::string FormatValueSecuredEx(bool masked, double x, int digits, int intDigits, int group, bool unit, bool plus,
                                 bool pad);
// Plain decimal text.
std::string FormatFreqSecured(bool masked, double x, int digits, int signMode);
// Plain from 1000 up, engineering below.
std::string FormatStimulusSecured(bool masked, double x, int digits, int signMode);
// Rounded to a multiple of 1000^inGroup, in the engineering group of x with
// its digits grouped in threes (MathUtil::NumToGroupedAuto).
std::string FormatTimeSecured(bool masked, double x, int inGroup, int signMode);

}  // namespace UiUtil
