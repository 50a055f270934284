#pragma once
// The meeting point of the parser and the semantic evaluator: the opcode
// record that a keyword names, the resolved message unit the parser hands
// over, and the evaluate operation the parser calls.
//
// Thread: the session's worker thread.
#include <cstdint>

#include "kpx/module.h"
#include "kpx/value.h"

struct Rlock_List;        // the locks a handler runs under (kpx/rlock.h)
struct Scpi_EvalRecord;   // the parser's record of the unit (kpx/parser.h)
struct Se_CallRecord;
struct Se_HandlerRecord;

// One per command of the generated command table. The keyword entries point
// at `self`, the last field.
struct Se_OpcodeRecord {
  const Se_HandlerRecord* set;    // command direction, or null
  const Se_HandlerRecord* query;  // query direction, or null
  int32_t fcod;
  const Se_OpcodeRecord* self;
};

// A resolved message unit, built by the parser in its scratch memory for
// the one evaluation; nothing in it outlives the program message. Handlers
// read it by member name (`subop->levelValues[0]` is the first numeric
// suffix of the header), so the order of the members is the library's.
struct Se_SubopcodeInfo {
  const Se_OpcodeRecord* opcode;  // null for the empty unit of an end of message
  int32_t query;                  // 0 command, 1 query
  const int16_t* levelValues;     // numeric suffixes and fixed levels, header order
  uint16_t paramCount;
  // One per parameter; an omitted optional parameter has kind
  // kpx_kindOmitted.
  Kpx_Value* const* params;
  const Scpi_EvalRecord* opInfo;
  uint16_t levelCount;
};

class Se_Evaluator : public Kpx_Module {
 public:
  // Runs one unit. `results` has one value per response item of a query,
  // which the handler fills. With `endOfMessage` the unit is the last of
  // its program message; an empty unit (opcode null) only ends the message.
  // 0 done; the parser's control results -96, -97, -98 as documented in
  // kpx/happening.h; anything else is an error of the unit.
  virtual Kpx_Happening Evaluate(const Se_SubopcodeInfo* unit, Kpx_Value* const* results, bool endOfMessage) = 0;
};

// ---- The generated command table -------------------------------------------
//
// One language descriptor per command language, one chunk that maps every
// command number (FCOD) to its opcode record, one handler record per command
// direction. All of it is constant data; the evaluator only reads it.

// What the evaluator hands a kind-1 handler about the unit it runs.
struct Se_CallRecord {
  const Se_OpcodeRecord* opcode;
  int32_t query;                  // 0 command, 1 query
  const Se_SubopcodeInfo* subop;  // level values and parameters
  uint16_t paramCount;
  Kpx_Value* const* params;       // one per parameter, in order
};

// A generated handler (`LeafEntry`): `istate` is the handle in the
// evaluator's "istate" cell, `ports` the evaluator's port array indexed by
// the slots of the language's port-name list ("scpi" holds the parser
// handle), `results` one value per response item of a query (null for a
// command). Returns 0 or a happening; -105 tells that the handler released
// its locks itself.
using Se_Handler = Kpx_Happening (*)(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                                     Kpx_Value* const* results);

// Handler kinds (the low four bits of the kind word). Only direct calls
// occur in this program's tables; the evaluator refuses the others.
inline constexpr uint32_t se_kindCoupled = 0;
inline constexpr uint32_t se_kindDirect = 1;
inline constexpr uint32_t se_kindParameterWise = 3;
inline constexpr uint32_t se_kindSimple = 4;

struct Se_HandlerRecord {
  uint32_t kind;
  Se_Handler handler;
  const Rlock_List* locks;  // taken through "rlock" around the call; null: none
};

struct Se_OpcodeChunk {
  int32_t firstFcod;
  int32_t count;
  const char* const* names;                // one per FCOD, or null
  const Se_OpcodeRecord* const* records;   // entry i: the record of FCOD first + i
  const Se_OpcodeChunk* next;
};

// Maps a record to the one evaluated in its place (null: keep it).
using Se_RemapFunction = const Se_OpcodeRecord* (*)(const Se_OpcodeRecord* record, int32_t fcod);
// Runs once at the end of every program message; 0 or a happening.
using Se_EndOfMessageFunction = Kpx_Happening (*)(Kpx_Module* istate, Kpx_Module* const* ports);

// The slots of the port array that the evaluator itself uses, by their
// index in `portNames`.
struct Se_PortSlots {
  uint16_t self;
  uint16_t istate;
  uint16_t rlock;
  uint16_t memmgr;
  uint16_t hapreporter;
  uint16_t scpiDebug;
};

struct Se_LanguageDescriptor {
  Kpx_DescriptorHeader header;  // version 320 for this evaluator
  Se_RemapFunction remap;       // null in this program
  const Se_OpcodeChunk* chunks;
  Se_PortSlots slots;
  Se_EndOfMessageFunction endOfMessage;  // null in this program
  const char* const* portNames;
  uint16_t portCount;
};
