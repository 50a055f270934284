#include <cstring>

#include "security/security.h"
#include "security/security_internal.h"

using compat_security::Fail;
using compat_security::GetLe16;
using compat_security::PutLe16;
using compat_security::PutLe32;

namespace {

constexpr DWORD kAclHeaderSize = sizeof(ACL);
constexpr DWORD kMaxAclSize = 0xFFFC;  // the largest multiple of 4 a 16-bit size holds
constexpr DWORD kAceHeaderSize = sizeof(ACE_HEADER);
constexpr DWORD kRelativeHeaderSize = sizeof(SECURITY_DESCRIPTOR_RELATIVE);

bool KnownAclRevision(DWORD revision) { return revision == ACL_REVISION || revision == ACL_REVISION_DS; }

// The offset just past the list's last entry; 0 when the header or an
// entry does not hold together.
DWORD AclEnd(const BYTE* acl) {
  const DWORD size = GetLe16(acl + 2);
  if (!KnownAclRevision(acl[0]) || size < kAclHeaderSize) return 0;
  DWORD end = kAclHeaderSize;
  for (WORD i = 0, count = GetLe16(acl + 4); i < count; ++i) {
    if (end + kAceHeaderSize > size) return 0;
    const WORD aceSize = GetLe16(acl + end + 2);
    if (aceSize < kAceHeaderSize || end + aceSize > size) return 0;
    end += aceSize;
  }
  return end;
}

// The absolute descriptor in the caller's memory (which need not be aligned
// for the pointers it holds); false when it is not one.
bool ReadAbsolute(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR& sd) {
  if (!descriptor) return false;
  std::memcpy(&sd, descriptor, sizeof sd);
  return sd.Revision == SECURITY_DESCRIPTOR_REVISION && !(sd.Control & SE_SELF_RELATIVE);
}

// Reads, changes and writes back an absolute descriptor.
template <typename Change>
BOOL ChangeAbsolute(PSECURITY_DESCRIPTOR descriptor, Change change) {
  SECURITY_DESCRIPTOR sd;
  if (!ReadAbsolute(descriptor, sd)) return Fail(ERROR_INVALID_SECURITY_DESCR);
  change(sd);
  std::memcpy(descriptor, &sd, sizeof sd);
  return TRUE;
}

void SetFlag(SECURITY_DESCRIPTOR& sd, SECURITY_DESCRIPTOR_CONTROL flag, bool on) {
  sd.Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(on ? sd.Control | flag : sd.Control & ~flag);
}

// One part of a self-relative copy: where it comes from and how long it is.
struct Part {
  const void* bytes = nullptr;
  DWORD length = 0;
};

// The SACL and DACL (when present), owner and group, in the order they are
// stored; false with the error when a part is broken.
bool PartsOf(const SECURITY_DESCRIPTOR& sd, Part parts[4], LONG& error) {
  const PACL lists[] = {(sd.Control & SE_SACL_PRESENT) ? sd.Sacl : nullptr,
                        (sd.Control & SE_DACL_PRESENT) ? sd.Dacl : nullptr};
  for (int i = 0; i < 2; ++i) {
    if (!lists[i]) continue;
    const auto* acl = reinterpret_cast<const BYTE*>(lists[i]);
    if (!AclEnd(acl)) {
      error = ERROR_INVALID_ACL;
      return false;
    }
    parts[i] = {acl, GetLe16(acl + 2)};
  }
  const PSID sids[] = {sd.Owner, sd.Group};
  for (int i = 0; i < 2; ++i) {
    if (!sids[i]) continue;
    if (!IsValidSid(sids[i])) {
      error = ERROR_INVALID_SID;
      return false;
    }
    parts[2 + i] = {sids[i], GetLengthSid(sids[i])};
  }
  return true;
}

}  // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (!descriptor) return Fail(ERROR_INVALID_PARAMETER);
  if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
  const SECURITY_DESCRIPTOR sd{static_cast<BYTE>(revision), 0, 0, nullptr, nullptr, nullptr, nullptr};
  std::memcpy(descriptor, &sd, sizeof sd);
  return TRUE;
}

BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  if (!acl) return Fail(ERROR_INVALID_PARAMETER);
  if (length < kAclHeaderSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (length > kMaxAclSize || length % 4 || !KnownAclRevision(revision)) return Fail(ERROR_INVALID_PARAMETER);
  auto* bytes = reinterpret_cast<BYTE*>(acl);
  std::memset(bytes, 0, kAclHeaderSize);
  bytes[0] = static_cast<BYTE>(revision);
  PutLe16(bytes + 2, static_cast<WORD>(length));
  return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, ACCESS_MASK mask, PSID sid) {
  if (!acl) return Fail(ERROR_INVALID_ACL);
  if (!KnownAclRevision(revision)) return Fail(ERROR_INVALID_PARAMETER);
  auto* bytes = reinterpret_cast<BYTE*>(acl);
  const DWORD end = AclEnd(bytes);
  if (!end) return Fail(ERROR_INVALID_ACL);
  if (!IsValidSid(sid)) return Fail(ERROR_INVALID_SID);
  const DWORD sidLength = GetLengthSid(sid);
  const DWORD aceSize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sidLength;
  if (end + aceSize > GetLe16(bytes + 2)) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);
  BYTE* ace = bytes + end;
  ace[0] = ACCESS_ALLOWED_ACE_TYPE;
  ace[1] = 0;
  PutLe16(ace + 2, static_cast<WORD>(aceSize));
  PutLe32(ace + 4, mask);
  std::memcpy(ace + 8, sid, sidLength);
  PutLe16(bytes + 4, static_cast<WORD>(GetLe16(bytes + 4) + 1));
  if (revision > bytes[0]) bytes[0] = static_cast<BYTE>(revision);
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted) {
  return ChangeAbsolute(descriptor, [&](SECURITY_DESCRIPTOR& sd) {
    SetFlag(sd, SE_DACL_PRESENT, present);
    if (!present) return;
    sd.Dacl = dacl;
    SetFlag(sd, SE_DACL_DEFAULTED, defaulted);
  });
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
  return ChangeAbsolute(descriptor, [&](SECURITY_DESCRIPTOR& sd) {
    sd.Owner = owner;
    SetFlag(sd, SE_OWNER_DEFAULTED, defaulted);
  });
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
  return ChangeAbsolute(descriptor, [&](SECURITY_DESCRIPTOR& sd) {
    sd.Group = group;
    SetFlag(sd, SE_GROUP_DEFAULTED, defaulted);
  });
}

BOOL MakeSelfRelativeSD(PSECURITY_DESCRIPTOR absolute, PSECURITY_DESCRIPTOR selfRelative, DWORD* bufferLength) {
  if (!absolute || !bufferLength) return Fail(ERROR_INVALID_PARAMETER);
  SECURITY_DESCRIPTOR sd;
  std::memcpy(&sd, absolute, sizeof sd);
  if (sd.Revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_INVALID_SECURITY_DESCR);
  if (sd.Control & SE_SELF_RELATIVE) return Fail(ERROR_BAD_DESCRIPTOR_FORMAT);
  Part parts[4];  // SACL, DACL, owner, group
  LONG error = ERROR_SUCCESS;
  if (!PartsOf(sd, parts, error)) return Fail(error);
  DWORD needed = kRelativeHeaderSize;
  for (const Part& p : parts) needed += p.length;
  const DWORD available = *bufferLength;
  *bufferLength = needed;
  if (!selfRelative || available < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);

  auto* out = static_cast<BYTE*>(selfRelative);
  out[0] = sd.Revision;
  out[1] = 0;
  PutLe16(out + 2, static_cast<WORD>(sd.Control | SE_SELF_RELATIVE));
  // Where the header keeps the offset of each part (it lists owner, group,
  // SACL, DACL at 4, 8, 12, 16; the parts follow in SACL, DACL, owner,
  // group order).
  constexpr int kOffsetField[] = {12, 16, 4, 8};
  DWORD at = kRelativeHeaderSize;
  for (int i = 0; i < 4; ++i) {
    PutLe32(out + kOffsetField[i], parts[i].length ? at : 0);
    if (parts[i].length) std::memcpy(out + at, parts[i].bytes, parts[i].length);
    at += parts[i].length;
  }
  return TRUE;
}
