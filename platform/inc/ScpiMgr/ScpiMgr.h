#pragma once
// The SCPI tree as a whole: growing it from the registered root creators,
// the walks over the priority list (preset, state save) and the replay of
// saved SCPI text (state recall, start-up scripts).
//
// State text: one line per savable item, "<long path> <values>", where the
// values are the item's query response as ScpiArgs::ToText(false) writes
// it, so that every line runs again as a command:
//
//   SENSe:PN:FREQuency 10M
//   DISPlay:WINDow1:TITLe "Carrier ""A"", 10 MHz"
//   CALCulate:PN:DATA {1,2.5,-3}
//
// The program registers its root creators by explicit calls at its start,
// before it grows the tree; nothing registers during static initialisation.
//
// Thread: the UI thread only, like the tree.
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ScpiItem;

namespace ScpiMgr {
// Makes the node of a root subtree; its Init builds the rest.
using ScpiItemCreator = std::unique_ptr<ScpiItem> (*)();
}  // namespace ScpiMgr

// Registers the creator of a root subtree under {name, count}. Count 0 gives
// one child of the root named name; count n gives the family name1..nameN,
// one creator call each, with its index property "#name" and index link.
// A key registered twice writes "Fatal: Register factory failed." to the
// standard error stream and aborts: two roots of one name are a build fault.
void RegisterScpiRootFactory(const std::string& name, int count, ScpiMgr::ScpiItemCreator creator);

namespace ScpiMgr {
// The registered keys {name, count} in key order.
std::vector<std::pair<std::string, int>> RegisteredScpiRoots();
// Forgets every registered creator (the tree already grown stays), so that
// a test starts from a clean registration.
void ClearScpiRootFactories();
}  // namespace ScpiMgr

// Grows the tree under the root given to ScpiMgr::SetRoot (which must be a
// ScpiNode): the registered creators in key order (name, then count), then
// Init on every item in pre-order (a parent's Init may add the children the
// walk then reaches), then the initialised flag, then PostInit in the same
// order (which fills the priority list). Returns the root; null (with the
// assertion "SCPI tree initialised without a root") when no root was set.
// Runs once per root. A creator that makes nothing is reported ("root
// creator made a node") and skipped; an Init that breaks the tree's rules
// (ScpiNode::AddChild) throws.
ScpiItem* InitScpiTree();

// Writes the state line of every item of the priority list that carries the
// save flag, highest priority first. Any failure (of a query, or of the
// stream) ends the save with ScpiException(-200); lines already written stay.
// So does a value whose text holds a line end (bytes of a block), which
// would otherwise be recalled as a line of its own.
void RunSaveItems(std::ostream& out);
// The state lines of the given items, whatever their flags, in list order.
void SaveItemList(std::ostream& out, const std::vector<ScpiItem*>& items);

// Runs one line of SCPI text: "//..." is a comment; "HEADer? args" a query
// whose response comes back as text with a line end; "HEADer args" a
// command (empty text back). Arguments are comma-separated text values
// (see ScpiMgr::ScpiLineTokenizer), read as strictly as the parser reads
// parameters (ScpiArg's conversions), so a line runs only where the same
// values sent over SCPI would. Failures leave as ScpiException: an empty
// header -113, room for a value that holds none -109, text that is no
// value of the item's kind -220, and whatever the execution raises.
std::string ExecuteScpiLine(const std::string& line);

namespace ScpiMgr {

// Presets every item with the preset flag, in priority order: Preset, then
// Apply on the item and every ancestor. A ScpiException ends the walk and
// reaches the caller (after its log line).
void Preset();

// Base of the walks over the priority list: Visit for every entry, priority
// 100 down to 0, equal priorities in registration order.
class TraverseLeavesWithPrty {
 public:
  virtual ~TraverseLeavesWithPrty() = default;
  void Traverse();
  virtual void Visit(ScpiItem* item) = 0;
};

class PresetItems : public TraverseLeavesWithPrty {
 public:
  void Visit(ScpiItem* item) override;
};

// Writes the state line of every visited item that carries the save flag.
class SaveItems : public TraverseLeavesWithPrty {
 public:
  explicit SaveItems(std::ostream& out) : out_(out) {}
  void Visit(ScpiItem* item) override;
  // The item's line whatever its flags: query, then "<path> <values>\n".
  void WriteLine(ScpiItem* item);

 private:
  std::ostream& out_;
};

// How a recall treats each line it ran.
class IRecallErrHandler {
 public:
  virtual void OnLineOk(const std::string& line) = 0;
  // The line threw; true goes on with the next line, false ends the recall.
  virtual bool OnLineError(const std::string& line) = 0;

 protected:
  ~IRecallErrHandler() = default;
};

// Writes "Recall failed> <line>" to the standard error stream and stops.
class RecallErrHandler : public IRecallErrHandler {
 public:
  void OnLineOk(const std::string&) override {}
  bool OnLineError(const std::string& line) override;
};

}  // namespace ScpiMgr

// Replays the stream line by line with ExecuteScpiLine; empty lines are
// skipped. A failing line goes to the handler (null: RecallErrHandler),
// which decides whether the recall goes on. A read error of the stream
// before its end raises ScpiException(-200).
void RecallItems(std::istream& in, ScpiMgr::IRecallErrHandler* handler = nullptr);

namespace ScpiMgr {

// One line of SCPI text cut into tokens from a current position.
//
// A quoted part ("..." or '...', a doubled quote inside standing for one),
// or a part from "{" or "[" to the closing "}" or "]", is one piece of a
// token: separators inside it cut nothing. Tokens are trimmed of blanks,
// tabs and line ends and otherwise kept as written (quotes, braces and
// brackets included): what a value's text means is for the item that
// takes it to read (ScpiArg's conversions).
class ScpiLineTokenizer {
 public:
  explicit ScpiLineTokenizer(std::string line) : line_(std::move(line)) {}
  // True at the end of the line.
  bool IsLast() const { return pos_ >= line_.size(); }
  // The next token, from the first character that is not a separator to
  // the next separator (left for the next call); nullopt when only
  // separators are left. Calling it at the end of the line is a
  // programming error (assertion "!IsLast()").
  std::optional<std::string> NextArgToken(std::string_view separators);
  // The next value: the text up to the next comma (the comma is passed);
  // nullopt when no value is left. An empty text stands where the line
  // leaves room for a value but holds none ("A ", "A 1,,2", "A 1,").
  std::optional<std::string> NextValue();

 private:
  void SkipQuotedPart();

  std::string line_;
  size_t pos_ = 0;
  bool afterComma_ = false;  // the last value ended at a comma
};

}  // namespace ScpiMgr
