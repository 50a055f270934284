// The command lists: one CSV row per command with its group, header, forms,
// kinds, ranges, defaults, errors, description, keys and automation path;
// the registered variables; and the lists of the commands that restart the
// measurement and of the data arrays of state-and-data files.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "GenFile.h"
#include "MenuMgr/MenuMgr.h"
#include "ScpiGen/ScpiGen.h"
#include "ScpiGen/ScpiOps.h"
#include "ScpiGen/ScpiTraverser.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMenu.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "ScpiMgr/ScpiVar.h"
#include "stx/string.h"

namespace ScpiGen {
namespace {

// The same text BaseGetStrOp::Apply puts in a cell before the rule runs, so TrimRule writing it
// gives the same result as leaving the cell alone.
constexpr const char* kNone = " -";
constexpr const char* kTick = " v";

template <class T>
std::string ValueText(const T& value) {
  return ScpiArg(value).ToText(false);
}

bool CommandForm(const ScpiItem& item) { return item.HasFlag(ScpiItem::F_COMMAND); }
bool QueryForm(const ScpiItem& item) { return item.HasFlag(ScpiItem::F_QUERY); }

// ---- column rules: each replaces " -" for the kinds it knows ------------------

using Rule = void (*)(const ScpiItem&, std::string&);

// Adapts a plain function to BaseGetStrOp, whose Apply calls the rule once for a leaf and once per
// argument for a method. The argument results are joined by line feeds in iteration order, so the
// lines of a method's Type, Range or Unit cell stand beside the argument names SubCell lists.
class ColumnOp final : public BaseGetStrOp {
 public:
  explicit ColumnOp(Rule rule) : rule_(rule) {}

 protected:
  void Kind(const ScpiItem& leaf, std::string& text) const override { rule_(leaf, text); }

