/*
 * Builds, checks and measures security identifiers as raw bytes, and maps a user of the host to
 * one. AllocateAndInitializeSid and LookupAccountNameA both lay out their bytes with WriteSid, the
 * first in memory it allocates and hands over, the second in the caller's buffer. A SID's length
 * follows from its count byte alone, so SidLength serves both to size buffers and to measure
 * finished SIDs.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "security/security.h"
#include "security/security_internal.h"

using compat_security::Fail;
using compat_security::PutLe32;

namespace {

constexpr std::string_view kUnixUserDomain = "Unix User";
// The allocating call takes eight sub-authority parameters; a larger count would make WriteSid
// read past them.
constexpr DWORD kMaxAllocatedSubAuthorities = 8;

DWORD SidLength(BYTE count) { return 8 + 4 * static_cast<DWORD>(count); }

// The caller provides SidLength(count) bytes at out and count values at subs.
void WriteSid(BYTE* out, const SID_IDENTIFIER_AUTHORITY& authority, const DWORD* subs, BYTE count) {
  out[0] = SID_REVISION;
  out[1] = count;
  // The authority is already most significant byte first and is copied as it stands; the
  // sub-authorities go out little-endian.
  std::memcpy(out + 2, authority.Value, 6);
  for (BYTE i = 0; i < count; ++i) PutLe32(out + 8 + 4 * i, subs[i]);
}

// The user id of the host's user named exactly name; false when there is none.
bool FindHostUser(const char* name, uid_t& uid) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report; 1024 is then a first guess that the loop can
  // enlarge.
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 1024);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry's strings did not fit. The buffer doubles until it has reached 1 MiB;
    // from 1024 bytes that is ten doublings. After that ERANGE counts as not found.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // An unknown name can come back as error 0 with a null result, so both are tested.
    if (error != 0 || !found) return false;
    uid = found->pw_uid;
    return true;
  }
}

}  // namespace

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid) {
  if (!sid || !authority || count > kMaxAllocatedSubAuthorities) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD subs[] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
  // The nothrow form gives null when memory runs out, which becomes a last error instead of an
  // exception.
  BYTE* bytes = new (std::nothrow) BYTE[SidLength(count)];
  if (!bytes) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  WriteSid(bytes, *authority, subs, count);
  *sid = bytes;  // handed to the caller, who releases it with FreeSid
  return TRUE;
}

void* FreeSid(PSID sid) {
  // Pairs with the array new in AllocateAndInitializeSid, so a SID in a caller's own buffer must
  // not come here. Null is harmless to delete[].
  delete[] static_cast<BYTE*>(sid);
  return nullptr;
}

BOOL IsValidSid(PSID sid) {
  const auto* p = static_cast<const BYTE*>(sid);
  // Reads two bytes at most; that the memory really holds the length the count implies is up to
  // the caller.
  return p && p[0] == SID_REVISION && p[1] <= SID_MAX_SUB_AUTHORITIES;
}

DWORD GetLengthSid(PSID sid) { return IsValidSid(sid) ? SidLength(static_cast<const BYTE*>(sid)[1]) : 0; }

BOOL LookupAccountNameA(const char* systemName, const char* accountName, PSID sid, DWORD* sidSize, char* domain,
                        DWORD* domainSize, SID_NAME_USE* use) {
  if ((systemName && *systemName) || !accountName || !sidSize || !domainSize) return Fail(ERROR_INVALID_PARAMETER);
  uid_t uid = 0;
  // The name is resolved before the buffers are looked at, so an unknown name gives
  // ERROR_NONE_MAPPED even in a call that asks for sizes.
  if (!*accountName || !FindHostUser(accountName, uid)) return Fail(ERROR_NONE_MAPPED);
  const DWORD sidNeeded = SidLength(2);
  const auto domainNeeded = static_cast<DWORD>(kUnixUserDomain.size() + 1);
  // One short buffer is enough to report both sizes, 8 + 4 x 2 = 16 and 9 + 1 = 10, and neither
  // buffer is written.
  if (!sid || *sidSize < sidNeeded || !domain || *domainSize < domainNeeded) {
    *sidSize = sidNeeded;
    *domainSize = domainNeeded;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  const DWORD subs[] = {SECURITY_UNIX_USER_RID, static_cast<DWORD>(uid)};
  WriteSid(static_cast<BYTE*>(sid), SECURITY_UNIX_AUTHORITY, subs, 2);
  std::memcpy(domain, kUnixUserDomain.data(), kUnixUserDomain.size());
  domain[kUnixUserDomain.size()] = '\0';
  *sidSize = sidNeeded;
  *domainSize = domainNeeded - 1;
  if (use) *use = SidTypeUser;
  return TRUE;
}
