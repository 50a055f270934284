#pragma once
// The keyword tables that the parser reads: generated, read-only data that
// joins header mnemonics to opcode records, parameter descriptors with their
// converters, and response items with their formatters.
//
// Keyword texts are the short form in capitals, a NUL, the rest of the long
// form in capitals and a NUL (as C literals: "FREQ\0UENCY"; a keyword whose
// long form is its short form has an empty rest: "SPAN\0"). A keyword with a
// numeric suffix is listed once per spelling with "*" appended and an empty
// rest ("TRAC*\0", "TRACE*\0"), both pairs naming the same entry. The pairs
// of a node are sorted by Scpi_CompareKeyword.
#include <cstdint>
#include <string_view>

#include "kpx/happening.h"
#include "kpx/module.h"
#include "kpx/token.h"
#include "kpx/value.h"

class Kpx_Driver;
class Scpi_Parser;
struct Scpi_EvalRecord;
struct Scpi_KeywordNode;
struct Scpi_ParamDescriptor;
struct Se_OpcodeRecord;
struct Scum_Unit;

// ---- Converters and formatters --------------------------------------------

// What a converter works with: the parser (input stream, scratch memory,
// unit manager, list builders), the descriptor of the parameter (unit list,
// mnemonic list) and the evaluation record of the unit.
struct Scpi_ConvertContext {
  Scpi_Parser& parser;
  const Scpi_ParamDescriptor& param;
  const Scpi_EvalRecord* opInfo;
};
// Converts one parameter token into `value`; 0 or a happening.
using Scpi_Converter = Kpx_Happening (*)(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);

struct Scpi_FormatContext {
  Scpi_Parser& parser;
  Kpx_Driver& out;
};
// Writes one response value; arg1 and arg2 are the response item's table
// arguments (a mnemonic table, a unit list). 0, -99 when the value was
// written as an indefinite-length response, or a happening.
using Scpi_Formatter = Kpx_Happening (*)(Scpi_FormatContext& ctx, const Kpx_Value& value, const void* arg1,
                                         const void* arg2);

// ---- Tables ----------------------------------------------------------------

// Unit list: entries ended by one without text. An entry's exponent applies
// when the suffix equals its text; with scpi_unitAnyMultiplier the unit also
// takes a multiplier prefix. A first record with the exponent
// scpi_unitDefaultText or scpi_unitDefaultFirst is a header: it names the
// default unit (by text, or the first real entry) and points at the unit
// manager's table of the quantity. Entries with a unit manager record are
// converted to the base unit through it; the others are the base unit.
inline constexpr int16_t scpi_unitAnyMultiplier = -128;
inline constexpr int16_t scpi_unitDefaultText = 126;
inline constexpr int16_t scpi_unitDefaultFirst = 127;
struct Scpi_UnitEntry {
  const char* text;
  const Scum_Unit* unit;
  int16_t exponent;
};

// Mnemonics with their codes: a null-terminated array of keyword texts (in
// the form above) and
// one code per text. Converters read it text to code, formatters code to
// text; a numeric parameter's special names use the codes below.
struct Scpi_MnemonicList {
  const char* const* texts;
  const int16_t* codes;
};
enum Scpi_SpecialName : int16_t {
  scpi_specialMin = 1,
  scpi_specialMax = 2,
  scpi_specialUp = 3,
  scpi_specialDown = 4,
  scpi_specialDefault = 5,
  scpi_specialNaN = 6,
  scpi_specialPlusInfinity = 7,
  scpi_specialMinusInfinity = 8,
};

struct Scpi_ParamDescriptor {
  uint16_t size;       // value storage in bytes (at least a Kpx_Value is given)
  uint16_t optional;   // non-zero: may be omitted
  int16_t listBuilderIndex;  // port index of the list builder, -1 none
  const Scpi_UnitEntry* units;
  const Scpi_MnemonicList* mnemonics;
  const Scpi_Converter* converters;  // scpi_kindCount entries, null: kind not accepted
  const uint8_t* listFlags;          // scpi_kindCount entries, non-zero: values form a list
};

// One response value; a list ends with an item without formatter.
struct Scpi_ResponseItem {
  Scpi_Formatter formatter;
  uint16_t valueSize;
  const void* arg1;
  const void* arg2;
  int16_t listBuilderIndex;
  uint16_t listFlag;  // non-zero: the value is a list, written element by element
};

struct Scpi_HeaderForm {
  uint16_t present;
  const Scpi_ParamDescriptor* const* params;  // null-terminated
};

struct Scpi_HeaderForms {
  Scpi_HeaderForm command;
  Scpi_HeaderForm query;
  const Scpi_ResponseItem* responses;  // of the query form
};

struct Scpi_KeywordEntry {
  const Scpi_KeywordNode* child;
  const Scpi_HeaderForms* forms;
  int16_t fixedLevel;  // -1 none
  const Se_OpcodeRecord* const* opcode;
};

struct Scpi_KeywordPair {
  const Scpi_KeywordEntry* entry;
  const char* text;
};

struct Scpi_KeywordNode {
  uint16_t id;
  uint16_t count;
  int16_t defaultIndex;  // index of the default (optional) child pair, -1 none
  uint16_t reserved;
  const Scpi_KeywordPair* pairs;
};

// One keyword tree with the names of the ports its tables refer to by index
// (list builders).
struct Scpi_KeywordDescriptor {
  Kpx_DescriptorHeader header;
  const Scpi_KeywordNode* root;
  const char* const* portNames;
  uint16_t portCount;
};

// ---- Keyword matching --------------------------------------------------------

// Compares an upper-case mnemonic with a keyword text: 0 when the mnemonic
// ends exactly at the end of the short form or of the long form, otherwise
// the order of the mnemonic relative to the long form (< 0 before).
int Scpi_CompareKeyword(std::string_view mnemonic, const char* keyword);
inline bool Scpi_MatchKeyword(std::string_view mnemonic, const char* keyword) {
  return Scpi_CompareKeyword(mnemonic, keyword) == 0;
}
// The short form of a keyword text (up to its first NUL).
inline std::string_view Scpi_ShortForm(const char* keyword) { return keyword ? std::string_view(keyword) : ""; }
