#include "writer.h"

#include <algorithm>
#include <map>
#include <set>

namespace tablegen {
namespace {

const char* const kBanner = "// Generated at build time from main/autogen/data by tablegen. Do not edit.\n";

// How the generated code handles one value kind: the parser's C type and
// the leaf engine's adapter (autogen/leaf_engine.h).
struct KindCode {
  const char* ctype;
  const char* engine;
};
constexpr KindCode kKindCode[] = {
    {"Kpx_Boolean", "Bool"}, {"Kpx_Int32", "Int"},   {"Kpx_Float64", "Real"}, {"Kpx_GenericEnum", "Enum"},
    {"Kpx_StringPtr", "Str"}, {"Kpx_Block", "Reals"}, {"Kpx_Block", "Block"},
};
const KindCode& CodeOf(Kind k) { return kKindCode[static_cast<size_t>(k)]; }

// The hand-made entries of the common commands (autogen/common_commands.h).
struct SpecialEntries {
  Special special;
  const char* set;
  const char* query;
};
constexpr SpecialEntries kSpecialEntries[] = {
    {Special::idn, nullptr, "IdnEntry"},         {Special::opt, nullptr, "OptEntry"},
    {Special::trg, "TrgEntry", nullptr},         {Special::gettrg, "GroupTriggerEntry", nullptr},
    {Special::opc, "OpcEntry", "OpcQueryEntry"}, {Special::wai, "WaiEntry", nullptr},
};

const char* SpecialEntry(Special s, bool query) {
  for (const SpecialEntries& e : kSpecialEntries)
    if (e.special == s) return query ? e.query : e.set;
  return nullptr;
}

std::string CString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A keyword text as the parser reads it: short form, NUL, rest, NUL. The
// literal is split after the first NUL so that a rest beginning with a digit
// cannot extend the escape; its own terminator is the second NUL.
std::string KeywordLiteral(const std::string& shortForm, const std::string& rest) {
  std::string literal = CString(shortForm);
  literal.insert(literal.size() - 1, "\\0");
  return literal + " " + CString(rest);
}

const Direction& DirectionOf(const CommandRow& row, bool query) { return query ? row.query : row.set; }

// Where each direction's handler record lives: file and index in its array.
struct RecordPlace {
  int file = -1;
  int index = -1;
};

struct Layout {
  std::vector<std::pair<size_t, size_t>> ranges;  // rows of each handler file, [first, last)
  std::vector<RecordPlace> set;
  std::vector<RecordPlace> query;
};

Layout PlanLayout(const CommandTable& table, int files) {
  Layout layout;
  const size_t n = table.rows.size();
  const size_t count = static_cast<size_t>(std::max(1, files));
  layout.set.resize(n);
  layout.query.resize(n);
  for (size_t f = 0; f < count; ++f) {
    const size_t first = n * f / count;
    const size_t last = n * (f + 1) / count;
    layout.ranges.emplace_back(first, last);
    int index = 0;
    for (size_t i = first; i < last; ++i) {
      if (table.rows[i].set.present) layout.set[i] = RecordPlace{static_cast<int>(f), index++};
      if (table.rows[i].query.present) layout.query[i] = RecordPlace{static_cast<int>(f), index++};
    }
  }
  return layout;
}

// ---- Handler files ------------------------------------------------------------------

std::string LeafText(const CommandRow& row, bool query) {
  const Direction& d = DirectionOf(row, query);
  std::string declared = "Kpx_Happening " + LeafName(row, query) +
                         "(Scpi_Handle* handle_scpi, const Se_SubopcodeInfo* subop";
  std::string params;
  std::string results;
  for (size_t i = 0; i < d.params.size(); ++i) {
    const std::string name = "par" + std::to_string(i + 1) + "data";
    declared += std::string(", ") + CodeOf(d.params[i]).ctype + " " + name;
    params += std::string(i ? ", " : "") + CodeOf(d.params[i]).engine + "(" + name + ")";
  }
  for (size_t i = 0; i < d.results.size(); ++i) {
    const std::string name = "resp" + std::to_string(i + 1) + "data";
    declared += std::string(", ") + CodeOf(d.results[i]).ctype + "* " + name;
    results += std::string(i ? ", " : "") + CodeOf(d.results[i]).engine + "(" + name + ")";
  }
  std::string text = declared + ") {\n  return ";
  if (query)
    text += "Query(handle_scpi, subop, " + CString(SentHeader(row)) + ", {" + params + "}, {" + results + "});\n";
  else
    text += "Command(handle_scpi, subop, " + CString(SentHeader(row)) + ", {" + params + "});\n";
  return text + "}\n\n";
}

std::string RecordText(const CommandRow& row, bool query) {
  const char* special = SpecialEntry(row.special, query);
  const std::string entry = special ? std::string(special) : "LeafEntry<&" + LeafName(row, query) + ">";
  return "    {se_kindDirect, &" + entry + ", &rlock_defaultLockList},  // " + std::to_string(row.fcod) +
         (query ? " query" : " set") + "\n";
}

GeneratedFile HandlerFile(const CommandTable& table, const Layout& layout, size_t f) {
  const auto [first, last] = layout.ranges[f];
  std::string text = kBanner;
  text += "// The handlers of the commands " + std::to_string(first) + " to " + std::to_string(last) +
          " (exclusive): each leaf hands its command to the leaf engine.\n";
  text += "#include \"autogen/common_commands.h\"\n#include \"autogen/leaf_engine.h\"\n#include \"kpx/rlock.h\"\n\n";
  text += "namespace autogen {\nnamespace {\n\n";
  std::string records;
  for (size_t i = first; i < last; ++i) {
    const CommandRow& row = table.rows[i];
    for (bool query : {false, true}) {
      if (!DirectionOf(row, query).present) continue;
      if (row.special == Special::none) text += LeafText(row, query);
      records += RecordText(row, query);
    }
  }
  text += "}  // namespace\n\n";
  if (records.empty()) records = "    {0, nullptr, nullptr},  // no handler in this share\n";
  text += "extern const Se_HandlerRecord kHandlers" + std::to_string(f) + "[] = {\n" + records + "};\n\n";
  text += "}  // namespace autogen\n";
  return {"autogen_handlers_" + std::to_string(f) + ".cpp", text};
}

// ---- Table file ---------------------------------------------------------------------

std::string RecordRef(const RecordPlace& p) {
  if (p.file < 0) return "nullptr";
  return "&kHandlers" + std::to_string(p.file) + "[" + std::to_string(p.index) + "]";
}

GeneratedFile TableFile(const CommandTable& table, const Layout& layout) {
  const std::string count = std::to_string(table.rows.size());
  std::string text = kBanner;
  text += "// The command table the evaluator walks: one opcode record per command number.\n";
  text += "#include \"autogen/parser_table.h\"\n#include \"kpx/evaluator.h\"\n\nnamespace autogen {\n\n";
  for (size_t f = 0; f < layout.ranges.size(); ++f)
    text += "extern const Se_HandlerRecord kHandlers" + std::to_string(f) + "[];\n";
  text += "extern const Se_OpcodeRecord kOpcodes[" + count + "];\n\n";
  text += "const Se_OpcodeRecord kOpcodes[" + count + "] = {\n";
  for (size_t i = 0; i < table.rows.size(); ++i) {
    const std::string at = std::to_string(i);
    text += "    {" + RecordRef(layout.set[i]) + ", " + RecordRef(layout.query[i]) + ", " + at + ", &kOpcodes[" + at +
            "]},\n";
  }
  text += "};\n\nnamespace {\n\n";
  text += "const Se_OpcodeRecord* const kOpcodeTable[" + count + "] = {\n";
  for (size_t i = 0; i < table.rows.size(); ++i) text += "    &kOpcodes[" + std::to_string(i) + "],\n";
  text += "};\n\n";
  text += "int TableVersion(const void*) { return 320; }\n";
  text += "Kpx_Happening RefuseTable(const void*) { return hap_badArgument; }\n\n";
  text += "const Se_OpcodeChunk kChunk{0, " + count + ", nullptr, kOpcodeTable, nullptr};\n";
  text += "const char* const kEvaluatorPorts[] = {\"\", \"istate\", \"rlock\", \"memmgr\", \"hapreporter\", "
          "\"scpiDebug\", \"scpiHr\", \"scpi\", \"se\", \"listBuilderHandle\", \"name\"};\n";
  text += "const Se_LanguageDescriptor kLanguage{\n    {TableVersion, RefuseTable}, nullptr, &kChunk, {0, 1, 2, 3, 4, 5}, "
          "nullptr, kEvaluatorPorts, 11};\n\n";
  text += "}  // namespace\n\nconst Se_LanguageDescriptor& CommandTable() { return kLanguage; }\n\n";
  text += "}  // namespace autogen\n";
  return {"autogen_table.cpp", text};
}

// ---- Keyword file ---------------------------------------------------------------------

// Emits each distinct definition once and hands out its name.
class Definitions {
 public:
  explicit Definitions(std::string& out) : out_(out) {}
  // `body` is the text after the name ("[] = {...};"); `type` its type.
  std::string Define(const std::string& prefix, const std::string& type, const std::string& body) {
    const std::string key = type + body;
    auto it = names_.find(key);
    if (it != names_.end()) return it->second;
    const std::string name = prefix + std::to_string(counts_[prefix]++);
    out_ += "const " + type + " " + name + body + "\n";
    return names_.emplace(key, name).first->second;
  }

