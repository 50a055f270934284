/*
 * Reads the two tab-separated data files into a CommandTable and checks them on the way. Reader
 * cuts a stream into numbered lines of fields, RowReader turns the fields of one line into a
 * CommandRow, and ReadSyntax then adds optional paths and unframed answers to the finished rows.
 * Both readers append to one error list, and a broken row is still stored so that later rows are
 * checked as well; success means that the list did not grow. The functions at the end derive
 * spellings, identifiers and headers from names and rows.
 */
#include "rows.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <map>
#include <set>

namespace tablegen {
namespace {

// Columns of commands.tsv.
enum Column { kFcod, kHeader, kSet, kQuery, kChoices, kSpecial, kTree, kNote, kColumnCount };

struct SpecialWord {
  const char* word;
  Special special;
};
constexpr SpecialWord kSpecialWords[] = {
    {"", Special::none},      {"idn", Special::idn}, {"opt", Special::opt}, {"trg", Special::trg},
    {"gettrg", Special::gettrg}, {"opc", Special::opc}, {"wai", Special::wai}, {"missing", Special::missing},
};

// The directions each hand-made row must have, as the data spell them.
struct SpecialShape {
  // The set and query columns are compared as raw text with these words, so an equivalent but
  // differently written column is refused.
  Special special;
  const char* set;
  const char* query;
};
constexpr SpecialShape kSpecialShapes[] = {
    {Special::idn, "-", "->block"}, {Special::opt, "-", "->block"}, {Special::trg, "none", "-"},
    {Special::gettrg, "none", "-"}, {Special::opc, "none", "->int"}, {Special::wai, "none", "-"},
    {Special::missing, "-", "-"},
};

// The parser reads mnemonics of at most 12 characters.
constexpr size_t kMaxMnemonic = 12;

// Splits at every separator, keeping empty fields.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    // There is one field more than there are separators: "A||B" gives three fields, and an empty
    // text gives one empty field. Callers for which empty means "nothing" must test for it first.
    fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// Couples the caller's error list with the name of one input. The list is held by reference and
// must outlive the reader; ErrorCount counts what is in the whole list, so callers compare it
// before and after a step.
class Reader {
 public:
  Reader(std::vector<std::string>& errors, std::string file) : errors_(errors), file_(std::move(file)) {}

  void Fail(int line, const std::string& text) { errors_.push_back(file_ + ":" + std::to_string(line) + ": " + text); }
  size_t ErrorCount() const { return errors_.size(); }

  // The data lines of a stream: the column line and empty lines left out.
  std::vector<std::pair<int, std::vector<std::string>>> Lines(std::istream& in) {
    std::vector<std::pair<int, std::vector<std::string>>> lines;
    std::string text;
    // The counter also advances for skipped lines, so messages give the position in the real file.
    for (int line = 1; std::getline(in, text); ++line) {
      // Removes the carriage return of a CRLF line end, which would otherwise stick to the last
      // field.
      if (!text.empty() && text.back() == '\r') text.pop_back();
      // The column line is recognised by its leading "#", so any other line that starts with "#"
      // is skipped too.
      if (text.empty() || text[0] == '#') continue;
      lines.emplace_back(line, Split(text, '\t'));
    }
    return lines;
  }

