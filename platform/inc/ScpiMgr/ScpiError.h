#pragma once
// SCPI errors of the tree: the one exception type that leaves the SCPI tree,
// the texts of the codes it carries, and the rule that a command class
// raises only the numbers it declared.
//
// Error numbers and codes: a SCPI standard error -n (-1 .. -999) travels as
// the code 30000 + n (-113 is 30113); the instrument's own errors are
// positive numbers and travel unchanged. Numbers and texts come from the
// error table (ScpiMgr/ScpiErrorTable.h).
//
// Thread: UI thread, with the tree; the texts may be read on any thread.
#include <exception>
#include <iosfwd>
#include <string>
#include <string_view>

#include "ScpiMgr/ScpiErrorTable.h"

class ScpiItem;

using scpi_errors::ScpiErrorCode;
using scpi_errors::ScpiErrorNumber;

namespace ScpiMgr {

// SCPI error codes raised by the core (the code of the standard error -n).
inline constexpr int kScpiParameterNotAllowed = ScpiErrorCode(scpi_errors::kParameterNotAllowed);
inline constexpr int kScpiMissingParameter = ScpiErrorCode(scpi_errors::kMissingParameter);
inline constexpr int kScpiUndefinedHeader = ScpiErrorCode(scpi_errors::kUndefinedHeader);
inline constexpr int kScpiExecutionError = ScpiErrorCode(scpi_errors::kExecutionError);
inline constexpr int kScpiParameterError = ScpiErrorCode(scpi_errors::kParameterError);
inline constexpr int kScpiDataOutOfRange = ScpiErrorCode(scpi_errors::kDataOutOfRange);
inline constexpr int kScpiTooMuchData = ScpiErrorCode(scpi_errors::kTooMuchData);
inline constexpr int kScpiIllegalParameter = ScpiErrorCode(scpi_errors::kIllegalParameterValue);

}  // namespace ScpiMgr

class ScpiException : public std::exception {
 public:
  // Takes an error number or a code (codes map to themselves).
  explicit ScpiException(int number) : code(ScpiErrorCode(number)) {}
  // The table's message of the code; empty when the table has none.
  const char* what() const noexcept override;

  int code;
};

// Message of the number a code stands for; empty for an unknown number.
std::string_view ScpiErrorMessage(int code);

// Throws ScpiException(number) for a number the item declared with
// ScpiItem::AddErrorNumber; 0 stands for the first number it declared. An
// undeclared number is a fault of the command class: it is reported as a
// broken invariant (naming the item and the number) and the command fails
// with -200 "Execution error" instead.
[[noreturn]] void ThrowScpiError(int number, const ScpiItem* item);

// Identifier of an error for generated tables: "StdErr113_UndefinedHeader"
// for -113, "Err_" and the words of the message for instrument errors.
std::string ErrorIdentifier(int number);

// Writes the errors the program raises as the parser grammar's happening
// definitions: one happening per error whose value is its code, and the
// SCPI number and message the parser queues for it.
void WriteHappeningDefinitions(std::ostream& out);
