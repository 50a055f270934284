/*
 * Merges the checked command rows into two keyword trees and lays out the texts of each node so
 * that the parser's binary search can find them. BuildKeywordTrees drives TreeBuilder in three
 * passes: rows are added to shared nodes, optional keywords are marked, and Finish then derives
 * texts and default entries from the result, so it has to come last. ArrangeTexts decides which
 * keywords need two separate spellings. Problems go to the caller's error list and the work
 * continues, so one run can report several.
 */
#include "keywords.h"

#include <algorithm>
#include <set>

namespace tablegen {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Keeps only a reference to the caller's error list, which must outlive the builder; the trees are
// passed into each call.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::vector<std::string>& errors) : errors_(errors) {}

  void AddRow(KeywordNode& root, const CommandRow& row) {
    KeywordNode* node = &root;
    for (size_t i = 0; i < row.path.size(); ++i) {
      KeywordEntry& entry = Find(*node, row.path[i], row);
      if (i + 1 == row.path.size()) {
        // Different headers can end at one keyword: "*OPC" and "*OPC?" both have the path OPC,
        // because the reader drops the question mark. The later number replaces the earlier one,
        // but the message already makes the build fail.
        if (entry.fcod >= 0) Fail(row, "ends at the keyword of command " + std::to_string(entry.fcod));
        entry.fcod = row.fcod;
      } else {
        // Headers with the same beginning share nodes, so only the first header that goes deeper
        // creates the child. An entry can hold both a command number and a child.
        if (!entry.child) entry.child = std::make_unique<KeywordNode>();
        node = entry.child.get();
      }
    }
  }

  // Marks the last keyword of an optional path; the path was checked to be
  // the prefix of a header when the data were read.
  void MarkOptional(KeywordNode& root, const std::string& path) {
    KeywordNode* node = &root;
    KeywordEntry* entry = nullptr;
    // Skips the leading colon. For ":A:B" the loop reads A at 1 and B at 3 and leaves start at 5,
    // beyond the size of 4, which is how the test after the loop knows that the whole path was
    // found.
    size_t start = 1;
    while (node && start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string name = path.substr(start, end - start);
      if (name.size() > 2 && name.compare(name.size() - 2, 2, "%d") == 0) name.resize(name.size() - 2);
      entry = Lookup(*node, name);
      if (!entry) break;
      // A keyword without a child ends the loop; if the path still has keywords, start is then not
      // past its end and the path is reported.
      node = entry->child.get();
      start = end + 1;
    }
    if (entry && start > path.size())
      entry->optional = true;
    else
      errors_.push_back("syntax: optional path " + Quoted(path) + " names no keyword");
  }

  // Texts, order and default entry of every node below `node`.
  void Finish(KeywordNode& node, const std::string& where) {
    node.texts.clear();
    const KeywordEntry* optional = nullptr;
    for (const auto& entry : node.entries) {
      for (KeywordText& t : TextsOf(*entry)) node.texts.push_back(std::move(t));
      if (entry->optional) {
        if (optional)
          errors_.push_back("keywords below " + Quoted(where) + ": both " + optional->keyword.name + " and " +
                            entry->keyword.name + " are optional");
        optional = entry.get();
      }
    }
    for (const std::string& problem : ArrangeTexts(node.texts))
      errors_.push_back("keywords below " + Quoted(where) + ": " + problem);
    node.defaultIndex = -1;
    // The index can be taken only now, because arranging sorts the texts and may split some. A
    // keyword with two texts gets the index of the first, its short spelling.
    for (size_t i = 0; i < node.texts.size() && optional; ++i)
      if (node.texts[i].entry == optional) {
        node.defaultIndex = static_cast<int>(i);
        break;
      }
    for (const auto& entry : node.entries)
      if (entry->child) Finish(*entry->child, where + ":" + entry->keyword.name);
  }

 private:
  // Comparing long forms ignores case, so "TRACe" and "TRACE" meet at one entry and Find can
  // report the disagreement.
  static KeywordEntry* Lookup(KeywordNode& node, const std::string& name) {
    for (const auto& entry : node.entries)
      if (LongForm(entry->keyword.name) == LongForm(name)) return entry.get();
    return nullptr;
  }

  KeywordEntry& Find(KeywordNode& node, const Keyword& keyword, const CommandRow& row) {
    if (KeywordEntry* entry = Lookup(node, keyword.name)) {
      if (entry->keyword.name != keyword.name)
        Fail(row, "spells " + entry->keyword.name + " as " + keyword.name);
      if (entry->keyword.suffixed != keyword.suffixed)
        Fail(row, "gives " + keyword.name + " a numeric suffix where another header does not");
      return *entry;
    }
    // Each entry has its own allocation, so the references returned here and the entry pointers
    // kept in the texts stay valid when the vector grows.
    node.entries.push_back(std::make_unique<KeywordEntry>());
    node.entries.back()->keyword = keyword;
    return *node.entries.back();
  }