 private:
  std::string& out_;
  std::map<std::string, std::string> names_;
  std::map<std::string, int> counts_;
};

class KeywordWriter {
 public:
  KeywordWriter(const CommandTable& table, std::string& out) : table_(table), out_(out), defs_(out) {}

  void Write(const KeywordTrees& trees) {
    size_t longest = 1;
    for (const CommandRow& row : table_.rows)
      for (const auto& list : row.choices) longest = std::max(longest, list.size());
    out_ += "// Character data are delivered as their position in the command's choice list.\n";
    out_ += "const int16_t kPositions[] = {";
    for (size_t i = 0; i < longest; ++i) out_ += (i ? ", " : "") + std::to_string(i);
    out_ += "};\n\n";
    WriteShapes();
    commandRoot_ = WriteNode(trees.commands);
    commonRoot_ = WriteNode(trees.common);
  }
  const std::string& CommandRoot() const { return commandRoot_; }
  const std::string& CommonRoot() const { return commonRoot_; }

 private:
  // The converter tables by parser token kind (decimal, string, character
  // data, block, non-decimal, expression) and the fixed parameter shapes.
  void WriteShapes() {
    out_ +=
        "constexpr uint16_t kValueSize = sizeof(Kpx_Value);\n"
        "const Scpi_Converter kBoolConv[scpi_kindCount] = {scpi_convBoolean, nullptr, scpi_convBoolean, nullptr, "
        "nullptr, nullptr};\n"
        "const Scpi_Converter kIntConv[scpi_kindCount] = {scpi_convInt32Limited, nullptr, nullptr, nullptr, nullptr, "
        "nullptr};\n"
        "const Scpi_Converter kRealConv[scpi_kindCount] = {scpi_convFloat64Limited, nullptr, nullptr, nullptr, "
        "nullptr, nullptr};\n"
        "const Scpi_Converter kEnumConv[scpi_kindCount] = {nullptr, nullptr, scpi_convCharData, nullptr, nullptr, "
        "nullptr};\n"
        "const Scpi_Converter kStringConv[scpi_kindCount] = {nullptr, scpi_convLongString, scpi_convCharText, "
        "nullptr, nullptr, nullptr};\n"
        "const Scpi_Converter kRealsConv[scpi_kindCount] = {scpi_convRealListText, nullptr, nullptr, "
        "scpi_convRealListBlock, nullptr, nullptr};\n"
        "const uint8_t kRealsListFlags[scpi_kindCount] = {1, 0, 0, 0, 0, 0};\n"
        "const Scpi_Converter kBlockConv[scpi_kindCount] = {nullptr, nullptr, nullptr, scpi_convLargeBlock, "
        "nullptr, nullptr};\n"
        "const Scpi_ParamDescriptor kBoolParam{kValueSize, 0, -1, nullptr, nullptr, kBoolConv, nullptr};\n"
        "const Scpi_ParamDescriptor kIntParam{kValueSize, 0, -1, nullptr, nullptr, kIntConv, nullptr};\n"
        "const Scpi_ParamDescriptor kRealParam{kValueSize, 0, -1, nullptr, nullptr, kRealConv, nullptr};\n"
        "const Scpi_ParamDescriptor kStringParam{kValueSize, 0, -1, nullptr, nullptr, kStringConv, nullptr};\n"
        "// Real lists in text form are collected by the list builder at port 0.\n"
        "const Scpi_ParamDescriptor kRealsParam{kValueSize, 0, 0, nullptr, nullptr, kRealsConv, kRealsListFlags};\n"
        "const Scpi_ParamDescriptor kBlockParam{kValueSize, 0, -1, nullptr, nullptr, kBlockConv, nullptr};\n"
        "const Scpi_ParamDescriptor* const kNoParams[] = {nullptr};\n"
        "const Scpi_ResponseItem kEndItem{nullptr, 0, nullptr, nullptr, -1, 0};\n\n";
  }

