// Start-up self test of the number utilities. The cases are rows of data;
// each row's expression text is built from the row, so a failing case
// reports what was called and what was expected.
#include <charconv>
#include <cmath>
#include <string>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "stx/assert.h"

namespace MathUtil {
namespace {

// Traits argument of a case.
struct TraitsArg {
  enum Kind { kNone, kRes, kResSig, kUnlimited } kind;
  double res;
  int sig;
};
constexpr TraitsArg kNoTraits{TraitsArg::kNone, 0, 0};
constexpr TraitsArg kUnlimited{TraitsArg::kUnlimited, 0, 0};
constexpr TraitsArg Res(double res) { return {TraitsArg::kRes, res, 0}; }
constexpr TraitsArg Tr(double res, int sig) { return {TraitsArg::kResSig, res, sig}; }

CDblTraits MakeTraits(const TraitsArg& a) {
  switch (a.kind) {
    case TraitsArg::kRes: return CDblTraits(a.res);
    case TraitsArg::kResSig: return CDblTraits(a.res, a.sig);
    case TraitsArg::kUnlimited: return UnlimitedTraits();
    case TraitsArg::kNone: break;
  }
  return CDblTraits();
}

// Shortest text that reads back as v.
std::string Num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string TraitsText(const TraitsArg& a) {
  switch (a.kind) {
    case TraitsArg::kRes: return "CDblTraits(" + Num(a.res) + ")";
    case TraitsArg::kResSig: return "CDblTraits(" + Num(a.res) + ", " + std::to_string(a.sig) + ")";
    case TraitsArg::kUnlimited: return "UnlimitedTraits()";
    case TraitsArg::kNone: break;
  }
  return "CDblTraits()";
}

// ", traits" when the case passes traits, else nothing.
std::string TraitsSuffix(const TraitsArg& a) { return a.kind == TraitsArg::kNone ? "" : ", " + TraitsText(a); }

std::string DirText(double d) {
  if (d > 0) return "STEP_UP";
  return d < 0 ? "STEP_DOWN" : "STEP_NEAR";
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == kMicroSign) {
      out += "\\xEC";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool Check(bool ok, const std::string& text) {
  STX_ASSERT_MSG(ok, text.c_str());
  return ok;
}

// ---- Numeric results, compared with DblEqualTo() --------------------------

enum class NumOp { kRound, kRoundStep, kGetStep, kNormRes, kNormSig, kStepLin, kStepSig, kStepProp, kStep125 };

struct NumCase {
  NumOp op;
  double x;
  double a;  // direction, step, digits, percent or resolution
  double b;  // step or digits of the two-argument steppers
  TraitsArg t;
  double expected;
};

double Evaluate(const NumCase& c, std::string& call) {
  const CDblTraits t = MakeTraits(c.t);
  const std::string x = Num(c.x);
  const std::string tail = TraitsSuffix(c.t) + ")";
  const int ia = static_cast<int>(c.a);
  const int ib = static_cast<int>(c.b);
  switch (c.op) {
    case NumOp::kRound: call = TraitsText(c.t) + ".Round(" + x + ").value"; return t.Round(c.x).value;
    case NumOp::kRoundStep: call = TraitsText(c.t) + ".Round(" + x + ").step"; return t.Round(c.x).step;
    case NumOp::kGetStep: call = TraitsText(c.t) + ".GetStep(" + x + ")"; return t.GetStep(c.x);
    case NumOp::kNormRes: call = "NormRes(" + x + ", " + Num(c.a) + tail; return NormRes(c.x, c.a, t);
    case NumOp::kNormSig: call = "NormSig(" + x + ", " + std::to_string(ia) + tail; return NormSig(c.x, ia, t);
    case NumOp::kStepLin:
      call = "StepLin(" + x + ", " + DirText(c.a) + ", " + Num(c.b) + tail;
      return StepLin(c.x, ia, c.b, t);
    case NumOp::kStepSig:
      call = "StepSig(" + x + ", " + DirText(c.a) + ", " + std::to_string(ib) + tail;
      return StepSig(c.x, ia, ib, t);
    case NumOp::kStepProp: call = "StepProp(" + x + ", " + Num(c.a) + tail; return StepProp(c.x, c.a, t);
    case NumOp::kStep125: call = "Step125(" + x + ", " + DirText(c.a) + tail; return Step125(c.x, ia, t);
  }
  return NAN;
}

constexpr double kUp = STEP_UP;
constexpr double kDown = STEP_DOWN;
constexpr double kNear = STEP_NEAR;
using enum NumOp;

const NumCase kNumCases[] = {
    // Rounding and rounding steps.
    {kRound, 123.45, 0, 0, Tr(0.1, 3), 123},
    {kRoundStep, 123.45, 0, 0, Tr(0.1, 3), 1},
    {kRound, 1.2345, 0, 0, Tr(0.1, 3), 1.2},
    {kRoundStep, 1.2345, 0, 0, Tr(0.1, 3), 0.1},
    {kRound, -123.45, 0, 0, Tr(0.1, 3), -123},
    {kGetStep, 999.4, 0, 0, Tr(0.1, 3), 1},
    {kGetStep, 999.5, 0, 0, Tr(0.1, 3), 10},
    {kGetStep, -99.95, 0, 0, Tr(0.1, 3), 1},
    {kGetStep, -9.995, 0, 0, Tr(0.1, 3), 0.1},
    {kGetStep, 0, 0, 0, Tr(0.1, 3), 0.1},
    {kGetStep, -0.01, 0, 0, Tr(0.1, 3), 0.1},
    {kGetStep, 13579, 0, 0, Tr(0.1, 3), 100},
    {kRound, 123.45, 0, 0, Tr(2, 3), 124},
    {kRoundStep, 123.45, 0, 0, Tr(2, 3), 2},
    {kRound, 0, 0, 0, Tr(2, 3), 0},
    {kRoundStep, 0, 0, 0, Tr(2, 3), 2},
    {kGetStep, 123.45, 0, 0, Tr(0, 15), 1e-12},
    {kRound, 123.49999999999997, 0, 0, Tr(0, 3), 124},
    {kRound, 123.499999999999, 0, 0, Tr(0, 3), 123},
    // Step125.
    {kStep125, 1.23, kUp, 0, kNoTraits, 2},
    {kStep125, 1.23, kDown, 0, kNoTraits, 1},
    {kStep125, 1.23, kNear, 0, kNoTraits, 1},
    {kStep125, 1.73, kNear, 0, kNoTraits, 2},
    {kStep125, 2.23e10, kUp, 0, kNoTraits, 5e10},
    {kStep125, 2.23e20, kDown, 0, kNoTraits, 2e20},
    {kStep125, 2.23e30, kNear, 0, kNoTraits, 2e30},
    {kStep125, 4.73e40, kNear, 0, kNoTraits, 5e40},
    {kStep125, 7.23e-10, kUp, 0, kNoTraits, 1e-9},
    {kStep125, 7.23e-10, kDown, 0, kNoTraits, 5e-10},
    {kStep125, 7.23e-10, kNear, 0, kNoTraits, 5e-10},
    {kStep125, 8.73e-10, kNear, 0, kNoTraits, 1e-9},
    {kStep125, -7.23e-10, kUp, 0, kNoTraits, -5e-10},
    {kStep125, -7.23e-10, kDown, 0, kNoTraits, -1e-9},
    {kStep125, -7.23e-10, kNear, 0, kNoTraits, -5e-10},
    {kStep125, -8.73e-10, kNear, 0, kNoTraits, -1e-9},
    {kStep125, 1.00000000000001, kDown, 0, kNoTraits, 0.5},
    {kStep125, 1.0000000000001, kDown, 0, kNoTraits, 0.5},
    {kStep125, 1.000000000001, kDown, 0, kNoTraits, 1},
    {kStep125, 1.00000000001, kDown, 0, kNoTraits, 1},
    {kStep125, 1.23e-20, kUp, 0, kNoTraits, 1e-18},
    {kStep125, 1.23e-20, kDown, 0, kNoTraits, -1e-18},
    {kStep125, 0.999e-18, kUp, 0, kNoTraits, 1e-18},
    {kStep125, 0.999e-18, kDown, 0, kNoTraits, 0},
    {kStep125, 0.123, kUp, 0, Tr(0.2, 15), 0.2},
    {kStep125, 0.123, kDown, 0, Tr(0.2, 15), 0},
    {kStep125, 0.223, kUp, 0, Tr(0.2, 15), 0.4},
    {kStep125, 0.4, kUp, 0, Tr(0.2, 15), 1},
    {kStep125, 4, kUp, 0, Tr(0.2, 15), 5},
    {kStep125, 0, kUp, 0, Res(3), 3},
    {kStep125, 1, kUp, 0, Res(3), 3},
    {kStep125, 2, kUp, 0, Res(3), 3},
    {kStep125, 3, kUp, 0, Res(3), 6},
    {kStep125, 6, kUp, 0, Res(3), 15},
    {kStep125, 15, kUp, 0, Res(3), 30},
    {kStep125, 30, kUp, 0, Res(3), 60},
    {kStep125, 60, kUp, 0, Res(3), 150},
    // StepLin.
    {kStepLin, 1.23, kUp, 0.1, kNoTraits, 1.3},
    {kStepLin, 1.23, kUp, 1.0, kNoTraits, 2.0},
    {kStepLin, 1.23, kUp, 1.5, kNoTraits, 1.5},
    {kStepLin, 1.23, kUp, 1.2, kNoTraits, 2.4},
    {kStepLin, 1.23, kDown, 0.1, kNoTraits, 1.2},
    {kStepLin, 1.20000000000001, kDown, 0.1, kNoTraits, 1.1},
    {kStepLin, 1.2000000000001, kDown, 0.1, kNoTraits, 1.1},
    {kStepLin, 1.200000000001, kDown, 0.1, kNoTraits, 1.2},
    {kStepLin, 1.19999999999999, kUp, 0.1, kNoTraits, 1.3},
    {kStepLin, 1.1999999999999, kUp, 0.1, kNoTraits, 1.3},
    {kStepLin, 1.199999999999, kUp, 0.1, kNoTraits, 1.2},
    {kStepLin, 1.249999999999, kNear, 0.1, kNoTraits, 1.2},
    {kStepLin, 1.2499999999999, kNear, 0.1, kNoTraits, 1.3},
    {kStepLin, 1.25, kNear, 0.1, kNoTraits, 1.3},
    {kStepLin, -1.249999999999, kNear, 0.1, kNoTraits, -1.2},
    {kStepLin, -1.2499999999999, kNear, 0.1, kNoTraits, -1.3},
    {kStepLin, -1.25, kNear, 0.1, kNoTraits, -1.3},
    {kStepLin, 0.09, kUp, 0.1, kNoTraits, 0.1},
    {kStepLin, 0.09, kDown, 0.1, kNoTraits, 0},
    {kStepLin, 0.05, kNear, 0.1, kNoTraits, 0.1},
    {kStepLin, 0.049, kNear, 0.1, kNoTraits, 0},
    {kStepLin, 0, kUp, 0.1, kNoTraits, 0.1},
    {kStepLin, 0, kDown, 0.1, kNoTraits, -0.1},
    {kStepLin, 123.25, kUp, 0.1, kNoTraits, 123.3},
    {kStepLin, 123.25, kUp, 0.01, Tr(0.1, 3), 124},
    {kStepLin, 123.85, kUp, 0.01, Tr(0.1, 3), 125},
    {kStepLin, 123.25, kUp, 1024, Tr(0.1, 3), 1020},
    {kStepLin, 999.25, kUp, 3, Tr(0.1, 3), 1000},
    // StepSig.
    {kStepSig, 1.123, kUp, 3, kNoTraits, 1.13},
    {kStepSig, 1.129, kUp, 3, kNoTraits, 1.13},
    {kStepSig, 1.123, kDown, 2, kNoTraits, 1.1},
    {kStepSig, 1.100000000001, kDown, 2, kNoTraits, 1.1},
    {kStepSig, 1.1000000000001, kDown, 2, kNoTraits, 1.0},
    {kStepSig, 1.1, kDown, 2, kNoTraits, 1.0},
    {kStepSig, 1.0, kDown, 2, kNoTraits, 0.99},
    {kStepSig, 1.0, kDown, 3, kNoTraits, 0.999},
    {kStepSig, -1.0, kUp, 2, kNoTraits, -0.99},
    {kStepSig, 0.99, kUp, 2, kNoTraits, 1.0},
    {kStepSig, 0.99, kUp, 3, kNoTraits, 0.991},
    {kStepSig, 1e-18, kUp, 3, kNoTraits, 2e-18},
    {kStepSig, 1e-18, kDown, 3, kNoTraits, 0},
    {kStepSig, -1.123, kDown, 3, Tr(1, 2), -2},
    {kStepSig, -1.123, kDown, 3, Tr(0.1, 2), -1.2},
    {kStepSig, -1.123, kDown, 3, Tr(0.01, 2), -1.2},
    {kStepSig, -1.123, kDown, 3, Tr(0.01, 3), -1.13},
    {kStepSig, 0.99, kNear, 2, kNoTraits, 0.99},
    {kStepSig, 0.9949999999999, kNear, 2, kNoTraits, 0.99},
    {kStepSig, 0.99499999999999, kNear, 2, kNoTraits, 1.0},
    {kStepSig, 0.995, kNear, 2, kNoTraits, 1.0},
    {kStepSig, 0.995, kUp, 3, Tr(0, 2), 1.1},
    {kStepSig, 0.995, kDown, 4, Tr(0, 2), 0.99},
    // StepProp.
    {kStepProp, 1.0, 10, 0, kNoTraits, 1.1},
    {kStepProp, 1.0, -10, 0, kNoTraits, 0.9},
    {kStepProp, 0.9, 10, 0, kNoTraits, 0.99},
    {kStepProp, 0.9, -10, 0, kNoTraits, 0.81},
    {kStepProp, -0.81, 10, 0, kNoTraits, -0.729},
    {kStepProp, -0.81, 10, 0, Tr(0, 2), -0.73},
    {kStepProp, 1e-18, 10, 0, kNoTraits, 2e-18},
    {kStepProp, 1e-18, -10, 0, kNoTraits, 0},
    {kStepProp, 1e-18, -150, 0, kNoTraits, -1e-18},
    {kStepProp, 1e-18, -149, 0, kNoTraits, 0},
    {kStepProp, 1e-18, -100, 0, kNoTraits, 0},
    {kStepProp, 0, -10, 0, kNoTraits, -1e-18},
    {kStepProp, 149.5, 1, 0, Tr(0.1, 2), 160},
    {kStepProp, 999.5, -0.01, 0, Tr(1, 3), 999},
    // NormRes and NormSig.
    {kNormRes, 1.2345, 0.1, 0, kNoTraits, 1.2},
    {kNormRes, 1.2345, 0.001, 0, kNoTraits, 1.235},
    {kNormRes, -1.2345, 0.1, 0, kNoTraits, -1.2},
    {kNormRes, -1.2345, 0.001, 0, kNoTraits, -1.235},
    {kNormRes, 1.2345, 0.1, 0, Tr(1, 3), 1},
    {kNormRes, 123.45, 0.1, 0, Tr(1, 3), 123},
    {kNormRes, 123.45, 0.1, 0, Tr(0, 3), 123},
    {kNormRes, 123.45, 0.1, 0, Tr(0, 4), 123.5},
    {kNormSig, 1.2345, 2, 0, kNoTraits, 1.2},
    {kNormSig, 1.2345, 4, 0, kNoTraits, 1.235},
    {kNormSig, -1.2345, 2, 0, kNoTraits, -1.2},
    {kNormSig, -1.2345, 4, 0, kNoTraits, -1.235},
    {kNormSig, 1.2345, 4, 0, Tr(1, 3), 1},
    {kNormSig, 123.45, 4, 0, Tr(1, 3), 123},
    {kNormSig, 123.45, 4, 0, Tr(0, 3), 123},
    {kNormSig, 123.45, 4, 0, Tr(0, 4), 123.5},
};

// ---- Boolean results ------------------------------------------------------

enum class BoolOp { kEqualTo, kNotEqualTo, kLess, kLessEqual, kGreater, kGreaterEqual, kCheckRound };

struct BoolCase {
  BoolOp op;
  double a;
  double b;  // digits for CheckRound
  TraitsArg t;
  bool expected;
};

bool Evaluate(const BoolCase& c, std::string& call) {
  static constexpr const char* kNames[] = {"DblEqualTo",   "DblNotEqualTo", "DblLess",         "DblLessEqual",
                                           "DblGreater",   "DblGreaterEqual"};
  const CDblTraits t = MakeTraits(c.t);
  if (c.op == BoolOp::kCheckRound) {
    call = "CheckRound(" + Num(c.a) + ", " + std::to_string(static_cast<int>(c.b)) + TraitsSuffix(c.t) + ")";
    return CheckRound(c.a, static_cast<int>(c.b), t);
  }
  const std::string traits = c.t.kind == TraitsArg::kNone ? "" : TraitsText(c.t);
  call = std::string(kNames[static_cast<int>(c.op)]) + "(" + traits + ")(" + Num(c.a) + ", " + Num(c.b) + ")";
  switch (c.op) {
    case BoolOp::kEqualTo: return DblEqualTo(t)(c.a, c.b);
    case BoolOp::kNotEqualTo: return DblNotEqualTo(t)(c.a, c.b);
    case BoolOp::kLess: return DblLess(t)(c.a, c.b);
    case BoolOp::kLessEqual: return DblLessEqual(t)(c.a, c.b);
    case BoolOp::kGreater: return DblGreater(t)(c.a, c.b);
    case BoolOp::kGreaterEqual: return DblGreaterEqual(t)(c.a, c.b);
    case BoolOp::kCheckRound: break;
  }
  return false;
}

using enum BoolOp;

const BoolCase kBoolCases[] = {
    {kLess, 1.23, 1.24, kNoTraits, true},
    {kLessEqual, 1.23, 1.24, kNoTraits, true},
    {kLess, 1.23, 1.24, Res(0.1), false},
    {kLessEqual, 1.23, 1.24, Res(0.1), true},
    {kGreater, 1.24, 1.23, kNoTraits, true},
    {kGreater, 1.24, 1.23, Res(0.1), false},
    {kGreaterEqual, 1.24, 1.23, kNoTraits, true},
    {kGreaterEqual, 1.24, 1.23, Res(0.1), true},
    {kEqualTo, 1.23, 1.24, kNoTraits, false},
    {kEqualTo, 1.23, 1.24, Res(0.1), true},
    {kNotEqualTo, 1.23, 1.24, kNoTraits, true},
    {kNotEqualTo, 1.23, 1.24, Res(0.1), false},
    {kCheckRound, 1.2340, 4, kNoTraits, true},
    {kCheckRound, 1.2340, 3, kNoTraits, false},
    {kCheckRound, 1.2341, 4, kNoTraits, false},
    {kCheckRound, 1.2341, 4, Res(0.1), true},
};

// ---- Texts ----------------------------------------------------------------

struct EngCase {
  double x;
  int digits;
  int signMode;
  bool blank;
  TraitsArg t;
  const char* expected;
};

const EngCase kEngCases[] = {
    {-3141.592, 0, 1, true, kNoTraits, "-3.141592 k"},
    {3.14, -5, 1, true, kNoTraits, " 3.14 "},
    {3.1415, -5, 1, true, kNoTraits, " 3.1415 "},
    {3.141592, -5, 1, true, kNoTraits, " 3.1416 "},
    {1, 0, 1, true, kNoTraits, " 1 "},
    {1, 5, 1, true, kNoTraits, " 1.0000 "},
    {1, -5, 1, true, kNoTraits, " 1 "},
    {1e3, 0, 2, true, kNoTraits, "1 k"},
    {0.123456e-15, 0, 0, false, kUnlimited, "+123.456a"},
    {0, 0, 2, true, kNoTraits, "0 "},
    {0, 3, 2, true, kNoTraits, "0.00 "},
    {0, -3, 2, true, kNoTraits, "0 "},
    {1.2345678901234567890, 0, 1, true, kUnlimited, " 1.23456789012346 "},
    {1.2345678901234567890e-27, 0, 1, true, kUnlimited, " 1.23456789012346e-27 "},
    {1.2345678901234567890e-3, -10, 1, true, kUnlimited, " 1.23456789 m"},
    {1.2345678901234567890e-3, 10, 1, true, kUnlimited, " 1.234567890 m"},
    {1.2345678901234567890e-30, -10, 1, true, kUnlimited, " 1.23456789e-30 "},
    {1.2345678901234567890e-30, 10, 1, true, kUnlimited, " 1.234567890e-30 "},
};

std::string BoolText(bool b) { return b ? "true" : "false"; }

struct FixedCase {
  double x;
  int digits;
  int intDigits;
  int group;
  bool unit;
  bool plus;
  bool pad;
  char overflow;
  const char* expected;
};

const FixedCase kFixedCases[] = {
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
    {1.2345e3, 5, 2, 0, true, true, true, '\0', "+1.235 k"},
    {1.2345e3, 5, 2, 0, false, false, true, '\0', " 1.235"},
};

struct ParseCase {
  const char* text;
  double expected;
};

const ParseCase kParseCases[] = {
    {"1.5 kHz", 1500}, {"1.5E3", 1.5e18}, {"1.5e3", 1500}, {"2 u", 2e-6}, {"2\xEC", 2e-6}, {"kHz", 0},
};

bool RunTextCases() {
  bool ok = true;
  for (const EngCase& c : kEngCases) {
    const std::string got = NumToEng(c.x, c.digits, c.signMode, c.blank, true, MakeTraits(c.t));
    ok &= Check(got == c.expected, "NumToEng(" + Num(c.x) + ", " + std::to_string(c.digits) + ", " +
                                       std::to_string(c.signMode) + ", " + BoolText(c.blank) + ", true, " +
                                       TraitsText(c.t) + ") == " + Quoted(c.expected));
  }
  for (const FixedCase& c : kFixedCases) {
    const std::string got =
        NumToFixed(c.x, c.digits, c.intDigits, c.group, c.unit, c.plus, c.pad, c.overflow);
    const std::string overflow = c.overflow ? std::string("'") + c.overflow + "'" : "'\\0'";
    ok &= Check(got == c.expected, "NumToFixed(" + Num(c.x) + ", " + std::to_string(c.digits) + ", " +
                                       std::to_string(c.intDigits) + ", " + std::to_string(c.group) + ", " +
                                       BoolText(c.unit) + ", " + BoolText(c.plus) + ", " + BoolText(c.pad) +
                                       ", " + overflow + ") == " + Quoted(c.expected));
  }
  for (const ParseCase& c : kParseCases) {
    ok &= Check(DblEqualTo()(ParseEngNumber(c.text), c.expected),
                "DblEqualTo()(ParseEngNumber(" + Quoted(c.text) + "), " + Num(c.expected) + ")");
  }
  return ok;
}

// From 0 up through 1e-18, 2e-18, 5e-18 ... 1e18 and back down to 0.
bool Run125Sequence() {
  bool ok = true;
  double x = 0;
  double expected = 0;
  for (int decade = -18; decade <= 18; ++decade) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (decade == 18 && m > 1) break;
      expected = m * std::pow(10.0, decade);
      const double y = Step125(x, STEP_UP);
      ok &= Check(DblEqualTo()(y, expected), "DblEqualTo()(Step125(" + Num(x) + ", STEP_UP), " + Num(expected) + ")");
      x = expected;
    }
  }
  for (int decade = 17; decade >= -19; --decade) {
    for (double m : {5.0, 2.0, 1.0}) {
      expected = decade < -18 ? 0.0 : m * std::pow(10.0, decade);
      const double y = Step125(x, STEP_DOWN);
      ok &= Check(DblEqualTo()(y, expected),
                  "DblEqualTo()(Step125(" + Num(x) + ", STEP_DOWN), " + Num(expected) + ")");
      x = expected;
      if (decade < -18) break;
    }
  }
  return ok;
}

}  // namespace

bool TestMathUtil() {
  bool ok = true;
  std::string call;
  for (const NumCase& c : kNumCases) {
    const double got = Evaluate(c, call);
    ok &= Check(DblEqualTo()(got, c.expected), "DblEqualTo()(" + call + ", " + Num(c.expected) + ")");
  }
  for (const BoolCase& c : kBoolCases) {
    const bool got = Evaluate(c, call);
    ok &= Check(got == c.expected, (c.expected ? "" : "!") + call);
  }
  ok &= RunTextCases();
  ok &= Run125Sequence();
  return ok;
}

}  // namespace MathUtil