  void Fail(const CommandRow& row, const std::string& text) {
    errors_.push_back("commands: line " + std::to_string(row.line) + ": " + row.header + " " + text);
  }

  std::vector<std::string>& errors_;
};

}  // namespace

std::vector<KeywordText> TextsOf(const KeywordEntry& entry) {
  const std::string shortForm = ShortForm(entry.keyword.name);
  const std::string longForm = LongForm(entry.keyword.name);
  // The short form has no lower-case letters and is therefore a prefix of the long form, so
  // cutting by its length leaves exactly the rest.
  if (!entry.keyword.suffixed) return {KeywordText{shortForm, longForm.substr(shortForm.size()), &entry}};
  std::vector<KeywordText> texts{KeywordText{shortForm + "*", "", &entry}};
  if (longForm != shortForm) texts.push_back(KeywordText{longForm + "*", "", &entry});
  return texts;
}

std::vector<std::string> SortAndCheckTexts(std::vector<KeywordText>& texts) {
  std::sort(texts.begin(), texts.end(),
            [](const KeywordText& a, const KeywordText& b) { return a.Spelled() < b.Spelled(); });
  std::vector<std::string> problems;
  for (const KeywordText& t : texts) {
    const std::string longForm = t.Spelled();
    for (const KeywordText& other : texts) {
      // Two texts of one keyword lead to the same entry and cannot be mistaken for each other.
      if (other.entry == t.entry) continue;
      const std::string between = other.Spelled();
      // A shared spelling is reported twice, once from each side. A text with an empty rest can
      // fail only here, since its range from short to long form is empty.
      if (between == longForm)
        problems.push_back(Quoted(longForm) + " spells two keywords");
      else if (between >= t.shortForm && between < longForm)
        problems.push_back(Quoted(between) + " sorts between " + Quoted(t.shortForm) + " and " + Quoted(longForm) +
                           ", so the short form is not found");
    }
  }
  return problems;
}

std::vector<std::string> ArrangeTexts(std::vector<KeywordText>& texts) {
  std::vector<std::string> problems = SortAndCheckTexts(texts);
  if (problems.empty()) return problems;
  // Every text whose short and long form enclose another text is split.
  std::vector<KeywordText> arranged;
  for (const KeywordText& t : texts) {
    const std::string longForm = t.Spelled();
    // With DCBus and DCBLock, "DCBLOCK" lies from "DCB" up to "DCBUS", so DCBus is split; "DCBUS"
    // sorts after "DCBLOCK", so DCBLock stays whole.
    const bool encloses = !t.rest.empty() && std::any_of(texts.begin(), texts.end(), [&](const KeywordText& other) {
      return other.entry != t.entry && other.Spelled() >= t.shortForm && other.Spelled() < longForm;
    });
    if (!encloses) {
      arranged.push_back(t);
      continue;
    }
    arranged.push_back(KeywordText{t.shortForm, "", t.entry});
    arranged.push_back(KeywordText{longForm, "", t.entry});
  }
  texts = std::move(arranged);
  // The halves were appended side by side and need sorting again. INT beside INTeger still fails
  // here: the split gives a second text "INT".
  return SortAndCheckTexts(texts);
}

std::vector<std::string> CheckChoiceList(const std::vector<std::string>& mnemonics) {
  std::vector<std::string> problems;
  for (size_t j = 0; j < mnemonics.size(); ++j) {
    // MAXimum followed by MAX is reported because both have the short form MAX; the reverse order
    // is reported too.
    const std::set<std::string> later{ShortForm(mnemonics[j]), LongForm(mnemonics[j])};
    for (size_t i = 0; i < j; ++i) {
      const std::string earlierShort = ShortForm(mnemonics[i]);
      const std::string earlierLong = LongForm(mnemonics[i]);
      if (later.count(earlierShort) || later.count(earlierLong))
        problems.push_back(mnemonics[j] + " is spelled like " + mnemonics[i] + ", which comes first");
    }
  }
  return problems;
}

bool BuildKeywordTrees(const CommandTable& table, KeywordTrees& trees, std::vector<std::string>& errors) {
  const size_t before = errors.size();
  TreeBuilder builder(errors);
  for (const CommandRow& row : table.rows) {
    if (row.special == Special::missing) continue;
    builder.AddRow(row.common ? trees.common : trees.commands, row);
    for (const auto& list : row.choices)
      for (const std::string& problem : CheckChoiceList(list))
        errors.push_back("commands: line " + std::to_string(row.line) + ": choices: " + problem);
  }
  // Needs all rows in the tree first, and must precede Finish, which reads the optional marks.
  for (const std::string& path : table.optionalPaths) builder.MarkOptional(trees.commands, path);
  builder.Finish(trees.commands, "");
  builder.Finish(trees.common, "*");
  return errors.size() == before;
}

}  // namespace tablegen
