// The parser grammar: a NODE block per node and a LEAF block per value
// leaf and method, with the command's keyword place, its parameter and
// response kinds and the handler code the grammar compiler turns into the
// parser's handlers; and the error table in the parser's, the program's
// and a list's form.
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "GenFile.h"
#include "ScpiGen/ScpiGen.h"
#include "ScpiGen/ScpiOps.h"
#include "ScpiGen/ScpiTraverser.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "stx/assert.h"
#include "stx/autoindent.h"

namespace ScpiGen {
namespace {

using EnumNameFn = std::function<std::string(const ScpiItem&)>;

// "PAR kind;" or "RESP kind;" per argument.
class GetStdArgsStrOp final : public BaseArgStrOp {
 public:
  // Takes each argument, since the grammar has to declare parameters and responses alike.
  GetStdArgsStrOp(bool query, EnumNameFn enumName) : BaseArgStrOp(query, kEvery, " "), enumName_(std::move(enumName)) {}

 protected:
  std::string Format(const ScpiItem& leaf) const override {
    // Indexed by type number. The enumeration slot is null because Format builds that text itself
    // from the enumeration's name.
    static constexpr KindTexts kKinds = {"", "my_int32_NRf", "my_float64_NRf", nullptr, "my_string", "std_boolean",
                                         "my_float64_arb_array", "my_block"};
    const std::string kind =
        leaf.GetType() == ScpiItem::T_ENUM ? "std_enum + { ENUM " + enumName_(leaf) + "; }" : KindText(kKinds, leaf);
    // The direction is decided per argument, not per block: inside a QUERY block an argument
    // without the query flag is still a PAR, because the caller has to send it.
    return (IsOutput(leaf) ? "RESP " : "PAR ") + kind + ";";
  }

 private:
  // A callback, because the name depends on the path of the running walk, which JebSrcWriter knows
  // and this operation does not.
  EnumNameFn enumName_;
};

// The handler's parameter declarations.
class DeclArgStrOp final : public BaseArgStrOp {
 public:
  explicit DeclArgStrOp(bool query) : BaseArgStrOp(query, kEvery, ", ") {}

 protected:
  std::string Format(const ScpiItem& leaf) const override {
    // BaseArgStrOp::Apply fills in the %s left by Format, giving "Kpx_Int32 par1data" for an input
    // and "Kpx_Int32 *resp1data" for a response. SetArgOp and GetArgOp must arrive at the same
    // names, since their statements use these parameters.
    static constexpr KindTexts kTypes = {"",           "Kpx_Int32",   "Kpx_Float64", "Kpx_GenericEnum",
                                         "Kpx_StringPtr", "Kpx_Boolean", "Kpx_Block", "Kpx_Block"};
    return std::string(KindText(kTypes, leaf)) + " " + (IsOutput(leaf) ? "*" : "") + "%s";
  }
};

// Statements that push the parsed parameters into the argument list.
class SetArgOp final : public BaseArgStrOp {
 public:
  explicit SetArgOp(bool query) : BaseArgStrOp(query, kPushed, "\n") {}

 protected:
  std::string Format(const ScpiItem& leaf) const override {
    // The wrappers give each value the type the argument list stores. The parser counts array data
    // in bytes, so the count is divided by the element size: 24 bytes become 3 doubles.
    static constexpr KindTexts kPush = {"",
                                        "args << %s;",
                                        "args << %s;",
                                        "args << ScpiEnum(%s);",
                                        "args << std::string(%s);",
                                        "args << stx::bool_cast(%s);",
                                        "args << ScpiArray((double*)%s.blockPtr,%s.count/sizeof(double));",
                                        "args << ScpiBlock((unsigned char*)%s.blockPtr,%s.count);"};
    return KindText(kPush, leaf);
  }
};

// Statements that pop the responses into the parser's result storage.
class GetArgOp final : public BaseArgStrOp {
 public:
  explicit GetArgOp(bool query) : BaseArgStrOp(query, kPopped, "\n") {}

