#pragma once
// The state store ("Isvector Rev 3.10", port name "istate"): typed variables
// described by a generated state descriptor, with change notification and a
// process-wide lock "isLk". This program's descriptor declares no
// variables; the evaluator and the unit manager connect to the store all the
// same, and the unit manager's state transformations read from it.
//
// A variable is an array of `elements` values of one numeric type
// (Kpx_NumType). Storage is allocated at creation and set to the defaults.
//
// Thread: the locked operations take "isLk"; the others expect the caller
// to hold it or to be the only user.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kpx/module.h"

class Kpx_Driver;
class Kpx_MemMgr;
struct Kpx_OsLock;

struct Isv_Variable {
  uint16_t type;        // Kpx_NumType
  uint16_t elements;    // at least 1
  const void* defaults;  // one element's default bytes, or null for zeros
  // Called after a set that changed the value.
  void (*change)(uint16_t variable, uint16_t element, void* user);
};

struct Isv_StateDescriptor {
  Kpx_DescriptorHeader header;
  const Isv_Variable* variables;
  uint16_t count;
};

class Isv_StateStore final : public Kpx_Module {
 public:
  using SignalFunction = void (*)(int32_t value, void* user);
  using CopyFunction = void (*)(uint16_t to, uint16_t toElement, uint16_t from, uint16_t fromElement, void* user);

  // Null without memory, without the lock, or for a descriptor whose major
  // version is not that of 3.10.
  static Kpx_Ptr<Isv_StateStore> Create(Kpx_MemMgr& mm, const Isv_StateDescriptor* descriptor);

  int Version() const override { return 310; }
  void Destroy() override;

  // Element access. -78 for an unknown variable or element.
  Kpx_Happening SetVariable(uint16_t variable, uint16_t element, const void* value);
  Kpx_Happening SetVariableLocked(uint16_t variable, uint16_t element, const void* value);
  Kpx_Happening GetVariable(uint16_t variable, uint16_t element, void* out) const;
  Kpx_Happening GetVariableLocked(uint16_t variable, uint16_t element, void* out) const;
  // Same type required; calls "istateCopy".
  Kpx_Happening CopyVariable(uint16_t to, uint16_t toElement, uint16_t from, uint16_t fromElement);
  Kpx_Happening CopyVariableLocked(uint16_t to, uint16_t toElement, uint16_t from, uint16_t fromElement);
  // Copies variable `from`'s default value into element `toElement` of `to`.
  Kpx_Happening CopyDefault(uint16_t to, uint16_t toElement, uint16_t from);
  Kpx_Happening CopyDefaultLocked(uint16_t to, uint16_t toElement, uint16_t from);

  void Signal(int32_t value);
  Kpx_Happening Lock();
  Kpx_Happening Unlock();
  Kpx_OsLock* LockHandle() const { return lock_; }

  bool VariableExists(uint16_t variable) const { return variable < count_; }
  // The variable's Kpx_NumType, -78 when it does not exist.
  int VariableType(uint16_t variable) const;
  // Copies the whole storage of a variable (at most size bytes); the number
  // of bytes it holds, or 0 for an unknown variable.
  size_t ReadStorage(uint16_t variable, void* out, size_t size) const;
  void ResetToDefaults();

  // Writes and reads every variable as one record {uint32 length, bytes}
  // after a header {uint16 version, uint16 count}; the difference forms
  // store each byte XOR-ed with its default. Load checks the major version
  // and each record's length (-78 on a mismatch).
  Kpx_Happening Save(Kpx_Driver& stream) const;
  Kpx_Happening Load(Kpx_Driver& stream);
  Kpx_Happening SaveDifferences(Kpx_Driver& stream) const;
  Kpx_Happening LoadDifferences(Kpx_Driver& stream);

  // "istateSignal" and "istateCopy"; other names -78.
  Kpx_Happening RegisterFunction(std::string_view name, SignalFunction function, void* user);
  Kpx_Happening RegisterFunction(std::string_view name, CopyFunction function, void* user);

  // Port "cargo"; this program's descriptor names no memory handles, so
  // every other name (including "ramHandle") gives -78.
  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Module* Get(std::string_view name) const override;

  Isv_StateStore(Kpx_MemMgr& mm, const Isv_StateDescriptor* descriptor, Kpx_OsLock* lock, uint8_t** storage);

 private:
  ~Isv_StateStore() override = default;
  size_t ElementSize(uint16_t variable) const;
  uint8_t* ElementAt(uint16_t variable, uint16_t element) const;
  Kpx_Happening SaveRecords(Kpx_Driver& stream, bool differences) const;
  Kpx_Happening LoadRecords(Kpx_Driver& stream, bool differences);

  Kpx_MemMgr& mm_;
  const Isv_StateDescriptor* descriptor_;
  uint16_t count_;
  Kpx_OsLock* lock_;
  uint8_t** storage_;
  Kpx_Module* cargo_ = nullptr;
  SignalFunction signal_ = nullptr;
  void* signalUser_ = nullptr;
  CopyFunction copy_ = nullptr;
  void* copyUser_ = nullptr;
};
