/*
 * Keeps an array of typed state variables whose number, types, lengths and defaults come from a
 * descriptor, and tells registered callbacks when a value changes. Create checks the descriptor,
 * allocates one block per variable and fills in the defaults; Destroy gives everything back.
 * Ordinary writes and copies go through SetVariable, which compares, stores and notifies, while
 * resetting and loading write the storage directly and notify nobody. The methods ending in Locked
 * run their plain counterparts under one lock; callers of the plain ones do their own locking
 * through Lock and Unlock. Saving and loading share one record format, either as plain bytes or as
 * differences from the defaults.
 */
#include "kpx/isvector.h"

#include <algorithm>
#include <cstring>

#include "kpx/driver.h"
#include "kpx/memmgr.h"
#include "kpx/os.h"
#include "kpx/value.h"

namespace {

// Checked against the descriptor in Create, written at the head of saved records and checked again
// when they are loaded.
constexpr int kVersion = 310;
constexpr char kLockName[] = "isLk";

// Element size of a variable type (the numeric types; 0 for others).
size_t TypeSize(uint16_t type) {
  constexpr uint8_t kSizes[] = {1, 2, 4, 8, 1, 2, 4, 8, sizeof(Kpx_Decimal), 4, 8};
  // The table holds single bytes, so sizeof is also its entry count. A type past the end gives 0,
  // which Create refuses.
  return type < sizeof kSizes ? kSizes[type] : 0;
}

// The low byte goes first whatever the host's byte order, so 310 (0x0136) is written as 0x36,
// 0x01. ReadU16 must mirror this.
void WriteU16(Kpx_Driver& s, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  s.WriteBlock(b, 2);
}

void WriteU32(Kpx_Driver& s, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  s.WriteBlock(b, 4);
}

bool ReadU16(Kpx_Driver& s, uint16_t* v) {
  uint8_t b[2];
  if (s.ReadBlock(b, 2) != 2) return false;
  *v = static_cast<uint16_t>(b[0] | b[1] << 8);
  return true;
}

// A short read returns false and leaves *v untouched, so the caller can tell a truncated stream
// from a stored zero.
bool ReadU32(Kpx_Driver& s, uint32_t* v) {
  uint8_t b[4];
  if (s.ReadBlock(b, 4) != 4) return false;
  *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
       static_cast<uint32_t>(b[3]) << 24;
  return true;
}

// Runs op with "isLk" held.
template <class Op>
Kpx_Happening Locked(Kpx_OsLock* lock, Op op) {
  // When the lock cannot be taken, op does not run at all, so nothing is read or changed.
  if (Kpx_OsLockAcquire(lock) != 0) return hap_badArgument;
  const Kpx_Happening h = op();
  Kpx_OsLockRelease(lock);
  return h;
}

}  // namespace

Kpx_Ptr<Isv_StateStore> Isv_StateStore::Create(Kpx_MemMgr& mm, const Isv_StateDescriptor* descriptor) {
  if (!descriptor || !Kpx_VersionAccepted(kVersion, Kpx_DescriptorVersion(&descriptor->header))) return nullptr;
  // Rejecting unknown types and empty arrays before anything is allocated lets the other methods
  // rely on a nonzero element size; the b % size in SaveRecords and LoadRecords would otherwise
  // divide by zero.
  for (uint16_t i = 0; i < descriptor->count; ++i)
    if (TypeSize(descriptor->variables[i].type) == 0 || descriptor->variables[i].elements == 0) return nullptr;
  // The extra slot keeps the request above zero bytes for a descriptor without variables, so a
  // null result means that the allocation failed.
  auto** storage = static_cast<uint8_t**>(mm.AllocateArray(descriptor->count + 1u, sizeof(uint8_t*)));
  Kpx_OsLock* lock = Kpx_OsLockCreate(kLockName);
  bool ok = storage && lock;
  for (uint16_t i = 0; ok && i < descriptor->count; ++i) {
    const Isv_Variable& v = descriptor->variables[i];
    storage[i] = static_cast<uint8_t*>(mm.AllocateArray(v.elements, TypeSize(v.type)));
    ok = storage[i] != nullptr;
  }
  // The lock and the storage belong to the store once it has been built; until then this function
  // has to release them itself.
  Isv_StateStore* store = ok ? Kpx_New<Isv_StateStore>(mm, mm, descriptor, lock, storage) : nullptr;
  if (!store) {
    for (uint16_t i = 0; storage && i < descriptor->count; ++i) mm.Free(storage[i]);
    mm.Free(storage);
    Kpx_OsLockClose(lock);
    return nullptr;
  }
  // The new blocks must get their defaults before anyone can read them. No callback can be
  // registered yet.
  store->ResetToDefaults();
  return Kpx_Ptr<Isv_StateStore>(store);
}

Isv_StateStore::Isv_StateStore(Kpx_MemMgr& mm, const Isv_StateDescriptor* descriptor, Kpx_OsLock* lock,
                               uint8_t** storage)
    : mm_(mm), descriptor_(descriptor), count_(descriptor->count), lock_(lock), storage_(storage) {}

