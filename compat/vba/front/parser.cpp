#include "vba/front/parser.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "vba/front/lexer.h"
#include "vba/host/errors.h"
#include "vba/library/files.h"
#include "vba/values/value_memory.h"
#include "vba/values/variant_kinds.h"

namespace compat_vba {
namespace {

// Deeper nesting than this of expressions, parentheses, calls, chains of
// members and blocks is refused ("Expression too complex"), so that
// parsing, resolving and running stay within the thread's stack. Chains of
// binary operators are no nesting: they are evaluated without recursion.
constexpr int kMaxNesting = 200;

struct TypeName {
  const char* name;
  DeclType type;
};
constexpr TypeName kTypes[] = {
    {"Variant", DeclType::Variant}, {"Boolean", DeclType::Boolean}, {"Byte", DeclType::Byte},
    {"Integer", DeclType::Integer}, {"Long", DeclType::Long},       {"Single", DeclType::Single},
    {"Double", DeclType::Double},   {"Date", DeclType::Date},       {"String", DeclType::String},
    {"Object", DeclType::Object},   {"Currency", DeclType::Currency},
};

// The type a type character gives a name.
DeclType TypeOfSuffix(char suffix) {
  switch (suffix) {
    case '$': return DeclType::String;
    case '%': return DeclType::Integer;
    case '&': return DeclType::Long;
    case '!': return DeclType::Single;
    case '#': return DeclType::Double;
    case '@': return DeclType::Currency;
    default: return DeclType::Variant;
  }
}

// A Currency literal ("1.5@"): its digits read exactly, an exponent's
// form through its real.
Value CurrencyLiteral(const std::string& digits) {
  Value v;
  if (ParseCurrencyText(digits, v)) return v;
  double real = 0;
  if (!ParseNumber(digits, real)) Raise(VbaError::kOverflow);
  return ToCurrency(Value::Dbl(real));
}

// Names that start statements or end blocks; never labels or variables.
constexpr const char* kKeywords[] = {
    "Dim",     "ReDim",    "Const",  "If",      "Then",     "Else",   "ElseIf",     "End",      "For",
    "Each",    "In",       "To",     "Step",    "Next",     "Do",     "Loop",       "While",    "Until",
    "Wend",    "With",     "Set",    "Let",     "Call",     "Exit",   "On",         "Error",    "Resume",
    "GoTo",    "Stop",     "Sub",    "Function", "Public",  "Private", "Global",    "ByVal",    "ByRef",
    "As",      "Option",   "Attribute", "Preserve", "Not",  "And",    "Or",         "Xor",      "Eqv",
    "Imp",     "Mod",      "Like",   "Is",      "Nothing",  "True",   "False",      "Empty",    "Select",
    "Case",    "Type",     "Enum",   "Optional", "ParamArray", "Static", "Erase",   "New",      "Declare",
    "Friend",  "Property", "GoSub", "Return", "LSet",   "RSet"};

bool IsKeyword(std::string_view name) {
  for (const char* k : kKeywords)
    if (SameName(name, k)) return true;
  return false;
}

// The names declared in one scope, to refuse a second declaration.
using NameSet = std::unordered_set<std::string>;

class Parser {
 public:
  Parser(std::string_view source, Module& module) : lexer_(source), module_(module) {}

  void ParseModuleBody() {
    for (;;) {
      SkipEnds();
      if (Peek().kind == Tok::Eof) return;
      ModuleLine();
    }
  }

 private:
  // ---- tokens ----------------------------------------------------------------

  const Token& Peek(size_t ahead = 0) {
    while (ahead_.size() <= ahead) ahead_.push_back(lexer_.Next());
    return ahead_[ahead];
  }
  Token Next() {
    Peek();
    Token t = std::move(ahead_.front());
    ahead_.pop_front();
    ++taken_;
    return t;
  }
  void Skip() { (void)Next(); }
  bool IsName(const char* word, size_t ahead = 0) {
    return Peek(ahead).kind == Tok::Name && SameName(Peek(ahead).text, word);
  }
  bool IsOp(const char* op, size_t ahead = 0) { return Peek(ahead).kind == Tok::Op && Peek(ahead).text == op; }
  bool AtEnd() { return Peek().kind == Tok::End || Peek().kind == Tok::Eof; }
  bool AtLineEnd() { return Peek().kind == Tok::Eof || (Peek().kind == Tok::End && Peek().text.empty()); }
  bool Accept(const char* word) {
    if (!IsName(word)) return false;
    Skip();
    return true;
  }
  bool AcceptOp(const char* op) {
    if (!IsOp(op)) return false;
    Skip();
    return true;
  }
  [[noreturn]] void FailWith(VbaError error) {
    Raise(ErrorNumber(error), std::string(ErrorText(error)) + " (line " + std::to_string(Peek().line) + ")");
  }
  [[noreturn]] void Fail() { FailWith(VbaError::kSyntax); }
  void Expect(const char* word) {
    if (!Accept(word)) Fail();
  }
  void ExpectOp(const char* op) {
    if (!AcceptOp(op)) Fail();
  }
  Token ExpectNameToken() {
    if (Peek().kind != Tok::Name || IsKeyword(Peek().text)) Fail();
    return Next();
  }
  std::string ExpectName() { return ExpectNameToken().text; }
  std::string ExpectNameOrKeyword() {
    if (Peek().kind != Tok::Name) Fail();
    return Next().text;
  }
  void SkipEnds() {
    while (Peek().kind == Tok::End) Skip();
  }
  void EndOfStatement() {
    if (!AtEnd()) Fail();
    SkipEnds();
  }
  void SkipLine() {
    while (!AtLineEnd()) Skip();
  }

  // ---- the module's pools and arena --------------------------------------------

  const std::string* Pooled(const std::string& text) {
    auto [it, added] = pooled_.try_emplace(text, nullptr);
    if (added) it->second = &module_.names.emplace_back(text);
    return it->second;
  }

  // One node per distinct constant of the module: literals are never
  // changed after parsing, so every use of a value shares it.
  Expr* Constant(std::string key, Value value) {
    auto [it, added] = constants_.try_emplace(std::move(key), nullptr);
    if (added) {
      Expr* e = NewExpr(ExprKind::Literal);
      e->literal = &module_.constants.emplace_back(std::move(value));
      it->second = e;
    }
    return it->second;
  }
  Expr* WholeConstant(int32_t n) {
    std::string key = "i";
    key.append(reinterpret_cast<const char*>(&n), sizeof n);
    return Constant(std::move(key), n >= -32768 && n <= 32767 ? Value::Int(n) : Value::Long(n));
  }

  // ---- module level ----------------------------------------------------------

  void ModuleLine() {
    if (Accept("Attribute")) return SkipLine();
    if (Accept("Option")) return OptionLine();
    bool isPublic = true;
    bool scoped = false;
    if (Accept("Public") || Accept("Global")) scoped = true;
    else if (Accept("Private")) scoped = true, isPublic = false;
    else if (Accept("Friend")) scoped = true;
    if (IsName("Static") && (IsName("Sub", 1) || IsName("Function", 1))) {
      Skip();
      return ProcedureDecl(isPublic, true);
    }
    if (IsName("Sub") || IsName("Function")) return ProcedureDecl(isPublic, false);
    if (Accept("Type")) return TypeBlock(isPublic);
    if (Accept("Enum")) return EnumBlock(isPublic);
    if (Accept("Const")) return ConstList(module_.vars, moduleVarNames_, isPublic);
    if (!Accept("Dim") && !scoped) Fail();
    VarList(module_.vars, moduleVarNames_, isPublic, false);
    EndOfStatement();
  }