 private:
  Rule rule_;
};

void TypeRule(const ScpiItem& leaf, std::string& text) {
  // Indexed by GetType, so the order must follow the numbering of the T_ constants. Slot 0 is null
  // and the test below keeps it from being assigned to a string; a type outside the table keeps "
  // -".
  static const char* const kTypes[] = {nullptr, "int", "real", "enum", "string", "bool", "array", "block"};
  const int type = leaf.GetType();
  if (type > 0 && type < static_cast<int>(std::size(kTypes))) text = kTypes[type];
}

// The limit is the magnitude from which a bound counts as open. Both sides must reach it for the
// cell to stay " -": with limit 65536, bounds of -65536 and 65536 print nothing, while 0 and
// 100000 are printed because the lower one is a real limit.
template <class T>
void NumberRange(const ScpiVar_Num<T>& leaf, double limit, std::string& text) {
  // A discrete number accepts listed values, so its choices are shown before the bounds are even
  // looked at.
  if (leaf.GetDiscrete()) {
    text = LeafChoicesText(leaf);
    return;
  }
  const T lo = leaf.GetAbsMin(), hi = leaf.GetAbsMax();
  if (lo <= -limit && hi >= limit) return;
  text = ValueText(lo) + " ~ " + ValueText(hi);
}

// The static_casts are unchecked and rely on GetType naming the leaf's real class; a new type
// needs its own case here and a matching cast.
void RangeRule(const ScpiItem& leaf, std::string& text) {
  switch (leaf.GetType()) {
    case ScpiItem::T_INT: NumberRange(static_cast<const ScpiVar_Num<long>&>(leaf), 65536, text); break;
    case ScpiItem::T_REAL: NumberRange(static_cast<const ScpiVar_Num<double>&>(leaf), 9.8e37, text); break;
    case ScpiItem::T_STR: {
      const int max = static_cast<const ScpiVar_STR&>(leaf).GetMaxLen();
      // A string limited only by SCPI_MAX_STR_LEN has no limit of its own and keeps " -".
      if (max < SCPI_MAX_STR_LEN) text = std::to_string(max) + " chars";
      break;
    }
    case ScpiItem::T_BOOL: text = "ON|OFF|1|0"; break;
    case ScpiItem::T_ENUM: text = LeafChoicesText(leaf); break;
    case ScpiItem::T_ARRAY:
      // The upper count is the capacity of the stored array, not the number of elements it holds
      // at the moment.
      text = "1..." + std::to_string(static_cast<const ScpiVar_ARRAY&>(leaf).GetValue().capacity());
      break;
    default: break;
  }
}

void RangeIdRule(const ScpiItem& leaf, std::string& text) {
  if (std::string range = LeafRangeText(leaf); !range.empty()) text = std::move(range);
}

// Clipping and truncation concern values being set, so a leaf without a command form keeps " -",
// as do the kinds that have neither setting.
void TrimRule(const ScpiItem& leaf, std::string& text) {
  if (!CommandForm(leaf)) return;
  switch (leaf.GetType()) {
    case ScpiItem::T_INT: text = static_cast<const ScpiVar_Num<long>&>(leaf).GetClip() ? kTick : kNone; break;
    case ScpiItem::T_REAL: text = static_cast<const ScpiVar_Num<double>&>(leaf).GetClip() ? kTick : kNone; break;
    case ScpiItem::T_STR: text = static_cast<const ScpiVar_STR&>(leaf).GetTruncate() ? kTick : kNone; break;
    default: break;
  }
}

// The default of a queryable leaf that presets; a STR default is quoted.
void InitialRule(const ScpiItem& leaf, std::string& text) {
  std::string initial;
  // Integers are handled here from their own default and preset flag; the other kinds get their
  // text from LeafInitialText. An empty result from either branch leaves " -" in place.
  if (leaf.GetType() == ScpiItem::T_INT) {
    const auto& integer = static_cast<const ScpiVar_Num<long>&>(leaf);
    if (QueryForm(leaf) && !integer.GetKeepOnPreset()) initial = ValueText(integer.GetDefault());
  } else {
    initial = LeafInitialText(leaf);
  }
  if (!initial.empty()) text = std::move(initial);
}

void ResolutionRule(const ScpiItem& leaf, std::string& text) {
  if (leaf.GetType() == ScpiItem::T_INT) {
    const long res = static_cast<const ScpiVar_Num<long>&>(leaf).GetRes();
    // A step of 1 is no restriction for an integer, so 1 keeps " -" while 5 is printed.
    if (res >= 2) text = ValueText(res);
  } else if (leaf.GetType() == ScpiItem::T_REAL) {
    const double res = static_cast<const ScpiVar_Num<double>&>(leaf).GetRes();
    // The small threshold stands in for a comparison with zero: a real without a step, or with a
    // negligible one, keeps " -".
    if (res > 1e-15) text = ValueText(res);
  }
}

void UnitRule(const ScpiItem& leaf, std::string& text) {
  // Points at the unit string held by the leaf, which outlives this call; it stays null for kinds
  // that carry no unit.
  const std::string* unit = nullptr;
  if (leaf.GetType() == ScpiItem::T_INT) unit = &static_cast<const ScpiVar_Num<long>&>(leaf).GetUnit();
  if (leaf.GetType() == ScpiItem::T_REAL) unit = &static_cast<const ScpiVar_Num<double>&>(leaf).GetUnit();
  if (unit && !unit->empty()) text = *unit;
}

// ---- cells of the row's item itself ---------------------------------------------

std::string SubCell(const ScpiItem& item) {
  if (item.GetType() != ScpiItem::T_METHOD) return {};
  // The "(*)" mark singles out arguments that can be set but not read back while the method itself
  // has a query form. In a command-only method this would hold for each such argument, so none is
  // marked.
  const bool methodCommandOnly = CommandForm(item) && !QueryForm(item);
  std::string text;
  bool first = true;
  auto it = item.CreateIterator();
  // IsLast means past the end here: CurrentItem is read only while it is false, so a method
  // without arguments gives an empty cell.
  for (it->First(); !it->IsLast(); it->Next(), first = false) {
    const ScpiItem& arg = *it->CurrentItem();
    const bool argCommandOnly = CommandForm(arg) && !QueryForm(arg);
    text += (first ? "" : "\n") + arg.GetKey() + (argCommandOnly && !methodCommandOnly ? "(*)" : "");
  }
  return text;
}

// An empty cell stands for an item with both forms, and also for one with neither.
std::string FormsCell(const ScpiItem& item) {
  if (CommandForm(item) && !QueryForm(item)) return "C";
  if (QueryForm(item) && !CommandForm(item)) return "Q";
  return {};
}

std::string ErrorCell(const ScpiItem& item) {
  std::string text;
  for (int declared : ScpiMgr::ScpiDeclaredErrors(&item)) {
    // A declared error is first mapped to its number, and the message is then looked up by that
    // number, so the two parts of the line agree.
    const int number = ScpiErrorNumber(ScpiErrorCode(declared));
    text += (text.empty() ? "" : "\n") + std::to_string(number) + ", \"" +
            std::string(ScpiErrorMessage(ScpiErrorCode(number))) + "\"";
  }
  return text;
}

// The menu paths of the keys bound to an item, one a line.
std::string MenuCell(const MenuMgr::MenuPage* menuRoot, const ScpiMgr::ScpiKeyIndex& keys, const ScpiItem& item) {
  const auto found = keys.find(&item);
  if (found == keys.end()) return {};
  std::string text;
  for (const MenuMgr::MenuPage* key : found->second) {
    std::string path;
    // Climbs from the key to its ancestors and puts each label in front, so the path reads from
    // the top down. The menu root itself is left out, and the null test ends the climb for a page
    // that does not lie under it. OneLine keeps a label from breaking the one-path-per-line
    // layout.
    for (const MenuMgr::MenuPage* p = key; p && p != menuRoot; p = p->GetParent())
      path = OneLine(p->GetLabel()) + (path.empty() ? "" : " -> ") + path;
    text += (text.empty() ? "" : "\n") + path;
  }
  return text;
}

// The file name of a source text, without folders and extension.
std::string FileStem(const std::string& file) {
  const size_t slash = file.rfind('\\');
  const size_t from = slash == std::string::npos ? 0 : slash + 1;
  // A dot in front of the file name belongs to a folder and is no extension: for a.b\Makefile the
  // name starts at 4 and the dot is at 1, so the whole of Makefile is kept.
  const size_t dot = file.rfind('.');
  return file.substr(from, dot == std::string::npos || dot < from ? std::string::npos : dot - from);
}

// ---- the writers ------------------------------------------------------------------

class BaseScpiErsWriter : public ScpiTraverser {
 public:
  BaseScpiErsWriter(ScpiItem* start, int flags, bool instanceMode, std::string& out)
      : ScpiTraverser(start, flags, instanceMode), out_(out) {}

