/*
 * Gives the automation server's AppID key its run-as setting and its launch and access
 * permissions. The SIDs are made first; each table of entries then becomes an absolute descriptor
 * in shared buffers and is copied out in self-relative form, the form the registry stores. Only
 * when both descriptors exist is the key opened and are the three values written. A failing step
 * throws a StepFailure, which ends in one printed line and a false result, while an unknown
 * account or a failed SID allocation leaves as an exception for the caller.
 */
#include "DcomAppId.h"

#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "fs/home.h"
#include "program/ServerRegistration.h"
#include "registry/registry.h"
#include "security/security.h"

namespace Zalvic {
namespace {

// COM access rights in the descriptors' masks.
constexpr ACCESS_MASK COM_RIGHTS_EXECUTE = 1;
constexpr ACCESS_MASK COM_RIGHTS_EXECUTE_LOCAL = 2;
constexpr ACCESS_MASK COM_RIGHTS_EXECUTE_REMOTE = 4;
constexpr ACCESS_MASK COM_RIGHTS_ACTIVATE_LOCAL = 8;
constexpr ACCESS_MASK COM_RIGHTS_ACTIVATE_REMOTE = 16;

// Names the SIDs in the constant tables, since the SIDs themselves exist only at run time;
// Sids::Of maps one to the other.
enum class Trustee { Administrators, Interactive, Self, System, Account };

struct AceRow {
  Trustee trustee;
  ACCESS_MASK mask;
};

// Who may start or activate the server. Account gets 1 + 8 = 9, local activation without the local
// launch bit; Interactive and System get 11, and Administrators 31, which includes the remote
// rights.
constexpr AceRow kLaunchAces[] = {
    {Trustee::Administrators, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL | COM_RIGHTS_EXECUTE_REMOTE |
                                  COM_RIGHTS_ACTIVATE_LOCAL | COM_RIGHTS_ACTIVATE_REMOTE},
    {Trustee::Interactive, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL | COM_RIGHTS_ACTIVATE_LOCAL},
    {Trustee::Account, COM_RIGHTS_EXECUTE | COM_RIGHTS_ACTIVATE_LOCAL},
    {Trustee::System, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL | COM_RIGHTS_ACTIVATE_LOCAL},
};

// Who may call into the running server; the activation bits have no part here. Only Self gets the
// remote right.
constexpr AceRow kAccessAces[] = {
    {Trustee::Account, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL},
    {Trustee::Self, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL | COM_RIGHTS_EXECUTE_REMOTE},
    {Trustee::System, COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL},
};

constexpr DWORD kAclBufferSize = 1024;  // holds any list of four entries (a SID has at most 68 bytes)
// Written with sizeof, so the stored string includes its terminating null: 17 bytes.
constexpr char kRunAs[] = "Interactive User";

// A failing step of the configuration: the line that reports it, and, when
// the user can mend the cause, the line that says what to do, printed
// instead of it.
struct StepFailure {
  std::string line;
  std::string hint = {};
};

// For the Windows calls that return a BOOL; the error code is not part of the line.
void Check(BOOL ok, const char* line) {
  if (!ok) throw StepFailure{line};
}

// Memory from AllocateAndInitializeSid has to be released with FreeSid, not delete.
struct SidRelease {
  void operator()(void* sid) const { FreeSid(sid); }
};
using WellKnownSid = std::unique_ptr<void, SidRelease>;

// count is the number of sub-authorities used: 1 gives S-1-5-18 for the system account, 2 gives
// S-1-5-32-544 for Administrators.
WellKnownSid NtSid(BYTE count, DWORD first, DWORD second = 0) {
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, count, first, second, 0, 0, 0, 0, 0, 0, &sid))
    throw std::runtime_error("AllocateAndInitializeSid");
  return WellKnownSid(sid);
}

