#pragma once
// The SCPI error table: every error number this program knows, each with its
// message and description, written once. The SCPI tree's texts, the
// parser's reporter descriptor and the status line all read it. The library
// (torva_scpi_errors) depends on nothing, so any layer may link it.
//
// Numbers and codes: a SCPI standard error -n (-1 .. -999) travels as the
// code 30000 + n (-113 is 30113); the instrument's own errors (1 .. 999)
// travel as their number.
//
// Thread: any; the table is constant.
#include <cstdint>
#include <span>

namespace scpi_errors {

inline constexpr int kStandardCodeBase = 30000;

// Code of an error number: 30000 - n for a negative n, else n itself.
constexpr int ScpiErrorCode(int number) { return number < 0 ? kStandardCodeBase - number : number; }
// Number of a code: 30000 - code for a code of 30001 or more, else the code.
constexpr int ScpiErrorNumber(int code) { return code > kStandardCodeBase ? kStandardCodeBase - code : code; }

// Who may raise an error.
enum class Raiser : uint8_t {
  kParserOnly,  // a standard error only the parser library queues, for its own happenings
  kProgram,     // also the program: posted to the reporters as its code
};

struct ErrorEntry {
  int16_t number;
  const char* message;      // what the error queue and the status line show
  const char* description;  // the generated error list's text; null: the message
  Raiser raiser;

  const char* Description() const { return description ? description : message; }
};

// Every entry, ascending by number.
std::span<const ErrorEntry> AllErrors();
// The entries the program raises (Raiser::kProgram), ascending by number:
// the standard errors it posts as codes and the instrument's own errors.
std::span<const ErrorEntry> ProgramErrors();
// The entry of a number; null for a number the table does not hold.
const ErrorEntry* FindError(int number);
// The message of a number; null for a number the table does not hold.
const char* ErrorMessage(int number);

}  // namespace scpi_errors