  std::string ChoiceList(const std::vector<std::string>& mnemonics) {
    std::string texts = "[] = {";
    for (const std::string& m : mnemonics) {
      const std::string shortForm = ShortForm(m);
      texts += KeywordLiteral(shortForm, LongForm(m).substr(shortForm.size())) + ", ";
    }
    const std::string textsName = defs_.Define("kChoiceTexts", "char* const", texts + "nullptr};");
    return defs_.Define("kChoices", "Scpi_MnemonicList", "{" + textsName + ", kPositions};");
  }

  // The choice list of each character-data position of a direction, in order.
  std::vector<std::string> EnumLists(const CommandRow& row) {
    std::vector<std::string> lists;
    for (const auto& list : row.choices) lists.push_back(ChoiceList(list));
    return lists;
  }

  std::string ParamDescriptor(Kind k, const std::string& list) {
    static const char* const kFixed[] = {"kBoolParam", "kIntParam", "kRealParam", nullptr,
                                         "kStringParam", "kRealsParam", "kBlockParam"};
    if (k != Kind::enumeration) return kFixed[static_cast<size_t>(k)];
    return defs_.Define("kEnumParam", "Scpi_ParamDescriptor",
                        "{kValueSize, 0, -1, nullptr, &" + list + ", kEnumConv, nullptr};");
  }

