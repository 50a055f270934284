// The automation layer of the SCPI tree: one dual interface per node in the
// IDL, the classes implementing them by running SCPI text, and the file of
// interface GUIDs that keeps the GUIDs of earlier runs.
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ComGen.h"
#include "GenFile.h"
#include "ScpiGen/ScpiGen.h"
#include "ScpiGen/ScpiOps.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "fs/home.h"
#include "stx/string.h"

namespace ScpiGen {

void ComGenStream::Push() {
  // Keeps level_ a valid index into buffers_. A buffer used before is found empty, since Flush
  // cleared it.
  ++level_;
  if (level_ >= buffers_.size()) buffers_.resize(level_ + 1);
}

void ComGenStream::Flush() {
  // Writes the current level and then steps back to the parent's, whose text is still waiting.
  // With a node at level 1 and its child at level 2, the child's text is therefore written first.
  // At level 0 it writes without stepping further.
  out_ << buffers_[level_];
  buffers_[level_].clear();
  if (level_ > 0) --level_;
}

void ComGenStream::FlushAll() {
  while (level_ > 0) Flush();
  // The loop stops on reaching level 0 without writing it, so this last call does that.
  Flush();
  out_.flush();
}

namespace {

bool ByReference(const ScpiItem& leaf) {
  // Arrays and blocks passed in with a command take one more pointer level in the parameter lists
  // below.
  return leaf.GetType() == ScpiItem::T_ARRAY || leaf.GetType() == ScpiItem::T_BLOCK;
}

// The cast is needed because islower is undefined for negative char values. An empty name counts
// as not lower-case.
bool LowerFirst(const std::string& name) { return !name.empty() && std::islower(static_cast<unsigned char>(name[0])); }

// IDL parameter declarations: an unnamed value, a named argument, the
// upper-case named result of a method as the return value.
class IdlDeclArgStrOp final : public BaseArgStrOp {
 public:
  explicit IdlDeclArgStrOp(bool query) : BaseArgStrOp(query, kEvery, ", ") {}

 protected:
  // An unnamed real gives "[in] double" as input and "[out, retval] double*" as output. An array
  // gives "[in] SAFEARRAY(double)*" in a command and "[out, retval] SAFEARRAY(double)*" from a
  // query, with a single star each time.
  std::string Format(const ScpiItem& leaf) const override {
    static constexpr KindTexts kTypes = {"",     "long",         "double", "BSTR", "BSTR", "VARIANT_BOOL",
                                         "SAFEARRAY(double)", "SAFEARRAY(byte)"};
    const bool output = IsOutput(leaf), named = LowerFirst(leaf.GetKey());
    std::string text = output ? (named ? "[out]" : "[out, retval]") : "[in]";
    text += " " + std::string(KindText(kTypes, leaf)) + (ByReference(leaf) && !Query() ? "*" : "") + (output ? "*" : "");
    return named ? text + " " + leaf.GetKey() : text;
  }
};

// Implementation parameter declarations.
class CppDeclArgStrOp final : public BaseArgStrOp {
 public:
  explicit CppDeclArgStrOp(bool query) : BaseArgStrOp(query, kEvery, ", ") {}

 protected:
  // Must agree with the IDL types above. SAFEARRAY* here corresponds to SAFEARRAY(double) there,
  // so both forms gain their further stars under the same conditions. The %s marks the place of
  // the parameter's name.
  std::string Format(const ScpiItem& leaf) const override {
    static constexpr KindTexts kTypes = {"", "long", "double", "BSTR", "BSTR", "VARIANT_BOOL", "SAFEARRAY*", "SAFEARRAY*"};
    return std::string(KindText(kTypes, leaf)) + (ByReference(leaf) && !Query() ? "*" : "") + " " +
           (IsOutput(leaf) ? "*" : "") + "%s";
  }
};

// Produces the generated statements that put the incoming parameters into args before the command
// is sent.
class ComSetArgOp final : public BaseArgStrOp {
 public:
  explicit ComSetArgOp(bool query) : BaseArgStrOp(query, kPushed, "\n") {}

