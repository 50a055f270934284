#pragma once
// Writes a module of the macro language from a fuzzer's bytes, each byte
// a choice of the grammar (choices.h), so that every input is a module that
// compiles and runs: user types (scalar, Variant and record fields, fixed
// and dynamic arrays of one and two dimensions), module and local
// variables of every kind of value (Variants, records, arrays of records,
// Variant arrays whose elements hold arrays, objects of the probe
// application), Functions with and without parameters (a depth they
// recurse on, an Optional ByRef Variant, a ParamArray) that replace, erase
// or dimension those again and answer a small index, Subs that take places
// ByRef, the application's event handler (fuzz_run.h) that changes them
// too, and runnable Subs whose statements hold places while such code
// runs or while control leaves them (Exit, GoTo, an error's jump and its
// Resume): With over a variable, an element, a field or an object, ByRef,
// For Each, the Mid target, a host call's out-arguments, an index or a
// value that calls a Function, DoEvents, loops, Select Case.
//
// Each procedure's body reads a part of the input of its own, the parts of
// equal length, so that every procedure draws from the input as much as
// the others; input that runs out chooses the first row of every table.
//
// The module checks itself where a crash cannot show a fault, and prints
// what it finds with Debug.Print after kOracleMark (no other text the
// writer prints starts so): a Function the module uses as an index
// (C(site, answer)) counts its calls, and a statement that calls it once
// must call it once, whatever else fails; a ReDim of a caller's array
// declared with bounds must fail with error 10 and keep the array's data.
// A module that ReDims its own array declared with bounds must not load:
// the copy written so. Its constants (Consts, an Enum, constant bounds, an
// Optional default) have the values the writer knows, and a copy that
// puts what is no constant in one of those places must not load. Each
// runnable Sub ends with checks of the language's rules that take no
// choices (a Resume inside a loop, arguments, typed arrays, the
// constants' values), in whatever error handling its body left. File
// blocks write a file of their own in the fuzz run's home and read back
// what they wrote; blocks of the Variant kinds compare what they compute
// with what the writer knows.
//
// Thread: any; nothing is kept between calls.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vba/fuzz/choices.h"
#include "vba/fuzz/fuzz_run.h"
#include "vba/values/value_memory.h"

namespace vbafuzz {

// What a module's check prints before what it found: kCallsMark for a
// count of calls, kFixedMark for a ReDim of an array declared with bounds,
// and for the language's rules each runnable Sub checks after its body:
// kResumeMark for the statements run after errors a handler resumed inside
// a loop, kArgumentsMark for a variable passed in parentheses (a copy) or
// to a Variant parameter (shared), kTypedMark for a Long array given a
// Variant array or a Long element given 2.5, kConstantsMark for a
// constant, a constant bound or a default that has another value,
// kJumpsMark for a loop that skips items with GoTo and counts them through
// a GoSub routine, a loop whose handler retries its items (On Error GoTo
// -1 and GoTo) or GoSub routines in the loop they are called from, whose
// sum or counts are not the language's, and a Return in a handler without
// GoSub that was not error 3.
inline constexpr std::string_view kOracleMark = "!oracle ";
inline constexpr std::string_view kCallsMark = "!oracle calls: ";
inline constexpr std::string_view kFixedMark = "!oracle fixed: ";
inline constexpr std::string_view kResumeMark = "!oracle resume: ";
inline constexpr std::string_view kArgumentsMark = "!oracle arguments: ";
inline constexpr std::string_view kTypedMark = "!oracle typed: ";
inline constexpr std::string_view kConstantsMark = "!oracle constants: ";
inline constexpr std::string_view kJumpsMark = "!oracle jumps: ";
// Not printed by a module: the target's finding for a module that did not load.
inline constexpr std::string_view kLoadsMark = "!oracle loads: ";
// A Collection's items or a For Each over one other than the language's,
// and a call with arguments given by name that reached other parameters
// (or a copy with a name the language refuses that loaded)
// (writer_collections.cpp).
inline constexpr std::string_view kCollectionsMark = "!oracle collections: ";
inline constexpr std::string_view kNamedMark = "!oracle named: ";
// A file written and read back whose values differ, or a name outside the
// home that did not fail (writer_files.cpp).
inline constexpr std::string_view kFilesMark = "!oracle files: ";
// A fixed-length text of another length or text than the language gives
// it, or a copy with a length the language refuses that loaded
// (writer_fixed_texts.cpp).
inline constexpr std::string_view kTextsMark = "!oracle texts: ";
// A module that shows anything else on the runtime's plain paths than on
// its fast ones (differential.h), and an append or a Mid statement whose
// text is not what the language makes of it (writer_appends.cpp).
inline constexpr std::string_view kPathsMark = "!oracle paths: ";
// A Currency, Decimal, Null or date literal's value that is not the
// language's, a Variant() that took a String(), or a copy with a date
// literal that names no date (or a Decimal declared) that loaded
// (writer_kinds.cpp).
inline constexpr std::string_view kKindsMark = "!oracle kinds: ";

// A copy of the module that the language refuses, and what it does wrong.
struct RefusedCopy {
  std::string text;
  std::string what;
};

// The module, which must load and run, and now and then copies of it that
// must not load: one that ReDims an array declared with bounds, one with
// what is no constant where the language wants one.
struct WrittenModule {
  std::string text;
  std::vector<RefusedCopy> refused;
  int statements = 0;  // chosen from the grammar's table of statements
  // Statements its long retries run (thousands of errors each), beyond
  // what a module's runs are bounded to (WrittenModuleLimits), so that a
  // handler that wears out shows before the bound ends the run.
  long extraStatements = 0;
};

WrittenModule WriteModule(Choices& in);

// The refusal an input chooses, read before its module (its last two
// bytes): a charge of the value budget refused as if the budget were
// spent there (0: none), and whether every later one is refused too.
struct ChosenRefusal {
  size_t charge = 0;
  compat_vba::ValueMemory::Refusal refusal = compat_vba::ValueMemory::Refusal::kOnly;
};
inline ChosenRefusal ReadRefusal(Choices& in) {
  constexpr unsigned kMostRefused = 4095;  // written modules make a few hundred to a few thousand
  const unsigned chosen = in.Between<unsigned>(0, 2 * kMostRefused + 1);
  return {chosen / 2, chosen % 2 != 0 ? compat_vba::ValueMemory::Refusal::kOnward
                                      : compat_vba::ValueMemory::Refusal::kOnly};
}

// The bounds a written module runs under: its values small, its runs
// short (a loop that doubles a value copies no more than the budget in
// each statement the bound lets it run), what the checks print kept.
inline RunLimits WrittenModuleLimits() {
  return {.budget = size_t{128} << 10,
          .statements = 1'000,
          .reentry = Reentry::EventHandler,
          .keepPrinted = kOracleMark};
}

}  // namespace vbafuzz