 protected:
  // Searches from the leaf towards the root, so the nearest node with a source file names the
  // group. A node with an empty file name is passed over, and GetSourceFile must return a non-null
  // pointer because it is dereferenced at once.
  std::string GroupCell() const {
    for (auto it = Path().rbegin(); it != Path().rend(); ++it)
      if (const auto* node = dynamic_cast<const ScpiNode*>(FinalTarget(**it)); node && *node->GetSourceFile())
        return FileStem(node->GetSourceFile());
    return {};
  }

  std::string MnemonicCell() const {
    const auto& path = Path();
    std::string text;
    if (path.size() >= 2 && path[path.size() - 2]->GetKey() == "IEEE4882") {
      text = "*" + path.back()->GetKey();
    } else {
      // Element 0 of the path is left out of the command text. An optional element with key SENSe
      // and count 4 becomes [:SENSe[1-4]]; in instance mode the range is omitted.
      for (size_t i = 1; i < path.size(); ++i) {
        const ScpiItem& element = *path[i];
        std::string part = ":" + element.GetKey();
        if (!InstanceMode() && element.GetCount() > 0) part += "[1-" + std::to_string(element.GetCount()) + "]";
        text += element.HasFlag(ScpiItem::F_OPTIONAL) ? EncloseText(part, "[]") : part;
      }
    }
    // Removes the marker wherever it occurs in the finished text, so a common command with key
    // IDN_Q is listed as *IDN.
    stx::EraseAll(text, "_Q");
    return text;
  }

  void WriteRow(const std::vector<std::string>& cells) {
    // CsvCell supplies the separator after each cell, so none is added here and a row ends in a
    // comma just as the title line does.
    for (const std::string& cell : cells) out_ += CsvCell(cell);
    out_ += "\n";
  }

  // Belongs to the caller and must outlive the writer, which is a temporary that does its whole
  // work in its constructor.
  std::string& out_;
};

// The order must match the cells built in FullListWriter::VisitLeaf, 19 in both; a column added in
// one place has to be added at the same position in the other.
constexpr const char* kFullTitles[] = {"Group",   "Mnemonic", "C/Q",    "Sub",   "Type",    "Range",
                                       "Range/id", "Trim",    "Initial", "Res",  "Unit",    "Preset",
                                       "SavRec",  "Backup",   "Error",  "Comment", "Menu", "Menu/Enum labels",
                                       "VBA"};

void WriteTitles(std::string& out, std::initializer_list<const char*> titles) {
  for (const char* title : titles) out += std::string(title) + ",";
  out += "\n";
}

class FullListWriter final : public BaseScpiErsWriter {
 public:
  FullListWriter(ScpiItem* start, int flags, bool instanceMode, const MenuMgr::MenuPage* menuRoot,
                 const ScpiMgr::ScpiKeyIndex& keys, std::string& out)
      : BaseScpiErsWriter(start, flags, instanceMode, out), menuRoot_(menuRoot), keys_(keys) {
    for (const char* title : kFullTitles) out_ += std::string(title) + ",";
    out_ += "\n";
    // The walk starts here and not in a base constructor, because VisitLeaf reaches this class
    // only once its own construction has begun, and it needs menuRoot_ and keys_ set.
    Run();
  }

