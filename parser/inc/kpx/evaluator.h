#pragma once
// The meeting point of the parser and the semantic evaluator: the opcode
// record that a keyword names, the resolved message unit the parser hands
// over, and the evaluate operation the parser calls.
//
// Thread: the session's worker thread.
#include <cstdint>

#include "kpx/module.h"
#include "kpx/value.h"

struct Se_HandlerRecord;  // the evaluator's: kind word, handler, lock list
struct Scpi_EvalRecord;   // the parser's record of the unit (kpx/parser.h)

// One per command of the generated command table. The keyword entries point
// at `self`, the last field.
struct Se_OpcodeRecord {
  const Se_HandlerRecord* set;    // command direction, or null
  const Se_HandlerRecord* query;  // query direction, or null
  int32_t fcod;
  const Se_OpcodeRecord* self;
};

// A resolved message unit, built by the parser in its scratch memory for
// the one evaluation; nothing in it outlives the program message.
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
