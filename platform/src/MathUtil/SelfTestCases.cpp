/*
 * Holds worked examples for the rounding, comparing, stepping, formatting and parsing functions,
 * and the code that checks them. Each table is handed out as a span, and the self test passes its
 * rows to the Failure overload for that row type. Failure makes the call the row describes and
 * returns an empty string when the result agrees, or else a text showing the call.
 * Step125SequenceFailure is different: it walks a generated sequence in which each step starts
 * where the previous one should have ended. The tables are constant and the checks share no state,
 * so rows may be checked in any order.
 */
#include "SelfTestCases.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "MathUtil/NumText.h"

namespace MathUtil::Cases {
namespace {

// The step functions reduce a direction to its sign, so rows may also pass plain numbers such as 7
// or -4 in place of these names.
constexpr int kUp = STEP_UP;
constexpr int kDown = STEP_DOWN;
constexpr int kNear = STEP_NEAR;

constexpr RoundRow kRoundRows[] = {
    {{0.1, 3}, 123.45, 123, 1}, {{0.1, 3}, 1.2345, 1.2, 0.1},
    {{0.1, 3}, -123.45, -123, 1}, {{0.1, 3}, 999.4, 999, 1},
    {{0.1, 3}, 999.5, 1000, 10}, {{0.1, 3}, -99.95, -100, 1},
    {{0.1, 3}, -9.995, -10, 0.1}, {{0.1, 3}, 0, 0, 0.1},
    {{0.1, 3}, -0.01, 0, 0.1}, {{0.1, 3}, 13579, 13600, 100},
    {{2, 3}, 123.45, 124, 2}, {{2, 3}, 0, 0, 2},
    // Halves go away from zero, on both sides.
    {{1, 3}, 2.5, 3, 1}, {{1, 3}, -2.5, -3, 1}, {{1, 3}, 0.5, 1, 1},
    {{1, 3}, -0.5, -1, 1}, {{0, 3}, 0.0125, 0.0125, 0.0001},
    // Within a relative epsilon below the half counts as the half.
    {{0, 3}, 123.49999999999997, 124, 1}, {{0, 3}, -123.49999999999997, -124, 1},
    {{0, 3}, 123.49999999999994, 123, 1}, {{0, 3}, 123.4999999999999, 123, 1},
    {{0, 3}, 123.499999999999, 123, 1},
    // Exact powers of ten stay in their decade; the mantissa carry
    // moves the step up.
    {{0, 3}, 1000, 1000, 10}, {{0, 3}, 0.001, 0.001, 1e-5},
    {{0, 3}, 9.9951, 10, 0.1}, {{0, 3}, 9.9949, 9.99, 0.01},
    {{}, 1.23456789012345, 1.234567890123, 1e-12}, {{}, 1e-20, 0, 1e-18},
    {{}, 7e-19, 1e-18, 1e-18}, {{0, 15}, 1e300, 1e300, 1e286},
    {{0, 15}, 1.5e-300, 1.5e-300, 1e-306},
    // Full precision: the step is the unit of the 15th digit.
    {{0, 15}, 123.45, 123.45, 1e-12},
};

// Columns: traits, the operands a and b, then the results of equal, not equal, less, less or
// equal, greater, greater or equal. Only b is rounded, and a is tested against b's interval: with
// resolution 0.1, 1.24 rounds to 1.2, whose interval (1.15, 1.25] contains 1.23, so the two are
// equal. Swapping operands can therefore change the answer. With resolution 1, 2.5 is not equal to
// 3, but 3 is equal to 2.5, because 2.5 as second operand rounds to 3.
constexpr CompareRow kCompareRows[] = {
    {{}, 1.23, 1.24, false, true, true, true, false, false},
    {{0.1}, 1.23, 1.24, true, false, false, true, false, true},
    {{}, 1.24, 1.23, false, true, false, false, true, true},
    {{0.1}, 1.24, 1.23, true, false, false, true, false, true},
    // Interval of 3 with resolution 1 is (2.5, 3.5]: lower edge open, upper closed.
    {{1}, 2.5, 3, false, true, true, true, false, false},
    {{1}, 3.5, 3, true, false, false, true, false, true},
    {{1}, 2.5000001, 3, true, false, false, true, false, true},
    {{1}, 3.5000001, 3, false, true, false, false, true, true},
    // The second operand is rounded first: 3.4 is taken as 3.
    {{1}, 2.6, 3.4, true, false, false, true, false, true},
    // Default traits: equal within half a unit of the 13th digit.
    {{}, 1.0000000000004, 1, true, false, false, true, false, true},
    {{}, 1.0000000000006, 1, false, true, false, false, true, true},
    {{}, 0, 0, true, false, false, true, false, true},
    {{}, 4e-19, 0, true, false, false, true, false, true},
};

// Columns: function name, x, its second argument, traits, expected value. The argument is a
// resolution for NormRes and a digit count for NormSig, and it takes effect only where it is
// coarser than the traits. Hence 1.2345 at 0.1 under a resolution of 1 gives 1, and digit counts
// of 0 or 20 fall back to the four digits of the traits. For 7.3 at resolution 2, 3.65 steps round
// to 4, giving 8.
constexpr NormRow kNormRows[] = {
    {"NormRes", 1.2345, 0.1, {}, 1.2},
    {"NormRes", 1.2345, 0.001, {}, 1.235},
    {"NormRes", -1.2345, 0.1, {}, -1.2},
    {"NormRes", -1.2345, 0.001, {}, -1.235},
    {"NormRes", 1.2345, 0.1, {1, 3}, 1},
    {"NormRes", 123.45, 0.1, {1, 3}, 123},
    {"NormRes", 123.45, 0.1, {0, 3}, 123},
    {"NormRes", 123.45, 0.1, {0, 4}, 123.5},
    {"NormRes", 1234.5, 1e-9, {}, 1234.5},
    {"NormRes", 7.3, 2, {}, 8},
    {"NormSig", 1.2345, 2, {}, 1.2},
    {"NormSig", 1.2345, 4, {}, 1.235},
    {"NormSig", -1.2345, 2, {}, -1.2},
    {"NormSig", -1.2345, 4, {}, -1.235},
    {"NormSig", 1.2345, 4, {1, 3}, 1},
    {"NormSig", 123.45, 4, {1, 3}, 123},
    {"NormSig", 123.45, 4, {0, 3}, 123},
    {"NormSig", 123.45, 4, {0, 4}, 123.5},
    {"NormSig", 1.23456789, 0, {0, 4}, 1.235},
    {"NormSig", 1.23456789, 20, {0, 4}, 1.235},
};

// Columns: x, digit count, traits, expected answer. CheckRound rounds x to the digit count and
// asks whether the result equals x under the traits. So 1.2341 at four digits becomes 1.234, which
// differs from x under the default traits but is the same at a resolution of 0.1. A count of 0
// means 15 digits, which leaves 123456789012345 as it is.
constexpr CheckRoundRow kCheckRoundRows[] = {
    {1.2340, 4, {}, true},       {1.2340, 3, {}, false},     {1.2341, 4, {}, false},
    {1.2341, 4, {0.1}, true},    {-1.25, 3, {}, true},       {-1.25, 2, {}, false},
    {123456789012345, 0, {}, true}, {0.31, 1, {}, false},   {0.31, 2, {}, true},
    // Noise below the 13th digit does not count as a digit.
    {0.1 + 0.2, 1, {}, true},
};

constexpr StepRow kStepRows[] = {
    // Step125.
    {"125", 1.23, kUp, 0, {}, 2}, {"125", 1.23, kDown, 0, {}, 1}, {"125", 1.23, kNear, 0, {}, 1},
    {"125", 1.73, kNear, 0, {}, 2}, {"125", 2.23e10, kUp, 0, {}, 5e10},
    {"125", 2.23e20, kDown, 0, {}, 2e20}, {"125", 2.23e30, kNear, 0, {}, 2e30},
    {"125", 4.73e40, kNear, 0, {}, 5e40}, {"125", 7.23e-10, kUp, 0, {}, 1e-9},
    {"125", 7.23e-10, kDown, 0, {}, 5e-10}, {"125", 7.23e-10, kNear, 0, {}, 5e-10},
    {"125", 8.73e-10, kNear, 0, {}, 1e-9}, {"125", -7.23e-10, kUp, 0, {}, -5e-10},
    {"125", -7.23e-10, kDown, 0, {}, -1e-9}, {"125", -7.23e-10, kNear, 0, {}, -5e-10},
    {"125", -8.73e-10, kNear, 0, {}, -1e-9}, {"125", 1.00000000000001, kDown, 0, {}, 0.5},
    {"125", 1.0000000000001, kDown, 0, {}, 0.5}, {"125", 1.000000000001, kDown, 0, {}, 1},
    {"125", 1.00000000001, kDown, 0, {}, 1}, {"125", 1.23e-20, kUp, 0, {}, 1e-18},
    {"125", 1.23e-20, kDown, 0, {}, -1e-18}, {"125", -1.23e-20, kUp, 0, {}, 1e-18},
    {"125", 1.23e-20, kNear, 0, {}, 0}, {"125", 0.999e-18, kUp, 0, {}, 1e-18},
    {"125", 0.999e-18, kDown, 0, {}, 0},
    // Thresholds of the near direction belong to the lower value.
    {"125", 1.5, kNear, 0, {}, 1}, {"125", 1.5000001, kNear, 0, {}, 2},
    {"125", 3.5, kNear, 0, {}, 2}, {"125", 3.5000001, kNear, 0, {}, 5},
    {"125", 7.5, kNear, 0, {}, 5}, {"125", 7.5000001, kNear, 0, {}, 10},
    // Directions beyond +-1 count as up and down.
    {"125", 1.23, 7, 0, {}, 2}, {"125", 1.23, -4, 0, {}, 1},
    {"125", 0.123, kUp, 0, {0.2, 15}, 0.2}, {"125", 0.123, kDown, 0, {0.2, 15}, 0},
    {"125", 0.223, kUp, 0, {0.2, 15}, 0.4}, {"125", 0.4, kUp, 0, {0.2, 15}, 1},
    {"125", 4, kUp, 0, {0.2, 15}, 5}, {"125", 1, kUp, 0, {0.2, 15}, 2},
    {"125", 0, kUp, 0, {3}, 3}, {"125", 1, kUp, 0, {3}, 3}, {"125", 2, kUp, 0, {3}, 3},
    {"125", 3, kUp, 0, {3}, 6}, {"125", 6, kUp, 0, {3}, 15}, {"125", 15, kUp, 0, {3}, 30},
    {"125", 30, kUp, 0, {3}, 60}, {"125", 60, kUp, 0, {3}, 150},
    {"125", 6, kDown, 0, {3}, 3}, {"125", 3, kDown, 0, {3}, 0},
    {"125", 0, kDown, 0, {3}, -3}, {"125", 0, kNear, 0, {3}, 0},
    // StepLin.
    {"Lin", 1.23, kUp, 0.1, {}, 1.3}, {"Lin", 1.23, kUp, 1.0, {}, 2.0},
    {"Lin", 1.23, kUp, 1.5, {}, 1.5}, {"Lin", 1.23, kUp, 1.2, {}, 2.4},
    {"Lin", 1.23, kDown, 0.1, {}, 1.2}, {"Lin", 1.20000000000001, kDown, 0.1, {}, 1.1},
    {"Lin", 1.2000000000001, kDown, 0.1, {}, 1.1}, {"Lin", 1.200000000001, kDown, 0.1, {}, 1.2},
    {"Lin", 1.19999999999999, kUp, 0.1, {}, 1.3}, {"Lin", 1.1999999999999, kUp, 0.1, {}, 1.3},
    {"Lin", 1.199999999999, kUp, 0.1, {}, 1.2}, {"Lin", 1.249999999999, kNear, 0.1, {}, 1.2},
    {"Lin", 1.2499999999999, kNear, 0.1, {}, 1.3}, {"Lin", 1.25, kNear, 0.1, {}, 1.3},
    {"Lin", -1.249999999999, kNear, 0.1, {}, -1.2}, {"Lin", -1.2499999999999, kNear, 0.1, {}, -1.3},
    {"Lin", -1.25, kNear, 0.1, {}, -1.3}, {"Lin", -1.23, kUp, 0.1, {}, -1.2},
    {"Lin", -1.23, kDown, 0.1, {}, -1.3}, {"Lin", 0.09, kUp, 0.1, {}, 0.1},
    {"Lin", 0.09, kDown, 0.1, {}, 0}, {"Lin", 0.05, kNear, 0.1, {}, 0.1},
    {"Lin", 0.049, kNear, 0.1, {}, 0}, {"Lin", 0, kUp, 0.1, {}, 0.1},
    {"Lin", 0, kDown, 0.1, {}, -0.1}, {"Lin", 0, kNear, 0.1, {}, 0},
    {"Lin", 123.25, kUp, 0.1, {}, 123.3}, {"Lin", 123.25, kUp, 0.01, {0.1, 3}, 124},
    {"Lin", 123.85, kUp, 0.01, {0.1, 3}, 125}, {"Lin", 123.25, kUp, 1024, {0.1, 3}, 1020},
    {"Lin", 999.25, kUp, 3, {0.1, 3}, 1000},
    // A step of zero or below the traits' step is raised to that step.
    {"Lin", 5, kUp, 0, {1, 13}, 6}, {"Lin", 5, kDown, 1e-9, {0.5, 13}, 4.5},
    // StepSig.
    {"Sig", 1.123, kUp, 3, {}, 1.13}, {"Sig", 1.129, kUp, 3, {}, 1.13},
    {"Sig", 1.123, kDown, 2, {}, 1.1}, {"Sig", 1.100000000001, kDown, 2, {}, 1.1},
    {"Sig", 1.1000000000001, kDown, 2, {}, 1.0}, {"Sig", 1.1, kDown, 2, {}, 1.0},
    {"Sig", 1.0, kDown, 2, {}, 0.99}, {"Sig", 1.0, kDown, 3, {}, 0.999},
    {"Sig", -1.0, kUp, 2, {}, -0.99}, {"Sig", 0.99, kUp, 2, {}, 1.0},
    {"Sig", 0.99, kUp, 3, {}, 0.991}, {"Sig", -0.99, kDown, 2, {}, -1.0},
    {"Sig", 1e-18, kUp, 3, {}, 2e-18}, {"Sig", 1e-18, kDown, 3, {}, 0},
    {"Sig", -1.123, kDown, 3, {1, 2}, -2}, {"Sig", -1.123, kDown, 3, {0.1, 2}, -1.2},
    {"Sig", -1.123, kDown, 3, {0.01, 2}, -1.2}, {"Sig", -1.123, kDown, 3, {0.01, 3}, -1.13},
    {"Sig", 0.99, kNear, 2, {}, 0.99}, {"Sig", 0.9949999999999, kNear, 2, {}, 0.99},
    {"Sig", 0.99499999999999, kNear, 2, {}, 1.0}, {"Sig", 0.995, kNear, 2, {}, 1.0},
    {"Sig", 0.995, kUp, 3, {0, 2}, 1.1}, {"Sig", 0.995, kDown, 4, {0, 2}, 0.99},
    {"Sig", 1000, kDown, 2, {}, 990}, {"Sig", 123.456, kUp, 0, {0, 4}, 123.6},
    // A down step that the lower-decade rule would carry above x leaves x.
    {"Sig", 9.86, kDown, 1, {2, 5}, 9.86}, {"Sig", 11.29, kDown, 2, {3, 1}, 11.29},
    // StepProp.
    {"Prop", 1.0, 0, 10, {}, 1.1}, {"Prop", 1.0, 0, -10, {}, 0.9},
    {"Prop", 0.9, 0, 10, {}, 0.99}, {"Prop", 0.9, 0, -10, {}, 0.81},
    {"Prop", -0.81, 0, 10, {}, -0.729}, {"Prop", -0.81, 0, 10, {0, 2}, -0.73},
    {"Prop", 1e-18, 0, 10, {}, 2e-18}, {"Prop", 1e-18, 0, -10, {}, 0},
    {"Prop", 1e-18, 0, -150, {}, -1e-18}, {"Prop", 1e-18, 0, -149, {}, 0},
    {"Prop", 1e-18, 0, -100, {}, 0}, {"Prop", 0, 0, -10, {}, -1e-18},
    {"Prop", 0, 0, 10, {}, 1e-18}, {"Prop", 149.5, 0, 1, {0.1, 2}, 160},
    {"Prop", 999.5, 0, -0.01, {1, 3}, 999}, {"Prop", 5, 0, 0, {}, 5},
};

// Columns: x, digits, sign mode, blank before the prefix, display table for the micro sign,
// unlimited traits, expected text. Row 0.123456e-15 has exponent -16, which splits into a shift of
// 2 and group -6, hence 123.456 and the letter a. The unlimited flag is needed wherever the
// default resolution of 1e-18 would alter the digits of a tiny value. Negative digit counts strip
// trailing zeros, so 1.234567890 loses its last digit at -10 and keeps it at 10.
constexpr EngRow kEngRows[] = {
    {-3141.592, 0, 1, true, true, false, "-3.141592 k"},
    {3.14, -5, 1, true, true, false, " 3.14 "},
    {3.1415, -5, 1, true, true, false, " 3.1415 "},
    {3.141592, -5, 1, true, true, false, " 3.1416 "},
    {1, 0, 1, true, true, false, " 1 "},
    {1, 5, 1, true, true, false, " 1.0000 "},
    {1, -5, 1, true, true, false, " 1 "},
    {1e3, 0, 2, true, true, false, "1 k"},
    {0.123456e-15, 0, 0, false, true, true, "+123.456a"},
    {0, 0, 2, true, true, false, "0 "},
    {0, 3, 2, true, true, false, "0.00 "},
    {0, -3, 2, true, true, false, "0 "},
    {1.2345678901234567890, 0, 1, true, true, true, " 1.23456789012346 "},
    {1.2345678901234567890e-27, 0, 1, true, true, true, " 1.23456789012346e-27 "},
    {1.2345678901234567890e-3, -10, 1, true, true, true, " 1.23456789 m"},
    {1.2345678901234567890e-3, 10, 1, true, true, true, " 1.234567890 m"},
    {1.2345678901234567890e-30, -10, 1, true, true, true, " 1.23456789e-30 "},
    {1.2345678901234567890e-30, 10, 1, true, true, true, " 1.234567890e-30 "},
    // Micro from the display table or as "u".
    {1.5e-6, 0, 1, true, true, false, " 1.5 \xEC"},
    {1.5e-6, 0, 1, true, false, false, " 1.5 u"},
    // Rounding may carry the value into the next group.
    {999.9999999999999, 0, 1, true, true, false, " 1 k"},
    {1234.5, 4, 1, true, true, false, " 1.235 k"},
    {-1e-3, 0, 0, true, true, false, "-1 m"},
    {12345, 0, 2, false, true, false, "12.345k"},
    {0.5, 1, 1, true, true, false, " 500 m"},
    // Group edges: Y is the last prefix, beyond it an exponent.
    {1e26, 0, 1, true, true, false, " 100 Y"},
    {1e27, 0, 1, true, true, false, " 1e+27 "},
    {1e-24, 0, 1, true, true, true, " 1 y"},
    {1e-25, 0, 1, false, true, true, " 1e-25"},
    // The default resolution of 1e-18 makes smaller values 0.
    {1e-25, 0, 1, true, true, false, " 0 "},
};

// Columns: x, total digits, integer digits, group, unit mark, plus sign, padding, overflow
// character, expected text. Blanks count in the comparison. For -30.12345 with eight digits, four
// before the point, the tie rounds away from zero to -30.1235, and two blanks fill the unused
// integer places in front of the sign. For 12.345 in group -1 the field ends below 100
// thousandths, that is 0.1, so the overflow pattern appears. A \xEC escape must end its literal,
// because following hexadecimal digits would be read as part of it.
constexpr FixedRow kFixedRows[] = {
    {1.2345, 5, 2, 0, true, false, true, '\0', "  1.235 "},
    {1.2345, 5, 2, 0, true, false, false, '\0', " 1.235 "},
    {12.345, 5, 2, 0, true, false, true, '\0', " 12.345 "},
    {12.345, 5, 2, 0, false, false, true, '\0', " 12.345"},
    {12.345, 5, 2, 1, true, false, true, '\0', "  0.012 k"},
    {12.345, 5, 2, 1, false, true, true, '\0', " +0.012"},
    {12.345, 5, 2, -1, true, true, true, '-', "+--.--- m"},
    {1.2345e-3, 5, 2, 0, true, true, true, '\0', " +0.001 "},
    {1.2345e3, 5, 2, 0, true, false, true, '-', " --.--- "},
    {1.2345e3, 5, 2, 0, false, true, true, '*', "+**.***"},
    // Without an overflow character: engineering text, one digit less above 1000.
    {1.2345e3, 5, 2, 0, true, true, true, '\0', "+1.235 k"},
    {1.2345e3, 5, 2, 0, false, false, true, '\0', " 1.235"},
    {1.2345e3, 5, 2, 0, true, false, true, '\0', " 1.235 k"},
    {0, 5, 2, 0, true, false, true, '\0', "  0.000 "},
    {-1.2345, 5, 2, 0, true, false, true, '\0', " -1.235 "},
    {-30.12345, 8, 4, 0, false, false, true, '\0', "  -30.1235"},
    {1.5e-6, 8, 4, -2, true, false, true, '\0', "    1.5000 \xEC"},
    {12, 2, 2, 0, false, false, true, '\0', " 12"},
    {1, 2, 2, 0, false, false, true, '\0', "  1"},
    // Rounding to the field can make the value overflow it.
    {99.9996, 5, 2, 0, true, false, true, '#', " ##.### "},
    {99.9994, 5, 2, 0, false, false, true, '#', " 99.999"},
    // A group without a prefix letter is marked "-".
    {1, 5, 2, 9, true, false, true, '\0', "  0.000 -"},
    {1e30, 5, 2, 9, true, false, true, '#', " ##.### -"},
    // Inconsistent digit counts.
    {3, 5, 6, 0, true, false, true, '\0', ""},
    {3, 0, 0, 0, true, false, true, '\0', ""},
    {3, 5, 0, 0, true, false, true, '\0', ""},
    {3, -1, -2, 0, true, false, true, '\0', ""},
};

// Columns: text, default group, expected number. In "1e-3k" the first character that cannot belong
// to a plain number is the e, which is no prefix, so the k is never looked at and the result stays
// 1e-3. For "7" with default group 9 the group has no prefix letter and is ignored.
constexpr ParseRow kParseRows[] = {
    {"1.5 kHz", 0, 1500},
    {"1.5E3", 0, 1.5e18},  // upper-case E is exa
    {"1.5e3", 0, 1500},    // lower-case e is an exponent
    {"1.5E", 0, 1.5e18},
    {"2 u", 0, 2e-6},
    {"2\xEC", 0, 2e-6},
    {"kHz", 0, 0},
    {"", 0, 0},
    {"   -3.5MHz", 0, -3.5e6},
    {"1.5 m", 0, 0.0015},
    {"+12n", 0, 12e-9},
    {"-.5k", 0, -500},
    {"3G", 0, 3e9},
    {"4y", 0, 4e-24},
    {"1.5 Hz", 0, 1.5},
    // The default group applies to a bare number only.
    {"7", 2, 7e6},
    {"7 ", 2, 7},
    {"7 Hz", -1, 7},
    {"7", 9, 7},
    // Only the first character after the number can be a prefix.
    {"1e-3k", 0, 1e-3},
    // Neither hexadecimal nor words are numbers.
    {"0x10", 0, 0},
    {"inf", 0, 0},
    {"-nan", 0, 0},
};

// The constructor raises a resolution of 0 to CDblTraits::kMinRes, so a row with {0, 3} tests
// rounding by digits with practically no resolution limit.
CDblTraits Make(const Traits& t) { return CDblTraits(t.res, t.sig); }

// Shortest text that reads back as v.
std::string Num(double v) {
  // 32 characters are enough for the shortest form of any double, which needs at most 24, such as
  // -1.7976931348623157e+308. The text is not terminated, hence the explicit end pointer.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Prints the numbers as the row gives them, before the constructor adjusts them, so a report can
// be matched with its row.
std::string Text(const Traits& t) { return "CDblTraits(" + Num(t.res) + ", " + std::to_string(t.sig) + ")"; }
// Pass real bools only: a character pointer would convert to bool and print as "true".
std::string Text(bool b) { return b ? "true" : "false"; }

// A text in quotes, the micro sign written as its code.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  // The micro sign is a single byte above ASCII that may not display in a report; writing its code
  // makes it visible and matches the spelling in the tables.
  for (char c : s) out += c == kMicroSign ? std::string("\\xEC") : std::string(1, c);
  return out + "\"";
}

// The call's report when got differs from expected (DblEqualTo), else empty.
std::string Differs(const std::string& call, double got, double expected) {
  // The order matters, as expected is the operand whose rounding interval decides. Under the
  // default traits a difference beyond the 13th digit passes, and an expected 0 also accepts tiny
  // values such as 4e-19.
  if (DblEqualTo()(got, expected)) return {};
  return call + " gave " + Num(got) + ", expected " + Num(expected);
}

// Texts must match exactly, including leading and trailing blanks, which the quotes make visible
// in the report.
std::string Differs(const std::string& call, const std::string& got, const std::string& expected) {
  return got == expected ? std::string() : call + " gave " + Quoted(got) + ", expected " + Quoted(expected);
}

}  // namespace

// The spans refer to arrays that live as long as the program and take their length from them, so a
// row added to a table is checked without any other change.
std::span<const RoundRow> RoundRows() { return kRoundRows; }
std::span<const CompareRow> CompareRows() { return kCompareRows; }
std::span<const NormRow> NormRows() { return kNormRows; }
std::span<const CheckRoundRow> CheckRoundRows() { return kCheckRoundRows; }
std::span<const StepRow> StepRows() { return kStepRows; }
std::span<const EngRow> EngRows() { return kEngRows; }
std::span<const FixedRow> FixedRows() { return kFixedRows; }
std::span<const ParseRow> ParseRows() { return kParseRows; }

// Makes up to three checks and reports the first that fails. The last one requires GetStep to
// return the same step as Round for the same x.
std::string Failure(const RoundRow& row) {
  const CDblTraits t = Make(row.t);
  const std::string call = Text(row.t) + ".Round(" + Num(row.x) + ")";
  const RoundResult r = t.Round(row.x);
  std::string failure = Differs(call + ".value", r.value, row.value);
  if (failure.empty()) failure = Differs(call + ".step", r.step, row.step);
  if (failure.empty()) failure = Differs(Text(row.t) + ".GetStep(" + Num(row.x) + ")", t.GetStep(row.x), row.step);
  return failure;
}

// Evaluates all six comparisons for the same pair, so that a row also shows that they agree with
// one another, and reports the first that differs.
std::string Failure(const CompareRow& row) {
  const CDblTraits t = Make(row.t);
  const struct {
    const char* name;
    bool got;
    bool expected;
  } results[] = {
      {"DblEqualTo", DblEqualTo(t)(row.a, row.b), row.eq},     {"DblNotEqualTo", DblNotEqualTo(t)(row.a, row.b), row.ne},
      {"DblLess", DblLess(t)(row.a, row.b), row.lt},           {"DblLessEqual", DblLessEqual(t)(row.a, row.b), row.le},
      {"DblGreater", DblGreater(t)(row.a, row.b), row.gt},     {"DblGreaterEqual", DblGreaterEqual(t)(row.a, row.b), row.ge},
  };
  // The report states what should have held: "!" in front means that the comparison was expected
  // to be false.
  for (const auto& r : results)
    if (r.got != r.expected)
      return std::string(r.expected ? "" : "!") + r.name + "(" + Text(row.t) + ")(" + Num(row.a) + ", " + Num(row.b) + ")";
  return {};
}

std::string Failure(const NormRow& row) {
  const CDblTraits t = Make(row.t);
  // Any name other than "NormRes" is run as NormSig, so a misspelt name would test the wrong
  // function.
  const bool res = std::string(row.fn) == "NormRes";
  const double got = res ? NormRes(row.x, row.arg, t) : NormSig(row.x, static_cast<int>(row.arg), t);
  return Differs(std::string(row.fn) + "(" + Num(row.x) + ", " + Num(row.arg) + ", " + Text(row.t) + ")", got,
                 row.expected);
}

std::string Failure(const CheckRoundRow& row) {
  // As with the comparisons, a failure reads as the statement that was expected to hold, with "!"
  // for an expected false.
  if (CheckRound(row.x, row.nSig, Make(row.t)) == row.expected) return {};
  return std::string(row.expected ? "" : "!") + "CheckRound(" + Num(row.x) + ", " + std::to_string(row.nSig) + ", " +
         Text(row.t) + ")";
}

std::string Failure(const StepRow& row) {
  const CDblTraits t = Make(row.t);
  const std::string fn = row.fn;
  double got = 0;
  // Selects the function by its suffix; whatever is not Lin, Sig or Prop runs Step125. The digit
  // count for Sig is stored as a double in the row and converted back here.
  if (fn == "Lin") got = StepLin(row.x, row.dir, row.arg, t);
  else if (fn == "Sig") got = StepSig(row.x, row.dir, static_cast<int>(row.arg), t);
  else if (fn == "Prop") got = StepProp(row.x, row.arg, t);
  else got = Step125(row.x, row.dir, t);
  // The report lists direction and argument for all four functions, including the one that the
  // called function does not take.
  return Differs("Step" + fn + "(" + Num(row.x) + ", dir " + std::to_string(row.dir) + ", " + Num(row.arg) + ", " +
                     Text(row.t) + ")",
                 got, row.expected);
}

std::string Failure(const EngRow& row) {
  // The choice of traits must match the text added to the report, which names UnlimitedTraits()
  // only when it was used.
  const CDblTraits t = row.unlimited ? UnlimitedTraits() : CDblTraits();
  return Differs("NumToEng(" + Num(row.x) + ", " + std::to_string(row.digits) + ", " + std::to_string(row.signMode) +
                     ", " + Text(row.blank) + ", " + Text(row.display) + (row.unlimited ? ", UnlimitedTraits())" : ")"),
                 NumToEng(row.x, row.digits, row.signMode, row.blank, row.display, t), row.expected);
}

std::string Failure(const FixedRow& row) {
  // The zero character is spelled out as an escape. Put into the string as it is, it would end the
  // message early, because the self test passes the report on through c_str().
  const std::string overflow = row.overflow ? std::string("'") + row.overflow + "'" : "'\\0'";
  return Differs("NumToFixed(" + Num(row.x) + ", " + std::to_string(row.digits) + ", " +
                     std::to_string(row.intDigits) + ", " + std::to_string(row.group) + ", " + Text(row.unit) + ", " +
                     Text(row.plus) + ", " + Text(row.pad) + ", " + overflow + ")",
                 NumToFixed(row.x, row.digits, row.intDigits, row.group, row.unit, row.plus, row.pad, row.overflow),
                 row.expected);
}

// The number is compared under the default traits, so the last bits of a product such as 12e-9 do
// not matter.
std::string Failure(const ParseRow& row) {
  return Differs("ParseEngNumber(" + Quoted(row.text) + ", " + std::to_string(row.defaultGroup) + ")",
                 ParseEngNumber(row.text, row.defaultGroup), row.expected);
}

// Up from 0 through 1e-18, 2e-18, 5e-18 ... 1e18, down again to 0, then
// from 0 down through the negated sequence.
std::string Step125SequenceFailure() {
  // Holds 109 values: three for each of the 36 decades from 1e-18 to 1e17, and 1e18 alone from the
  // last decade.
  std::vector<double> sequence;
  for (int decade = -18; decade <= 18; ++decade)
    for (double m : {1.0, 2.0, 5.0})
      if (decade < 18 || m == 1.0) sequence.push_back(m * std::pow(10.0, decade));
  std::vector<std::pair<int, double>> walk;  // direction and the value it reaches
  for (double v : sequence) walk.emplace_back(STEP_UP, v);
  // Starts one before the end, because the upward walk has already arrived at 1e18 and the first
  // step down must give 5e17.
  for (auto it = sequence.rbegin() + 1; it != sequence.rend(); ++it) walk.emplace_back(STEP_DOWN, *it);
  // From 1e-18 the next lower candidate would be 5e-19, below the default resolution, so Step125
  // must return 0.
  walk.emplace_back(STEP_DOWN, 0.0);
  // Going down on the negative side means growing in magnitude, so the same values serve in their
  // original order with the sign changed.
  for (double v : sequence) walk.emplace_back(STEP_DOWN, -v);
  double x = 0;
  for (const auto& [dir, expected] : walk) {
    // Called with the default traits, whose resolution of 1e-18 is also the first value up from 0.
    const double got = Step125(x, dir);
    const std::string call = "Step125(" + Num(x) + ", " + std::to_string(dir) + ")";
    // Zero is reached exactly, not within a rounding interval.
    const std::string failure = expected == 0 && got != 0 ? call + " gave " + Num(got) + ", expected 0"
                                                           : Differs(call, got, expected);
    // Stops at the first wrong step and returns its report.
    if (!failure.empty()) return failure;
    // Continues from the expected value rather than from the result, so small rounding differences
    // do not add up over the walk and every step starts from a known point.
    x = expected;
  }
  return {};
}

}  // namespace MathUtil::Cases
