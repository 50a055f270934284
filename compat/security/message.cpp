/*
 * Keeps each thread's last error code and turns system error codes into English sentences. A
 * failing call stores its code with SetLastError, often by way of Fail; the caller reads it with
 * GetLastError and can pass it to FormatMessageA, which searches a constant table for it.
 * FormatMessageA reports its own failures in the same slot, so a code that is still wanted must be
 * read out before the text is asked for.
 */
#include <cstring>
#include <string_view>

#include "security/security.h"
#include "security/security_internal.h"

namespace {

// Starts at 0 in a new thread. With a slot per thread, no lock is needed and one thread's failure
// cannot overwrite another's code.
thread_local DWORD t_lastError = 0;

struct MessageText {
  LONG code;
  // Views a string literal, which lives as long as the program. Its size leaves out the NUL.
  std::string_view text;
};

// One text per code of win/winerror.h.
constexpr MessageText kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "The device does not support this request."},
    {ERROR_FILE_NOT_FOUND, "The file or registry key was not found."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, "There is not enough memory for this operation."},
    {ERROR_GEN_FAILURE, "The device did not carry out the request."},
    {ERROR_INVALID_PARAMETER, "A parameter is not valid."},
    {ERROR_BUFFER_OVERFLOW, "The list does not fit in the buffer given."},
    {ERROR_INSUFFICIENT_BUFFER, "The buffer is too small for the data."},
    {ERROR_BUSY, "The device is busy."},
    {ERROR_NO_DATA, "There is nothing to list."},
    {ERROR_MORE_DATA, "More data is available than the buffer holds."},
    {ERROR_NO_MORE_ITEMS, "There are no more items."},
    {ERROR_MR_MID_NOT_FOUND, "There is no message text for this error number."},
    {ERROR_OPERATION_ABORTED, "The request was ended before it was done."},
    {ERROR_CANTWRITE, "The registry file could not be written."},
    {ERROR_KEY_DELETED, "The registry key has been deleted."},
    {ERROR_UNKNOWN_REVISION, "The revision level is unknown."},
    {ERROR_NONE_MAPPED, "No account of that name exists on this computer."},
    {ERROR_INVALID_ACL, "The access control list is not valid."},
    {ERROR_INVALID_SID, "The security identifier is not valid."},
    {ERROR_INVALID_SECURITY_DESCR, "The security descriptor is not valid."},
    {ERROR_ALLOTTED_SPACE_EXCEEDED, "The access control list has no room for the entry."},
    {ERROR_BAD_DESCRIPTOR_FORMAT, "The security descriptor is not in the form this call needs."},
    {ERROR_NO_SYSTEM_RESOURCES, "The system has not enough resources to carry out the request."},
};

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size, void*) {
  using compat_security::Fail;
  // Masking out the ignore-inserts bit lets one comparison serve both accepted flag words: 0x1200
  // becomes 0x1000 and passes, while 0x0200 becomes 0 and is refused, as is a word with other bits
  // set.
  if ((flags & ~FORMAT_MESSAGE_IGNORE_INSERTS) != FORMAT_MESSAGE_FROM_SYSTEM || !buffer) {
    Fail(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const MessageText& m : kMessages) {
    if (static_cast<DWORD>(m.code) != messageId) continue;
    // An equal size is refused too, since the NUL takes one more byte: "Access is denied." has 17
    // characters and needs a size of 18. Nothing has been written to buffer at this point.
    if (m.text.size() >= size) {
      Fail(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, m.text.data(), m.text.size());
    buffer[m.text.size()] = '\0';
    return static_cast<DWORD>(m.text.size());
  }
  Fail(ERROR_MR_MID_NOT_FOUND);
  return 0;
}