  std::string ParamList(const std::vector<Kind>& kinds, const std::vector<std::string>& lists, size_t& enumAt) {
    if (kinds.empty()) return "kNoParams";
    std::string body = "[] = {";
    for (Kind k : kinds) {
      const std::string list = k == Kind::enumeration ? lists.at(enumAt++) : "";
      body += "&" + ParamDescriptor(k, list) + ", ";
    }
    return defs_.Define("kParams", "Scpi_ParamDescriptor* const", body + "nullptr};");
  }

  std::string ResponseItem(Kind k, const std::string& list, const CommandRow& row) {
    const bool countedText = row.special == Special::idn || row.special == Special::opt;
    static const char* const kFormatters[] = {"scpi_fmtBoolean", "scpi_fmtInt32Limited", "scpi_fmtFloat64Limited",
                                              "scpi_fmtCharData", "scpi_fmtString", "scpi_fmtRealList",
                                              "FormatDefiniteBlock"};
    std::string formatter = kFormatters[static_cast<size_t>(k)];
    if (k == Kind::block && countedText) formatter = "scpi_fmtText";
    if (k == Kind::block && row.unframedBlock) formatter = "scpi_fmtBlock";
    const std::string arg = k == Kind::enumeration ? "&" + list : "nullptr";
    return "{" + formatter + ", kValueSize, " + arg + ", nullptr, -1, 0}";
  }

  std::string Forms(const CommandRow& row) {
    const std::vector<std::string> lists = EnumLists(row);
    size_t enumAt = 0;
    const std::string setForm =
        row.set.present ? "{1, " + ParamList(row.set.params, lists, enumAt) + "}" : "{0, nullptr}";
    enumAt = 0;
    std::string queryForm = "{0, nullptr}";
    std::string responses = "nullptr";
    if (row.query.present) {
      queryForm = "{1, " + ParamList(row.query.params, lists, enumAt) + "}";
      std::string body = "[] = {";
      for (Kind k : row.query.results) {
        const std::string list = k == Kind::enumeration ? lists.at(enumAt++) : "";
        body += ResponseItem(k, list, row) + ", ";
      }
      responses = defs_.Define("kResponses", "Scpi_ResponseItem", body + "kEndItem};");
    }
    return defs_.Define("kForms", "Scpi_HeaderForms", "{" + setForm + ", " + queryForm + ", " + responses + "};");
  }

