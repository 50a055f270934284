/*
 * Checks the SID, list, descriptor and message calls against exact bytes and exact error codes.
 * Expected layouts are written out byte by byte, so a change of order, padding or offset shows as
 * a mismatch. Many single-call failures run as table rows: each row's call builds its own input,
 * and one parameterised test clears the last error, makes the call and compares the code. The
 * account tests look up the user the process runs as, so that user needs an entry in the host's
 * user database.
 */
#include "security/security.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// A unique_ptr to void needs its own deleter, because a void pointer cannot be deleted; this one
// also keeps release paired with the allocating call.
struct SidFree {
  void operator()(void* sid) const { FreeSid(sid); }
};
using SidPtr = std::unique_ptr<void, SidFree>;

// With a count of 1 the value of b is passed but not stored. If the allocation fails, the
// expectation records it and the result holds null.
SidPtr NtSid(BYTE count, DWORD a, DWORD b = 0) {
  PSID sid = nullptr;
  EXPECT_TRUE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, count, a, b, 0, 0, 0, 0, 0, 0, &sid));
  return SidPtr(sid);
}

// An invalid SID has length 0 and so gives an empty vector, which fails a comparison without
// reading further bytes.
Bytes BytesOf(PSID sid) {
  const auto* p = static_cast<const BYTE*>(sid);
  return Bytes(p, p + GetLengthSid(sid));
}

DWORD LastError() { return GetLastError(); }
// The error constants are LONG and the last error is a DWORD; the cast keeps signed and unsigned
// values from being compared.
DWORD Code(LONG error) { return static_cast<DWORD>(error); }

// Uses the effective user id, the same one the expected SID bytes are built from. Without an entry
// the name is empty.
std::string OwnUserName() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

