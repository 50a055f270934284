// The semantic evaluator: the command table walk.
#include "kpx/semeval.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kpx/debug.h"
#include "kpx/memmgr.h"
#include "kpx/opcgate.h"
#include "kpx/parser.h"
#include "kpx/reporter.h"
#include "kpx/rlock.h"

namespace semeval_impl {

const int16_t kNoLevels[1] = {0};

// Sets a typed cell: -78 when the handle is of another kind; null empties it.
template <class T>
Kpx_Happening SetTyped(Kpx_Module*& cell, Kpx_Module* handle) {
  // The dynamic_cast is what lets LockForOpcode, RunHandler and EndOfMessage take a cell back with
  // a plain static_cast. On a mismatch the cell keeps its old handle.
  if (handle && !dynamic_cast<T*>(handle)) return hap_badArgument;
  cell = handle;
  return hap_success;
}

}  // namespace semeval_impl

// The evaluator enters itself and its memory manager in the port table, which every handler is
// given. A slot number at or beyond portCount_ has no cell, and the tests keep the writes inside
// the array.
Semeval::Semeval(Kpx_MemMgr& mm, const Se_LanguageDescriptor* descriptor, Kpx_Module** ports)
    : mm_(mm), descriptor_(descriptor), portCount_(descriptor->portCount), ports_(ports) {
  if (descriptor->slots.self < portCount_) ports_[descriptor->slots.self] = this;
  if (descriptor->slots.memmgr < portCount_) ports_[descriptor->slots.memmgr] = &mm;
}

Kpx_Ptr<Semeval> Semeval::Create(Kpx_MemMgr& mm, const Se_LanguageDescriptor* descriptor) {
  if (!descriptor || !Kpx_VersionAccepted(320, Kpx_DescriptorVersion(&descriptor->header))) return nullptr;
  const uint16_t count = descriptor->portCount;
  auto** ports = static_cast<Kpx_Module**>(mm.AllocateArray(count ? count : 1, sizeof(Kpx_Module*)));
  Kpx_Ptr<Semeval> evaluator(ports ? Kpx_New<Semeval>(mm, mm, descriptor, ports) : nullptr);
  // Until the constructor has run nobody owns the port array, so it has to be freed here;
  // afterwards Destroy does it.
  if (!evaluator) mm.Free(ports);
  return evaluator;
}

void Semeval::Destroy() {
  // The reference is taken first because mm_ is gone after the destructor, while the manager is
  // still needed to give back the object's own memory.
  Kpx_MemMgr& mm = mm_;
  mm.Free(ports_);
  this->~Semeval();
  Kpx_Release(mm, this);
}

// ---- Ports and functions ---------------------------------------------------

Kpx_Happening Semeval::Connect(std::string_view name, Kpx_Module* handle) {
  const int slot = Kpx_FindName(descriptor_->portNames, portCount_, name);
  const Se_PortSlots& s = descriptor_->slots;
  if (slot < 0 || slot == s.self) return hap_badArgument;  // the self cell is fixed
  if (name == "name") return hap_badArgument;              // a text: SetName
  Kpx_Module*& cell = ports_[slot];
  if (slot == s.rlock) return semeval_impl::SetTyped<Rlock_Module>(cell, handle);
  if (slot == s.hapreporter) return semeval_impl::SetTyped<Kpx_HappeningSink>(cell, handle);
  if (slot == s.scpiDebug) return semeval_impl::SetTyped<Scpi_DebugSink>(cell, handle);
  if (slot == s.memmgr) return semeval_impl::SetTyped<Kpx_MemMgr>(cell, handle);
  // The ports not listed above take a handle of any kind, so code that reads such a cell can't
  // rely on its type.
  cell = handle;
  return hap_success;
}

Kpx_Module* Semeval::Get(std::string_view name) const {
  const int slot = Kpx_FindName(descriptor_->portNames, portCount_, name);
  return slot < 0 ? nullptr : ports_[slot];
}