  // Writes the nodes below `node` and then the node itself; gives its name.
  std::string WriteNode(const KeywordNode& node) {
    const int id = ++nodeCount_;
    std::map<const KeywordEntry*, std::string> entryNames;
    for (const auto& entry : node.entries) {
      const std::string child = entry->child ? "&" + WriteNode(*entry->child) : "nullptr";
      std::string forms = "nullptr";
      std::string opcode = "nullptr";
      if (entry->fcod >= 0) {
        forms = "&" + Forms(table_.rows[static_cast<size_t>(entry->fcod)]);
        opcode = "&kOpcodes[" + std::to_string(entry->fcod) + "].self";
      }
      const std::string name = "kEntry" + std::to_string(entryCount_++);
      out_ += "const Scpi_KeywordEntry " + name + "{" + child + ", " + forms + ", -1, " + opcode + "};  // " +
              entry->keyword.name + "\n";
      entryNames[entry.get()] = name;
    }
    const std::string pairs = "kPairs" + std::to_string(id);
    out_ += "const Scpi_KeywordPair " + pairs + "[] = {\n";
    for (const KeywordText& t : node.texts)
      out_ += "    {&" + entryNames[t.entry] + ", " + KeywordLiteral(t.shortForm, t.rest) + "},\n";
    if (node.texts.empty()) out_ += "    {nullptr, nullptr},\n";
    out_ += "};\n";
    const std::string name = "kNode" + std::to_string(id);
    out_ += "const Scpi_KeywordNode " + name + "{" + std::to_string(id) + ", " + std::to_string(node.texts.size()) +
            ", " + std::to_string(node.defaultIndex) + ", 0, " + pairs + "};\n\n";
    return name;
  }

  const CommandTable& table_;
  std::string& out_;
  Definitions defs_;
  int nodeCount_ = 0;
  int entryCount_ = 0;
  std::string commandRoot_;
  std::string commonRoot_;
};

GeneratedFile KeywordFile(const CommandTable& table, const KeywordTrees& trees) {
  std::string text = kBanner;
  text += "// The keyword trees the parser resolves headers in, with the parameter and response shapes.\n";
  text += "#include \"autogen/block_format.h\"\n#include \"autogen/parser_table.h\"\n#include \"kpx/convert.h\"\n"
          "#include \"kpx/dataformat.h\"\n#include \"kpx/evaluator.h\"\n#include \"kpx/keywords.h\"\n\n";
  text += "namespace autogen {\n\nextern const Se_OpcodeRecord kOpcodes[" + std::to_string(table.rows.size()) +
          "];\n\nnamespace {\n\n";
  KeywordWriter writer(table, text);
  writer.Write(trees);
  text += "int KeywordVersion(const void*) { return 311; }\n";
  text += "Kpx_Happening RefuseKeywords(const void*) { return hap_badArgument; }\n";
  text += "const char* const kKeywordPorts[] = {\"listBuilderHandle\"};\n";
  text += "const Scpi_KeywordDescriptor kCommandKeywords{{KeywordVersion, RefuseKeywords}, &" + writer.CommandRoot() +
          ", kKeywordPorts, 1};\n";
  text += "const Scpi_KeywordDescriptor kCommonKeywords{{KeywordVersion, RefuseKeywords}, &" + writer.CommonRoot() +
          ", kKeywordPorts, 1};\n\n";
  text += "}  // namespace\n\n";
  text += "const Scpi_KeywordDescriptor& CommandKeywords() { return kCommandKeywords; }\n";
  text += "const Scpi_KeywordDescriptor& CommonKeywords() { return kCommonKeywords; }\n\n";
  text += "}  // namespace autogen\n";
  return {"autogen_keywords.cpp", text};
}

}  // namespace

std::string LeafName(const CommandRow& row, bool query) { return (query ? "QUER_" : "COMM_") + PathIdent(row); }

bool WriteTableSources(const CommandTable& table, const KeywordTrees& trees, int handlerFiles,
                       std::vector<GeneratedFile>& files, std::vector<std::string>& errors) {
  std::map<std::string, int> names;
  bool clean = true;
  for (const CommandRow& row : table.rows) {
    if (row.special != Special::none) continue;
    const auto [it, inserted] = names.emplace(PathIdent(row), row.fcod);
    if (!inserted) {
      errors.push_back("commands: line " + std::to_string(row.line) + ": leaf name " + it->first +
                       " is taken by command " + std::to_string(it->second));
      clean = false;
    }
  }
  if (!clean) return false;
  const Layout layout = PlanLayout(table, handlerFiles);
  for (size_t f = 0; f < layout.ranges.size(); ++f) files.push_back(HandlerFile(table, layout, f));
  files.push_back(TableFile(table, layout));
  files.push_back(KeywordFile(table, trees));
  return true;
}

}  // namespace tablegen
