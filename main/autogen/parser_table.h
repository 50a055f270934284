#pragma once
// The parser's tables of every command of the instrument, generated at
// build time from main/autogen/data (never written by hand):
//
//   CommandTable()     the semantic evaluator's language descriptor: one
//                      chunk from command number (FCOD) 0 that maps every
//                      number to its opcode record, each direction to its
//                      handler record (a direct call of the direction's
//                      LeafEntry under the "default" lock);
//   CommandKeywords()  the keyword tree of the SCPI commands, with the
//                      parameter converters and response formatters;
//   CommonKeywords()   the common commands after "*" and the trigger entry
//                      "_TRG".
//
// A port session hands CommandTable() to its Semeval, and the two keyword
// descriptors to its Scpi_Language; the evaluator's "scpi" port must hold
// the session's parser (the handlers take their session from it) and
// "rlock" its lock module. Real lists in text form need a list builder at
// the keyword descriptors' port "listBuilderHandle".
//
// Thread: constant data, read by every port's worker thread.
#include <cstdint>

struct Scpi_KeywordDescriptor;
struct Se_LanguageDescriptor;

namespace autogen {

const Se_LanguageDescriptor& CommandTable();
const Scpi_KeywordDescriptor& CommandKeywords();
const Scpi_KeywordDescriptor& CommonKeywords();

// The slots of the evaluator's port array that the handlers read.
inline constexpr uint16_t kRlockPort = 2;
inline constexpr uint16_t kScpiPort = 7;

}  // namespace autogen
