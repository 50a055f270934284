#pragma once
// The command rows of the parser's command table as the generator reads
// them from the checked-in data files:
//
//   commands.tsv  one row per command number (FCOD): header format, the
//                 kinds of each direction, the choice lists of its character
//                 data, and for the hand-made common commands what they do
//                 and which tree header they send;
//   syntax.tsv    what the keyword tables need beyond that: the keywords a
//                 client may leave out of a header (the default nodes), and
//                 block answers written without a block header.
//
// Reading checks every rule the generated code relies on and reports each
// broken one as "<file>:<line>: <text>"; the tables are only written when
// the data are clean.
//
// Thread: any; nothing here keeps state.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace tablegen {

// The value kinds of parameters and results, with the words the data use.
enum class Kind : uint8_t { boolean, integer, real, enumeration, string, reals, block };
inline constexpr const char* kKindWords[] = {"bool", "int", "real", "enum", "string", "reals", "block"};

// One direction of a command. A set has only parameters; a query may take
// parameters (written before "->") and has at least one result.
struct Direction {
  bool present = false;
  std::vector<Kind> params;
  std::vector<Kind> results;
};

// Rows outside the generated family: the common commands with hand-made
// handlers, and numbers that name no command.
enum class Special : uint8_t { none, idn, opt, trg, gettrg, opc, wai, missing };

// One keyword of a header: its name as written in the tree ("TRACe"), and
// whether a numeric suffix follows it ("%d").
struct Keyword {
  std::string name;
  bool suffixed = false;
};

struct CommandRow {
  int fcod = -1;
  std::string header;  // the format as listed (":CALCulate:AM%d:X", "*IDN?", "_TRG")
  Direction set;
  Direction query;
  // One list of mnemonics per character-data position: the k-th enum of a
  // direction (parameters first, then results) takes list k.
  std::vector<std::vector<std::string>> choices;
  Special special = Special::none;
  std::string tree;  // the header sent to the tree by common commands ("" otherwise)
  bool common = false;          // a common command (its keyword hangs below "*")
  std::vector<Keyword> path;    // the keywords of the header, root first
  bool unframedBlock = false;   // a block answer written without a block header
  int line = 0;                 // line in commands.tsv
};

struct CommandTable {
  std::vector<CommandRow> rows;  // rows[i].fcod == i
  // Keyword paths that may be left out of a header: every header that has
  // one of them as its prefix keeps it, marked optional.
  std::vector<std::string> optionalPaths;
};

// The short form of a keyword or mnemonic: its leading characters up to the
// first lower-case letter ("CALCulate" gives "CALC", "A31" gives "A31").
std::string ShortForm(const std::string& name);
// The long form in capitals ("CALCULATE").
std::string LongForm(const std::string& name);

// Reads both files; false with messages appended to `errors` when a row
// breaks a rule. `commandsName` and `syntaxName` name the inputs in messages.
bool ReadCommandTable(std::istream& commands, const std::string& commandsName, std::istream& syntax,
                      const std::string& syntaxName, CommandTable& table, std::vector<std::string>& errors);

// The identifier of a command's tree path: "SCPI" and the names of its
// keywords joined by "_" (common commands: their tree header's keywords).
std::string PathIdent(const CommandRow& row);
// The header the handler sends: the format of a generated command, the tree
// header of a common command.
std::string SentHeader(const CommandRow& row);
// How many "%d" the header format holds.
int SuffixCount(const CommandRow& row);

}  // namespace tablegen
