#pragma once
// SCPI errors: the one exception type that leaves the SCPI tree, the code
// space it carries and the process-wide error catalogue.
//
// Error numbers and codes: a SCPI standard error -n (-1 .. -999) travels as
// the code 30000 + n (-113 is 30113); the instrument's own errors are
// positive numbers and travel unchanged. The catalogue is keyed by number.
//
// Thread: the catalogue is filled during static initialisation and read
// afterwards; everything else runs on the UI thread with the tree.
#include <exception>
#include <iosfwd>
#include <map>
#include <string>

class ScpiItem;

// SCPI error codes raised by the core (the code of the standard error -n).
inline constexpr int kScpiParameterNotAllowed = 30108;  // -108
inline constexpr int kScpiMissingParameter = 30109;     // -109
inline constexpr int kScpiUndefinedHeader = 30113;      // -113
inline constexpr int kScpiExecutionError = 30200;       // -200
inline constexpr int kScpiParameterError = 30220;       // -220
inline constexpr int kScpiDataOutOfRange = 30222;       // -222
inline constexpr int kScpiTooMuchData = 30223;          // -223
inline constexpr int kScpiIllegalParameter = 30224;     // -224

// Code of an error number: 30000 - n for a negative n, else n itself.
constexpr int ScpiErrorCode(int number) { return number < 0 ? 30000 - number : number; }
// Number of a code: 30000 - code for a code of 30001 or more, else the code.
constexpr int ScpiErrorNumber(int code) { return code >= 30001 ? 30000 - code : code; }

class ScpiException : public std::exception {
 public:
  // Takes an error number or a code (codes map to themselves).
  explicit ScpiException(int number) : code(ScpiErrorCode(number)) {}
  // The catalogue message of the code; empty when the catalogue has none.
  const char* what() const noexcept override;

  int code;
};

struct ScpiErrorText {
  std::string message;
  std::string description;
};
using ScpiErrorMap = std::map<int, ScpiErrorText>;

// Every registered entry by number, ascending.
const ScpiErrorMap& ErrorCatalogue();

// Registers one catalogue entry; a number registered before keeps its first
// entry. Made as a static object next to the code that raises the number.
class ScpiErrorEntry {
 public:
  ScpiErrorEntry(int number, const char* message, const char* description = "");
};

// Message of the number a code stands for; empty for an unknown number.
const std::string& ScpiErrorMessage(int code);

// Throws ScpiException(number) for a number the item declared with
// ScpiItem::AddErrorNumber; 0 stands for the first number it declared. An
// undeclared number is a programming error of the command class: the program
// writes "Fatal: Throw unregisterd scpi error" and aborts.
[[noreturn]] void ThrowScpiError(int number, const ScpiItem* item);

// Identifier of an error for generated tables: "StdErr113_UndefinedHeader"
// for -113, "Err_" and the words of the message for instrument errors.
std::string ErrorIdentifier(int number);

// Writes the catalogue as the parser grammar's happening definitions: one
// happening per entry whose value is the entry's code, and the SCPI number
// and message the parser queues for it.
void WriteHappeningDefinitions(std::ostream& out);