 private:
  std::vector<std::string>& errors_;
  std::string file_;
};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A mnemonic as the parser reads it: a letter, then letters, digits and
// "_"; capitals first (the short form), then only lower-case letters and
// digits. `leadingUnderscore` admits the trigger keyword "_TRG".
bool WellFormedMnemonic(const std::string& name, bool leadingUnderscore) {
  if (name.empty() || !(IsUpper(name[0]) || (leadingUnderscore && name[0] == '_'))) return false;
  // Set by the first lower-case letter and never cleared: "CALCulate" passes, while "CALcU" fails
  // at the U. Digits are accepted on both sides, "_" only before the first lower-case letter.
  bool inRest = false;
  for (char c : name) {
    if (IsLower(c)) inRest = true;
    const bool allowed = IsUpper(c) || IsDigit(c) || c == '_' || IsLower(c);
    if (!allowed || (inRest && (IsUpper(c) || c == '_'))) return false;
  }
  return ShortForm(name).size() <= kMaxMnemonic;
}

bool ParseKind(const std::string& word, Kind& kind) {
  for (size_t i = 0; i < std::size(kKindWords); ++i)
    if (word == kKindWords[i]) {
      // The position of the word is the value of the kind, so kKindWords must stay in the order of
      // the Kind enumerators: "enum" is at index 3, as is Kind::enumeration.
      kind = static_cast<Kind>(i);
      return true;
    }
  return false;
}

bool ParseKinds(const std::string& text, std::vector<Kind>& kinds) {
  // Empty text means no kinds, as on the left of "->int". Without this test Split would give one
  // empty word, which matches no kind.
  if (text.empty()) return true;
  for (const std::string& word : Split(text, ',')) {
    Kind k;
    if (!ParseKind(word, k)) return false;
    kinds.push_back(k);
  }
  return true;
}

size_t EnumCount(const Direction& d) {
  const auto isEnum = [](Kind k) { return k == Kind::enumeration; };
  return static_cast<size_t>(std::count_if(d.params.begin(), d.params.end(), isEnum) +
                             std::count_if(d.results.begin(), d.results.end(), isEnum));
}

class RowReader {
 public:
  explicit RowReader(Reader& reader) : r_(reader) {}

  bool Read(int line, std::vector<std::string> fields, CommandRow& row) {
    const size_t before = r_.ErrorCount();
    if (fields.size() > kColumnCount) r_.Fail(line, "more than " + std::to_string(kColumnCount) + " columns");
    // Missing columns at the end become empty and surplus ones are dropped, so each column index
    // below is valid.
    fields.resize(kColumnCount);
    row.line = line;
    row.header = fields[kHeader];
    row.tree = fields[kTree] == "-" ? "" : fields[kTree];
    ReadFcod(line, fields[kFcod], row);
    // The special word is read before the directions and the header, whose checks depend on it.
    // The choices follow the directions because their number is compared with the enum kinds found
    // there.
    ReadSpecial(line, fields[kSpecial], row);
    ReadDirections(line, fields[kSet], fields[kQuery], row);
    if (row.special != Special::missing) ReadHeader(line, row);
    ReadChoices(line, fields[kChoices], row);
    CheckSpecialShape(line, fields[kSet], fields[kQuery], row);
    return r_.ErrorCount() == before;
  }

 private:
  void ReadFcod(int line, const std::string& text, CommandRow& row) {
    // Six digits at most keep std::stoi within the range of int. After a failure fcod stays -1,
    // and ReadCommandTable then leaves out its sequence check for the row.
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit) || text.size() > 6)
      r_.Fail(line, "command number \"" + text + "\" is not a number");
    else
      row.fcod = std::stoi(text);
  }

  void ReadSpecial(int line, const std::string& text, CommandRow& row) {
    for (const SpecialWord& w : kSpecialWords)
      if (text == w.word) {
        row.special = w.special;
        return;
      }
    r_.Fail(line, "unknown special \"" + text + "\"");
  }

  void ReadDirections(int line, const std::string& set, const std::string& query, CommandRow& row) {
    // "-" means that the command has no set direction, while "none" means a set without
    // parameters.
    if (set != "-") {
      row.set.present = true;
      if (set != "none" && !ParseKinds(set, row.set.params)) r_.Fail(line, "bad set kinds \"" + set + "\"");
    }
    if (query != "-") {
      row.query.present = true;
      const size_t arrow = query.find("->");
      // "int->real" takes an integer and returns a real; "->int" has no parameters. "int->" is
      // refused because a query needs a result.
      if (arrow == std::string::npos || !ParseKinds(query.substr(0, arrow), row.query.params) ||
          !ParseKinds(query.substr(arrow + 2), row.query.results) || row.query.results.empty())
        r_.Fail(line, "bad query kinds \"" + query + "\"");
    }
    if (!row.set.present && !row.query.present && row.special != Special::missing)
      r_.Fail(line, "a command without set and query");
  }

