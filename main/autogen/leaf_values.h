#pragma once
// What a generated leaf function hands to the leaf engine: its parameters,
// read from the parser's value records, and the places of its results,
// fields of the parser's result records, each with its kind.
//
// Thread: the calling port's worker thread; values live on its stack.
#include <cstdint>

#include "kpx/value.h"

namespace autogen {

enum class ValueKind : uint8_t {
  boolean,      // Kpx_Boolean: any non-zero byte is true; stored as 1 or 0
  integer,      // Kpx_Int32, a long in the argument list
  real,         // Kpx_Float64
  enumeration,  // Kpx_GenericEnum: the position in the command's choice list
  string,       // Kpx_StringPtr, NUL-terminated
  reals,        // Kpx_Block of doubles (count in bytes)
  block,        // Kpx_Block of bytes
  countedText,  // result only: a text stored in the block fields (*IDN?, *OPT?)
  completion,   // result only: an integer, 1 when the tree answered nothing (*OPC?)
};

struct Param {
  ValueKind kind;
  union {
    Kpx_Boolean boolean;
    Kpx_Int32 integer;  // also the position of character data
    Kpx_Float64 real;
    Kpx_StringPtr string;
    Kpx_Block block;
  };
};

struct Result {
  ValueKind kind;
  void* place;  // the field of the result record that matches the kind
};

}  // namespace autogen
