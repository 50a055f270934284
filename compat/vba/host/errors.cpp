/*
 * Answers, from one constant table, which number and text an interpreter error has, and throws
 * errors as RuntimeError. Lookups by VbaError go through RowOf, while TextOfNumber searches the
 * same rows by number. NumberOfStatus first picks a VbaError for a failed automation status, then
 * takes its number from the table, so a number is changed in one place. The Raise overloads end in
 * a throw and differ in where number and text come from. Nothing here changes after start-up, so
 * calls need no order.
 */
#include "vba/host/errors.h"

#include <iterator>

#include "com/com.h"
#include "com/dispatch.h"

namespace compat_vba {
namespace {

// Rows are searched from the top, so their order matters wherever a number occurs twice: the
// errors numbered 2 can be told apart by error but not by number.
struct ErrorRow {
  VbaError error;
  int32_t number;
  // A string literal, so it ends in a null and outlives every view that ErrorText hands out.
  const char* text;
};

// Numbers that macro writers know from the language's documentation.
constexpr ErrorRow kErrors[] = {
    {VbaError::kSyntax, 2, "Syntax error"},
    {VbaError::kInvalidCall, 5, "Invalid procedure call or argument"},
    {VbaError::kOverflow, 6, "Overflow"},
    {VbaError::kOutOfMemory, 7, "Out of memory"},
    {VbaError::kSubscript, 9, "Subscript out of range"},
    {VbaError::kDivisionByZero, 11, "Division by zero"},
    {VbaError::kTypeMismatch, 13, "Type mismatch"},
    {VbaError::kOutOfStack, 28, "Out of stack space"},
    {VbaError::kUndefinedProcedure, 35, "Sub or Function not defined"},
    {VbaError::kObjectNotSet, 91, "Object variable or With block variable not set"},
    {VbaError::kObjectRequired, 424, "Object required"},
    {VbaError::kNoSuchMember, 438, "Object doesn't support this property or method"},
    {VbaError::kArgumentCount, 450, "Wrong number of arguments or invalid property assignment"},
    {VbaError::kAutomation, 440, "Automation error"},
    {VbaError::kResumeWithoutError, 20, "Resume without error"},
    {VbaError::kTooComplex, 16, "Expression too complex"},
    {VbaError::kApplicationDefined, 1004, "Application-defined or object-defined error"},
    {VbaError::kInvalidPattern, 93, "Invalid pattern string"},
    {VbaError::kVariableNotDefined, 2, "Variable not defined"},
    {VbaError::kTooManyDimensions, 2, "Too many dimensions"},
    {VbaError::kConstantRequired, 2, "Constant expression required"},
    {VbaError::kAmbiguousName, 2, "Ambiguous name detected"},
    {VbaError::kArgumentNotOptional, 449, "Argument not optional"},
    {VbaError::kUserTypeNotDefined, 2, "User-defined type not defined"},
    {VbaError::kArrayLocked, 10, "This array is fixed or temporarily locked"},
    {VbaError::kAlreadyDimensioned, 2, "Array already dimensioned"},
    {VbaError::kCantAssignToArray, 2, "Can't assign to array"},
    {VbaError::kRangeHasNoValues, 2, "Range has no values"},
    {VbaError::kInvalidOptionalType, 2, "Invalid optional parameter type"},
    {VbaError::kInternal, 51, "Internal error"},
    {VbaError::kArrayExpected, 2, "Type mismatch: array or user-defined type expected"},
    {VbaError::kReturnWithoutGoSub, 3, "Return without GoSub"},
    {VbaError::kForNotInitialized, 92, "For loop not initialized"},
    {VbaError::kInvalidUseOfNull, 94, "Invalid use of Null"},
    {VbaError::kBadFileNameOrNumber, 52, "Bad file name or number"},
    {VbaError::kFileNotFound, 53, "File not found"},
    {VbaError::kBadFileMode, 54, "Bad file mode"},
    {VbaError::kFileAlreadyOpen, 55, "File already open"},
    {VbaError::kDeviceIo, 57, "Device I/O error"},
    {VbaError::kFileAlreadyExists, 58, "File already exists"},
    {VbaError::kBadRecordLength, 59, "Bad record length"},
    {VbaError::kDiskFull, 61, "Disk full"},
    {VbaError::kInputPastEnd, 62, "Input past end of file"},
    {VbaError::kBadRecordNumber, 63, "Bad record number"},
    {VbaError::kTooManyFiles, 67, "Too many files"},
    {VbaError::kDeviceUnavailable, 68, "Device unavailable"},
    {VbaError::kPermissionDenied, 70, "Permission denied"},
    {VbaError::kPathFileAccess, 75, "Path/File access error"},
    {VbaError::kPathNotFound, 76, "Path not found"},
    {VbaError::kRenameAcrossDrives, 74, "Can't rename with different drive"},
    {VbaError::kDuplicateKey, 457, "This key is already associated with an element of this collection"},
    {VbaError::kNamedArgNotFound, 448, "Named argument not found"},
    {VbaError::kNamedArgTwice, 2, "Named argument already specified"},
    {VbaError::kNoNamedArgs, 446, "Object doesn't support named arguments"},
    {VbaError::kInvalidNew, 2, "Invalid use of New keyword"},
    {VbaError::kRecordToVariant, 2,
     "Only user-defined types defined in public object modules can be coerced to or from a variant or passed to "
     "late-bound functions"},
};

// Each enumerator has a row, so the search ends inside the loop for all of them. A new enumerator
// needs its own row, or it takes the number and text of whichever row stands last.
const ErrorRow& RowOf(VbaError error) {
  for (const ErrorRow& row : kErrors)
    if (row.error == error) return row;
  return kErrors[std::size(kErrors) - 1];
}

}  // namespace

int32_t ErrorNumber(VbaError error) { return RowOf(error).number; }
std::string_view ErrorText(VbaError error) { return RowOf(error).text; }

// The first row with the number wins: 13 gives "Type mismatch", and 2 gives "Syntax error" because
// that row precedes the others numbered 2.
std::string TextOfNumber(int32_t number) {
  for (const ErrorRow& row : kErrors)
    if (row.number == number) return row.text;
  // The view covers a whole literal, so data() is null-terminated and can build the string.
  return ErrorText(VbaError::kApplicationDefined).data();
}

int32_t NumberOfStatus(HRESULT status) {
  // A late-bound call can fail while its name is looked up or when the member is invoked; the
  // macro sees 438 for both.
  if (status == DISP_E_UNKNOWNNAME || status == DISP_E_MEMBERNOTFOUND) return ErrorNumber(VbaError::kNoSuchMember);
  if (status == DISP_E_TYPEMISMATCH) return ErrorNumber(VbaError::kTypeMismatch);
  if (status == DISP_E_OVERFLOW) return ErrorNumber(VbaError::kOverflow);
  if (status == DISP_E_BADPARAMCOUNT || status == DISP_E_PARAMNOTOPTIONAL)
    return ErrorNumber(VbaError::kArgumentCount);
  if (status == E_OUTOFMEMORY) return ErrorNumber(VbaError::kOutOfMemory);
  if (status == DISP_E_PARAMNOTFOUND) return ErrorNumber(VbaError::kNamedArgNotFound);
  if (status == DISP_E_NONAMEDARGS) return ErrorNumber(VbaError::kNoNamedArgs);
  // A status without a case above passes through unchanged, so DISP_E_EXCEPTION (0x80020009)
  // becomes -2147352567. Success is not filtered out: S_OK would give 0.
  return status;
}

// The table's texts are counted, never refused: the error raised is the
// one that happened, not Out of memory for its text.
void Raise(VbaError error) {
  // Must be a named local declared before the throw, so that it is still alive while the VString
  // is built; unwinding ends it afterwards.
  const ValueMemory::Unrefused text;
  throw RuntimeError{ErrorNumber(error), VString(ErrorText(error))};
}
// Copies the description, so the caller's characters need to last only until the throw.
void Raise(int32_t number, std::string_view description) {
  const ValueMemory::Unrefused text;
  throw RuntimeError{number, VString(description)};
}
// The caller has already built the text and it is moved on, so no Unrefused scope is opened here.
void Raise(int32_t number, VString&& description) { throw RuntimeError{number, std::move(description)}; }

}  // namespace compat_vba
