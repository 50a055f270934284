// What the stream and port drivers share.
#include "kpx/portdriver.h"

#include "kpx/memmgr.h"
#include "kpx/reporter.h"

void Kpx_StreamDriver::Destroy() {
  Kpx_MemMgr& mm = mm_;
  void* block = dynamic_cast<void*>(this);  // where Kpx_New placed the whole driver
  // The memory manager and the block address are fetched first, because neither the member nor the
  // dynamic type can be used once the destructor has run.
  this->~Kpx_StreamDriver();
  Kpx_Release(mm, block);
}

Kpx_PortDriver::Kpx_PortDriver(Kpx_MemMgr& mm, std::initializer_list<std::string_view> functions)
    : Kpx_StreamDriver(mm) {
  // The set of names is fixed here; RegisterFunction only fills existing entries and refuses other
  // names.
  for (std::string_view name : functions) functions_.push_back(Kept{name});
}

Kpx_Happening Kpx_PortDriver::RegisterFunction(std::string_view name, Kpx_DriverFunction function, void* context) {
  std::scoped_lock guard(lock_);
  for (Kept& kept : functions_) {
    if (kept.name != name) continue;
    kept.function = function;
    kept.context = context;
    return 0;
  }
  return hap_notSupported;
}

Kpx_DriverFunction Kpx_PortDriver::GetFunction(std::string_view name, void** context) const {
  std::scoped_lock guard(lock_);
  // Function and context are copied together under the lock, so a caller never gets one
  // registration's function with another's context.
  Kept found;
  for (const Kept& kept : functions_)
    if (kept.name == name) found = kept;
  if (context) *context = found.context;
  return found.function;
}

void Kpx_PortDriver::Notify(std::string_view name, int32_t value, const char* text) const {
  void* context = nullptr;
  // The lock is already released when the function runs, so it may itself register functions or
  // connect modules.
  if (Kpx_DriverFunction function = GetFunction(name, &context)) function(context, value, text);
}

Kpx_Happening Kpx_PortDriver::Connect(std::string_view name, Kpx_Module* handle) {
  if (name != "hapreporter") return hap_notSupported;
  std::scoped_lock guard(lock_);
  reporter_ = handle;
  return 0;
}

Kpx_Module* Kpx_PortDriver::Get(std::string_view name) const {
  std::scoped_lock guard(lock_);
  return name == "hapreporter" ? reporter_ : nullptr;
}

Kpx_HappeningSink* Kpx_PortDriver::Reporter() const {
  // Null when nothing is connected or when the connected module is no happening sink; Connect does
  // not check that.
  return dynamic_cast<Kpx_HappeningSink*>(Get("hapreporter"));
}