 protected:
  std::string Format(const ScpiItem& leaf) const override {
    // Indexed by type code, so the order must not change. The text kinds test the converted
    // pointer first, because a std::string cannot be built from null; a null BSTR leaves the
    // string empty.
    static constexpr KindTexts kPush = {
        "",
        "args << %s;",
        "args << %s;",
        "std::string %s_;\nif ((const char*)_bstr_t(%s)) %s_ = (const char*)_bstr_t(%s);\n"
        "args << ScpiEnum(stx::transform_string(%s_, toupper));",
        "std::string %s_;\nif ((const char*)_bstr_t(%s)) %s_ = (const char*)_bstr_t(%s);\nargs << %s_;",
        "args << (%s==VARIANT_TRUE);",
        "if (!*%s) return E_FAIL;\nCComSafeArray<double> %s_; %s_.Attach(*%s);\n"
        "if (%s_.GetDimensions()!=1) return E_FAIL;\nargs << ScpiArray(&%s_[0], %s_.GetCount()); %s_.Detach();",
        "if (!*%s) return E_FAIL;\nCComSafeArray<unsigned char> %s_; %s_.Attach(*%s);\n"
        "if (%s_.GetDimensions()!=1) return E_FAIL;\nargs << ScpiBlock(&%s_[0], %s_.GetCount()); %s_.Detach();"};
    return KindText(kPush, leaf);
  }
};

// Produces the generated statements that take the results out of args and store them through the
// output pointers.
class ComGetArgOp final : public BaseArgStrOp {
 public:
  explicit ComGetArgOp(bool query) : BaseArgStrOp(query, kPopped, "\n") {}

 protected:
  std::string Format(const ScpiItem& leaf) const override {
    // Indexed by type code like the table above. Detach hands the new string or array to the
    // caller; without it the local wrapper would free it on return. Booleans are translated
    // because VARIANT_TRUE is -1, not 1.
    static constexpr KindTexts kPop = {
        "",
        "args >> *%s;",
        "args >> *%s;",
        "ScpiEnum %s_; args >> %s_; *%s = CComBSTR(%s_.str().c_str()).Detach();",
        "std::string %s_; args >> %s_; *%s = CComBSTR(%s_.c_str()).Detach();",
        "bool %s_; args >> %s_; *%s = %s_? VARIANT_TRUE:VARIANT_FALSE;",
        "ScpiArray %s_ ; args >> %s_; CComSafeArray<double> a%s_((ULONG)%s_.size());\n"
        "for (int i=0; i<(int)%s_.size(); i++) a%s_[i] = %s_[i];\n*%s = a%s_.Detach();",
        "ScpiBlock %s_ ; args >> %s_; CComSafeArray<unsigned char> a%s_((ULONG)%s_.size());\n"
        "for (int i=0; i<(int)%s_.size(); i++) a%s_[i] = %s_[i];\n*%s = a%s_.Detach();"};
    return KindText(kPop, leaf);
  }
};

// "long index, " and the declarations, without a dangling separator.
std::string Parameters(const std::string& index, const std::string& decls) {
  // The index part ends in a comma and a blank, which are cut off when nothing follows: "long
  // index, " becomes "long index".
  if (decls.empty() && !index.empty()) return index.substr(0, index.size() - 2);
  return index + decls;
}

// A method's command and query forms are separate members and need different names: READ becomes
// READ_Q, while READ_Q stays as it is.
std::string QueryName(const std::string& name) { return name.ends_with("_Q") ? name : name + "_Q"; }

// Writes one interface per node. The getter for a node goes into its parent's buffer and the
// interface itself into its own, which is flushed on leaving. Child interfaces thus come before
// the parent whose getters return them, as IDL needs a type declared before its use.
class ComIdlWriter final : public ComGenBase {
 public:
  ComIdlWriter(ScpiItem* root, std::ostream& file, const std::string& guidFile) : ComGenBase(root, file) {
    // Written directly, and before Run, so that the banner and the include stand ahead of the
    // buffered interfaces.
    WriteGeneratedBanner(stream_.Direct());
    stream_.Direct() << "#include " << QuoteText(guidFile) << "\n";
    Run();
  }