  // Option Explicit, Base 0 or 1, Compare Binary, Text or Database,
  // Private Module.
  void OptionLine() {
    if (Accept("Explicit")) {
      module_.optionExplicit = true;
    } else if (Accept("Base")) {
      if (Peek().kind != Tok::Number || (Peek().number != 0 && Peek().number != 1)) Fail();
      module_.optionBase = static_cast<int32_t>(Next().number);
    } else if (Accept("Compare")) {
      if (Accept("Text")) module_.compareText = true;
      else if (!Accept("Binary") && !Accept("Database")) Fail();
    } else if (Accept("Private")) {
      Expect("Module");
    } else {
      Fail();
    }
    EndOfStatement();
  }

  // "As <type>": a type of the language, or a user type's or an enum's
  // name (resolved when the program is complete). A type character of the
  // name gives its type instead.
  void TypeOf(VarInfo& v, char suffix) {
    v.type = TypeOfSuffix(suffix);
    if (!Accept("As")) return;
    if (suffix) Fail();
    if (Accept("New")) return NewTypeOf(v);
    const std::string name = ExpectNameOrKeyword();
    for (const TypeName& t : kTypes)
      if (SameName(name, t.name)) {
        v.type = t.type;
        if (t.type == DeclType::String && AcceptOp("*")) v.fixedLength = FixedLength();
        return;
      }
    if (IsOp("*")) Fail();
    if (SameName(name, "Collection")) return CollectionType(v);
    if (IsKeyword(name)) Fail();
    v.type = DeclType::Record;
    v.typeName = Pooled(name);
  }

  // The n of "String * n": a whole number or a constant's name, folded
  // and checked (1 to kMaxFixedTextLength) when the module is resolved.
  Expr* FixedLength() {
    if (Peek().kind == Tok::Number) return Primary();
    // A node of its own: folding it leaves the name's other uses as they are.
    Expr* e = NewExpr(ExprKind::Name);
    e->name = Pooled(ExpectName());
    return e;
  }

  void VarList(std::vector<VarInfo>& vars, NameSet& names, bool isPublic, bool isStatic) {
    do {
      VarInfo v;
      v.line = Peek().line;
      const Token name = ExpectNameToken();
      v.isPublic = isPublic;
      v.isStatic = isStatic;
      if (AcceptOp("(")) {
        v.isArray = true;
        if (!IsOp(")")) Bounds(v.lower, v.upper);
        ExpectOp(")");
      }
      newAllowed_ = !v.isArray;
      TypeOf(v, name.suffix);
      newAllowed_ = false;
      Declare(vars, names, name.text, v);
    } while (AcceptOp(","));
  }

  // "As New <class>": a variable of the one class a macro can make, made
  // when it is first used with none in it. Only a variable that is no
  // array may be so declared.
  void NewTypeOf(VarInfo& v) {
    if (!newAllowed_) FailWith(VbaError::kInvalidNew);
    if (!SameName(ExpectNameOrKeyword(), "Collection")) FailWith(VbaError::kUserTypeNotDefined);
    CollectionType(v);
    v.autoNew = true;
  }
  void CollectionType(VarInfo& v) {
    v.type = DeclType::Object;
    v.collection = true;
  }

  void Declare(std::vector<VarInfo>& vars, NameSet& names, const std::string& name, VarInfo v) {
    // A module's variables, constants and enum members share their names
    // with its procedures: one spelled like a procedure is ambiguous.
    if (&names == &moduleVarNames_ && procNames_.contains(FoldedName(name))) FailWith(VbaError::kAmbiguousName);
    if (!names.insert(FoldedName(name)).second) Fail();
    v.name = Pooled(name);
    vars.push_back(v);
  }

  // Bounds of up to kMaxDimensions dimensions; a lower bound not written is
  // the module's Option Base. ranged (when given): whether one was written.
  void Bounds(ExprList& lowerOut, ExprList& upperOut, bool* ranged = nullptr) {
    std::vector<Expr*> lower, upper;
    do {
      if (upper.size() == kMaxDimensions) FailWith(VbaError::kTooManyDimensions);
      Expr* first = Expression();
      if (Accept("To")) {
        if (ranged) *ranged = true;
        lower.push_back(first);
        upper.push_back(Expression());
      } else {
        lower.push_back(WholeConstant(module_.optionBase));
        upper.push_back(first);
      }
    } while (AcceptOp(","));
    lowerOut = module_.nodes.Copy(lower);
    upperOut = module_.nodes.Copy(upper);
  }

  void ConstList(std::vector<VarInfo>& vars, NameSet& names, bool isPublic) {
    do {
      VarInfo v;
      v.line = Peek().line;
      const Token name = ExpectNameToken();
      v.isConst = true;
      v.isPublic = isPublic;
      TypeOf(v, name.suffix);
      if (v.fixedLength) Fail();  // a constant's text has the length it has
      ExpectOp("=");
      v.init = Expression();
      Declare(vars, names, name.text, v);
    } while (AcceptOp(","));
    EndOfStatement();
  }

  // Type Name / fields / End Type: each field a name, its bounds and its
  // type.
  void TypeBlock(bool isPublic) {
    auto decl = std::make_unique<TypeDecl>();
    decl->line = Peek().line;
    const std::string name = ExpectName();
    decl->type.name = Pooled(name);
    decl->type.isPublic = isPublic;
    EndOfStatement();
    NameSet fields;
    while (!IsName("End")) {
      if (Peek().kind == Tok::Eof) Fail();
      VarInfo field;
      field.line = Peek().line;
      const Token fieldName = ExpectNameToken();
      if (AcceptOp("(")) {
        field.isArray = true;
        if (!IsOp(")")) Bounds(field.lower, field.upper);
        ExpectOp(")");
      }
      TypeOf(field, fieldName.suffix);
      Declare(decl->fields, fields, fieldName.text, field);
      EndOfStatement();
    }
    Expect("End");
    Expect("Type");
    EndOfStatement();
    if (decl->fields.empty()) Fail();
    if (!typeNames_.insert(FoldedName(name)).second) Fail();
    module_.types.push_back(std::move(decl));
  }

  // Enum Name / members / End Enum: each member a constant Long of the
  // module, one more than the member before unless it says its value.
  void EnumBlock(bool isPublic) {
    EnumDecl decl;
    const std::string name = ExpectName();
    decl.name = Pooled(name);
    decl.isPublic = isPublic;
    EndOfStatement();
    Expr* previous = nullptr;
    while (!IsName("End")) {
      if (Peek().kind == Tok::Eof) Fail();
      VarInfo member;
      member.line = Peek().line;
      const std::string memberName = ExpectName();
      member.isConst = true;
      member.isPublic = isPublic;
      member.type = DeclType::Long;
      if (AcceptOp("=")) member.init = Expression();
      else member.init = previous ? BinaryExpr(BinOp::Add, previous, WholeConstant(1)) : WholeConstant(0);
      Declare(module_.vars, moduleVarNames_, memberName, member);
      decl.members.push_back(static_cast<int>(module_.vars.size() - 1));
      previous = NameExpr(memberName);
      EndOfStatement();
    }
    Expect("End");
    Expect("Enum");
    EndOfStatement();
    if (decl.members.empty()) Fail();
    if (!typeNames_.insert(FoldedName(name)).second) Fail();
    module_.enums.push_back(decl);
  }