void Isv_StateStore::Destroy() {
  // The memory manager is still needed after the destructor has ended, so its reference is taken
  // out of the object first.
  Kpx_MemMgr& mm = mm_;
  for (uint16_t i = 0; i < count_; ++i) mm.Free(storage_[i]);
  mm.Free(storage_);
  Kpx_OsLockClose(lock_);
  this->~Isv_StateStore();
  Kpx_Release(mm, this);
}

size_t Isv_StateStore::ElementSize(uint16_t variable) const {
  return variable < count_ ? TypeSize(descriptor_->variables[variable].type) : 0;
}

// This is the bounds check that the setters, getters and copies depend on: null means that the
// variable or the element does not exist. Element 3 of a 4-byte type lies at byte offset 12.
uint8_t* Isv_StateStore::ElementAt(uint16_t variable, uint16_t element) const {
  if (variable >= count_ || element >= descriptor_->variables[variable].elements) return nullptr;
  return storage_[variable] + element * ElementSize(variable);
}

// The value must point to at least ElementSize bytes of the variable's own type, since no
// conversion takes place.
Kpx_Happening Isv_StateStore::SetVariable(uint16_t variable, uint16_t element, const void* value) {
  uint8_t* at = ElementAt(variable, element);
  if (!at || !value) return hap_badArgument;
  const size_t size = ElementSize(variable);
  // An unchanged value ends here without callbacks. The comparison is bytewise, so 0.0 replaced by
  // -0.0 counts as a change.
  if (std::memcmp(at, value, size) == 0) return 0;
  std::memcpy(at, value, size);
  const Isv_Variable& v = descriptor_->variables[variable];
  // The callbacks run after the store, so a callback that reads the variable gets the new value.
  if (v.change) v.change(variable, element, signalUser_);
  Signal(variable);
  return 0;
}

// The change and signal callbacks run inside the locked section, so they are called with the lock
// held.
Kpx_Happening Isv_StateStore::SetVariableLocked(uint16_t variable, uint16_t element, const void* value) {
  return Locked(lock_, [&] { return SetVariable(variable, element, value); });
}

Kpx_Happening Isv_StateStore::GetVariable(uint16_t variable, uint16_t element, void* out) const {
  const uint8_t* at = ElementAt(variable, element);
  if (!at || !out) return hap_badArgument;
  std::memcpy(out, at, ElementSize(variable));
  return 0;
}

Kpx_Happening Isv_StateStore::GetVariableLocked(uint16_t variable, uint16_t element, void* out) const {
  return Locked(lock_, [&] { return GetVariable(variable, element, out); });
}

// Types must match, but the element counts may differ because just one element is copied. The
// write goes through SetVariable, so the target's change and signal callbacks fire as for a direct
// write.
Kpx_Happening Isv_StateStore::CopyVariable(uint16_t to, uint16_t toElement, uint16_t from, uint16_t fromElement) {
  const uint8_t* source = ElementAt(from, fromElement);
  if (!source || !ElementAt(to, toElement) ||
      descriptor_->variables[to].type != descriptor_->variables[from].type)
    return hap_badArgument;
  const Kpx_Happening h = SetVariable(to, toElement, source);
  // The copy callback also runs when the target already held the same value, since SetVariable
  // returns 0 in that case too.
  if (h == 0 && copy_) copy_(to, toElement, from, fromElement, copyUser_);
  return h;
}

Kpx_Happening Isv_StateStore::CopyVariableLocked(uint16_t to, uint16_t toElement, uint16_t from,
                                                 uint16_t fromElement) {
  return Locked(lock_, [&] { return CopyVariable(to, toElement, from, fromElement); });
}

Kpx_Happening Isv_StateStore::CopyDefault(uint16_t to, uint16_t toElement, uint16_t from) {
  if (!ElementAt(to, toElement) || from >= count_ ||
      descriptor_->variables[to].type != descriptor_->variables[from].type)
    return hap_badArgument;
  uint8_t zeros[sizeof(Kpx_Decimal)] = {};
  // The defaults pointer holds a single element that serves for every element of the variable, so
  // no source index is needed; null stands for zero.
  const void* value = descriptor_->variables[from].defaults ? descriptor_->variables[from].defaults : zeros;
  return SetVariable(to, toElement, value);
}

Kpx_Happening Isv_StateStore::CopyDefaultLocked(uint16_t to, uint16_t toElement, uint16_t from) {
  return Locked(lock_, [&] { return CopyDefault(to, toElement, from); });
}

void Isv_StateStore::Signal(int32_t value) {
  if (signal_) signal_(value, signalUser_);
}

// Lets a caller hold the lock across several of the plain methods, so that they act as one step.
Kpx_Happening Isv_StateStore::Lock() { return Kpx_OsLockAcquire(lock_) == 0 ? 0 : hap_badArgument; }

Kpx_Happening Isv_StateStore::Unlock() { return Kpx_OsLockRelease(lock_) == 0 ? 0 : hap_badArgument; }