 protected:
  void VisitLeaf(ScpiItem& item) override {
    // The Preset and SavRec ticks require a query form as well as the flag. The Backup column is a
    // constant blank.
    const bool query = QueryForm(item);
    WriteRow({GroupCell(), MnemonicCell(), FormsCell(item), SubCell(item), ColumnOp(&TypeRule).Apply(item),
              ColumnOp(&RangeRule).Apply(item), ColumnOp(&RangeIdRule).Apply(item), ColumnOp(&TrimRule).Apply(item),
              ColumnOp(&InitialRule).Apply(item), ColumnOp(&ResolutionRule).Apply(item),
              ColumnOp(&UnitRule).Apply(item), query && item.HasFlag(ScpiItem::F_PRESET) ? kTick : "",
              query && item.HasFlag(ScpiItem::F_SAVE) ? kTick : "", " ", ErrorCell(item), item.GetDescription(),
              MenuCell(menuRoot_, keys_, item), item.GetType() == ScpiItem::T_ENUM ? LeafChoicesText(item) : "",
              GetVbaPath()});
  }

 private:
  const MenuMgr::MenuPage* menuRoot_;
  const ScpiMgr::ScpiKeyIndex& keys_;
};

// Lists group and mnemonic of the visible leaves that the predicate accepts. The titles are
// written even if it accepts none.
class FilteredListWriter final : public BaseScpiErsWriter {
 public:
  FilteredListWriter(ScpiItem* start, bool instanceMode, std::function<bool(const ScpiItem&)> keep, std::string& out)
      : BaseScpiErsWriter(start, kVisible, instanceMode, out), keep_(std::move(keep)) {
    WriteTitles(out_, {"Group", "Mnemonic"});
    Run();
  }

 protected:
  void VisitLeaf(ScpiItem& item) override {
    if (keep_(item)) WriteRow({GroupCell(), MnemonicCell()});
  }

 private:
  std::function<bool(const ScpiItem&)> keep_;
};

std::string VariableList() {
  std::string text;
  for (const auto& [name, item] : ScpiMgr::ScpiVariables())
    text += "<" + name + ">,\"\"\"" + ScpiItem::Path(item) + "\"\"\"\n";
  return text;
}

ScpiItem* NodeOrRoot(ScpiItem* node) { return node ? node : ScpiMgr::GetRoot(); }

GenFailures OutputFilteredList(const std::filesystem::path& folder, const std::string& base,
                               const std::function<bool(const ScpiItem&)>& keep) {
  ScpiItem* root = ScpiMgr::GetRoot();
  if (!root) return {"no SCPI tree to list"};
  GenFailures failures;
  // Two passes over the same tree: the plain file gives suffixes as ranges such as [1-4], the Exp
  // file walks in instance mode. Each pass starts from an empty text.
  for (const auto& [suffix, instanceMode] : {std::pair{".csv", false}, std::pair{"Exp.csv", true}}) {
    std::string text;
    FilteredListWriter(root, instanceMode, keep, text);
    WriteGenFile(folder / (base + suffix), text, failures);
  }
  return failures;
}

}  // namespace

GenFailures OutputScpiErsCsv(const std::filesystem::path& folder, ScpiItem* node, int selectFlags,
                             MenuMgr::MenuPage* menuRoot) {
  GenFailures failures;
  // A null node selects the whole tree. The result can still be null when there is no root, so the
  // check has to follow this line.
  node = NodeOrRoot(node);
  if (!node) return {"no SCPI tree to list"};
  const std::string base = MakeFileBase(*node, "cmd");
  // One walk of the menu for both lists.
  const ScpiMgr::ScpiKeyIndex keys = menuRoot ? ScpiMgr::ScpiKeysByItem(*menuRoot) : ScpiMgr::ScpiKeyIndex{};
  std::string list, expanded;
  FullListWriter(node, selectFlags, false, menuRoot, keys, list);
  WriteGenFile(folder / (base + ".csv"), list, failures);
  // The variable list covers all registered variables, whichever node was asked for.
  WriteGenFile(folder / (base + "Aux.csv"), VariableList(), failures);
  FullListWriter(node, selectFlags, true, menuRoot, keys, expanded);
  WriteGenFile(folder / (base + "Exp.csv"), expanded, failures);
  return failures;
}

GenFailures OutputMeasAbortErs(const std::filesystem::path& folder) {
  // A user attribute that is set is what marks a command as restarting the measurement.
  return OutputFilteredList(folder, "ScpiMeasAbortErs", [](const ScpiItem& item) { return item.GetUserAttr(); });
}

GenFailures OutputSaveRecallDataArrayErs(const std::filesystem::path& folder) {
  return OutputFilteredList(folder, "ScpiSaveRecallDataErs", [](const ScpiItem& item) { return item.IsDataArray(); });
}

}  // namespace ScpiGen