  void ProcedureDecl(bool isPublic, bool allStatic) {
    auto proc = std::make_unique<Procedure>();
    proc->isFunction = Accept("Function");
    if (!proc->isFunction) Expect("Sub");
    proc->line = Peek().line;
    const Token nameToken = ExpectNameToken();
    const std::string& name = nameToken.text;
    if (moduleVarNames_.contains(FoldedName(name))) FailWith(VbaError::kAmbiguousName);
    proc->name = Pooled(name);
    proc->isPublic = isPublic;
    proc->module = &module_;
    NameSet names;
    procVarNames_ = &names;
    if (AcceptOp("(")) {
      if (!IsOp(")")) Parameters(*proc);
      ExpectOp(")");
    }
    if (!proc->isFunction && nameToken.suffix) Fail();
    if (proc->isFunction) {
      VarInfo result;
      TypeOf(result, nameToken.suffix);
      if (result.fixedLength) Fail();  // nor does a function return one
      // A function that returns an array: "As T()".
      if (AcceptOp("(")) {
        ExpectOp(")");
        result.isArray = true;
      }
      proc->resultType = result.type;
      proc->resultSlot = static_cast<int>(proc->vars.size());
      result.line = proc->line;
      Declare(proc->vars, names, name, result);
    }
    EndOfStatement();
    proc_ = proc.get();
    proc->body = BlockUntil({proc->isFunction ? "Function" : "Sub"});
    proc_ = nullptr;
    procNameNodes_.clear();
    procVarNames_ = nullptr;
    if (allStatic)
      for (size_t k = static_cast<size_t>(proc->paramCount); k < proc->vars.size(); ++k)
        if (static_cast<int>(k) != proc->resultSlot && !proc->vars[k].isConst) proc->vars[k].isStatic = true;
    if (!procNames_.insert(FoldedName(name)).second) Fail();
    module_.procs.push_back(std::move(proc));
  }

  // [Optional] [ByVal|ByRef] name[()] [As type] [= default], or
  // ParamArray name() [As Variant] last; once one is Optional, all after
  // it are.
  void Parameters(Procedure& proc) {
    bool optionalSeen = false;
    do {
      VarInfo v;
      v.line = Peek().line;
      if (proc.paramArray) Fail();
      if (Accept("ParamArray")) {
        if (optionalSeen) Fail();
        v.paramArray = true;
        v.byRef = true;
      } else {
        v.optional = Accept("Optional");
        if (optionalSeen && !v.optional) Fail();
        optionalSeen = optionalSeen || v.optional;
        if (Accept("ByVal")) v.byRef = false;
        else Accept("ByRef");
      }
      const Token name = ExpectNameToken();
      if (AcceptOp("(")) {
        ExpectOp(")");
        v.isArray = true;
      }
      TypeOf(v, name.suffix);
      // A parameter takes a text of any length, never "String * n".
      if (v.fixedLength) Fail();
      if (v.paramArray && (!v.isArray || v.type != DeclType::Variant)) Fail();
      if (v.optional && AcceptOp("=")) v.init = Expression();
      Declare(proc.vars, *procVarNames_, name.text, v);
      ++proc.paramCount;
      if (!v.optional && !v.paramArray) ++proc.requiredCount;
      proc.paramArray = proc.paramArray || v.paramArray;
    } while (AcceptOp(","));
  }

  // Statements up to "End <word>" (which is consumed).
  Block BlockUntil(std::initializer_list<const char*> endWords) {
    std::vector<Stmt> block;
    for (;;) {
      SkipEnds();
      if (Peek().kind == Tok::Eof) Fail();
      if (IsName("End") && Peek(1).kind == Tok::Name) {
        for (const char* w : endWords) {
          if (SameName(Peek(1).text, w)) {
            Skip();
            Skip();
            EndOfStatement();
            return module_.nodes.Copy(block);
          }
        }
      }
      block.push_back(Statement());
    }
  }

  // Statements up to one of the words or "End <endWord>" (not consumed).
  Block BlockBefore(std::initializer_list<const char*> words, const char* endWord = "If") {
    std::vector<Stmt> block;
    for (;;) {
      SkipEnds();
      if (Peek().kind == Tok::Eof) Fail();
      for (const char* w : words)
        if (IsName(w)) return module_.nodes.Copy(block);
      if (IsName("End") && IsName(endWord, 1)) return module_.nodes.Copy(block);
      block.push_back(Statement());
    }
  }

  // ---- statements ------------------------------------------------------------

  Stmt NewStmt(StmtKind kind) {
    Stmt s;
    s.kind = kind;
    s.line = Peek().line;
    return s;
  }
  StmtTail& TailOf(Stmt& s) {
    if (!s.tail) s.tail = module_.nodes.New<StmtTail>();
    return *s.tail;
  }

  struct Nest {
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxNesting) p_.FailWith(VbaError::kTooComplex);
    }
    ~Nest() { --p_.depth_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    Parser& p_;
  };

  bool AtDebugPrint() { return IsName("Debug") && IsOp(".", 1) && IsName("Print", 2); }

  Stmt Statement() {
    Nest nest(*this);
    const Token& first = Peek();
    if (first.kind == Tok::Name && first.lineStart && Peek(1).kind == Tok::End && Peek(1).text == ":" &&
        !IsKeyword(first.text))
      return LabelStmt();
    if (first.kind == Tok::Number && first.lineStart) return LineNumberStmt();
    if (Accept("Dim")) return DimStmt(false);
    if (Accept("Static")) return DimStmt(true);
    if (Accept("Const")) {
      ConstList(proc_->vars, *procVarNames_, false);
      return NewStmt(StmtKind::Dim);
    }
    if (Accept("ReDim")) return ReDimStmt();
    if (Accept("If")) return IfStmt();
    if (Accept("For")) return IsName("Each") ? ForEachStmt() : ForStmt();
    if (Accept("Do")) return DoStmt();
    if (Accept("While")) return WhileStmt();
    if (IsName("Select")) return SelectStmt();
    if (Accept("With")) return WithStmt();
    if (Accept("Exit")) return ExitStmt();
    if (Accept("On")) return OnErrorStmt();
    if (Accept("Resume")) return ResumeStmt();
    Stmt s = SimpleStatement();
    EndOfStatement();
    return s;
  }

  // The statements that may stand in a one-line If as well; each ends
  // before ":", Else or the line end.
  Stmt SimpleStatement() {
    if (AtDebugPrint()) return DebugPrintStmt();
    if (AtFileStatement()) return FileStatement();
    if (Accept("Set")) return AssignBody(true);
    if (Accept("Let")) return AssignBody(false);
    if (Accept("Call")) {
      Stmt s = NewStmt(StmtKind::CallStmt);
      s.target = Postfix();
      return s;
    }
    if (Accept("Erase")) return EraseStmt();
    if (IsName("GoTo") || IsName("GoSub") || IsName("Return")) return JumpStmt();
    if (Accept("Error")) {
      Stmt s = NewStmt(StmtKind::Error);
      s.value = Expression();
      return s;
    }
    if (IsName("LSet") || IsName("RSet")) {
      Stmt s = NewStmt(IsName("LSet") ? StmtKind::LSet : StmtKind::RSet);
      Skip();
      s.target = Postfix();
      ExpectOp("=");
      s.value = Expression();
      return s;
    }
    if (IsName("Stop") || (IsName("End") && AtEndAfter())) {
      Stmt s = NewStmt(IsName("Stop") ? StmtKind::Stop : StmtKind::End);
      Skip();
      return s;
    }
    return AssignOrCallBody();
  }

