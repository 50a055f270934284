#pragma once
// The semantic evaluator ("Semeval Rev 3.20"): runs the message units the
// parser has resolved. Each unit names an opcode record of the generated
// command table (kpx/evaluator.h); the evaluator checks that the record
// belongs to the table, takes the handler's locks through "rlock", calls the
// handler of the command or query direction and gives its happening back to
// the parser. Handlers find the session's modules in the evaluator's port
// array, indexed by the language's port-name list.
//
// Only direct-call handlers (kind 1) occur in this program's tables; other
// kinds are refused with -56, and the coupling of commands at the end of a
// message is not offered (its operations answer -56).
//
// Ports: the names of the language's port-name list. The cell of the empty
// name holds the evaluator and the "memmgr" cell the memory manager from
// creation; "rlock" takes an Rlock_Module, "hapreporter" a
// Kpx_HappeningSink, "scpiDebug" a Scpi_DebugSink (-78 for another kind).
// The session's name text is kept apart ("name").
//
// Thread: the session's worker thread; the handlers' locks serialise
// handlers across sessions.
#include <cstdint>
#include <string_view>

#include "kpx/evaluator.h"

class Kpx_MemMgr;
class Scpi_OpcGate;

class Semeval final : public Se_Evaluator {
 public:
  // Called before and after every evaluation (the unit's opcode record is
  // null for the empty unit that ends a message); `result` is the
  // evaluation's result (0 before).
  using FcodeFunction = void (*)(void* user, Semeval* evaluator, const Se_OpcodeRecord* opcode, bool immediate,
                                 bool endOfMessage, bool query, Kpx_Happening result);
  // Receives each trace line of the walk.
  using VerboseFunction = void (*)(void* user, const char* text);

  // Null without memory or for a descriptor whose major version is not 3.
  static Kpx_Ptr<Semeval> Create(Kpx_MemMgr& mm, const Se_LanguageDescriptor* descriptor);
  Semeval(Kpx_MemMgr& mm, const Se_LanguageDescriptor* descriptor, Kpx_Module** ports);

  int Version() const override { return 320; }
  void Destroy() override;

  // Immediate evaluation: runs the handler; at the end of a message runs the
  // language's end-of-message function (a failure of it is reported at once
  // and the result becomes -104).
  Kpx_Happening Evaluate(const Se_SubopcodeInfo* unit, Kpx_Value* const* results, bool endOfMessage) override;
  // The same walk without running command handlers; a query gives -78.
  Kpx_Happening EvaluateDeferred(const Se_SubopcodeInfo* unit);

  // Unknown names -78.
  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Module* Get(std::string_view name) const override;
  void SetName(const char* name) { name_ = name; }
  const char* Name() const { return name_; }

  // Takes or releases the locks of the unit's command or query handler.
  Kpx_Happening LockForOpcode(const Se_SubopcodeInfo* unit, bool query);
  Kpx_Happening UnlockForOpcode(const Se_SubopcodeInfo* unit, bool query);

  // Coupling of commands: not used by this program's tables.
  Kpx_Happening SetBumpFlag(const Se_OpcodeRecord* opcode);
  Kpx_Happening ClearBumpFlag(const Se_OpcodeRecord* opcode);
  Kpx_Happening GetBumpFlag(const Se_OpcodeRecord* opcode, bool* flag);

  void SetUserValue(void* value) { user_ = value; }
  void* UserValue() const { return user_; }
  // The session's operation-complete gate (kpx/opcgate.h), set by the port
  // that owns the session; null for none. Not owned.
  void SetOpcGate(Scpi_OpcGate* gate) { gate_ = gate; }
  Scpi_OpcGate* OpcGate() const { return gate_; }

  // The record's FCOD (-78 for none).
  int32_t Fcod(const Se_OpcodeRecord* opcode) const { return opcode ? opcode->fcod : hap_badArgument; }
  // Calls the set handler of each record of a null-terminated list without
  // parameters; stops at the first non-zero result. -78 for a record that is
  // not in the table or has no direct set handler.
  Kpx_Happening ExecuteOpcodeList(const Se_OpcodeRecord* const* list);
  // True when the record is in the table at its FCOD (or is null).
  bool IsValidOpcode(const Se_OpcodeRecord* opcode) const;

  // "startFcode", "endFcode" and "verbose"; other names -56.
  Kpx_Happening RegisterFunction(std::string_view name, FcodeFunction function, void* user);
  Kpx_Happening RegisterFunction(std::string_view name, VerboseFunction function, void* user);

  // "null" for none, the chunk's name of the record, or "".
  const char* OpcodeName(const Se_OpcodeRecord* opcode) const;
  // Searches the chunks' name tables; null when no chunk names it.
  const Se_OpcodeRecord* OpcodeByName(std::string_view name) const;

  const Se_LanguageDescriptor* Descriptor() const { return descriptor_; }
  Kpx_Module* const* Ports() const { return ports_; }

 private:
  ~Semeval() override = default;

  Kpx_Happening Walk(const Se_SubopcodeInfo* unit, Kpx_Value* const* results, bool endOfMessage, bool immediate);
  Kpx_Happening RunHandler(const Se_HandlerRecord* record, const Se_SubopcodeInfo& unit, Kpx_Value* const* results,
                           bool immediate);
  Kpx_Happening EndOfMessage();
  void Trace(const Se_OpcodeRecord* opcode, const Se_OpcodeRecord* remapped, bool query, bool endOfMessage);
  const Se_OpcodeChunk* ChunkOf(const Se_OpcodeRecord* opcode) const;
  Kpx_Module* Slot(uint16_t slot) const { return slot < portCount_ ? ports_[slot] : nullptr; }

  Kpx_MemMgr& mm_;
  const Se_LanguageDescriptor* descriptor_;
  uint16_t portCount_;
  Kpx_Module** ports_;
  const char* name_ = nullptr;
  void* user_ = nullptr;
  Scpi_OpcGate* gate_ = nullptr;
  FcodeFunction start_ = nullptr;
  void* startUser_ = nullptr;
  FcodeFunction end_ = nullptr;
  void* endUser_ = nullptr;
  VerboseFunction verbose_ = nullptr;
  void* verboseUser_ = nullptr;
};