 protected:
  std::string Format(const ScpiItem& leaf) const override {
    // Each response is read into a local named after the parameter with an underscore, such as
    // resp1data_, then converted into the caller's storage. Strings, arrays and blocks are copied
    // to memory obtained through the handle, because the local is gone when the handler returns.
    // The extra unit holds the string's terminator and keeps the request above zero for empty
    // data. Array counts go back to bytes here, the reverse of SetArgOp.
    static constexpr KindTexts kPop = {
        "",
        "long %s_; args >> %s_; *%s = %s_;",
        "double %s_; args >> %s_; *%s = %s_;",
        "ScpiEnum %s_; args >> %s_; *%s = %s_;",
        "std::string %s_; args >> %s_;\n*%s = (Kpx_StringPtr)handle_scpi->heapAlloc(handle_scpi, %s_.size()+1);\n"
        "if (*%s==NULL) return hap_outOfMemory; strcpy(*%s, %s_.c_str());",
        "bool %s_; args >> %s_; *%s = %s_;",
        "ScpiArray %s_; args >> %s_;\n(*%s).blockPtr = ALIGN_DOUBLE(handle_scpi->heapAlloc(handle_scpi, "
        "(%s_.size()+1)*sizeof(double)));\nif ((*%s).blockPtr==NULL) return hap_outOfMemory;\n"
        "%s_.CopyTo((double*)((*%s).blockPtr));\n(*%s).count = (Kpx_Int32)%s_.size()*sizeof(double);",
        "ScpiBlock %s_; args >> %s_;\n(*%s).blockPtr = allocLargeBlock(handle_scpi, %s_.size()+1);\n"
        "if ((*%s).blockPtr==NULL) return hap_outOfMemory;\n%s_.CopyTo((unsigned char*)((*%s).blockPtr));\n"
        "(*%s).count = (Kpx_Int32)%s_.size()*sizeof(unsigned char);"};
    return KindText(kPop, leaf);
  }
};

// Does its whole work in the constructor: one walk with instance mode off, so a command with
// suffixes gets one block and its handler fills the suffix numbers in at run time. The stream
// indents by the braces it sees, so the text pieces carry no indentation and must keep their
// braces balanced.
class JebSrcWriter final : public ScpiTraverser {
 public:
  JebSrcWriter(ScpiItem* start, std::ostream& out)
      : ScpiTraverser(start, kVisible | kHidden, false), out_(out, "{}", "\t") {
    Run();
    // Has to come before the caller reads the underlying stream, or text still held by the
    // indenting stream could be absent.
    out_.flush();
  }

 protected:
  // The walk includes hidden items, so this flag decides what enters the grammar.
  bool Filter(ScpiItem& item) override { return item.HasFlag(ScpiItem::F_GRAMMAR); }

  void EnterNode(ScpiItem& node) override {
    // The root has no keyword of its own, and common commands are anchored at an empty path, so
    // neither needs a NODE block.
    if (node.IsRoot() || Path().back()->GetKey() == "IEEE4882") return;
    // The guard lets grammar files that share a node be compiled together: the second copy of the
    // block is skipped.
    const std::string guard = GetIdent("WEXL_GEN_NODE_");
    out_ << "/*-- [NODE] " << GetPathText("*") << " --*/\n"
         << "#ifndef " << guard << "\n#define " << guard << "\n"
         << "SCPI scpi += {\n"
         << "NODE { " << AnchorMnem() << " }\n"
         << "}\n"
         << "#endif // " << guard << "\n\n";
  }

  void VisitLeaf(ScpiItem& leaf) override {
    const std::string guard = GetIdent("WEXL_GEN_LEAF_");
    const std::string grammar = Selector();
    const std::string code = GetIdent("FCOD_");
    const bool command = leaf.HasFlag(ScpiItem::F_COMMAND), query = leaf.HasFlag(ScpiItem::F_QUERY);
    out_ << "/*-- [LEAF] " << GetPathText("*") << " --*/\n"
         << "#ifndef " << guard << "\n#define " << guard << "\n";
    // Must run before StdArgs: it writes the enumerations that the parameter kinds refer to, and
    // it sets visited_, which EnumName compares against.
    EnumBlocks(leaf);
    // The FCOD name links the two halves: the SCPI block declares the keyword and its arguments,
    // and the SEV block below supplies the handlers under the same code.
    out_ << "SCPI " << grammar << " += {\nNODE {\n" << AnchorMnem() << "\nFCOD " << code << ";\n";
    if (command) out_ << "COMMAND { " << StdArgs(leaf, false) << " }\n";
    if (query) out_ << "QUERY { " << StdArgs(leaf, true) << " }\n";
    out_ << "}\n}\n";
    out_ << "SEV " << grammar << " += {\nFCOD " << code << " = {\n";
    if (command) EngineBlock(leaf, false);
    if (query) EngineBlock(leaf, true);
    out_ << "}\n}\n#endif // " << guard << "\n\n";
  }

