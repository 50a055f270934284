#pragma once
// The interpreter's own errors: one table of fixed numbers and texts, and
// the exception that carries an error out of the statement that raised it.
// A failed automation member's status becomes the error number as a signed
// value (E_INVALIDARG is -2147024809), unless the table has a row for it.
// Errors found when a module is compiled (a syntax error, a name that is
// not defined) are refused with their text; their numbers stay inside.
// An error's text is a macro's value while the macro holds it (Err, an
// error on its way out), charged to the value budget.
//
// Thread: any (the table is constant).
#include <cstdint>
#include <string>
#include <string_view>

#include "com/hresult.h"
#include "vba/values/value_memory.h"

namespace compat_vba {

enum class VbaError : uint8_t {
  kSyntax,
  kInvalidCall,
  kOverflow,
  kOutOfMemory,
  kSubscript,
  kDivisionByZero,
  kTypeMismatch,
  kOutOfStack,
  kUndefinedProcedure,
  kObjectNotSet,
  kObjectRequired,
  kNoSuchMember,
  kArgumentCount,
  kAutomation,
  kResumeWithoutError,
  kTooComplex,
  kApplicationDefined,
  kInvalidPattern,
  kVariableNotDefined,
  kTooManyDimensions,
  kConstantRequired,
  kArgumentNotOptional,
  kUserTypeNotDefined,
  kArrayLocked,
  kAlreadyDimensioned,
  kCantAssignToArray,
  kRangeHasNoValues,
  kInvalidOptionalType,
  kInternal,
  kArrayExpected,
  kReturnWithoutGoSub,
  kForNotInitialized,
  kInvalidUseOfNull,
  // files and folders
  kBadFileNameOrNumber,
  kFileNotFound,
  kBadFileMode,
  kFileAlreadyOpen,
  kDeviceIo,
  kFileAlreadyExists,
  kBadRecordLength,
  kDiskFull,
  kInputPastEnd,
  kBadRecordNumber,
  kTooManyFiles,
  kDeviceUnavailable,
  kPermissionDenied,
  kPathFileAccess,
  kPathNotFound,
  kRenameAcrossDrives,
  // collections and named arguments
  kDuplicateKey,
  kNamedArgNotFound,
  kNamedArgTwice,
  kNoNamedArgs,
  kInvalidNew,
  kRecordToVariant,
  // a procedure and a module-level name spelled alike
  kAmbiguousName,
};

// The error's number and text as the macro sees them in Err.
int32_t ErrorNumber(VbaError error);
std::string_view ErrorText(VbaError error);
// The text for a number Err.Raise gives without a description: the
// table's text, else "Application-defined or object-defined error".
std::string TextOfNumber(int32_t number);
// The error number for a failed automation call.
int32_t NumberOfStatus(HRESULT status);

// A run-time error on its way to the error handling of the running
// procedure.
struct RuntimeError {
  int32_t number;
  VString description;
};

[[noreturn]] void Raise(VbaError error);
[[noreturn]] void Raise(int32_t number, std::string_view description);
[[noreturn]] void Raise(int32_t number, VString&& description);

}  // namespace compat_vba