  void ReadHeader(int line, CommandRow& row) {
    const std::string& h = row.header;
    if (!h.empty() && (h[0] == '*' || h[0] == '_')) {
      row.common = true;
      // "*IDN?" becomes the keyword IDN, while "_TRG" keeps its underscore as part of the name. A
      // common command always gets a path of exactly one keyword, which PathIdent relies on.
      std::string keyword = h[0] == '*' ? h.substr(1) : h;
      if (!keyword.empty() && keyword.back() == '?') keyword.pop_back();
      if (!WellFormedMnemonic(keyword, true)) r_.Fail(line, "bad common command \"" + h + "\"");
      row.path.push_back({keyword, false});
      if (row.tree.empty() && row.special != Special::trg) r_.Fail(line, "a common command without its tree header");
      return;
    }
    if (h.size() < 2 || h[0] != ':') {
      r_.Fail(line, "header \"" + h + "\" does not begin with \":\"");
      return;
    }
    // ":CALCulate:AM%d:X" gives CALCulate, AM with a suffix, and X. A doubled colon gives an empty
    // element, which the mnemonic check refuses.
    for (std::string element : Split(h.substr(1), ':')) {
      Keyword k;
      if (element.size() > 2 && element.compare(element.size() - 2, 2, "%d") == 0) {
        k.suffixed = true;
        element.resize(element.size() - 2);
      }
      k.name = element;
      if (!WellFormedMnemonic(k.name, false)) r_.Fail(line, "bad keyword \"" + element + "\" in " + h);
      // A suffix behind a trailing digit could not be told from the name.
      if (k.suffixed && !k.name.empty() && IsDigit(k.name.back()))
        r_.Fail(line, "suffixed keyword \"" + k.name + "\" ends in a digit");
      row.path.push_back(k);
    }
    if (SuffixCount(row) > 9) r_.Fail(line, "more than nine numeric suffixes");
  }

  void ReadChoices(int line, const std::string& text, CommandRow& row) {
    if (!text.empty()) {
      // Semicolons separate the lists and bars the mnemonics within one: "A|B;C" is two lists, the
      // first with two mnemonics.
      for (const std::string& list : Split(text, ';')) {
        std::vector<std::string> mnemonics = Split(list, '|');
        std::set<std::string> seen;
        for (const std::string& m : mnemonics) {
          if (!WellFormedMnemonic(m, false)) r_.Fail(line, "bad mnemonic \"" + m + "\"");
          // Compares long forms, so words that differ only in case count as the same. Clashes
          // between a short form and another word are left to CheckChoiceList.
          if (!seen.insert(LongForm(m)).second) r_.Fail(line, "mnemonic \"" + m + "\" listed twice");
        }
        row.choices.push_back(std::move(mnemonics));
      }
    }
    // Set and query both count their lists from the first one, so the larger count is needed and
    // not the sum: set "enum" with query "->enum" takes one list.
    const size_t needed = std::max(EnumCount(row.set), EnumCount(row.query));
    if (row.choices.size() != needed)
      r_.Fail(line, std::to_string(needed) + " character-data positions but " + std::to_string(row.choices.size()) +
                        " choice lists");
  }

  void CheckSpecialShape(int line, const std::string& set, const std::string& query, const CommandRow& row) {
    // Ordinary rows have no entry in the table and pass unchecked.
    for (const SpecialShape& s : kSpecialShapes)
      if (s.special == row.special && (set != s.set || query != s.query))
        r_.Fail(line, "a hand-made row needs set \"" + std::string(s.set) + "\" and query \"" + s.query + "\"");
  }

  Reader& r_;
};

// The keyword path of a header, "%d" included, as ":A:B%d:C" prefixes.
bool HasPathPrefix(const std::string& header, const std::string& prefix) {
  return header.size() >= prefix.size() && header.compare(0, prefix.size(), prefix) == 0 &&
         (header.size() == prefix.size() || header[prefix.size()] == ':');
}

