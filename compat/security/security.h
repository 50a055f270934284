#pragma once
// Security identifiers, access control lists and security descriptors as
// the Win32 security calls build them, in Windows' byte layout, so that a
// descriptor can be stored where the program stores it on Windows (the
// automation server's DCOM permissions in the registry). Nothing on this
// system reads them to grant or refuse anything.
//
// Byte layout (multi-byte numbers little-endian):
//   SID   revision 1, count n (0..15), 6-byte identifier authority
//         (big-endian), n 32-bit sub-authorities: 8 + 4n bytes.
//   ACL   revision, 0, 16-bit size of the whole list, 16-bit entry count,
//         0 (8 bytes), then the entries; an access-allowed entry is type 0,
//         flags, 16-bit entry size, 32-bit access mask, the SID.
//   Self-relative descriptor: revision 1, 0, 16-bit control (with
//         SE_SELF_RELATIVE), 32-bit offsets of owner, group, SACL and DACL
//         (0 for none) (20 bytes), then the SACL, DACL, owner and group.
// The absolute descriptor holds pointers to its parts in the caller's
// memory; it is SECURITY_DESCRIPTOR_MIN_LENGTH bytes (the pointer size
// decides it).
//
// Accounts are the host's users: user `name` with user id uid is the SID
// S-1-22-1-<uid> of the domain "Unix User".
//
// Calls that return BOOL leave the reason of a failure as the calling
// thread's last error (GetLastError); success leaves it alone.
// Thread: any.
#include <cstddef>

#include "win/win.h"
#include "win/winerror.h"

using PSID = void*;
using PSECURITY_DESCRIPTOR = void*;
using ACCESS_MASK = DWORD;
using SECURITY_DESCRIPTOR_CONTROL = WORD;

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];  // a 48-bit number, most significant byte first
};

constexpr BYTE SID_REVISION = 1;
constexpr BYTE SID_MAX_SUB_AUTHORITIES = 15;
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_NT_AUTHORITY = {{0, 0, 0, 0, 0, 5}};
// The authority of the host's users and groups (S-1-22-1-uid, S-1-22-2-gid).
inline constexpr SID_IDENTIFIER_AUTHORITY SECURITY_UNIX_AUTHORITY = {{0, 0, 0, 0, 0, 22}};
constexpr DWORD SECURITY_INTERACTIVE_RID = 4;
constexpr DWORD SECURITY_PRINCIPAL_SELF_RID = 10;
constexpr DWORD SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD SECURITY_UNIX_USER_RID = 1;

enum SID_NAME_USE { SidTypeUser = 1, SidTypeGroup, SidTypeDomain, SidTypeAlias, SidTypeWellKnownGroup };

struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
using PACL = ACL*;
static_assert(sizeof(ACL) == 8);

constexpr DWORD ACL_REVISION = 2;
constexpr DWORD ACL_REVISION_DS = 4;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};
// An access-allowed entry; its SID starts at SidStart, so the entry takes
// sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + the SID's length.
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
};
static_assert(sizeof(ACCESS_ALLOWED_ACE) == 12);

struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
struct SECURITY_DESCRIPTOR_RELATIVE {
  BYTE Revision;
  BYTE Sbz1;
  SECURITY_DESCRIPTOR_CONTROL Control;
  DWORD Owner;
  DWORD Group;
  DWORD Sacl;
  DWORD Dacl;
};
static_assert(sizeof(SECURITY_DESCRIPTOR_RELATIVE) == 20);

constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr DWORD SECURITY_DESCRIPTOR_MIN_LENGTH = sizeof(SECURITY_DESCRIPTOR);

constexpr SECURITY_DESCRIPTOR_CONTROL SE_OWNER_DEFAULTED = 0x0001;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_GROUP_DEFAULTED = 0x0002;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_PRESENT = 0x0004;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_DACL_DEFAULTED = 0x0008;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SACL_PRESENT = 0x0010;
constexpr SECURITY_DESCRIPTOR_CONTROL SE_SELF_RELATIVE = 0x8000;

DWORD GetLastError();
void SetLastError(DWORD error);

// A new SID with count (0..8) sub-authorities, to be released with FreeSid.
// ERROR_INVALID_PARAMETER for a count above 8 or a null out-pointer.
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
// Releases a SID of AllocateAndInitializeSid; returns null.
void* FreeSid(PSID sid);
BOOL IsValidSid(PSID sid);
// 8 + 4 x the sub-authority count; 0 for a null or invalid SID.
DWORD GetLengthSid(PSID sid);

// The SID of the host's user named exactly accountName (the whole text, any
// length) on this computer (systemName null or empty; any other gives
// ERROR_INVALID_PARAMETER). sidSize and domainSize give the buffers' sizes;
// when a buffer is missing or short both receive the sizes needed (the
// domain's with its NUL) and the call fails with ERROR_INSUFFICIENT_BUFFER.
// On success domainSize receives the domain's length without the NUL and
// use (may be null) SidTypeUser. A name that is no user: ERROR_NONE_MAPPED.
BOOL LookupAccountNameA(const char* systemName, const char* accountName, PSID sid, DWORD* sidSize, char* domain,
                        DWORD* domainSize, SID_NAME_USE* use);

// An empty absolute descriptor (no owner, group or lists) in
// SECURITY_DESCRIPTOR_MIN_LENGTH bytes; revision must be
// SECURITY_DESCRIPTOR_REVISION (else ERROR_UNKNOWN_REVISION).
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
// An empty list of `length` bytes (8 to 65532, a multiple of 4; a shorter
// one gives ERROR_INSUFFICIENT_BUFFER, others ERROR_INVALID_PARAMETER) of
// ACL_REVISION or ACL_REVISION_DS. Only the 8-byte header is written.
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
// Appends an access-allowed entry after the list's entries; the list's
// revision rises to `revision` (ACL_REVISION or ACL_REVISION_DS). Errors:
// ERROR_INVALID_ACL (a damaged list), ERROR_INVALID_SID,
// ERROR_ALLOTTED_SPACE_EXCEEDED (the entry does not fit the list's size).
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid);
// Set a part of an absolute descriptor; the descriptor keeps the pointer,
// so the part must live as long as it is used. A self-relative or
// uninitialised descriptor gives ERROR_INVALID_SECURITY_DESCR.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);
BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted);
BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted);
// The self-relative copy of an absolute descriptor, in exactly the bytes
// its parts need. *bufferLength gives the buffer's size and receives the
// size needed; a missing or short buffer gives ERROR_INSUFFICIENT_BUFFER.
// A descriptor that is already self-relative: ERROR_BAD_DESCRIPTOR_FORMAT;
// one with a broken part: ERROR_INVALID_SECURITY_DESCR, ERROR_INVALID_SID
// or ERROR_INVALID_ACL.
BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative, DWORD* bufferLength);

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD LANG_USER_DEFAULT = 0x0400;

// The text of a system error code (one sentence, no line end, in English
// whatever the language asked for) into buffer; returns its length without
// the NUL. Only FORMAT_MESSAGE_FROM_SYSTEM, with or without
// FORMAT_MESSAGE_IGNORE_INSERTS, is served (else ERROR_INVALID_PARAMETER;
// source and arguments are not used). 0 and the last error
// ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_INSUFFICIENT_BUFFER
// when the text and its NUL do not fit in size characters.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer, DWORD size,
                     void* arguments);