TEST(Sids, WellKnownSidsHaveWindowsBytes) {
  SidPtr admins = NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  // 544 is 0x220, stored low byte first as 0x20, 2, whereas the big-endian authority has its 5 in
  // the last of six bytes. The length is 8 + 4 x 2 = 16.
  EXPECT_EQ(BytesOf(admins.get()), (Bytes{1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0}));
  SidPtr system = NtSid(1, SECURITY_LOCAL_SYSTEM_RID);
  EXPECT_EQ(BytesOf(system.get()), (Bytes{1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}));
  EXPECT_TRUE(IsValidSid(system.get()));

  PSID none = nullptr;
  // Success leaves the last error alone, so it is cleared first; a code left by an earlier call
  // could otherwise satisfy the check below.
  SetLastError(0);
  // Nine is one above the limit. The call must fail before it touches the out-pointer, so none
  // stays null.
  EXPECT_FALSE(AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 9, 0, 0, 0, 0, 0, 0, 0, 0, &none));
  EXPECT_EQ(LastError(), Code(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(none, nullptr);
  // A well-formed one-entry SID except for its revision byte, 2 instead of 1.
  const BYTE broken[] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  EXPECT_FALSE(IsValidSid(const_cast<BYTE*>(broken)));
  EXPECT_EQ(GetLengthSid(const_cast<BYTE*>(broken)), 0u);
}

TEST(Accounts, AHostUserIsItsUnixSidInTwoCalls) {
  const std::string name = OwnUserName();
  ASSERT_FALSE(name.empty());
  DWORD sidSize = 0, domainSize = 0;
  // The sizing call: no buffers and sizes of 0, with the sizes needed coming back through the same
  // variables.
  EXPECT_FALSE(LookupAccountNameA(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, nullptr));
  EXPECT_EQ(LastError(), Code(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ(sidSize, 16u);
  EXPECT_EQ(domainSize, 10u);  // "Unix User" and its NUL

  // Both buffers get exactly the reported sizes, which shows that those sizes are enough. The '?'
  // filling makes a missing NUL visible, since the later comparison reads the domain up to its
  // first NUL.
  Bytes sid(sidSize);
  std::string domain(domainSize, '?');
  SID_NAME_USE use{};
  // An empty system name means this computer, just as null did in the sizing call.
  ASSERT_TRUE(LookupAccountNameA("", name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use));
  const DWORD uid = ::geteuid();
  // Sub-authority 1 marks a user, and the user id follows in the last four bytes, low byte first.
  EXPECT_EQ(sid, (Bytes{1, 2, 0, 0, 0, 0, 0, 22, 1, 0, 0, 0, static_cast<BYTE>(uid), static_cast<BYTE>(uid >> 8),
                        static_cast<BYTE>(uid >> 16), static_cast<BYTE>(uid >> 24)}));
  EXPECT_EQ(domain.c_str(), std::string("Unix User"));
  // The same variable now has another meaning: 10 with the NUL when sizes were asked for, 9
  // without it on success.
  EXPECT_EQ(domainSize, 9u);
  EXPECT_EQ(use, SidTypeUser);
}

TEST(Accounts, NamesAreLookedUpWholeAndExactly) {
  const std::string name = OwnUserName();
  const std::string longName = name + std::string(200, 'x');
  // A real name with one or 200 characters added would match if the lookup cut names short or
  // compared prefixes. The empty name is refused before the user database is asked.
  for (const std::string& wrong : {name + "x", longName, std::string(), std::string("no such user here")}) {
    Bytes sid(64);
    char domain[64];
    // Both buffers are large enough, so the name is the one thing that can fail.
    DWORD sidSize = 64, domainSize = 64;
    SetLastError(0);
    EXPECT_FALSE(LookupAccountNameA(nullptr, wrong.c_str(), sid.data(), &sidSize, domain, &domainSize, nullptr))
        << wrong;
    EXPECT_EQ(LastError(), Code(ERROR_NONE_MAPPED)) << wrong;
  }
  DWORD sidSize = 0, domainSize = 0;
  // The sizes are 0 here as well, yet the system name is checked first, so the answer is not
  // ERROR_INSUFFICIENT_BUFFER.
  EXPECT_FALSE(LookupAccountNameA("OTHERHOST", name.c_str(), nullptr, &sidSize, nullptr, &domainSize, nullptr));
  EXPECT_EQ(LastError(), Code(ERROR_INVALID_PARAMETER));
}

// An absolute descriptor with owner, group and a two-entry list, made
// self-relative: the exact bytes a Windows program stores.
TEST(Descriptors, SelfRelativeCopyHasTheWindowsLayout) {
  SidPtr admins = NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
  SidPtr system = NtSid(1, SECURITY_LOCAL_SYSTEM_RID);
  // 8 for the header, 2 x 8 for the fixed part of the entries, then SIDs of 16 and 12 bytes: 52 in
  // all, with no room to spare.
  const DWORD aclSize = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + 16 + 12;
  // The filling is not zero, so a header or entry byte that the calls leave unwritten would turn
  // up as 0xCC in the final comparison. The buffer is also larger than the list, which shows that
  // the list's own size decides what is copied.
  Bytes aclBuffer(1024, 0xCC);
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  ASSERT_TRUE(InitializeAcl(acl, aclSize, ACL_REVISION));
  // The entries take 8 + 16 = 24 and 8 + 12 = 20 bytes, so the list's end moves from 8 to 32 and
  // then to 52. A third entry of 20 would end at 72, past the size of 52.
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0x1F, admins.get()));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 0x03, system.get()));
  SetLastError(0);
  EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 0x01, system.get())) << "the list is full";
  EXPECT_EQ(LastError(), Code(ERROR_ALLOTTED_SPACE_EXCEEDED));

  Bytes sd(SECURITY_DESCRIPTOR_MIN_LENGTH);
  ASSERT_TRUE(InitializeSecurityDescriptor(sd.data(), SECURITY_DESCRIPTOR_REVISION));
  // The descriptor stores pointers, so acl and admins have to stay alive until the self-relative
  // copy has been made.
  ASSERT_TRUE(SetSecurityDescriptorDacl(sd.data(), TRUE, acl, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorOwner(sd.data(), admins.get(), FALSE));
  ASSERT_TRUE(SetSecurityDescriptorGroup(sd.data(), admins.get(), FALSE));

  DWORD size = 0;
  EXPECT_FALSE(MakeSelfRelativeSD(sd.data(), nullptr, &size));
  EXPECT_EQ(LastError(), Code(ERROR_INSUFFICIENT_BUFFER));
  // 20 for the header, 52 for the list and 16 each for owner and group.
  ASSERT_EQ(size, 104u);
  Bytes relative(size);
  ASSERT_TRUE(MakeSelfRelativeSD(sd.data(), relative.data(), &size));
  // With no SACL the DACL follows the header at 20 (0x14), the owner comes at 20 + 52 = 72 (0x48)
  // and the group at 72 + 16 = 88 (0x58). The control word 0x8004 joins SE_SELF_RELATIVE and
  // SE_DACL_PRESENT.
  const Bytes expected = {
      1, 0, 0x04, 0x80, 0x48, 0, 0, 0, 0x58, 0, 0, 0, 0, 0, 0, 0, 0x14, 0, 0, 0,  // header: DACL present
      2, 0, 0x34, 0, 2, 0, 0, 0,                                                 // list: 52 bytes, 2 entries
      0, 0, 0x18, 0, 0x1F, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0,  // Administrators
      0, 0, 0x14, 0, 0x03, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0,                  // System
      1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0,                               // owner
      1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0,                               // group
  };
  EXPECT_EQ(relative, expected);

  // The defaulted flags and a descriptor without parts.
  ASSERT_TRUE(InitializeSecurityDescriptor(sd.data(), SECURITY_DESCRIPTOR_REVISION));
  // Initialising again has cleared the earlier owner, group and list, so this owner is the one
  // part left.
  ASSERT_TRUE(SetSecurityDescriptorOwner(sd.data(), system.get(), TRUE));
  // When present is FALSE the call returns before it looks at the list or the defaulted argument.
  // The TRUE passed here must therefore leave no trace: the control word below is 0x8001, without
  // SE_DACL_DEFAULTED.
  ASSERT_TRUE(SetSecurityDescriptorDacl(sd.data(), FALSE, acl, TRUE));
  // More than needed, to show that size comes back as the bytes used, 20 + 12 = 32, and not as the
  // buffer's size.
  size = 64;
  Bytes small(size);
  ASSERT_TRUE(MakeSelfRelativeSD(sd.data(), small.data(), &size));
  ASSERT_EQ(size, 32u);
  // The owner's offset is 20, directly after the header; the offsets of the absent group, SACL and
  // DACL are 0.
  EXPECT_EQ(Bytes(small.begin(), small.begin() + 32),
            (Bytes{1, 0, 0x01, 0x80, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                   1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}));
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits.
struct FailureCase {
  const char* name;
  std::function<BOOL()> call;
  LONG error;
};

class SecurityFailures : public testing::TestWithParam<FailureCase> {};

TEST_P(SecurityFailures, FailWithTheirError) {
  SetLastError(0);
  EXPECT_FALSE(GetParam().call());
  EXPECT_EQ(LastError(), Code(GetParam().error));
}

// Buffers the failing calls work on; each case starts from its own copy.
Bytes EmptyDescriptor() {
  // The vector starts zeroed and has the size of the absolute form, which depends on the pointer
  // size.
  Bytes sd(SECURITY_DESCRIPTOR_MIN_LENGTH);
  InitializeSecurityDescriptor(sd.data(), SECURITY_DESCRIPTOR_REVISION);
  return sd;
}
Bytes SelfRelativeEmptyDescriptor() {
  Bytes sd = EmptyDescriptor();
  // Only 20 bytes are needed, but the result keeps all 64. The calls it is passed to copy a whole
  // SECURITY_DESCRIPTOR out of it before they look at the control bits, so a buffer cut to 20
  // bytes would be read past its end.
  DWORD size = 64;
  Bytes relative(size);
  MakeSelfRelativeSD(sd.data(), relative.data(), &size);
  return relative;
}
// The size must be one InitializeAcl accepts, since its result is not checked here; the cases use
// 64.
Bytes EmptyAcl(DWORD size) {
  Bytes acl(size);
  InitializeAcl(reinterpret_cast<PACL>(acl.data()), size, ACL_REVISION);
  return acl;
}
const BYTE kSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
// PSID is not const, hence the cast; the calls given this SID read it or store its address. Its
// static storage outlives each case.
PSID System() { return const_cast<BYTE*>(kSystemSid); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityFailures,
    testing::Values(
        FailureCase{"UnknownDescriptorRevision",
                    [] {
                      Bytes sd(SECURITY_DESCRIPTOR_MIN_LENGTH);
                      // The revision is the one thing wrong: the buffer has its full size.
                      return InitializeSecurityDescriptor(sd.data(), 2);
                    },
                    ERROR_UNKNOWN_REVISION},
        FailureCase{"AclShorterThanItsHeader",
                    [] {
                      Bytes acl(8);
                      // 4 is a multiple of four, so it is the minimum of 8 that refuses it, with a
                      // code of its own.
                      return InitializeAcl(reinterpret_cast<PACL>(acl.data()), 4, ACL_REVISION);
                    },
                    ERROR_INSUFFICIENT_BUFFER},
        FailureCase{"AclSizeNotAMultipleOfFour",
                    [] {
                      Bytes acl(16);
                      // 14 is above the minimum and far below the maximum, but 14 % 4 is 2.
                      return InitializeAcl(reinterpret_cast<PACL>(acl.data()), 14, ACL_REVISION);
                    },
                    ERROR_INVALID_PARAMETER},
        FailureCase{"UnknownAclRevision",
                    [] {
                      Bytes acl(16);
                      // The length of 16 is valid, which leaves revision 7 as the cause.
                      return InitializeAcl(reinterpret_cast<PACL>(acl.data()), 16, 7);
                    },
                    ERROR_INVALID_PARAMETER},
        FailureCase{"EntryWithABrokenSid",
                    [] {
                      Bytes acl = EmptyAcl(64);
                      // The list is sound, so the call gets as far as the SID and stops at its
                      // revision, 9.
                      BYTE sid[12] = {9, 1};
                      return AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, 1, sid);
                    },
                    ERROR_INVALID_SID},
        FailureCase{"EntryInADamagedList",
                    [] {
                      Bytes acl = EmptyAcl(64);
                      // Byte 4 is the low byte of the entry count. The zeros after the header then
                      // read as an entry of size 0, less than an entry header's 4 bytes, and the
                      // walk through the list gives up.
                      acl[4] = 3;  // three entries that are not there
                      return AddAccessAllowedAce(reinterpret_cast<PACL>(acl.data()), ACL_REVISION, 1, System());
                    },
                    ERROR_INVALID_ACL},
        FailureCase{"OwnerOfAnUninitialisedDescriptor",
                    [] {
                      // Zero-filled, so its revision reads 0 and not 1.
                      Bytes sd(SECURITY_DESCRIPTOR_MIN_LENGTH);
                      return SetSecurityDescriptorOwner(sd.data(), System(), FALSE);
                    },
                    ERROR_INVALID_SECURITY_DESCR},
        FailureCase{"SelfRelativeOfASelfRelativeDescriptor",
                    [] {
                      Bytes relative = SelfRelativeEmptyDescriptor();
                      Bytes out(64);
                      DWORD size = 64;
                      // The revision is valid, so the form bit decides. This call has a separate
                      // code for it, while the setters in the next case answer the same input with
                      // ERROR_INVALID_SECURITY_DESCR.
                      return MakeSelfRelativeSD(relative.data(), out.data(), &size);
                    },
                    ERROR_BAD_DESCRIPTOR_FORMAT},
        FailureCase{"PartsOfASelfRelativeDescriptor",
                    [] {
                      Bytes relative = SelfRelativeEmptyDescriptor();
                      return SetSecurityDescriptorGroup(relative.data(), System(), FALSE);
                    },
                    ERROR_INVALID_SECURITY_DESCR},
        FailureCase{"SelfRelativeWithABrokenOwner",
                    [] {
                      Bytes sd = EmptyDescriptor();
                      BYTE sid[12] = {9, 1};
                      // The setter stores the pointer without looking at the SID, so this call
                      // succeeds and the broken owner is found when the copy is made. The array
                      // must still be alive then.
                      SetSecurityDescriptorOwner(sd.data(), sid, FALSE);
                      DWORD size = 64;
                      Bytes relative(size);
                      return MakeSelfRelativeSD(sd.data(), relative.data(), &size);
                    },
                    ERROR_INVALID_SID}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Messages, SystemTextsByCode) {
  char text[128];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // The return value leaves out the NUL, so it must equal the length of the text read back from
  // the buffer.
  const DWORD n = FormatMessageA(flags, nullptr, Code(ERROR_NONE_MAPPED), LANG_USER_DEFAULT, text, sizeof text, nullptr);
  EXPECT_EQ(std::string(text), "No account of that name exists on this computer.");
  EXPECT_EQ(n, std::string(text).size());

  // Every code the registry and security calls give has a text.
  for (LONG code : {ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                    ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER, ERROR_MORE_DATA,
                    ERROR_NO_MORE_ITEMS, ERROR_CANTWRITE, ERROR_KEY_DELETED, ERROR_UNKNOWN_REVISION,
                    ERROR_INVALID_ACL, ERROR_INVALID_SID, ERROR_INVALID_SECURITY_DESCR,
                    ERROR_ALLOTTED_SPACE_EXCEEDED, ERROR_BAD_DESCRIPTOR_FORMAT})
    EXPECT_GT(FormatMessageA(flags, nullptr, Code(code), 0, text, sizeof text, nullptr), 0u) << code;

  SetLastError(0);
  // 4242 has no row in the message table.
  EXPECT_EQ(FormatMessageA(flags, nullptr, 4242, 0, text, sizeof text, nullptr), 0u);
  EXPECT_EQ(LastError(), Code(ERROR_MR_MID_NOT_FOUND));
  // The code has a text, but ten characters cannot hold it; the answer is a failure and not a
  // shortened text.
  EXPECT_EQ(FormatMessageA(flags, nullptr, Code(ERROR_NONE_MAPPED), 0, text, 10, nullptr), 0u);
  EXPECT_EQ(LastError(), Code(ERROR_INSUFFICIENT_BUFFER));
  // The flags are checked before the code is looked up, so without FORMAT_MESSAGE_FROM_SYSTEM the
  // code makes no difference.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, 0, text, sizeof text, nullptr), 0u);
  EXPECT_EQ(LastError(), Code(ERROR_INVALID_PARAMETER));
}

TEST(Messages, TheLastErrorBelongsToTheThread) {
  SetLastError(Code(ERROR_INVALID_SID));
  // Starts at 1 so that the 0 expected below must have come from the new thread's own slot. The
  // join ends that thread before other is read.
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), Code(ERROR_INVALID_SID));
}

}  // namespace