 protected:
  void EnterNode(ScpiItem& node) override {
    const std::string iface = "I" + GetIdent("");
    if (!node.IsRoot())
      stream_.Line("[propget, id(" + std::to_string(++ids_.back()) + ")" + Hidden() + "] HRESULT " + Member() + "(" +
                   IndexPart() + "[out, retval] " + iface + "**);");
    // Starts the new interface's numbering, so its first member gets id 1.
    ids_.push_back(0);
    stream_.Push();
    stream_.Line("[object, uuid(GUID_" + iface + "), dual] interface " + iface + " : IDispatch {");
  }

  void VisitLeaf(ScpiItem& leaf) override {
    const bool method = leaf.GetType() == ScpiItem::T_METHOD;
    if (!method) {
      // Setter and getter of a property share one id, as they are one member to automation. After
      // id 3 both get 4.
      const std::string id = std::to_string(++ids_.back());
      if (leaf.HasFlag(ScpiItem::F_COMMAND)) Member("[propput, id(" + id + ")", Member(), leaf, false);
      if (leaf.HasFlag(ScpiItem::F_QUERY)) Member("[propget, id(" + id + ")", Member(), leaf, true);
      return;
    }
    // The two forms of a method are separate members, so each takes its own id: after id 3 the
    // command gets 4 and the query 5.
    if (leaf.HasFlag(ScpiItem::F_COMMAND)) Member("[id(" + std::to_string(++ids_.back()) + ")", Member(), leaf, false);
    if (leaf.HasFlag(ScpiItem::F_QUERY))
      Member("[id(" + std::to_string(++ids_.back()) + ")", QueryName(Member()), leaf, true);
  }

  void LeaveNode(ScpiItem&) override {
    stream_.Line("};");
    // The closing line must be in the buffer before this, since Flush also moves back to the
    // parent's level.
    stream_.Flush();
    ids_.pop_back();
  }

 private:
  std::string Member() const { return Path().back()->GetKey(); }
  std::string Hidden() const { return Path().back()->HasFlag(ScpiItem::F_HIDDEN) ? ", hidden" : ""; }
  std::string IndexPart() const { return Path().back()->GetCount() > 0 ? "[in, defaultvalue(1)] long index, " : ""; }

  void Member(const std::string& head, const std::string& name, const ScpiItem& leaf, bool query) {
    stream_.Line(head + Hidden() + "] HRESULT " + name + "(" +
                 Parameters(IndexPart(), IdlDeclArgStrOp(query).Apply(leaf)) + ");");
  }

  // The last id used in each open interface, innermost at the back. The first element lies below
  // the root's interface.
  std::vector<int> ids_{0};
};

// The lines that find a member's indices: its object's own from
// SetIndices, its own suffix from the index argument.
void IndexLines(ComGenStream& out, bool suffixed, size_t m, int ownCount) {
  // m counts the suffixes on the whole path, the member's own included. With none there is no
  // array n, and nothing may refer to it.
  if (m == 0) return;
  const std::string n = "short n[" + std::to_string(m) + "];";
  // No suffix of its own: all m indices are those of the object the call is made on.
  if (!suffixed) {
    out.Line(n + " SetIndices(n);");
    return;
  }
  // The generated range check comes first, as the index later selects an array element or becomes
  // part of the command.
  out.Line("if (index<1 || " + std::to_string(ownCount) + "<index) return E_INVALIDARG;");
  // SetIndices fills the object's own indices and the argument goes into the last slot. With m = 2
  // this gives "short n[2]; SetIndices(n); n[1] = (short)index;". With m = 1 the object has no
  // indices, and its class has no SetIndices to call.
  out.Line(n + (m >= 2 ? " SetIndices(n);" : "") + " n[" + std::to_string(m - 1) + "] = (short)index;");
}

// Writes one class per node together with its static objects. As in the IDL, a getter goes into
// the parent's buffer and the class into its own, so a child's objects are defined ahead of the
// getter that takes their address.
class ComCppWriter final : public ComGenBase {
 public:
  ComCppWriter(ScpiItem* root, std::ostream& file) : ComGenBase(root, file) {
    WriteGeneratedBanner(stream_.Direct());
    // The emitted helper turns an object's offset in its array into one-based indices, dividing by
    // the product of the remaining dimensions. For dimensions 2 and 3 and offset 4: 4 / 3 is 1,
    // remainder 1, so the indices are 2 and 2.
    stream_.Direct() << "#include <comdef.h>\n"
                     << "// CalcIndexPos\n"
                     << "void CalcIndexPos(__w64 n, short const* f, short const* l, short* p) {\n"
                     << "div_t x; x.rem = (int)n;\n"
                     << "while (++f != l) {\n"
                     << "x = div(x.rem, std::accumulate(f, l, 1, std::multiplies<int>()));\n"
                     << "*p++ = x.quot + 1;\n"
                     << "}\n"
                     << "*p++ = x.rem + 1;\n"
                     << "}\n";
    Run();
  }

