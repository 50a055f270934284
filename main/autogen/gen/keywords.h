#pragma once
// The parser's keyword trees built from the command rows: one tree for the
// SCPI commands (root ABORt ... TRIGger) and one for the common commands
// that follow "*". Each node lists its keywords under the texts the parser
// searches ("FREQ" + "UENCY"; "TRAC*" and "TRACE*" for a keyword with a
// numeric suffix), sorted, with the keyword a header may leave out as the
// node's default entry.
//
// The parser finds a keyword by binary search over a node's texts and
// accepts a mnemonic that ends exactly at the end of the short or of the
// long form. So a node is refused when another keyword's text sorts from
// one keyword's short form up to its long form (INT, INT16, INTEGER: the
// search for INT meets INT16 first and turns away from INTEGER). Such a
// keyword is listed under its two spellings separately, which the search
// finds; a node in which two keywords share a spelling is refused.
//
// Thread: any; nothing here keeps state.
#include <memory>
#include <string>
#include <vector>

#include "rows.h"

namespace tablegen {

struct KeywordNode;

struct KeywordEntry {
  Keyword keyword;
  bool optional = false;  // may be left out of a header: the node's default entry
  int fcod = -1;          // the command whose header ends here, or -1
  std::unique_ptr<KeywordNode> child;
};

// One text under which the parser finds an entry.
struct KeywordText {
  std::string shortForm;  // "FREQ"; "TRAC*" for a suffixed spelling
  std::string rest;       // "UENCY"; empty for a suffixed spelling
  const KeywordEntry* entry = nullptr;
  std::string Spelled() const { return shortForm + rest; }
};

struct KeywordNode {
  std::vector<std::unique_ptr<KeywordEntry>> entries;  // in the order first met
  std::vector<KeywordText> texts;                       // sorted by their long spelling
  int defaultIndex = -1;                                // index into texts, -1 none
};

struct KeywordTrees {
  KeywordNode commands;
  KeywordNode common;
};

// The texts of one entry: one text, or for a suffixed keyword the short and
// the long spelling each followed by "*" (one text when they are equal).
std::vector<KeywordText> TextsOf(const KeywordEntry& entry);

// Sorts a node's texts and describes every spelling the binary search would
// miss or take for another keyword; empty when the node is sound.
std::vector<std::string> SortAndCheckTexts(std::vector<KeywordText>& texts);

// Sorts a node's texts so that the binary search finds every spelling: a
// keyword whose short and long form enclose another keyword's text is
// listed under each spelling on its own ("DCB" and "DCBUS" beside
// "DCBL" + "OCK"), as a suffixed keyword is. Describes what still fails
// (two keywords with one spelling).
std::vector<std::string> ArrangeTexts(std::vector<KeywordText>& texts);

// Character data are matched by a linear search that takes the first
// mnemonic a word spells: describes every mnemonic that a word meant for it
// would never reach, and every short form (the form the answers use) that
// would select another mnemonic.
std::vector<std::string> CheckChoiceList(const std::vector<std::string>& mnemonics);

// Builds both trees; false with messages in `errors` when headers disagree
// (the same keyword with and without a suffix, or with another short form),
// a header is listed twice, a node has two optional keywords, or a node or a
// choice list fails the checks above.
bool BuildKeywordTrees(const CommandTable& table, KeywordTrees& trees, std::vector<std::string>& errors);

}  // namespace tablegen
