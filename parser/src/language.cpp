/*
 * Joins a required command keyword descriptor and an optional common one into a language object,
 * and keeps the module handles connected to the ports they name. Create checks the versions and
 * allocates one handle array per descriptor; ConnectPort fills the arrays by port name, and
 * GetPort and PortAt read them by name or by index. Destroy frees both arrays with the object.
 */
#include "kpx/language.h"

#include <algorithm>

#include "kpx/memmgr.h"

namespace {

constexpr int kParserVersion = 311;

bool Acceptable(const Scpi_KeywordDescriptor* d) {
  return d && Kpx_VersionAccepted(kParserVersion, Kpx_DescriptorVersion(&d->header));
}

Kpx_Module** AllocatePorts(Kpx_MemMgr& mm, const Scpi_KeywordDescriptor* d) {
  // At least one slot is requested even without a descriptor or ports, so null means a failed
  // allocation and Create can test both arrays alike.
  return static_cast<Kpx_Module**>(mm.AllocateArray(d && d->portCount ? d->portCount : 1, sizeof(Kpx_Module*)));
}

}  // namespace

Kpx_Ptr<Scpi_Language> Scpi_Language::Create(Kpx_MemMgr& mm, const Scpi_KeywordDescriptor* commandDescriptor,
                                             const Scpi_KeywordDescriptor* commonDescriptor) {
  if (!Acceptable(commandDescriptor) || (commonDescriptor && !Acceptable(commonDescriptor))) return nullptr;
  Kpx_Module** commandPorts = AllocatePorts(mm, commandDescriptor);
  Kpx_Module** commonPorts = AllocatePorts(mm, commonDescriptor);
  Kpx_Ptr<Scpi_Language> language;
  if (commandPorts && commonPorts)
    language.reset(Kpx_New<Scpi_Language>(mm, mm, commandDescriptor, commonDescriptor, commandPorts, commonPorts));
  // The arrays pass to the object only when it was built; otherwise they are freed here.
  if (!language) {
    mm.Free(commandPorts);
    mm.Free(commonPorts);
  }
  return language;
}

Scpi_Language::Scpi_Language(Kpx_MemMgr& mm, const Scpi_KeywordDescriptor* commandDescriptor,
                             const Scpi_KeywordDescriptor* commonDescriptor, Kpx_Module** commandPorts,
                             Kpx_Module** commonPorts)
    : mm_(mm),
      commands_(commandDescriptor),
      common_(commonDescriptor),
      commandPorts_(commandPorts),
      commonPorts_(commonPorts) {}

int Scpi_Language::Version() const {
  const int v = Kpx_DescriptorVersion(&commands_->header);
  // With two descriptors the lower version counts, so a caller relies on no more than both
  // provide.
  return common_ ? std::min(v, Kpx_DescriptorVersion(&common_->header)) : v;
}

void Scpi_Language::Destroy() {
  Kpx_MemMgr& mm = mm_;
  mm.Free(commandPorts_);
  mm.Free(commonPorts_);
  this->~Scpi_Language();
  Kpx_Release(mm, this);
}

// The which argument is a bit mask. With both, a name found in the two descriptors gets the handle
// in each, and one match is enough for success.
Kpx_Happening Scpi_Language::ConnectPort(int which, std::string_view name, Kpx_Module* handle) {
  if (which < commands || which > both) return hap_badArgument;
  bool found = false;
  if (which & commands) {
    const int i = Kpx_FindName(commands_->portNames, commands_->portCount, name);
    if (i >= 0) {
      commandPorts_[i] = handle;
      found = true;
    }
  }
  // Without a common descriptor this half is skipped, so asking for common alone gives
  // hap_notSupported.
  if ((which & common) && common_) {
    const int i = Kpx_FindName(common_->portNames, common_->portCount, name);
    if (i >= 0) {
      commonPorts_[i] = handle;
      found = true;
    }
  }
  return found ? hap_success : hap_notSupported;
}

Kpx_Module* Scpi_Language::GetPort(int which, std::string_view name) const {
  const int ci = Kpx_FindName(commands_->portNames, commands_->portCount, name);
  const int oi = common_ ? Kpx_FindName(common_->portNames, common_->portCount, name) : -1;
  Kpx_Module* commandHandle = ci >= 0 ? commandPorts_[ci] : nullptr;
  Kpx_Module* commonHandle = oi >= 0 ? commonPorts_[oi] : nullptr;
  switch (which) {
    case commands:
      return commandHandle;
    case common:
      return commonHandle;
    case both:
      // The common handle takes precedence when it is set; otherwise the command handle is
      // returned, which may be null.
      return commonHandle && commonHandle != commandHandle ? commonHandle : commandHandle;
    default:
      return nullptr;
  }
}

Kpx_Module* Scpi_Language::PortAt(const Scpi_KeywordDescriptor* descriptor, int index) const {
  if (!descriptor || index < 0 || index >= descriptor->portCount) return nullptr;
  // The descriptor's address selects the array, so a descriptor other than the two given to Create
  // yields null. If the same one was given for both, the command ports answer.
  if (descriptor == commands_) return commandPorts_[index];
  if (descriptor == common_) return commonPorts_[index];
  return nullptr;
}