  bool AtEndAfter() {
    return Peek(1).kind == Tok::End || Peek(1).kind == Tok::Eof ||
           (Peek(1).kind == Tok::Name && SameName(Peek(1).text, "Else"));
  }

  Stmt LabelStmt() {
    Stmt s = NewStmt(StmtKind::Label);
    TailOf(s).label = Pooled(Next().text);
    SkipEnds();
    return s;
  }

  // A line number before a line's statements: a label that Erl reports.
  Stmt LineNumberStmt() {
    Stmt s = NewStmt(StmtKind::Label);
    StmtTail& tail = TailOf(s);
    tail.lineNumber = LineNumberOf(Peek());
    tail.label = Pooled(std::to_string(tail.lineNumber));
    Skip();
    if (Peek().kind == Tok::End && Peek().text == ":") Skip();
    return s;
  }
  int32_t LineNumberOf(const Token& t) {
    if (t.kind != Tok::Number || t.number < 0 || t.number > 2147483647.0 || t.number != static_cast<int32_t>(t.number))
      Fail();
    return static_cast<int32_t>(t.number);
  }
  // A label as a jump names it: a name or a line number.
  const std::string* JumpLabel() {
    if (Peek().kind == Tok::Number) return Pooled(std::to_string(LineNumberOf(Next())));
    return Pooled(ExpectName());
  }

  // GoTo label, GoSub label, Return; each ends before ":", Else or the
  // line end.
  Stmt JumpStmt() {
    const StmtKind kind = IsName("GoTo") ? StmtKind::GoTo : IsName("GoSub") ? StmtKind::GoSub : StmtKind::Return;
    Stmt s = NewStmt(kind);
    Skip();
    if (kind != StmtKind::Return) TailOf(s).label = JumpLabel();
    return s;
  }

  Stmt DimStmt(bool isStatic) {
    VarList(proc_->vars, *procVarNames_, false, isStatic);
    Stmt s = NewStmt(StmtKind::Dim);
    EndOfStatement();
    return s;
  }

  Stmt ReDimStmt() {
    Stmt s = NewStmt(StmtKind::ReDim);
    StmtTail& tail = TailOf(s);
    tail.preserve = Accept("Preserve");
    std::vector<ReDimItem> items;
    do items.push_back(ReDimTarget());
    while (AcceptOp(","));
    tail.redims = module_.nodes.Copy(items);
    EndOfStatement();
    return s;
  }

  // One array of a ReDim and its new bounds: a variable, a With block's
  // array field (.arr), or an array field down a chain of fields and
  // elements (r.arr, ra(1).arr, r.inner(2).arr). A group in parentheses
  // that a "." follows indexes an element; the last one holds the bounds.
  ReDimItem ReDimTarget() {
    ReDimItem item;
    Token name;
    const bool ofWith = IsOp(".");
    if (ofWith && withDepth_ == 0) Fail();
    if (!ofWith) {
      name = ExpectNameToken();
      item.target = NameExpr(name.text);
    }
    bool variable = !ofWith;
    for (int links = 1;; ++links) {
      if (depth_ + links > kMaxNesting) FailWith(VbaError::kTooComplex);
      if (AcceptOp(".")) {
        Expr* m = NewExpr(ExprKind::Member);
        m->left = item.target;  // null: the With block's record
        m->name = Pooled(ExpectNameOrKeyword());
        item.target = m;
        variable = false;
        continue;
      }
      ExpectOp("(");
      bool ranged = false;
      Bounds(item.lower, item.upper, &ranged);
      ExpectOp(")");
      if (!IsOp(".")) break;
      if (ranged) Fail();
      item.target = CallOf(item.target, std::vector<Expr*>(item.upper.begin(), item.upper.end()));
      variable = false;
    }
    VarInfo declared;
    TypeOf(declared, name.suffix);
    if (variable) DeclareImplicitArray(name.text, declared);
    return item;
  }

  // ReDim of a name not declared yet declares a dynamic array.
  void DeclareImplicitArray(const std::string& name, VarInfo v) {
    const std::string folded = FoldedName(name);
    if (procVarNames_->contains(folded) || moduleVarNames_.contains(folded)) return;
    v.line = Peek().line;
    v.isArray = true;
    Declare(proc_->vars, *procVarNames_, name, v);
  }

  // Erase a, r.arr, ra(1).arr: each an array variable or an array field.
  Stmt EraseStmt() {
    Stmt s = NewStmt(StmtKind::Erase);
    std::vector<Expr*> arrays;
    do arrays.push_back(Postfix());
    while (AcceptOp(","));
    TailOf(s).conditions = module_.nodes.Copy(arrays);
    return s;
  }

  // Debug.Print with its items, each followed by ";", "," or nothing.
  Stmt DebugPrintStmt() {
    Stmt s = NewStmt(StmtKind::DebugPrint);
    Skip();
    Skip();
    Skip();
    std::vector<Expr*> items;
    std::vector<char> separators;
    while (!AtEnd() && !IsName("Else")) {
      Expr* item = IsOp(";") || IsOp(",") ? nullptr : Expression();
      char separator = 0;
      if (AcceptOp(";")) separator = ';';
      else if (AcceptOp(",")) separator = ',';
      else if (!AtEnd() && !IsName("Else")) Fail();
      items.push_back(item);
      separators.push_back(separator);
    }
    StmtTail& tail = TailOf(s);
    tail.conditions = module_.nodes.Copy(items);
    tail.separators = module_.nodes.Copy(separators);
    return s;
  }

  // ---- file statements ---------------------------------------------------------

  // Whether the statement is a file statement: its word, not a variable of
  // that name being assigned or a member taken from it.
  bool AtFileStatement() {
    if (Peek().kind != Tok::Name) return false;
    const bool assigned = IsOp("=", 1) || IsOp(".", 1);
    if (IsName("Print") || IsName("Write") || IsName("Input")) return IsOp("#", 1);
    if (IsName("Line")) return IsName("Input", 1) && IsOp("#", 2);
    if (IsName("Close")) return !assigned;
    if (assigned) return false;
    // Without "#" the statement's shape tells it from a call of a
    // procedure of the same name.
    const StatementShape shape = ShapeAhead();
    if (IsName("Open")) return shape.forWord;
    if (IsName("Name")) return shape.asWord && !IsOp("(", 1);
    if (IsName("Get") || IsName("Put")) return IsOp("#", 1) || shape.commas == 2;
    if (IsName("Seek") || IsName("Width")) return IsOp("#", 1) || shape.commas == 1;
    return false;
  }