// The type and the error share the return value: an index out of range gives hap_badArgument.
int Isv_StateStore::VariableType(uint16_t variable) const {
  return variable < count_ ? descriptor_->variables[variable].type : hap_badArgument;
}

// Returns the variable's full size however little was copied, so a call with a null out asks for
// the size needed. For three 4-byte elements and a size of 8, it copies 8 bytes and returns 12.
size_t Isv_StateStore::ReadStorage(uint16_t variable, void* out, size_t size) const {
  if (variable >= count_) return 0;
  const size_t total = ElementSize(variable) * descriptor_->variables[variable].elements;
  if (out) std::memcpy(out, storage_[variable], std::min(size, total));
  return total;
}

// Writes the storage directly, so neither the change nor the signal callbacks run, and it takes no
// lock itself.
void Isv_StateStore::ResetToDefaults() {
  for (uint16_t i = 0; i < count_; ++i) {
    const Isv_Variable& v = descriptor_->variables[i];
    const size_t size = ElementSize(i);
    for (uint16_t e = 0; e < v.elements; ++e) {
      if (v.defaults)
        std::memcpy(storage_[i] + e * size, v.defaults, size);
      else
        std::memset(storage_[i] + e * size, 0, size);
    }
  }
}

// The stream holds the version and the variable count as 16-bit values, then for each variable a
// 32-bit byte length and its bytes. LoadRecords reads the same order, so both must change
// together.
Kpx_Happening Isv_StateStore::SaveRecords(Kpx_Driver& stream, bool differences) const {
  WriteU16(stream, kVersion);
  WriteU16(stream, count_);
  for (uint16_t i = 0; i < count_; ++i) {
    const Isv_Variable& v = descriptor_->variables[i];
    const size_t size = ElementSize(i);
    const size_t total = size * v.elements;
    WriteU32(stream, static_cast<uint32_t>(total));
    for (size_t b = 0; b < total; ++b) {
      // The modulo repeats the one default element over the whole array: with 4-byte elements,
      // byte 6 is paired with default byte 2. XOR then turns each byte equal to its default into
      // 0.
      const uint8_t base = differences && v.defaults ? static_cast<const uint8_t*>(v.defaults)[b % size] : 0;
      const uint8_t byte = storage_[i][b] ^ base;
      stream.WriteBlock(&byte, 1);
    }
  }
  return 0;
}

Kpx_Happening Isv_StateStore::LoadRecords(Kpx_Driver& stream, bool differences) {
  uint16_t version = 0;
  uint16_t count = 0;
  if (!ReadU16(stream, &version) || !Kpx_VersionAccepted(kVersion, version) || !ReadU16(stream, &count) ||
      count != count_)
    return hap_badArgument;
  for (uint16_t i = 0; i < count_; ++i) {
    const Isv_Variable& v = descriptor_->variables[i];
    const size_t size = ElementSize(i);
    uint32_t length = 0;
    // The stored length must equal the size the descriptor gives, so records made for another
    // variable layout are refused.
    if (!ReadU32(stream, &length) || length != size * v.elements) return hap_badArgument;
    for (size_t b = 0; b < length; ++b) {
      uint8_t byte = 0;
      if (stream.ReadBlock(&byte, 1) != 1) return hap_badArgument;
      const uint8_t base = differences && v.defaults ? static_cast<const uint8_t*>(v.defaults)[b % size] : 0;
      // XOR with the same base undoes the saving step: 5 with default 3 was stored as 6, and 6
      // with 3 gives 5 again.
      storage_[i][b] = byte ^ base;
    }
  }
  return 0;
}

Kpx_Happening Isv_StateStore::Save(Kpx_Driver& stream) const { return SaveRecords(stream, false); }

Kpx_Happening Isv_StateStore::Load(Kpx_Driver& stream) { return LoadRecords(stream, false); }

// The stream does not record which form it holds, so these records must be read back with
// LoadDifferences and not with Load.
Kpx_Happening Isv_StateStore::SaveDifferences(Kpx_Driver& stream) const { return SaveRecords(stream, true); }

Kpx_Happening Isv_StateStore::LoadDifferences(Kpx_Driver& stream) { return LoadRecords(stream, true); }

// The overload is chosen by the function's type, and each accepts one name only. The user pointer
// set here is also the one SetVariable passes to a variable's change callback.
Kpx_Happening Isv_StateStore::RegisterFunction(std::string_view name, SignalFunction function, void* user) {
  if (name != "istateSignal") return hap_badArgument;
  signal_ = function;
  signalUser_ = user;
  return 0;
}

Kpx_Happening Isv_StateStore::RegisterFunction(std::string_view name, CopyFunction function, void* user) {
  if (name != "istateCopy") return hap_badArgument;
  copy_ = function;
  copyUser_ = user;
  return 0;
}

Kpx_Happening Isv_StateStore::Connect(std::string_view name, Kpx_Module* handle) {
  if (name != "cargo") return hap_badArgument;
  cargo_ = handle;
  return 0;
}

Kpx_Module* Isv_StateStore::Get(std::string_view name) const { return name == "cargo" ? cargo_ : nullptr; }