void ReadSyntax(Reader& r, std::istream& in, CommandTable& table) {
  // Points into table.rows, so no row may be added or removed while this map is in use.
  std::map<std::string, CommandRow*> byHeader;
  for (CommandRow& row : table.rows)
    if (!row.header.empty()) byHeader[row.header] = &row;
  for (auto& [line, fields] : r.Lines(in)) {
    // Short lines are filled with empty fields, so form and header can be read without a size
    // check.
    fields.resize(3);
    const std::string& form = fields[0];
    const std::string& header = fields[1];
    if (form == "optional") {
      const bool used = std::any_of(table.rows.begin(), table.rows.end(),
                                    [&](const CommandRow& row) { return !row.common && HasPathPrefix(row.header, header); });
      if (!used) r.Fail(line, "no header begins with \"" + header + "\"");
      if (header.size() >= 2 && header.compare(header.size() - 2, 2, "%d") == 0)
        r.Fail(line, "an optional keyword with a numeric suffix would lose its level value");
      table.optionalPaths.push_back(header);
    } else if (form == "unframed") {
      const auto it = byHeader.find(header);
      // The lookup result is tested first, because an unknown header has no row to look into. One
      // block among the results is enough.
      const bool hasBlock = it != byHeader.end() &&
                            std::count(it->second->query.results.begin(), it->second->query.results.end(), Kind::block);
      if (!hasBlock) r.Fail(line, "\"" + header + "\" has no block answer");
      else it->second->unframedBlock = true;
    } else {
      r.Fail(line, "unknown form \"" + form + "\"");
    }
  }
}

}  // namespace

std::string ShortForm(const std::string& name) {
  // A name without lower-case letters is returned whole, so its short and long form are equal.
  const auto rest = std::find_if(name.begin(), name.end(), IsLower);
  return std::string(name.begin(), rest);
}

std::string LongForm(const std::string& name) {
  std::string text = name;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool ReadCommandTable(std::istream& commands, const std::string& commandsName, std::istream& syntax,
                      const std::string& syntaxName, CommandTable& table, std::vector<std::string>& errors) {
  const size_t before = errors.size();
  Reader rows(errors, commandsName);
  RowReader rowReader(rows);
  for (auto& [line, fields] : rows.Lines(commands)) {
    CommandRow row;
    rowReader.Read(line, std::move(fields), row);
    // Numbers must run from 0 without gaps, so the table has to be empty on entry. With 0, 1, 3
    // the third row is reported as "3 where 2 is next".
    if (row.fcod >= 0 && row.fcod != static_cast<int>(table.rows.size()))
      rows.Fail(line, "command number " + std::to_string(row.fcod) + " where " + std::to_string(table.rows.size()) +
                          " is next");
    // The position replaces the number that was read, which keeps rows[i].fcod == i even for a
    // faulty row.
    row.fcod = static_cast<int>(table.rows.size());
    table.rows.push_back(std::move(row));
  }
  if (table.rows.empty()) rows.Fail(0, "no command rows");
  std::set<std::string> headers;
  for (const CommandRow& row : table.rows)
    if (!row.header.empty() && !headers.insert(row.header).second)
      rows.Fail(row.line, "header \"" + row.header + "\" listed twice");
  Reader syntaxReader(errors, syntaxName);
  // Runs after all rows are stored, because it searches them by header and keeps pointers to them.
  ReadSyntax(syntaxReader, syntax, table);
  return errors.size() == before;
}

std::string PathIdent(const CommandRow& row) {
  std::string ident = "SCPI";
  if (row.common) {
    std::string tree = row.tree;
    // Leading colons would give an empty first name and a doubled "_". For an empty tree
    // find_first_not_of returns npos, and erase then simply leaves the text empty.
    tree.erase(0, tree.find_first_not_of(':'));
    // Without a tree header the keyword itself is used: "_TRG" gives "SCPI_IEEE4882__TRG", its own
    // underscore following the joining one.
    if (tree.empty()) tree = "IEEE4882:" + row.path.front().name;
    for (const std::string& name : Split(tree, ':')) ident += "_" + name;
    return ident;
  }
  // Suffixes leave no trace and the case of the names is kept: ":CALCulate:AM%d:X" gives
  // "SCPI_CALCulate_AM_X".
  for (const Keyword& k : row.path) ident += "_" + k.name;
  return ident;
}

std::string SentHeader(const CommandRow& row) { return row.common ? row.tree : row.header; }

int SuffixCount(const CommandRow& row) {
  // Counting marked keywords equals counting "%d", because ReadHeader strips one marker per
  // keyword and refuses names that still contain "%".
  return static_cast<int>(std::count_if(row.path.begin(), row.path.end(), [](const Keyword& k) { return k.suffixed; }));
}

}  // namespace tablegen