// Looks the account up twice, first for the sizes and then for the data. The SID is returned in a
// vector that owns its bytes, so FreeSid must not be used on it.
std::vector<BYTE> AccountSid(const std::string& account) {
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use{};
  // With null buffers this call is expected to fail with ERROR_INSUFFICIENT_BUFFER and to set both
  // sizes; another error means that the name was not resolved.
  if (!LookupAccountNameA(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use) &&
      GetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
    throw UnknownAccount(account);
  std::vector<BYTE> sid(sidSize);
  // The domain name is not used, but the lookup needs room for it.
  std::vector<char> domain(domainSize);
  if (!LookupAccountNameA(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
    throw UnknownAccount(account);
  return sid;
}

// The trustees' SIDs, made before anything else.
class Sids {
 public:
  // If the account lookup throws, the SIDs already made are freed by their owners.
  explicit Sids(const std::string& account)
      : system_(NtSid(1, SECURITY_LOCAL_SYSTEM_RID)),
        self_(NtSid(1, SECURITY_PRINCIPAL_SELF_RID)),
        interactive_(NtSid(1, SECURITY_INTERACTIVE_RID)),
        administrators_(NtSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS)),
        account_(AccountSid(account)) {}

  // The pointer belongs to this object and must not be freed or outlive it.
  PSID Of(Trustee t) {
    switch (t) {
      case Trustee::Administrators: return administrators_.get();
      case Trustee::Interactive: return interactive_.get();
      case Trustee::Self: return self_.get();
      case Trustee::System: return system_.get();
      case Trustee::Account: return account_.data();
    }
    return nullptr;
  }

 private:
  WellKnownSid system_, self_, interactive_, administrators_;
  std::vector<BYTE> account_;
};

// One descriptor built in the shared absolute descriptor and list buffers:
// owner and group Administrators, a list sized exactly for its entries.
// Returns its self-relative bytes.
std::vector<BYTE> BuildDescriptor(std::span<const AceRow> aces, Sids& sids, BYTE* aclBuffer, BYTE* descriptor) {
  // Resets the descriptor, which lets the same buffer serve for the second table.
  Check(InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION), "InitializeSecurityDescriptor failed.");
  DWORD aclSize = sizeof(ACL);
  // ACCESS_ALLOWED_ACE already contains the first DWORD of its SID, so that is taken off: 12 - 4 +
  // 12 = 20 bytes for System's entry, 24 for Administrators'.
  for (const AceRow& row : aces) aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids.Of(row.trustee));
  auto* acl = reinterpret_cast<PACL>(aclBuffer);
  // The size is tested first, so InitializeAcl is not called with a list larger than the buffer.
  Check(aclSize <= kAclBufferSize && InitializeAcl(acl, aclSize, ACL_REVISION), "InitializeAcl failed.");
  for (const AceRow& row : aces)
    Check(AddAccessAllowedAce(acl, ACL_REVISION, row.mask, sids.Of(row.trustee)), "AddAccessAllowedAce failed.");
  // The descriptor only points to the list and the SIDs, so it holds good no longer than the
  // shared buffer keeps this list; the self-relative copy below has no such tie.
  Check(SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE), "SetSecurityDescriptorDacl failed.");
  PSID administrators = sids.Of(Trustee::Administrators);
  Check(SetSecurityDescriptorOwner(descriptor, administrators, FALSE), "SetSecurityDescriptorOwner failed.");
  Check(SetSecurityDescriptorGroup(descriptor, administrators, FALSE), "SetSecurityDescriptorGroup failed.");

  DWORD size = 0;
  // Asks for the size only; failing with ERROR_INSUFFICIENT_BUFFER is the expected outcome.
  if (!MakeSelfRelativeSD(descriptor, nullptr, &size) && GetLastError() != static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
    throw StepFailure{"Error ::MakeSelfRelativeSD " + std::to_string(GetLastError())};
  std::vector<BYTE> relative(size);
  if (!MakeSelfRelativeSD(descriptor, relative.data(), &size))
    throw StepFailure{"Error ::MakeSelfRelativeSD " + ErrorText(static_cast<LONG>(GetLastError()))};
  return relative;
}

// The AppID key is made by the program's registration in the same home.
std::string RegisterFirst() {
  const std::string home = torva_fs::InstrumentHome().string();
  return "The automation server is not registered in " + home + ": run \"torva -RegServer --home " + home +
         "\" first.";
}

// The three values as one change of the AppID key.
void WriteValues(const std::vector<BYTE>& launch, const std::vector<BYTE>& access) {
  const std::string path = std::string("AppID\\") + BrellServer::kAppId;
  HKEY key = nullptr;
  // Opens the key without creating it. A missing key means that the server is not registered, and
  // that case alone carries a hint.
  if (LSTATUS st = RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_SET_VALUE, &key); st != ERROR_SUCCESS)
    throw StepFailure{"Error ::RegOpenKeyEx " + ErrorText(st), st == ERROR_FILE_NOT_FOUND ? RegisterFirst() : ""};
  // The three indexes below rely on this count.
  static_assert(std::size(BrellServer::kDcomValueNames) == 3);
  const compat_registry::ValueToSet values[] = {
      {BrellServer::kDcomValueNames[0], REG_SZ, reinterpret_cast<const BYTE*>(kRunAs), sizeof kRunAs},
      {BrellServer::kDcomValueNames[1], REG_BINARY, launch.data(), static_cast<DWORD>(launch.size())},
      {BrellServer::kDcomValueNames[2], REG_BINARY, access.data(), static_cast<DWORD>(access.size())},
  };
  if (LSTATUS st = compat_registry::SetValues(key, values); st != ERROR_SUCCESS) {
    // The key is a plain handle, so it is closed by hand before the throw.
    RegCloseKey(key);
    throw StepFailure{"Error ::RegSetValueEx " + ErrorText(st)};
  }
  if (LSTATUS st = RegCloseKey(key); st != ERROR_SUCCESS) throw StepFailure{"Error ::RegCloseKey " + ErrorText(st)};
}

}  // namespace

// The system's text for a code; empty for success and also for a code without a message, as
// FormatMessageA then returns 0.
std::string ErrorText(LONG code) {
  if (code == ERROR_SUCCESS) return {};
  char text[1024];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 static_cast<DWORD>(code), LANG_USER_DEFAULT, text, sizeof text, nullptr);
  return std::string(text, n);
}

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  // Flushed so that the line appears at once even when the output goes to a pipe or file.
  std::fflush(stdout);
}

bool ConfigureDcomAppId(const std::string& account) {
  // Outside the try block: its exceptions go to the caller, before anything has been written.
  Sids sids(account);
  // Zero-filled, as the descriptor and list calls expect nothing else of them.
  const std::unique_ptr<BYTE[]> aclBuffer(new (std::nothrow) BYTE[kAclBufferSize]());
  const std::unique_ptr<BYTE[]> descriptor(new (std::nothrow) BYTE[SECURITY_DESCRIPTOR_MIN_LENGTH]());
  if (!aclBuffer || !descriptor) {
    PrintLine("LocalAlloc failed.");
    return false;
  }
  try {
    // Both descriptors are finished before the registry is touched, so a failure in either leaves
    // the key as it was.
    const std::vector<BYTE> launch = BuildDescriptor(kLaunchAces, sids, aclBuffer.get(), descriptor.get());
    const std::vector<BYTE> access = BuildDescriptor(kAccessAces, sids, aclBuffer.get(), descriptor.get());
    WriteValues(launch, access);
  } catch (const StepFailure& failure) {
    PrintLine(failure.hint.empty() ? failure.line : failure.hint);
    return false;
  }
  return true;
}

}  // namespace Zalvic