 private:
  bool UnderCommonNode() const { return Path().size() >= 2 && Path()[Path().size() - 2]->GetKey() == "IEEE4882"; }
  std::string Selector() const { return UnderCommonNode() ? "ieee" : "scpi"; }

  std::string AnchorMnem() const {
    std::string anchor = GetPathText("");
    // Cuts the last element off to get the parent's path: SENSe:SWEep:POINts gives the anchor
    // SENSe:SWEep. Without a colon nothing remains.
    anchor.erase(anchor.rfind(':') == std::string::npos ? 0 : anchor.rfind(':'));
    if (UnderCommonNode()) anchor.clear();
    const ScpiItem& element = *Path().back();
    // The star marks a keyword that takes a numeric suffix; an optional one is bracketed with its
    // star inside, as in [CHANnel*].
    std::string mnemonic = element.GetKey() + (element.GetCount() > 0 ? "*" : "");
    if (element.HasFlag(ScpiItem::F_OPTIONAL)) mnemonic = EncloseText(mnemonic, "[]");
    return "ANCH \"" + anchor + "\"; MNEM \"" + mnemonic + "\";";
  }

  // The enumeration of the visited leaf, or of one argument of a method.
  std::string EnumName(const ScpiItem& item) const {
    const std::string ident = GetIdent("ENUM_");
    // An argument's name gets its key appended. This must equal what GetIdent yields in EnumBlock,
    // where the argument has been pushed on the path, or the grammar would refer to an enumeration
    // that is not defined.
    return item.GetType() == ScpiItem::T_METHOD || &item == visited_ ? ident : ident + "_" + item.GetKey();
  }

  std::string StdArgs(const ScpiItem& leaf, bool query) {
    return GetStdArgsStrOp(query, [this](const ScpiItem& item) { return EnumName(item); }).Apply(leaf);
  }

  void EnumBlock(const ScpiItem& item) {
    const auto* leaf = dynamic_cast<const ScpiVar_ENUM*>(&item);
    if (!STX_VERIFY_MSG(leaf, "enumeration block for an item that is no enumeration")) return;
    const std::string name = GetIdent("ENUM_");
    out_ << "GLOB {\nENUM " << name << " = {\nCTYPE " << QuoteText(name) << ";\n";
    for (const ScpiEnum& choice : leaf->GetChoices()) {
      // The enumeration's name is put in front because the same mnemonic can occur in many
      // enumerations; the bare mnemonic is kept as the SCPI spelling.
      const std::string member = name + "_" + choice.mnemonic;
      out_ << "MEMB " << member << " = {\nCID " << QuoteText(member) << ";\nSCPI " << QuoteText(choice.mnemonic)
           << ";\n}\n";
    }
    out_ << "}\n}\n";
  }

  void EnumBlocks(ScpiItem& leaf) {
    visited_ = &leaf;
    if (leaf.GetType() == ScpiItem::T_ENUM) EnumBlock(leaf);
    if (leaf.GetType() != ScpiItem::T_METHOD) return;
    auto it = leaf.CreateIterator();
    for (it->First(); !it->IsLast(); it->Next()) {
      if (it->CurrentItem()->GetType() != ScpiItem::T_ENUM) continue;
      // Makes GetIdent include the argument while its block is written. The matching PopPath is
      // essential, as the guard and code names that follow are built from the same path.
      PushPath(it->CurrentItem());
      EnumBlock(*it->CurrentItem());
      PopPath();
    }
  }

