// The object manager of the kernel stand-in: the running System, driver and
// device objects, device stacks, names and symbolic links, the pool and the
// debugger output.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kernel/kernel_internal.h"
#include "kernel/usb_bus.h"
#include "stx/assert.h"

namespace KernelSim {
namespace {

// What the object manager keeps beyond one System: which System runs now
// (one at a time; the kernel calls reach its tables through it) and the
// pool blocks still allocated, for leak checks. Both are atomic and
// constant-initialised, so pool memory may come and go at any time.
// Thread: any thread.
struct ObjectManagerState {
  std::atomic<System*> running{nullptr};
  std::atomic<long> poolBlocks{0};
};

// The function-local static is constant-initialised, so a pool call made from another static's
// constructor already finds valid counters.
ObjectManagerState& ObjectManager() {
  static constinit ObjectManagerState state;
  return state;
}

const std::u16string kDosDevices = u"\\DosDevices\\";
const std::u16string kGlobalRoot = u"\\??\\";

// The default that LoadDriver puts in a dispatch table. It returns the status as a constant
// because the request may be freed once IoCompleteRequest has walked it to the top.
NTSTATUS InvalidDeviceRequest(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

// Length counts bytes without a terminator, so the text need not end in a null. A null pointer or
// buffer gives an empty string.
std::u16string FromUnicode(const UNICODE_STRING* text) {
  if (!text || !text->Buffer) return {};
  return std::u16string(text->Buffer, text->Length / sizeof(WCHAR));
}

// "\??\X" and "\DosDevices\X" name the same link.
std::u16string LinkKey(const std::u16string& link) {
  const std::u16string folded = FoldName(link);
  if (folded.rfind(FoldName(kGlobalRoot), 0) == 0) return FoldName(kDosDevices) + folded.substr(kGlobalRoot.size());
  return folded;
}

// The way from a kernel call to the running System's tables. Callers must handle null and take the
// mutex themselves; it is not recursive, so none may call another locking function while holding
// it.
System::Impl* RunningState() {
  System* system = ObjectManager().running.load();
  return STX_VERIFY_MSG(system, "no kernel stand-in is running") ? &system->State() : nullptr;
}

}  // namespace

// Changes a to z only, so other letters still compare by case. The length stays the same, which
// LinkKey relies on.
std::u16string FoldName(const std::u16string& name) {
  std::u16string folded = name;
  for (char16_t& c : folded)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return folded;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::u16string Widen(const std::string& text) {
  std::u16string out;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

System::System() : impl_(std::make_unique<Impl>()) {
  System* expected = nullptr;
  // The exchange succeeds only from null, so a second System fails the check and leaves the first
  // one registered.
  STX_VERIFY_MSG(ObjectManager().running.compare_exchange_strong(expected, this),
                 "a kernel stand-in is running already");
  bus_ = std::make_unique<UsbBus>(*this);
}

System::~System() {
  // The bus goes first, while the drivers are still loaded and this System is still registered, so
  // their removal handling can make kernel calls.
  bus_->Shutdown();
  bus_.reset();
  // Runs without the mutex, because an unload routine that calls IoDeleteDevice would otherwise
  // lock it twice.
  for (const auto& driver : impl_->drivers)
    if (driver->DriverUnload) driver->DriverUnload(driver.get());
  System* self = this;
  // Clears the pointer only if it names this System, so one that failed to register does not
  // unregister another.
  ObjectManager().running.compare_exchange_strong(self, nullptr);
}

System* System::Running() { return ObjectManager().running.load(); }

PDRIVER_OBJECT System::LoadDriver(const std::string& name, DriverEntry entry) {
  auto driver = std::make_unique<DRIVER_OBJECT>();
  // Every slot gets a routine, so a request can be dispatched for a function the driver's entry
  // did not set.
  for (PDRIVER_DISPATCH& routine : driver->MajorFunction) routine = &InvalidDeviceRequest;
  driver->DriverExtension = &driver->Extension;
  std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + Widen(name);
  // Points into a local string: the path is valid only while the entry runs, and a driver that
  // needs it later must copy it.
  UNICODE_STRING registryPath{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(path.size() * sizeof(WCHAR)), path.data()};
  // The entry runs before the lock is taken, since it may create devices, which locks the same
  // mutex. A driver whose entry fails is never listed, so its unload routine is not run either.
  if (!NT_SUCCESS(entry(driver.get(), &registryPath))) return nullptr;
  std::scoped_lock lock(impl_->mutex);
  impl_->drivers.push_back(std::move(driver));
  return impl_->drivers.back().get();
}

UsbBus& System::Bus() { return *bus_; }

void System::SetDebugSink(DebugSink sink) {
  std::scoped_lock lock(impl_->mutex);
  impl_->debugSink = std::move(sink);
}

void System::DebugLine(const std::string& line) {
  DebugSink sink;
  {
    // The sink is copied under the lock and called outside it, so it may itself call into the
    // System.
    std::scoped_lock lock(impl_->mutex);
    sink = impl_->debugSink;
  }
  if (sink) sink(line);
}

std::vector<std::u16string> System::SymbolicLinks() const {
  std::scoped_lock lock(impl_->mutex);
  std::vector<std::u16string> out;
  for (const auto& [link, target] : impl_->links) out.push_back(link);
  return out;
}

PDEVICE_OBJECT System::ReferenceLinkedDevice(const std::u16string& link) const {
  std::scoped_lock lock(impl_->mutex);
  const std::u16string key = LinkKey(link);
  for (const auto& [name, target] : impl_->links) {
    if (LinkKey(name) != key) continue;
    // A link stores its target's name, not a pointer. After the device is deleted the lookup finds
    // nothing, and a new device of that name is reached through the old link.
    const auto found = impl_->names.find(FoldName(target));
    if (found == impl_->names.end()) return nullptr;
    // A device still in the name table has its creation reference, because IoDeleteDevice removes
    // the name under this mutex before dropping it. Counting up here therefore cannot revive an
    // object being freed.
    found->second->Object->references++;
    return found->second;
  }
  return nullptr;
}

long PoolBlocksInUse() { return ObjectManager().poolBlocks.load(); }

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device) {
  System::Impl* state = RunningState();
  if (!state || !device) return device;
  std::scoped_lock lock(state->mutex);
  while (device->AttachedDevice) device = device->AttachedDevice;
  return device;
}

void ReferenceDevice(PDEVICE_OBJECT device) { device->Object->references++; }

void DereferenceDevice(PDEVICE_OBJECT device) {
  DeviceObjectState* object = device->Object;
  if (--object->references > 0) return;
  System::Impl* state = RunningState();
  if (!state) return;
  // Declared before the lock so that it is destroyed after it: the object and its extension are
  // freed with the mutex released.
  std::unique_ptr<DeviceObjectState> last;
  std::scoped_lock lock(state->mutex);
  const auto found = state->devices.find(object);
  if (found == state->devices.end()) return;
  last = std::move(found->second);
  state->devices.erase(found);
}

bool IsDeviceDeleted(PDEVICE_OBJECT device) { return device->Object->deleted.load(); }

}  // namespace KernelSim

using KernelSim::DeviceObjectState;
using KernelSim::FoldName;
using KernelSim::RunningState;

// Copies no text; the source must outlive the target. "\Device\Lower" has 13 characters, so Length
// is 26 and MaximumLength 28 with the terminator. A null source gives zero for both.
void RtlInitUnicodeString(PUNICODE_STRING target, PCWSTR source) {
  size_t length = 0;
  while (source && source[length]) ++length;
  target->Buffer = const_cast<PWSTR>(source);
  target->Length = static_cast<USHORT>(length * sizeof(WCHAR));
  target->MaximumLength = static_cast<USHORT>(target->Length + (source ? sizeof(WCHAR) : 0));
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN, PDEVICE_OBJECT* device) {
  *device = nullptr;
  KernelSim::System::Impl* state = RunningState();
  if (!state) return STATUS_UNSUCCESSFUL;
  auto object = std::make_unique<DeviceObjectState>();
  object->extension = std::make_unique<std::byte[]>(extensionSize);  // zero-filled
  DEVICE_OBJECT& d = object->device;
  d.DriverObject = driver;
  d.DeviceType = type;
  d.Characteristics = characteristics;
  d.StackSize = 1;
  d.Flags = DO_DEVICE_INITIALIZING;
  d.DeviceExtension = extensionSize ? object->extension.get() : nullptr;
  d.Object = object.get();
  std::scoped_lock lock(state->mutex);
  if (name && name->Buffer) {
    object->name = FoldName(KernelSim::FromUnicode(name));
    // On a collision the object is still owned by the local pointer and is freed on return, with
    // *device left null.
    if (state->names.count(object->name)) return STATUS_OBJECT_NAME_COLLISION;
    state->names[object->name] = &d;
  }
  *device = &d;
  // The key is read before ownership moves, as std::move is only a cast until the assignment runs.
  // The object stays at its heap address, so the pointers stored above remain valid.
  state->devices[object.get()] = std::move(object);
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device) {
  KernelSim::System::Impl* state = RunningState();
  if (!state || !device) return;
  {
    std::scoped_lock lock(state->mutex);
    DeviceObjectState* object = device->Object;
    // A second delete fails this check and returns before it could drop a reference it does not
    // own.
    if (!STX_VERIFY(!object->deleted.exchange(true))) return;
    // The name is free for a new device at once, even while open handles keep this object
    // allocated.
    if (!object->name.empty()) state->names.erase(object->name);
  }
  // Called after the lock's scope ends, since dropping the last reference takes the mutex again.
  KernelSim::DereferenceDevice(device);
}

// Attaches above the current top, not directly above target, and returns the device source must
// pass its requests to.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  KernelSim::System::Impl* state = RunningState();
  if (!state || !source || !target) return nullptr;
  std::scoped_lock lock(state->mutex);
  if (target->Object->deleted) return nullptr;
  PDEVICE_OBJECT top = target;
  while (top->AttachedDevice) top = top->AttachedDevice;
  top->AttachedDevice = source;
  // One stack location per device: above a lone device of size 1, source gets 2.
  source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  source->Object->lower = top;
  return top;
}

// Takes the device underneath, the one the attach returned, not the one being detached.
void IoDetachDevice(PDEVICE_OBJECT lower) {
  KernelSim::System::Impl* state = RunningState();
  if (!state || !lower) return;
  std::scoped_lock lock(state->mutex);
  if (PDEVICE_OBJECT upper = lower->AttachedDevice) upper->Object->lower = nullptr;
  lower->AttachedDevice = nullptr;
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING deviceName) {
  KernelSim::System::Impl* state = RunningState();
  if (!state) return STATUS_UNSUCCESSFUL;
  const std::u16string name = KernelSim::FromUnicode(link);
  const std::u16string target = KernelSim::FromUnicode(deviceName);
  if (name.empty() || target.empty()) return STATUS_OBJECT_NAME_INVALID;
  std::scoped_lock lock(state->mutex);
  // Compared by key, so a link made with the other prefix or another case collides. The list keeps
  // the spelling given.
  for (const auto& [existing, unused] : state->links)
    if (KernelSim::LinkKey(existing) == KernelSim::LinkKey(name)) return STATUS_OBJECT_NAME_COLLISION;
  if (!state->names.count(FoldName(target))) return STATUS_OBJECT_NAME_NOT_FOUND;
  state->links.emplace_back(name, target);
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link) {
  KernelSim::System::Impl* state = RunningState();
  if (!state) return STATUS_UNSUCCESSFUL;
  const std::u16string key = KernelSim::LinkKey(KernelSim::FromUnicode(link));
  std::scoped_lock lock(state->mutex);
  for (auto it = state->links.begin(); it != state->links.end(); ++it) {
    if (KernelSim::LinkKey(it->first) != key) continue;
    state->links.erase(it);
    return STATUS_SUCCESS;
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T size, ULONG) {
  // A size of zero still asks for one byte, so null means only that the allocation failed.
  PVOID block = std::malloc(size ? size : 1);
  if (block) KernelSim::ObjectManager().poolBlocks++;
  return block;
}

void ExFreePool(PVOID block) {
  if (!block) return;
  KernelSim::ObjectManager().poolBlocks--;
  std::free(block);
}

PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY) { return mdl ? mdl->StartVa : nullptr; }
ULONG MmGetMdlByteCount(PMDL mdl) { return mdl ? mdl->ByteCount : 0; }

void DbgPrint(const char* format, ...) {
  // Output beyond 511 characters is cut off; vsnprintf always terminates the text.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (KernelSim::System* system = KernelSim::System::Running()) system->DebugLine(line);
}