 protected:
  void EnterNode(ScpiItem& node) override {
    const std::string ident = GetIdent("");
    const size_t m = GetSuffixCounts().size();
    // Must come before Push, while the parent's struct is still the current buffer.
    if (!node.IsRoot()) Getter(ident, m);
    stream_.Push();
    ClassHead(ident, m);
  }

  void VisitLeaf(ScpiItem& leaf) override {
    const bool method = leaf.GetType() == ScpiItem::T_METHOD;
    const std::string member = Path().back()->GetKey();
    // The get_ and put_ prefixes are the C++ names of IDL propget and propput members. Method
    // names must match those ComIdlWriter gives them, hence the shared QueryName.
    if (leaf.HasFlag(ScpiItem::F_QUERY)) Member(method ? QueryName(member) : "get_" + member, leaf, true);
    if (leaf.HasFlag(ScpiItem::F_COMMAND)) Member(method ? member : "put_" + member, leaf, false);
  }

  void LeaveNode(ScpiItem&) override {
    // Closes the struct that ClassHead left open and defines its objects in the same declaration,
    // one for each combination of indices. Suffix counts 2 and 3 add [2][3].
    std::string objects = "}\nx_" + GetIdent("");
    for (int count : GetSuffixCounts()) objects += "[" + std::to_string(count) + "]";
    stream_.Line(objects + ";");
    stream_.Flush();
  }

 private:
  bool Suffixed() const { return Path().back()->GetCount() > 0; }
  std::string IndexArg() const { return Suffixed() ? "long index, " : ""; }

  void Getter(const std::string& ident, size_t m) {
    stream_.Line("STDMETHOD(get_" + Path().back()->GetKey() + ")(" + IndexArg() + "I" + ident + " **pVal) try {");
    IndexLines(stream_, Suffixed(), m, Path().back()->GetCount());
    std::string object = "*pVal = &x_" + ident;
    // Indices count from 1 and arrays from 0. With m = 2 the line ends in [n[0]-1][n[1]-1].
    for (size_t k = 0; k < m; ++k) object += "[n[" + std::to_string(k) + "]-1]";
    stream_.Line(object + ";");
    // COM requires a reference to be added for the caller of a getter.
    for (const char* line : {"((IUnknown*)*pVal)->AddRef();", "return S_OK;", "}", "catch (...) { return E_FAIL; }"})
      stream_.Line(line);
  }