// A null function switches its hook off, since Evaluate and EvaluateDeferred test the pointer
// before they call it.
Kpx_Happening Semeval::RegisterFunction(std::string_view name, FcodeFunction function, void* user) {
  if (name == "startFcode") {
    start_ = function;
    startUser_ = user;
  } else if (name == "endFcode") {
    end_ = function;
    endUser_ = user;
  } else {
    return hap_notSupported;
  }
  return hap_success;
}

Kpx_Happening Semeval::RegisterFunction(std::string_view name, VerboseFunction function, void* user) {
  if (name != "verbose") return hap_notSupported;
  verbose_ = function;
  verboseUser_ = user;
  return hap_success;
}

// ---- The table ------------------------------------------------------------------

const Se_OpcodeChunk* Semeval::ChunkOf(const Se_OpcodeRecord* opcode) const {
  for (const Se_OpcodeChunk* c = descriptor_->chunks; c; c = c->next) {
    // Widened to 64 bits so that the subtraction can't overflow. With firstFcod 100 and count 20,
    // code 105 gives place 5, while code 120 gives 20 and lies outside the chunk. The record must
    // then be the very one in the table: a copy with the same number fails.
    const int64_t at = int64_t{opcode->fcod} - c->firstFcod;
    if (at >= 0 && at < c->count && c->records && c->records[at] == opcode) return c;
  }
  return nullptr;
}

// Null counts as valid because Walk also runs without a command, just for the end-of-message work.
// Callers that need a record test for null themselves.
bool Semeval::IsValidOpcode(const Se_OpcodeRecord* opcode) const { return !opcode || ChunkOf(opcode) != nullptr; }

const char* Semeval::OpcodeName(const Se_OpcodeRecord* opcode) const {
  if (!opcode) return "null";
  const Se_OpcodeChunk* c = ChunkOf(opcode);
  if (!c || !c->names) return "";
  const char* name = c->names[opcode->fcod - c->firstFcod];
  return name ? name : "";
}

const Se_OpcodeRecord* Semeval::OpcodeByName(std::string_view name) const {
  for (const Se_OpcodeChunk* c = descriptor_->chunks; c; c = c->next) {
    if (!c->names) continue;
    // Chunks are searched in list order, so the first of two equal names wins.
    for (int32_t i = 0; i < c->count; ++i)
      if (c->names[i] && name == c->names[i]) return c->records[i];
  }
  return nullptr;
}

// ---- Locks -------------------------------------------------------------------------

Kpx_Happening Semeval::LockForOpcode(const Se_SubopcodeInfo* unit, bool query) {
  if (!unit || !unit->opcode || !IsValidOpcode(unit->opcode)) return hap_badArgument;
  const Se_HandlerRecord* record = query ? unit->opcode->query : unit->opcode->set;
  // A lock module must be connected here even when the record has no locks, whereas RunHandler
  // asks for one only when there is something to lock.
  auto* rlock = static_cast<Rlock_Module*>(Slot(descriptor_->slots.rlock));
  if (!record || !rlock) return hap_badArgument;
  return record->locks ? rlock->LockList(record->locks) : hap_success;
}

// Like LockForOpcode, this goes by the query argument and the opcode as given, not by unit->query
// or the remap function. Both calls of a pair must therefore pass the same values.
Kpx_Happening Semeval::UnlockForOpcode(const Se_SubopcodeInfo* unit, bool query) {
  if (!unit || !unit->opcode || !IsValidOpcode(unit->opcode)) return hap_badArgument;
  const Se_HandlerRecord* record = query ? unit->opcode->query : unit->opcode->set;
  auto* rlock = static_cast<Rlock_Module*>(Slot(descriptor_->slots.rlock));
  if (!record || !rlock) return hap_badArgument;
  return record->locks ? rlock->UnlockList(record->locks) : hap_success;
}

// ---- Coupling ----------------------------------------------------------------------

Kpx_Happening Semeval::SetBumpFlag(const Se_OpcodeRecord*) { return hap_notSupported; }
Kpx_Happening Semeval::ClearBumpFlag(const Se_OpcodeRecord*) { return hap_notSupported; }
Kpx_Happening Semeval::GetBumpFlag(const Se_OpcodeRecord*, bool*) { return hap_notSupported; }