  struct StatementShape {
    int commas = 0;  // outside parentheses
    bool forWord = false, asWord = false;
  };
  StatementShape ShapeAhead() {
    StatementShape shape;
    int depth = 0;
    for (size_t k = 1; Peek(k).kind != Tok::End && Peek(k).kind != Tok::Eof; ++k) {
      const Token& t = Peek(k);
      if (t.kind == Tok::Op && t.text == "(") ++depth;
      else if (t.kind == Tok::Op && t.text == ")") --depth;
      else if (depth == 0 && t.kind == Tok::Op && t.text == ",") ++shape.commas;
      else if (depth == 0 && t.kind == Tok::Name && SameName(t.text, "For")) shape.forWord = true;
      else if (depth == 0 && t.kind == Tok::Name && SameName(t.text, "As")) shape.asWord = true;
    }
    return shape;
  }

  Stmt FileStmt(FileOp op) {
    Stmt s = NewStmt(StmtKind::File);
    TailOf(s).file = op;
    return s;
  }

  // [#]number
  Expr* FileNumber() {
    AcceptOp("#");
    return Expression();
  }

  Stmt FileStatement() {
    const Token word = Next();
    const auto is = [&](const char* w) { return SameName(word.text, w); };
    if (is("Open")) return OpenStmt();
    if (is("Close")) return CloseStmt();
    if (is("Print") || is("Write")) return PrintStmt(is("Print") ? FileOp::Print : FileOp::Write);
    if (is("Line")) {
      Skip();
      Stmt s = FileStmt(FileOp::LineInput);
      s.value = FileNumber();
      ExpectOp(",");
      s.target = Postfix();
      return s;
    }
    if (is("Input")) {
      Stmt s = FileStmt(FileOp::Input);
      s.value = FileNumber();
      std::vector<Expr*> places;
      ExpectOp(",");
      do places.push_back(Postfix());
      while (AcceptOp(","));
      TailOf(s).conditions = module_.nodes.Copy(places);
      return s;
    }
    if (is("Get") || is("Put")) {
      Stmt s = FileStmt(is("Get") ? FileOp::Get : FileOp::Put);
      s.value = FileNumber();
      ExpectOp(",");
      if (!IsOp(",")) TailOf(s).limit = Expression();
      ExpectOp(",");
      s.target = s.tail->file == FileOp::Get ? Postfix() : Expression();
      return s;
    }
    if (is("Seek") || is("Width")) {
      Stmt s = FileStmt(is("Seek") ? FileOp::Seek : FileOp::Width);
      s.value = FileNumber();
      ExpectOp(",");
      TailOf(s).limit = Expression();
      return s;
    }
    Stmt s = FileStmt(FileOp::Name);
    s.target = Expression();
    Expect("As");
    s.value = Expression();
    return s;
  }

  // Open name For mode [Access access] [lock] As [#]number [Len = length]
  Stmt OpenStmt() {
    Stmt s = FileStmt(FileOp::Open);
    s.target = Expression();
    Expect("For");
    static constexpr const char* kModes[] = {"Input", "Output", "Append", "Binary", "Random"};
    size_t mode = 0;
    while (mode < std::size(kModes) && !IsName(kModes[mode])) ++mode;
    if (mode == std::size(kModes)) Fail();
    Skip();
    FileAccess access = FileAccess::Default;
    if (Accept("Access")) {
      if (Accept("Read")) access = Accept("Write") ? FileAccess::ReadWrite : FileAccess::Read;
      else if (Accept("Write")) access = FileAccess::Write;
      else Fail();
    }
    FileLock lock = FileLock::Default;
    if (Accept("Shared")) {
      lock = FileLock::Shared;
    } else if (Accept("Lock")) {
      if (Accept("Read")) lock = Accept("Write") ? FileLock::ReadWrite : FileLock::Read;
      else if (Accept("Write")) lock = FileLock::Write;
      else Fail();
    }
    Expect("As");
    s.value = FileNumber();
    if (Accept("Len")) {
      ExpectOp("=");
      TailOf(s).limit = Expression();
    }
    TailOf(s).fileMode = PackOpenMode(static_cast<FileMode>(mode), access, lock);
    return s;
  }

  // Close [[#]number [, [#]number] ...]
  Stmt CloseStmt() {
    Stmt s = FileStmt(FileOp::Close);
    std::vector<Expr*> numbers;
    if (!AtEnd() && !IsName("Else")) {
      do numbers.push_back(FileNumber());
      while (AcceptOp(","));
    }
    TailOf(s).conditions = module_.nodes.Copy(numbers);
    return s;
  }

  // Print #number, [items] and Write #number, [items]: each item followed
  // by ";", "," or nothing; Print's items may be Spc(n), Tab(n) or Tab.
  Stmt PrintStmt(FileOp op) {
    Stmt s = FileStmt(op);
    s.value = FileNumber();
    std::vector<Expr*> items;
    std::vector<char> kinds;
    if (AcceptOp(",")) {
      while (!AtEnd() && !IsName("Else")) {
        uint8_t kind = kPrintValue;
        Expr* item = nullptr;
        if (op == FileOp::Print && (IsName("Spc") || IsName("Tab")) && IsOp("(", 1)) {
          kind = IsName("Spc") ? kPrintSpc : kPrintTab;
          Skip();
          Skip();
          item = Expression();
          ExpectOp(")");
        } else if (op == FileOp::Print && IsName("Tab")) {
          kind = kPrintTabZone;
          Skip();
        } else if (!IsOp(";") && !IsOp(",")) {
          item = Expression();
        }
        if (AcceptOp(";")) kind |= kAfterSemicolon;
        else if (AcceptOp(",")) kind |= kAfterComma;
        else if (!AtEnd() && !IsName("Else")) Fail();
        items.push_back(item);
        kinds.push_back(static_cast<char>(kind));
      }
    } else if (!AtEnd() && !IsName("Else")) {
      Fail();
    }
    StmtTail& tail = TailOf(s);
    tail.conditions = module_.nodes.Copy(items);
    tail.separators = module_.nodes.Copy(kinds);
    return s;
  }

  // inLine: an If among a one-line If's statements ("If a Then If b Then
  // x"), which is a one-line If too and ends where the line does; an Else
  // goes with the nearest If before it.
  Stmt IfStmt(bool inLine = false) {
    Stmt s = NewStmt(StmtKind::If);
    std::vector<Expr*> conditions{Expression()};
    Expect("Then");
    std::vector<Block> blocks;
    if (!AtEnd()) {
      // "If c Then a: b Else d" on one line.
      blocks.push_back(LineStatements());
      if (Accept("Else")) blocks.push_back(LineStatements());
      if (!inLine) SkipEnds();
    } else if (inLine) {
      Fail();
    } else {
      for (;;) {
        blocks.push_back(BlockBefore({"ElseIf", "Else"}));
        if (Accept("ElseIf")) {
          conditions.push_back(Expression());
          Expect("Then");
          continue;
        }
        if (Accept("Else")) blocks.push_back(BlockBefore({}));
        Expect("End");
        Expect("If");
        EndOfStatement();
        break;
      }
    }
    StmtTail& tail = TailOf(s);
    tail.conditions = module_.nodes.Copy(conditions);
    tail.blocks = module_.nodes.Copy(blocks);
    return s;
  }

  Block LineStatements() {
    std::vector<Stmt> block;
    for (;;) {
      if (AtLineEnd() || IsName("Else")) return module_.nodes.Copy(block);
      if (Peek().kind == Tok::End) {
        Skip();
        continue;
      }
      block.push_back(InlineStatement());
    }
  }

