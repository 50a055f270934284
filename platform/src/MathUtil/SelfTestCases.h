#pragma once
// The worked cases of the number utilities, one table per operation: a row
// is a call and the result it must give. The start-up self test
// (TestMathUtil) runs every row, and the unit tests run each row as a test
// case of its own; the rows are written here only.
//
// Thread: any.
#include <span>
#include <string>

#include "MathUtil/DblTraits.h"

namespace MathUtil::Cases {

// Traits of a row; the default row value is the default traits.
struct Traits {
  double res = CDblTraits::kDefaultRes;
  int sig = CDblTraits::kDefaultSig;
};

// Round(x) gives value and step, and GetStep(x) the same step.
struct RoundRow {
  Traits t;
  double x;
  double value;
  double step;
};

// The six comparisons of a with b.
struct CompareRow {
  Traits t;
  double a;
  double b;
  bool eq, ne, lt, le, gt, ge;
};

// NormRes (arg the resolution) or NormSig (arg the digits).
struct NormRow {
  const char* fn;
  double x;
  double arg;
  Traits t;
  double expected;
};

struct CheckRoundRow {
  double x;
  int nSig;
  Traits t;
  bool expected;
};

// Step125, StepLin (arg the step), StepSig (arg the digits) or StepProp
// (arg the percentage; no direction).
struct StepRow {
  const char* fn;  // "125", "Lin", "Sig" or "Prop"
  double x;
  int dir;
  double arg;
  Traits t;
  double expected;
};

// NumToEng(x, digits, signMode, blank, display, traits): the default traits
// or UnlimitedTraits(). Texts are code page 1253 (0xEC is the micro sign).
struct EngRow {
  double x;
  int digits;
  int signMode;
  bool blank;
  bool display;
  bool unlimited;
  const char* expected;
};

struct FixedRow {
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

struct ParseRow {
  const char* text;
  int defaultGroup;
  double expected;
};

std::span<const RoundRow> RoundRows();
std::span<const CompareRow> CompareRows();
std::span<const NormRow> NormRows();
std::span<const CheckRoundRow> CheckRoundRows();
std::span<const StepRow> StepRows();
std::span<const EngRow> EngRows();
std::span<const FixedRow> FixedRows();
std::span<const ParseRow> ParseRows();

// Empty when the row holds; else the call written out, what it gave and
// what the row expects. Results compare with DblEqualTo().
std::string Failure(const RoundRow& row);
std::string Failure(const CompareRow& row);
std::string Failure(const NormRow& row);
std::string Failure(const CheckRoundRow& row);
std::string Failure(const StepRow& row);
std::string Failure(const EngRow& row);
std::string Failure(const FixedRow& row);
std::string Failure(const ParseRow& row);
// Empty when Step125 walks the whole 1-2-5 sequence from 0 up to 1e18,
// back down to 0 and mirrored below 0; else the first step that did not.
std::string Step125SequenceFailure();

}  // namespace MathUtil::Cases