// ---- Evaluation ----------------------------------------------------------------------

Kpx_Happening Semeval::Evaluate(const Se_SubopcodeInfo* unit, Kpx_Value* const* results, bool endOfMessage) {
  const Se_OpcodeRecord* opcode = unit ? unit->opcode : nullptr;
  const bool query = unit && unit->query;
  // Both hooks see the opcode as the caller gave it, before any remapping in Walk. The end hook
  // gets the result even when Walk refuses the unit.
  if (start_) start_(startUser_, this, opcode, true, endOfMessage, query, hap_success);
  const Kpx_Happening result = Walk(unit, results, endOfMessage, true);
  if (end_) end_(endUser_, this, opcode, true, endOfMessage, query, result);
  return result;
}

// Nothing is executed here: RunHandler takes the locks and gives them back but skips the handler,
// and Walk refuses a query.
Kpx_Happening Semeval::EvaluateDeferred(const Se_SubopcodeInfo* unit) {
  const Se_OpcodeRecord* opcode = unit ? unit->opcode : nullptr;
  const bool query = unit && unit->query;
  if (start_) start_(startUser_, this, opcode, false, false, query, hap_success);
  const Kpx_Happening result = Walk(unit, nullptr, false, false);
  if (end_) end_(endUser_, this, opcode, false, false, query, result);
  return result;
}

// se_evaluateSomeOrAll: validate, remap, trace, run the handler under its
// locks, and at the end of a message the end-of-message work.
Kpx_Happening Semeval::Walk(const Se_SubopcodeInfo* unit, Kpx_Value* const* results, bool endOfMessage,
                            bool immediate) {
  // EndOfMessage uses the reporter without a null test, so this check has to come before any other
  // work.
  if (!Slot(descriptor_->slots.hapreporter)) return hap_badArgument;
  const Se_OpcodeRecord* opcode = unit ? unit->opcode : nullptr;
  if (!IsValidOpcode(opcode)) return hap_badArgument;

  // Declared at function scope because unit may point to it until RunHandler returns. Changing a
  // copy leaves the caller's unit as it was.
  Se_SubopcodeInfo remappedUnit{};
  const Se_OpcodeRecord* remapped = nullptr;
  if (opcode && descriptor_->remap) {
    remapped = descriptor_->remap(opcode, opcode->fcod);
    if (remapped == opcode) remapped = nullptr;
    if (remapped) {
      if (!IsValidOpcode(remapped)) return hap_badArgument;
      remappedUnit = *unit;
      remappedUnit.opcode = remapped;
      unit = &remappedUnit;
    }
  }
  const bool query = unit && unit->query;
  if (verbose_) Trace(opcode, remapped, query, endOfMessage);

  Kpx_Happening result = hap_success;
  if (unit && unit->opcode) {
    // Chosen after remapping, so the handler and the locks are those of the replacement opcode.
    const Se_HandlerRecord* record = query ? unit->opcode->query : unit->opcode->set;
    if (!record || (query && !immediate)) return hap_badArgument;
    result = RunHandler(record, *unit, results, immediate);
  }
  if (endOfMessage && immediate) {
    const Kpx_Happening end = EndOfMessage();
    // The handler's failure wins. If it returned -78 and the end-of-message function fails too,
    // the caller gets -78; the other failure has already been reported by EndOfMessage.
    if (result == hap_success) result = end;
  }
  return result;
}

Kpx_Happening Semeval::RunHandler(const Se_HandlerRecord* record, const Se_SubopcodeInfo& unit,
                                  Kpx_Value* const* results, bool immediate) {
  if ((record->kind & 0xF) != se_kindDirect) return hap_notSupported;
  if (!record->handler) return hap_badArgument;
  auto* rlock = static_cast<Rlock_Module*>(Slot(descriptor_->slots.rlock));
  const bool locked = record->locks && record->locks->count > 0;
  if (locked) {
    if (!rlock) return hap_badArgument;
    if (Kpx_Happening h = rlock->LockList(record->locks)) return h;
  }
  Kpx_Happening result = hap_success;
  if (immediate) {
    // The call record lives in this stack frame, so a handler must not keep its address after it
    // returns.
    const Se_CallRecord call{unit.opcode, unit.query, &unit, unit.paramCount, unit.params};
    result = record->handler(Slot(descriptor_->slots.istate), ports_, &call, results);
  }
  // A handler that answers -105 has released its locks itself.
  if (locked && result != hap_keepLock) rlock->UnlockList(record->locks);
  return result;
}