  // Opens the class and leaves it open; members and child getters follow in the same buffer until
  // LeaveNode closes it.
  void ClassHead(const std::string& ident, size_t m) {
    const std::string cls = "C" + ident, iface = "I" + ident;
    stream_.Line("// " + GetPathText(""));
    stream_.Line("struct " + cls + " :");
    stream_.Line("\tpublic IDispatchImpl<" + iface + ",&IID_" + iface + ", &LIBID_Application>");
    stream_.Line("{");
    stream_.Line("long m_cnt;");
    stream_.Line(cls + "() : m_cnt(0) {}");
    stream_.Line("virtual ULONG STDMETHODCALLTYPE AddRef(void) { assert(m_cnt>=0); m_cnt++; return m_cnt;} ");
    // The generated Release counts but does not delete, because the objects are static arrays and
    // not heap memory.
    stream_.Line("virtual ULONG STDMETHODCALLTYPE Release(void) { assert(m_cnt>0); m_cnt--; return m_cnt;} ");
    stream_.Line("STDMETHOD(QueryInterface)(REFIID riid, void**pVal) {");
    // The cast goes through IDispatch so that a request for IUnknown gets the same pointer each
    // time, which COM uses to compare identity.
    stream_.Line("if(IsEqualGUID(riid,IID_IUnknown)) *pVal=static_cast<IUnknown*>(static_cast<IDispatch*>(this));");
    stream_.Line("else if(IsEqualGUID(riid,IID_IDispatch)) *pVal=static_cast<IDispatch*>(this);");
    stream_.Line("else if(IsEqualGUID(riid,IID_" + iface + ")) *pVal=static_cast<" + iface + "*>(this);");
    for (const char* line : {"else { *pVal = NULL; return E_NOINTERFACE; }", "((IUnknown*)*pVal)->AddRef();",
                             "return S_OK;", "}", "HRESULT ReportError(int nErr) {", "#ifdef COM_PARSER_REPORT_ERROR",
                             "COM_PARSER_REPORT_ERROR(nErr);", "#endif", "return E_FAIL;", "}"})
      stream_.Line(line);
    // A class without suffixes has a single object and gets no SetIndices; IndexLines relies on
    // the same rule.
    if (m == 0) return;
    std::string counts, zeros;
    for (int count : GetSuffixCounts()) {
      counts += (counts.empty() ? "" : ", ") + std::to_string(count);
      zeros += "[0]";
    }
    stream_.Line("void SetIndices(short* p) {");
    stream_.Line("static short const i[] = { " + counts + " };");
    // An object finds its own indices from its distance to the first element, so it need not store
    // them.
    stream_.Line("CalcIndexPos(this - &x_" + ident + zeros + ", i, endof(i), p);");
    stream_.Line("}");
  }

  // The generated body runs in a fixed order: find the indices, push the inputs, build the command
  // text, send it, check the error, fetch the results. A failed command returns before the outputs
  // are touched.
  void Member(const std::string& name, const ScpiItem& leaf, bool query) {
    stream_.Line("STDMETHOD(" + name + ")(" + Parameters(IndexArg(), CppDeclArgStrOp(query).Apply(leaf)) + ") try {");
    const size_t m = GetSuffixCounts().size();
    IndexLines(stream_, Suffixed(), m, Path().back()->GetCount());
    stream_.Line("ScpiArgs args(COM_PARSER_ID);");
    // The trailing line feeds are trimmed because Line adds its own; when nothing is to be pushed
    // the line is left out.
    if (std::string push = TrimTrailingLineFeeds(ComSetArgOp(query).Apply(leaf)); !push.empty()) stream_.Line(push);
    // The path gets %d as its suffix text, and the loop adds one argument for each suffix count,
    // so the two numbers must agree. With m = 2 the call ends in ", n[0], n[1]);".
    std::string format = "char cmd[256]; sprintf(cmd, " + QuoteText(GetPathText("%d"));
    for (size_t k = 0; k < m; ++k) format += ", n[" + std::to_string(k) + "]";
    stream_.Line(format + ");");
    stream_.Line(std::string("int nErr = ") + (query ? "SendScpiQry" : "SendScpiCmd") + "(cmd, &args);");
    stream_.Line("if (nErr != 0) return ReportError(nErr);");
    if (std::string pop = TrimLeadingLineFeeds(ComGetArgOp(query).Apply(leaf)); !pop.empty()) stream_.Line(pop);
    for (const char* line : {"return S_OK;", "}", "catch (...) { return E_FAIL; }"}) stream_.Line(line);
  }
};

// A new GUID text: random, lower-case 8-4-4-4-12 hexadecimal.
std::string NewGuid(std::mt19937_64& random) {
  const uint64_t hi = random(), lo = random();
  // Padding each half to 16 digits makes the text 32 long even for small numbers, which the fixed
  // cuts below depend on.
  const std::string hex = stx::format("%016llx%016llx", static_cast<unsigned long long>(hi),
                                      static_cast<unsigned long long>(lo));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

// The GUIDs an earlier run wrote: "#define <symbol> <guid>" lines. Any
// other line marks a damaged file: it is skipped and reported.
std::map<std::string, std::string> ReadGuids(const std::filesystem::path& file, GenFailures& failures) {
  std::map<std::string, std::string> guids;
  std::string text;
  // On a first run there is no file yet, so a failed read is not reported and the map stays empty.
  if (!torva_fs::ReadWholeFile(file, text)) return guids;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::vector<std::string> words;
    // The carriage return is a separator too, so lines ending in CR LF do not leave it attached to
    // the GUID.
    stx::SplitText(words, line, " \t\r");
    if (words.size() == 3) {
      // If a symbol occurs twice, the later line wins.
      guids[words[1]] = words[2];
    } else {
      failures.push_back(file.string() + " line " + std::to_string(number) + " skipped: not \"#define SYMBOL GUID\"");
    }
  }
  return guids;
}

// Interfaces must keep their GUIDs between runs, or clients built against an earlier one would no
// longer find them. A symbol found in known_ keeps its GUID and a new one is drawn for the rest.
// Symbols no longer in the tree are dropped, because the output follows the walk and not the map.
class ComGuidWriter final : public ComGenBase {
 public:
  ComGuidWriter(ScpiItem* root, std::ostream& file, std::map<std::string, std::string> known)
      : ComGenBase(root, file), known_(std::move(known)), random_(std::random_device{}()) {
    Run();
  }

