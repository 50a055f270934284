#pragma once
// The Variant kinds beside the plain numbers: Null, Currency and Decimal.
// Null is no valid data: an operator given Null gives Null (but "&", which
// takes it for an empty text, and And/Or/Imp where the other operand
// decides), a condition that is Null is not true, and a place of a
// declared type that receives it is "Invalid use of Null" (94). Currency
// is a whole number of ten-thousandths in 64 bits, exact in sums and
// products; Decimal a 96-bit whole number over a power of ten up to 28.
// Arithmetic with either stays exact: Decimal over Currency over the
// reals, as the language ranks them; a result beyond the kind is
// Overflow. Texts are read digit by digit, so that "0.1" is a tenth.
//
// Thread: any (no shared state).
#include <cstdint>
#include <string>
#include <string_view>

#include "vba/values/value.h"

namespace compat_vba {

// Currency's bounds in ten-thousandths: -922337203685477.5808 to
// 922337203685477.5807.
inline constexpr int64_t kCurrencyUnits = 10000;

// A value's Currency (CCur, a Currency place): rounded to four decimals,
// half to even. Overflow past the bounds, 94 for Null, Type mismatch for
// a text that is no number or another kind.
Value ToCurrency(const Value& v);
// A value's Decimal (CDec): a real's 15 significant digits, a text's
// digits as written. Overflow past 28 digits' range.
Value ToDecimal(const Value& v);
// Whether the text, digits with a sign, thousands separators and a
// fraction, reads as a Currency (out: its value); false for another form.
// Overflow for a number past Currency's bounds.
bool ParseCurrencyText(std::string_view text, Value& out);

// Whether the kind takes part in the exact arithmetic.
inline bool IsExactKind(VType t) { return t == VType::Currency || t == VType::Decimal; }
// +, -, *, / with a Currency or Decimal operand (and no Date: dates keep
// their own sums); a Decimal operand makes a Decimal, else a Currency one
// makes a Currency ("/" gives a Double then).
Value ExactArithmetic(BinOp op, const Value& a, const Value& b);
// -1, 0 or 1: a and b compared exactly (one of them Currency or Decimal).
int ExactCompare(const Value& a, const Value& b);
// A Currency's or Decimal's value negated.
Value ExactNegate(const Value& v);
// A Currency's or Decimal's text: no exponent, no trailing zeros.
std::string ExactText(const Value& v);
// Round(v, places) of a Currency or Decimal: exact, half to even, of the
// same kind.
Value ExactRound(const Value& v, int places);
// A Currency's or Decimal's value as a Double.
double ExactToDouble(const Value& v);

// What an operator gives when a or b is Null (Is excepted: no object).
Value NullBinary(BinOp op, const Value& a, const Value& b, bool text);
// A condition's truth (If, ElseIf, Do While and Until, IIf, Switch):
// Null is not true.
bool Truth(const Value& v);
// Whether a built-in function gives Null for a Null first argument, as
// the text, number and date functions do that the language names.
bool GivesNullForNull(std::string_view builtin);

}  // namespace compat_vba