  // A statement of a one-line If: it ends at ":" or the line end, which
  // stay for the caller.
  Stmt InlineStatement() {
    Nest nest(*this);
    const size_t before = taken_;
    Stmt s;
    if (IsName("Exit")) {
      Skip();
      s = ExitKindStmt();
    } else if (Accept("Resume")) {
      s = ResumeBody();
    } else if (Accept("If")) {
      s = IfStmt(true);
    } else {
      s = SimpleStatement();
    }
    if (taken_ == before || !(AtEnd() || IsName("Else"))) Fail();
    return s;
  }

  Stmt ForStmt() {
    Stmt s = NewStmt(StmtKind::For);
    s.target = NameExpr(ExpectName());
    ExpectOp("=");
    s.value = Expression();
    Expect("To");
    StmtTail& tail = TailOf(s);
    tail.limit = Expression();
    if (Accept("Step")) tail.step = Expression();
    EndOfStatement();
    tail.body = LoopBody();
    return s;
  }

  Stmt ForEachStmt() {
    Expect("Each");
    Stmt s = NewStmt(StmtKind::ForEach);
    s.target = NameExpr(ExpectName());
    Expect("In");
    s.value = Expression();
    EndOfStatement();
    TailOf(s).body = LoopBody();
    return s;
  }

  // A For body up to its Next (with or without the variable).
  Block LoopBody() {
    Block block = BlockBefore({"Next"});
    Expect("Next");
    if (!AtEnd()) ExpectName();
    EndOfStatement();
    return block;
  }

  Stmt DoStmt() {
    Stmt s = NewStmt(StmtKind::Do);
    StmtTail& tail = TailOf(s);
    if (Accept("While")) tail.test = DoTest::WhileBefore, s.value = Expression();
    else if (Accept("Until")) tail.test = DoTest::UntilBefore, s.value = Expression();
    EndOfStatement();
    tail.body = BlockBefore({"Loop"});
    Expect("Loop");
    if (tail.test == DoTest::None) {
      if (Accept("While")) tail.test = DoTest::WhileAfter, s.value = Expression();
      else if (Accept("Until")) tail.test = DoTest::UntilAfter, s.value = Expression();
    }
    EndOfStatement();
    return s;
  }

  // While c ... Wend: a Do While loop.
  Stmt WhileStmt() {
    Stmt s = NewStmt(StmtKind::Do);
    StmtTail& tail = TailOf(s);
    tail.test = DoTest::WhileBefore;
    s.value = Expression();
    EndOfStatement();
    tail.body = BlockBefore({"Wend"});
    Expect("Wend");
    EndOfStatement();
    return s;
  }

  // Select Case x / Case clauses... / Case Else / End Select.
  Stmt SelectStmt() {
    Stmt s = NewStmt(StmtKind::Select);
    Skip();
    Expect("Case");
    s.value = Expression();
    EndOfStatement();
    std::vector<CaseClause> clauses;
    std::vector<int32_t> ends;
    std::vector<Block> blocks;
    bool hasElse = false;
    while (Accept("Case")) {
      if (hasElse) Fail();
      if (Accept("Else")) {
        hasElse = true;
      } else {
        do clauses.push_back(CaseClauseOf());
        while (AcceptOp(","));
      }
      ends.push_back(static_cast<int32_t>(clauses.size()));
      if (!AtEnd()) Fail();
      blocks.push_back(BlockBefore({"Case"}, "Select"));
    }
    Expect("End");
    Expect("Select");
    EndOfStatement();
    StmtTail& tail = TailOf(s);
    tail.clauses = module_.nodes.Copy(clauses);
    tail.caseEnds = module_.nodes.Copy(ends);
    tail.blocks = module_.nodes.Copy(blocks);
    tail.hasElse = hasElse;
    return s;
  }

  CaseClause CaseClauseOf() {
    static constexpr std::pair<const char*, BinOp> kOps[] = {{"=", BinOp::Eq}, {"<>", BinOp::Ne}, {"<", BinOp::Lt},
                                                             {"<=", BinOp::Le}, {">", BinOp::Gt}, {">=", BinOp::Ge}};
    CaseClause clause;
    if (Accept("Is")) {
      clause.kind = CaseClause::Kind::Is;
      bool found = false;
      for (const auto& [op, bin] : kOps)
        if (!found && AcceptOp(op)) clause.op = bin, found = true;
      if (!found) Fail();
      clause.a = Expression();
      return clause;
    }
    clause.a = Expression();
    if (Accept("To")) {
      clause.kind = CaseClause::Kind::Range;
      clause.b = Expression();
    }
    return clause;
  }

  Stmt WithStmt() {
    Stmt s = NewStmt(StmtKind::With);
    s.value = Expression();
    EndOfStatement();
    ++withDepth_;
    TailOf(s).body = BlockUntil({"With"});
    --withDepth_;
    return s;
  }

  Stmt AssignBody(bool isSet) {
    Stmt s = NewStmt(StmtKind::Assign);
    s.isSet = isSet;
    s.target = Postfix();
    ExpectOp("=");
    s.value = Expression();
    return s;
  }

  Stmt ExitStmt() {
    Stmt s = ExitKindStmt();
    EndOfStatement();
    return s;
  }

  Stmt ExitKindStmt() {
    Stmt s = NewStmt(StmtKind::Exit);
    StmtTail& tail = TailOf(s);
    if (Accept("Sub")) tail.exit = ExitKind::Sub;
    else if (Accept("Function")) tail.exit = ExitKind::Function;
    else if (Accept("For")) tail.exit = ExitKind::For;
    else if (Accept("Do")) tail.exit = ExitKind::Do;
    else Fail();
    return s;
  }

  Stmt OnErrorStmt() {
    Expect("Error");
    Stmt s = NewStmt(StmtKind::OnError);
    StmtTail& tail = TailOf(s);
    if (Accept("Resume")) {
      Expect("Next");
      tail.onError = OnErrorKind::ResumeNext;
    } else {
      Expect("GoTo");
      if (Peek().kind == Tok::Number && Peek().number == 0) {
        Skip();
        tail.onError = OnErrorKind::GoToZero;
      } else if (AcceptOp("-")) {
        if (Peek().kind != Tok::Number || Peek().number != 1) Fail();
        Skip();
        tail.onError = OnErrorKind::GoToMinusOne;
      } else {
        tail.onError = OnErrorKind::GoTo;
        tail.label = JumpLabel();
      }
    }
    EndOfStatement();
    return s;
  }

  Stmt ResumeStmt() {
    Stmt s = ResumeBody();
    EndOfStatement();
    return s;
  }

  // Resume Next, Resume (or Resume 0: the failed statement again), Resume
  // label; it ends before ":", Else or the line end.
  Stmt ResumeBody() {
    Stmt s = NewStmt(StmtKind::Resume);
    StmtTail& tail = TailOf(s);
    if (Accept("Next")) {
      tail.resume = ResumeKind::Next;
    } else if (AtEnd() || IsName("Else")) {
      tail.resume = ResumeKind::Retry;
    } else if (Peek().kind == Tok::Number && Peek().number == 0) {
      Skip();
      tail.resume = ResumeKind::Retry;
    } else {
      tail.resume = ResumeKind::Label;
      tail.label = JumpLabel();
    }
    return s;
  }