// The language's end-of-message function; a failure is reported here, since
// the parser only learns -104.
Kpx_Happening Semeval::EndOfMessage() {
  if (!descriptor_->endOfMessage) return hap_success;
  const Kpx_Happening h = descriptor_->endOfMessage(Slot(descriptor_->slots.istate), ports_);
  if (h == hap_success) return hap_success;
  static_cast<Kpx_HappeningSink*>(Slot(descriptor_->slots.hapreporter))->Report(h);
  if (auto* debug = static_cast<Scpi_DebugSink*>(Slot(descriptor_->slots.scpiDebug))) debug->NoteError(h);
  return hap_endOfMessageFailed;
}

void Semeval::Trace(const Se_OpcodeRecord* opcode, const Se_OpcodeRecord* remapped, bool query, bool endOfMessage) {
  char text[256];
  // A null opcode gets the name "null" and so takes the first branch. The second one reads
  // opcode->fcod and is reached only with a real record that has no name.
  const char* name = OpcodeName(opcode);
  int n = *name ? std::snprintf(text, sizeof text, "se_evaluateSomeOrAll(%s,FCOD_%s", query ? "SE_QUERY" : "SE_COMMAND",
                                name)
                : std::snprintf(text, sizeof text, "se_evaluateSomeOrAll(%s,FCOD_#%" PRId32,
                                query ? "SE_QUERY" : "SE_COMMAND", opcode->fcod);
  // snprintf returns the length the whole text would have had, so an n of 256 or more means that
  // the text was cut, and the later parts are left out instead of being written past the end. Code
  // 12 remapped to 40 prints as "FCOD_#12 ==> FCOD_#40".
  if (remapped && n > 0 && static_cast<size_t>(n) < sizeof text)
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " ==> FCOD_#%" PRId32, remapped->fcod);
  if (n > 0 && static_cast<size_t>(n) < sizeof text)
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ",eomFlag=%s)\n", endOfMessage ? "TRUE" : "FALSE");
  verbose_(verboseUser_, text);
}

Kpx_Happening Semeval::ExecuteOpcodeList(const Se_OpcodeRecord* const* list) {
  if (!list) return hap_badArgument;
  // The list ends with a null pointer. The first failure stops the walk, and the opcodes before it
  // stay executed.
  for (; *list; ++list) {
    const Se_OpcodeRecord* opcode = *list;
    if (!IsValidOpcode(opcode)) return hap_badArgument;
    if (descriptor_->remap)
      if (const Se_OpcodeRecord* other = descriptor_->remap(opcode, opcode->fcod)) opcode = other;
    // Checked a second time because the remap function may have put another record in place; a
    // null answer from it keeps the original.
    if (!IsValidOpcode(opcode)) return hap_badArgument;
    const Se_HandlerRecord* record = opcode->set;
    if (!record || (record->kind & 0xF) != se_kindDirect) return hap_badArgument;
    const Se_SubopcodeInfo unit{opcode, 0, semeval_impl::kNoLevels, 0, nullptr, nullptr, 0};
    // Goes straight to RunHandler, so the start and end hooks, the trace and the end-of-message
    // work of Walk don't happen for these opcodes.
    if (Kpx_Happening h = RunHandler(record, unit, nullptr, true)) return h;
  }
  return hap_success;
}

Scpi_OpcGate* ScpiGateOf(const Scpi_Parser* session) {
  // The dynamic_cast gives null for an empty port as well as for a module of another type, so both
  // cases end in a null gate.
  const auto* evaluator = session ? dynamic_cast<const Semeval*>(session->Get("semeval")) : nullptr;
  return evaluator ? evaluator->OpcGate() : nullptr;
}