  // Writes one handler that pushes the inputs, formats the command, sends it, returns early on an
  // error and only then pops the responses. A fresh operation is used for each text so that the
  // argument numbering starts at 1 each time and the names agree.
  void EngineBlock(const ScpiItem& leaf, bool query) {
    const std::string decl = DeclArgStrOp(query).Apply(leaf);
    // Arguments an operation skips still leave their separators. With an input followed by a
    // response, the push text ends in a line feed and the pop text begins with one.
    const std::string push = TrimTrailingLineFeeds(SetArgOp(query).Apply(leaf));
    const std::string pop = TrimLeadingLineFeeds(GetArgOp(query).Apply(leaf));
    out_ << (query ? "QUERY {\n" : "COMMAND {\n") << "CENGINE <{\n"
         << "Kpx_Happening " << GetIdent(query ? "QUER_" : "COMM_")
         << "(Scpi_Handle *handle_scpi, Se_SubopcodeInfo *subop" << (decl.empty() ? "" : ", " + decl) << ") {\n"
         << "Kpx_Happening hap = 0;\nScpiArgs args(JEB_PARSER_ID);\n";
    if (!push.empty()) out_ << push << "\n";
    out_ << "char cmd[256]; sprintf(cmd, " << QuoteText(GetPathText("%d"));
    // One value per suffix, matching the %d places in the format string in number and order: two
    // suffixes add levelValues[0] and levelValues[1].
    for (size_t k = 0; k < GetSuffixCounts().size(); ++k) out_ << ", subop->levelValues[" << k << "]";
    out_ << ");\nhap = (Kpx_Happening)" << (query ? "SendScpiQry" : "SendScpiCmd") << "(cmd, &args);\n"
         << "if (hap != 0) return hap;\n";
    if (!pop.empty()) out_ << pop << "\n";
    out_ << "return hap;\n}\n}>;\nLOCK default;\n}\n";
  }

  stx::autoindentstream out_;
  const ScpiItem* visited_ = nullptr;
};

// A list cell that needs no quotes stays bare; one holding a separator, a
// quote or a line end is quoted with its quotes doubled.
std::string BareOrQuoted(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text + ",";
  return CsvCell(text);
}

std::string ErrorHeader() {
  std::ostringstream out;
  WriteGeneratedBanner(out);
  stx::autoindentstream indented(out, "{}", "\t");
  indented << "#ifndef SCPIERR_H\n#define SCPIERR_H\nnamespace ScpiErr\n{\n";
  for (const scpi_errors::ErrorEntry& e : scpi_errors::ProgramErrors())
    indented << "const int " << ErrorIdentifier(e.number) << " = " << e.number << ";\n";
  indented << "};\n#endif\n";
  // The indenting stream must be emptied into the string stream before its text is taken.
  indented.flush();
  return out.str();
}

std::string ErrorList() {
  std::string text = "Error No.,Error String,Description,\n";
  // Both cell helpers append their own comma, so only the number needs one here. A null
  // description becomes an empty cell.
  for (const scpi_errors::ErrorEntry& e : scpi_errors::ProgramErrors())
    text += std::to_string(e.number) + "," + CsvCell(e.message) + BareOrQuoted(e.description ? e.description : "") +
            "\n";
  return text;
}

}  // namespace

GenFailures OutputJebSrc(const std::filesystem::path& folder, ScpiItem* node) {
  if (!node) node = ScpiMgr::GetRoot();
  if (!node) return {"no SCPI tree for the grammar"};
  std::ostringstream text;
  WriteGeneratedBanner(text);
  JebSrcWriter(node, text);
  GenFailures failures;
  WriteGenFile(folder / (MakeFileBase(*node, "cmd") + ".jeb"), text.str(), failures);
  return failures;
}

// The three files share one base name, and a failure noted for one does not keep the next from
// being written.
GenFailures OutputJebErrors(const std::filesystem::path& folder) {
  const std::string base = MakeFileBase(*ScpiMgr::GetRoot(), "err");
  GenFailures failures;
  std::ostringstream happenings;
  WriteHappeningDefinitions(happenings);
  WriteGenFile(folder / (base + ".jeb"), happenings.str(), failures);
  WriteGenFile(folder / (base + ".h"), ErrorHeader(), failures);
  WriteGenFile(folder / (base + ".csv"), ErrorList(), failures);
  return failures;
}

}  // namespace ScpiGen