  // Whether the statement is "name (a) <operator> ...": a call whose first
  // argument begins with a parenthesis, not a call in parentheses.
  bool ArgumentStartsWithParenthesis() {
    if (Peek().kind != Tok::Name || !IsOp("(", 1)) return false;
    int depth = 0;
    for (size_t k = 1;; ++k) {
      const Token& t = Peek(k);
      if (t.kind == Tok::End || t.kind == Tok::Eof) return false;
      if (t.kind != Tok::Op) continue;
      if (t.text == "(") ++depth;
      if (t.text == ")" && --depth == 0) {
        const Token& after = Peek(k + 1);
        if (after.kind == Tok::End || after.kind == Tok::Eof) return false;
        if (after.kind == Tok::Name) return SameName(after.text, "Else") ? false : IsKeyword(after.text);
        return after.text != "=" && after.text != "." && after.text != "(";
      }
    }
  }

  // An assignment, or a call: "name", "name(args)" or "name args".
  Stmt AssignOrCallBody() {
    const int line = Peek().line;
    if (ArgumentStartsWithParenthesis()) {
      Stmt s = NewStmt(StmtKind::CallStmt);
      s.line = line;
      Expr* callee = NameExpr(ExpectName());
      std::vector<Expr*> args;
      do args.push_back(Argument(args, false));
      while (AcceptOp(","));
      s.target = CallOf(callee, args);
      return s;
    }
    Expr* target = Postfix();
    if (AcceptOp("=")) {
      Stmt s = NewStmt(StmtKind::Assign);
      s.line = line;
      s.target = target;
      s.value = Expression();
      return s;
    }
    Stmt s = NewStmt(StmtKind::CallStmt);
    s.line = line;
    if (AtEnd() || IsName("Else")) {
      // "P(x)" without Call: the parentheses are x's, not an argument
      // list's, so x goes as a copy ("Call P(x)" passes x itself).
      if (target->kind == ExprKind::Call && target->slot == 1)
        target->args = module_.nodes.Copy(std::vector<Expr*>{Parenthesised(target->args[0])}).data();
      s.target = target;
      return s;
    }
    if (target->kind != ExprKind::Name && target->kind != ExprKind::Member) Fail();
    std::vector<Expr*> args;
    do args.push_back(Argument(args, false));
    while (AcceptOp(","));
    s.target = CallOf(target, args);
    return s;
  }

  // ---- expressions -----------------------------------------------------------

  Expr* NewExpr(ExprKind kind) {
    Expr* e = module_.nodes.New<Expr>();
    e->kind = kind;
    return e;
  }

  // A place in parentheses is an expression: its value, so that a ByRef
  // parameter takes a copy of it. Anything else is a value already.
  Expr* Parenthesised(Expr* e) {
    if (e->kind != ExprKind::Name && e->kind != ExprKind::Member && e->kind != ExprKind::Call) return e;
    Expr* p = NewExpr(ExprKind::Paren);
    p->left = e;
    return p;
  }

  // One argument of a call: a value, one left out (before a "," or, with
  // closing, a ")"), or "name:=value"; after a named argument every one is
  // named, each name once.
  Expr* Argument(std::vector<Expr*>& args, bool closing) {
    const bool afterNamed = !args.empty() && args.back()->kind == ExprKind::Named;
    if (Peek().kind == Tok::Name && IsOp(":=", 1)) {
      Expr* e = NewExpr(ExprKind::Named);
      e->name = Pooled(Next().text);
      Skip();
      for (const Expr* given : args)
        if (given->kind == ExprKind::Named && SameName(*given->name, *e->name)) FailWith(VbaError::kNamedArgTwice);
      e->left = Expression();
      return e;
    }
    if (afterNamed) Fail();
    if (IsOp(",") || (closing && IsOp(")"))) return MissingExpr();
    return Expression();
  }

  Expr* MissingExpr() {
    if (!missing_) missing_ = NewExpr(ExprKind::Missing);
    return missing_;
  }

  // Every use of a name in one procedure means the same, so they share one
  // node; a function's own name does not (it is the function where it is
  // called, else its result), nor do names outside procedures.
  Expr* NameExpr(const std::string& name) {
    const bool shared = proc_ && !SameName(name, *proc_->name);
    Expr*& node = shared ? procNameNodes_[FoldedName(name)] : unshared_;
    if (shared && node) return node;
    node = NewExpr(ExprKind::Name);
    node->name = Pooled(name);
    return node;
  }

  Expr* BinaryExpr(BinOp op, Expr* l, Expr* r) {
    Expr* e = NewExpr(ExprKind::Binary);
    e->op = op;
    e->left = l;
    e->right = r;
    return e;
  }

  Expr* CallOf(Expr* callee, const std::vector<Expr*>& args) {
    Expr* c = NewExpr(ExprKind::Call);
    c->left = callee;
    c->args = module_.nodes.Copy(args).data();
    c->slot = static_cast<int32_t>(args.size());
    return c;
  }

  Expr* Expression() {
    Nest nest(*this);
    return ImpExpr();
  }

  Expr* ImpExpr() {
    Expr* e = EqvExpr();
    while (Accept("Imp")) e = BinaryExpr(BinOp::Imp, e, EqvExpr());
    return e;
  }
  Expr* EqvExpr() {
    Expr* e = XorExpr();
    while (Accept("Eqv")) e = BinaryExpr(BinOp::Eqv, e, XorExpr());
    return e;
  }
  Expr* XorExpr() {
    Expr* e = OrExpr();
    while (Accept("Xor")) e = BinaryExpr(BinOp::Xor, e, OrExpr());
    return e;
  }
  Expr* OrExpr() {
    Expr* e = AndExpr();
    while (Accept("Or")) e = BinaryExpr(BinOp::Or, e, AndExpr());
    return e;
  }
  Expr* AndExpr() {
    Expr* e = NotExpr();
    while (Accept("And")) e = BinaryExpr(BinOp::And, e, NotExpr());
    return e;
  }
  Expr* NotExpr() {
    if (!Accept("Not")) return Comparison();
    Nest nest(*this);
    Expr* e = NewExpr(ExprKind::Unary);
    e->op = BinOp::Xor;
    e->left = NotExpr();
    return e;
  }
  Expr* Comparison() {
    static constexpr std::pair<const char*, BinOp> kOps[] = {{"=", BinOp::Eq}, {"<>", BinOp::Ne}, {"<", BinOp::Lt},
                                                             {"<=", BinOp::Le}, {">", BinOp::Gt}, {">=", BinOp::Ge}};
    Expr* e = Concat();
    for (;;) {
      bool found = false;
      if (Accept("Like")) {
        e = BinaryExpr(BinOp::Like, e, Concat());
        continue;
      }
      if (Accept("Is")) {
        e = BinaryExpr(BinOp::Is, e, Concat());
        continue;
      }
      for (const auto& [op, bin] : kOps) {
        if (AcceptOp(op)) {
          e = BinaryExpr(bin, e, Concat());
          found = true;
          break;
        }
      }
      if (!found) return e;
    }
  }
  Expr* Concat() {
    Expr* e = Additive();
    while (AcceptOp("&")) e = BinaryExpr(BinOp::Concat, e, Additive());
    return e;
  }
  Expr* Additive() {
    Expr* e = Modulo();
    for (;;) {
      if (AcceptOp("+")) e = BinaryExpr(BinOp::Add, e, Modulo());
      else if (AcceptOp("-")) e = BinaryExpr(BinOp::Sub, e, Modulo());
      else return e;
    }
  }
  Expr* Modulo() {
    Expr* e = IntDivision();
    while (Accept("Mod")) e = BinaryExpr(BinOp::Mod, e, IntDivision());
    return e;
  }
  Expr* IntDivision() {
    Expr* e = Multiplicative();
    while (AcceptOp("\\")) e = BinaryExpr(BinOp::IntDiv, e, Multiplicative());
    return e;
  }
  Expr* Multiplicative() {
    Expr* e = UnaryMinus();
    for (;;) {
      if (AcceptOp("*")) e = BinaryExpr(BinOp::Mul, e, UnaryMinus());
      else if (AcceptOp("/")) e = BinaryExpr(BinOp::Div, e, UnaryMinus());
      else return e;
    }
  }
  // A leading "+" changes nothing, however many there are.
  Expr* UnaryMinus() {
    while (AcceptOp("+")) {
    }
    if (!AcceptOp("-")) return Power();
    Nest nest(*this);
    Expr* e = NewExpr(ExprKind::Unary);
    e->op = BinOp::Sub;
    e->left = UnaryMinus();
    return e;
  }
  Expr* Power() {
    Expr* e = Postfix();
    while (AcceptOp("^")) {
      // The exponent may carry its own sign: 2 ^ -1.
      Expr* exponent = nullptr;
      if (IsOp("-") || IsOp("+")) {
        Nest nest(*this);
        exponent = UnaryMinus();
      } else {
        exponent = Postfix();
      }
      e = BinaryExpr(BinOp::Pow, e, exponent);
    }
    return e;
  }

