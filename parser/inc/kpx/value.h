#pragma once
// Values that travel between the parser, the converters, the evaluator and
// the command handlers: one Kpx_Value per parameter and per response item.
//
// A converter sets `kind` and the field that goes with it. A handler filling
// a response stores only the field of its kind (the formatter named by the
// response item knows which field to read), so formatters never look at
// `kind`.
#include <cstdint>

using Kpx_Boolean = uint8_t;
using Kpx_Int32 = int32_t;
using Kpx_Float64 = double;
using Kpx_GenericEnum = int32_t;  // index of the chosen mnemonic, from 0
using Kpx_StringPtr = char*;      // NUL-terminated 8-bit text

// Binary data: the length in bytes and the first byte.
struct Kpx_Block {
  Kpx_Int32 count;
  uint8_t* blockPtr;
};

// Text with its length (strings and character data kept as text); `ptr` is
// NUL-terminated as well.
struct Kpx_Text {
  Kpx_StringPtr ptr;
  Kpx_Int32 length;
};

// A decimal number as the lexer reads it: the value is
// (the 16 digits read as one integer) x 10^exponent. Leading zeros are
// removed, so a non-zero number has digits[0] != 0; unused places are 0.
// `overflow` tells that further significant digits were dropped.
struct Kpx_Decimal {
  uint8_t negative;
  uint8_t digits[16];
  uint8_t overflow;
  int16_t exponent;
};

// Numeric type indexes, shared by the converters, the unit manager and the
// list builder.
enum Kpx_NumType : uint8_t {
  kpx_int8 = 0,
  kpx_int16 = 1,
  kpx_int32 = 2,
  kpx_int64 = 3,
  kpx_uint8 = 4,
  kpx_uint16 = 5,
  kpx_uint32 = 6,
  kpx_uint64 = 7,
  kpx_decimal = 8,
  kpx_float32 = 9,
  kpx_float64 = 10,
  // List element types only.
  kpx_wide8 = 11,
  kpx_wide16 = 12,
  kpx_boolean = 13,
  kpx_charIndex = 14,
};

// A list built by the list builder: element type, packed elements.
struct Lp_List {
  uint8_t elemType;
  uint32_t byteCount;
  uint32_t readOffset;  // next element handed out by "next"
  uint8_t* buffer;      // from the memory manager; freed by the list builder
};

// Kinds of a converted parameter value.
enum Kpx_ValueKind : int16_t {
  kpx_kindOmitted = -1,   // optional parameter not given
  kpx_kindBlock = 0,      // block
  kpx_kindString = 1,     // text
  kpx_kindCharText = 5,   // text (character data kept as written)
  kpx_kindMin = 6,
  kpx_kindMax = 7,
  kpx_kindStep = 8,       // step: +1 UP, -1 DOWN
  kpx_kindDefault = 9,
  kpx_kindNumber = 11,    // numType and the number field of that type
  kpx_kindCharData = 12,  // genericEnum: the code listed with the mnemonic
  kpx_kindBoolean = 13,   // boolean: 0 or 1
  kpx_kindList = 14,      // list: values collected through the list builder
};

struct Kpx_Value {
  int16_t kind;
  uint8_t numType;    // kpx_kindNumber: a Kpx_NumType
  int16_t unitIndex;  // kpx_kindNumber: index of the unit written, -1 none
  union {
    Kpx_Boolean boolean;
    Kpx_Int32 int32;
    Kpx_Float64 float64;
    Kpx_GenericEnum genericEnum;
    Kpx_StringPtr string;
    Kpx_Text text;
    Kpx_Block block;
    int8_t int8;
    int16_t int16;
    int64_t int64;
    uint8_t uint8;
    uint16_t uint16;
    uint32_t uint32;
    uint64_t uint64;
    float float32;
    int32_t step;
    Kpx_Decimal decimal;
    Lp_List list;
  };
};

// Size in bytes of one element of a list of the given type; 0 when the type
// cannot be listed.
constexpr uint32_t Kpx_ListElementSize(unsigned type) {
  constexpr uint8_t kSizes[] = {1, 2, 4, 8, 1, 2, 4, 8, 20, 4, 8, 8, 16, 1, 4};
  return type < sizeof kSizes ? kSizes[type] : 0;
}