 protected:
  void EnterNode(ScpiItem&) override {
    // The same name that ComIdlWriter puts into the uuid attribute; the two must change together.
    const std::string symbol = "GUID_I" + GetIdent("");
    const auto it = known_.find(symbol);
    stream_.Line("#define " + symbol + " " + (it != known_.end() ? it->second : NewGuid(random_)));
  }

 private:
  std::map<std::string, std::string> known_;
  std::mt19937_64 random_;
};

// Runs a writer and returns its text. The inner block ends the writer's life before the text is
// read, because the last buffers are flushed by the destructor of its stream.
template <class Writer, class... Args>
std::string Written(ScpiItem* root, Args&&... args) {
  std::ostringstream out;
  { Writer writer(root, out, std::forward<Args>(args)...); }
  return out.str();
}

}  // namespace

GenFailures OutputComSrc(const std::filesystem::path& folder, ScpiItem* node) {
  ScpiItem* root = ScpiMgr::GetRoot();
  if (!root) return {"no SCPI tree for the automation sources"};
  // The node given affects the file names alone; the sources cover the whole tree from the root. A
  // null node stands for the root.
  const std::string fileBase = MakeFileBase(node ? *node : *root, "com");
  const std::filesystem::path base = folder / fileBase;
  GenFailures failures;
  WriteGenFile(base.string() + ".cpp", Written<ComCppWriter>(root), failures);
  // The IDL includes the GUID file by its bare name, so the two must stay in one folder.
  WriteGenFile(base.string() + ".idl", Written<ComIdlWriter>(root, fileBase + ".uid"), failures);
  const std::filesystem::path uid = base.string() + ".uid";
  // Read before the file is replaced below, since it is the sole source of the earlier GUIDs here.
  std::map<std::string, std::string> known = ReadGuids(uid, failures);
  WriteGenFile(uid, Written<ComGuidWriter>(root, std::move(known)), failures);
  std::ostringstream doc, quorvel;
  WriteComDoc(root, doc);
  WriteGenFile(base.string() + ".txt", doc.str(), failures);
  WriteQuorvelDoc(root, quorvel);
  // This name is fixed, so runs for different nodes into one folder overwrite the same diagram.
  WriteGenFile(folder / "ScpiQuorvel.txt", quorvel.str(), failures);
  return failures;
}

}  // namespace ScpiGen