  // Members and calls after a primary; each one nests the tree a level
  // deeper.
  Expr* Postfix() {
    Expr* e = Primary();
    for (int links = 1;; ++links) {
      if (!IsOp(".") && !IsOp("(")) return e;
      if (depth_ + links > kMaxNesting) FailWith(VbaError::kTooComplex);
      if (AcceptOp(".")) {
        Expr* m = NewExpr(ExprKind::Member);
        m->left = e;
        m->name = Pooled(ExpectNameOrKeyword());
        e = m;
        continue;
      }
      Skip();
      std::vector<Expr*> args;
      // Input(n, #f) marks its file number.
      const bool fileArgs = e->kind == ExprKind::Name && SameName(*e->name, "Input");
      if (!IsOp(")")) {
        do {
          if (fileArgs && args.size() == 1) AcceptOp("#");
          args.push_back(Argument(args, true));
        } while (AcceptOp(","));
      }
      ExpectOp(")");
      e = CallOf(e, args);
    }
  }

  // A literal's kind: its type character's, else the smallest of Integer,
  // Long and Double that holds it.
  static Value NumberValue(const Token& t) {
    switch (t.suffix) {
      // A number beyond the type is Overflow before it is converted.
      case '%': return Value::Int(t.number >= -32768 && t.number <= 32767 ? static_cast<int32_t>(t.number) : 32768);
      case '&':
        return Value::Long(t.number >= -2147483648.0 && t.number <= 2147483647.0 ? static_cast<int64_t>(t.number)
                                                                                 : int64_t{1} << 31);
      case '!': return Value::Sng(t.number);
      case '#': return Value::Dbl(t.number);
      case '@': return CurrencyLiteral(t.text);
      default: break;
    }
    if (t.whole && t.number >= -32768 && t.number <= 32767) return Value::Int(static_cast<int32_t>(t.number));
    if (t.whole && t.number >= -2147483648.0 && t.number <= 2147483647.0)
      return Value::Long(static_cast<int64_t>(t.number));
    return Value::Dbl(t.number);
  }

  Expr* Primary() {
    const Token& t = Peek();
    if (t.kind == Tok::Number) {
      std::string key(1, t.whole ? 'w' : 'f');
      key += t.suffix;
      key.append(reinterpret_cast<const char*>(&t.number), sizeof t.number);
      if (t.suffix == '@') key += t.text;  // Currency keeps digits a real loses
      Value v;
      try {
        v = NumberValue(t);
      } catch (const RuntimeError&) {
        FailWith(VbaError::kOverflow);
      }
      Skip();
      return Constant(std::move(key), std::move(v));
    }
    if (t.kind == Tok::Date) {
      std::string key = "d" + t.text;
      const double date = Next().number;
      return Constant(std::move(key), Value::Date(date));
    }
    if (t.kind == Tok::Text) {
      std::string text = Next().text;
      std::string key = "t" + text;
      return Constant(std::move(key), Value::Str(std::move(text)));
    }
    if (AcceptOp("(")) {
      Expr* e = Expression();
      ExpectOp(")");
      return Parenthesised(e);
    }
    if (IsOp(".")) {
      if (withDepth_ == 0) Fail();
      Skip();
      Expr* m = NewExpr(ExprKind::Member);
      m->name = Pooled(ExpectNameOrKeyword());
      return m;
    }
    if (t.kind != Tok::Name) Fail();
    if (Accept("True")) return Constant("b1", Value::Bool(true));
    if (Accept("False")) return Constant("b0", Value::Bool(false));
    if (Accept("Empty")) return Constant("e", Value());
    if (Accept("Null")) return Constant("n", Value::Null());
    if (Accept("Nothing")) {
      if (!nothing_) nothing_ = NewExpr(ExprKind::Nothing);
      return nothing_;
    }
    if (Accept("New")) {
      Expr* e = NewExpr(ExprKind::New);
      e->name = Pooled(ExpectNameOrKeyword());
      return e;
    }
    return NameExpr(ExpectName());
  }

  Lexer lexer_;
  std::deque<Token> ahead_;  // the tokens looked at and not taken yet
  size_t taken_ = 0;         // tokens taken so far
  Module& module_;
  Procedure* proc_ = nullptr;
  int depth_ = 0;
  int withDepth_ = 0;
  bool newAllowed_ = false;  // the declaration may say "As New"
  std::unordered_map<std::string, const std::string*> pooled_;
  std::unordered_map<std::string, Expr*> constants_;
  Expr* nothing_ = nullptr;
  Expr* missing_ = nullptr;
  std::unordered_map<std::string, Expr*> procNameNodes_;  // the procedure's shared names, by folded name
  Expr* unshared_ = nullptr;                              // the last name node made alone
  NameSet moduleVarNames_;
  NameSet procNames_;
  NameSet typeNames_;
  NameSet* procVarNames_ = nullptr;  // the procedure's being parsed
};

}  // namespace

std::unique_ptr<Module> ParseModule(const std::string& name, std::string_view source) {
  const ValueMemory::Unrefused literals;
  auto module = std::make_unique<Module>();
  module->name = name;
  Parser(source, *module).ParseModuleBody();
  return module;
}

std::vector<std::string> RunnableProcedures(std::string_view source) {
  std::vector<std::string> out;
  try {
    const std::unique_ptr<Module> module = ParseModule("", source);
    for (const auto& proc : module->procs)
      if (!proc->isFunction && proc->isPublic && proc->paramCount == 0) out.push_back(*proc->name);
  } catch (const RuntimeError&) {
    out.clear();
  }
  return out;
}

}  // namespace compat_vba
