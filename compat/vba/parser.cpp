/*
 * Turns the text of one VBA module into a tree of procedures, statements and expressions by
 * recursive descent over a token list. ParseModule has the text tokenized, and Parser walks the
 * tokens from front to back: module lines lead to declarations and procedures, bodies to blocks of
 * statements, and statements to expressions. The methods share one position in the list, the
 * procedure being filled and two nesting counts, so a method must leave the position exactly where
 * its caller goes on. Variables enter the lists of the module or procedure during parsing, while
 * names in expressions stay plain text. The first mistake raises a syntax error that abandons the
 * whole module.
 */
#include "parser.h"

#include "errors.h"
#include "lexer.h"

namespace compat_vba {
namespace {

// Deeper nesting of expressions or blocks than this is refused, so that
// parsing and running stay within the thread's stack.
constexpr int kMaxNesting = 200;

struct TypeName {
  const char* name;
  DeclType type;
};
// A name after As that is not in this table is a syntax error, see AsType.
constexpr TypeName kTypes[] = {
    {"Variant", DeclType::Variant}, {"Boolean", DeclType::Boolean}, {"Integer", DeclType::Integer},
    {"Long", DeclType::Long},       {"Double", DeclType::Double},   {"String", DeclType::String},
    {"Object", DeclType::Object},
};

// Names that start statements or end blocks; never labels or variables.
constexpr const char* kKeywords[] = {"Dim",  "ReDim", "Const", "If",    "Then", "Else", "ElseIf", "End",
                                     "For",  "Each",  "In",    "To",    "Step", "Next", "Do",     "Loop",
                                     "While", "Until", "With", "Set",   "Call", "Exit", "On",     "Error",
                                     "Resume", "GoTo", "Stop", "Sub",   "Function", "Public", "Private",
                                     "ByVal", "ByRef", "As",   "Option", "Attribute", "Preserve", "Not",
                                     "And",  "Or",    "Xor",   "Mod",   "Nothing", "True", "False", "Empty"};

// ExpectName relies on this to keep statement words from being taken as variables, which is also
// how a misplaced Else or Next ends in a syntax error.
bool IsKeyword(std::string_view name) {
  for (const char* k : kKeywords)
    if (SameName(name, k)) return true;
  return false;
}

class Parser {
 public:
  // The module is filled in place and must outlive the parser. The token list must not be empty
  // and must end in Eof, because Peek and Next clamp to the last token and the loops stop at Eof.
  Parser(std::vector<Token> tokens, Module& module) : t_(std::move(tokens)), module_(module) {}

  void ParseModuleBody() {
    for (;;) {
      SkipEnds();
      if (Peek().kind == Tok::Eof) return;
      ModuleLine();
    }
  }

 private:
  // ---- tokens ----------------------------------------------------------------

  const Token& Peek(size_t ahead = 0) const { return t_[std::min(at_ + ahead, t_.size() - 1)]; }
  // At the last token the position stays put, so reading on at the end repeats that token instead
  // of leaving the vector. The reference stays valid as at_ moves, since t_ does not change after
  // construction.
  const Token& Next() { return t_[at_ < t_.size() - 1 ? at_++ : at_]; }
  bool IsName(const char* word, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Name && SameName(Peek(ahead).text, word);
  }
  bool IsOp(const char* op, size_t ahead = 0) const { return Peek(ahead).kind == Tok::Op && Peek(ahead).text == op; }
  // Statements end at a line end or at ":", and both are End tokens. AtLineEnd tells them apart by
  // the text, which is empty for a line end, so in "a: b" AtEnd holds after a but AtLineEnd does
  // not.
  bool AtEnd() const { return Peek().kind == Tok::End || Peek().kind == Tok::Eof; }
  bool AtLineEnd() const { return Peek().kind == Tok::Eof || (Peek().kind == Tok::End && Peek().text.empty()); }
  bool Accept(const char* word) {
    if (!IsName(word)) return false;
    ++at_;
    return true;
  }
  bool AcceptOp(const char* op) {
    if (!IsOp(op)) return false;
    ++at_;
    return true;
  }
  // Reports the line of the current token, so callers test before they move on.
  [[noreturn]] void Fail() const {
    Raise(ErrorNumber(VbaError::kSyntax),
          std::string(ErrorText(VbaError::kSyntax)) + " (line " + std::to_string(Peek().line) + ")");
  }
  void Expect(const char* word) {
    if (!Accept(word)) Fail();
  }
  void ExpectOp(const char* op) {
    if (!AcceptOp(op)) Fail();
  }
  // For names the program declares or uses. After a dot or As, ExpectNameOrKeyword is used
  // instead.
  std::string ExpectName() {
    if (Peek().kind != Tok::Name || IsKeyword(Peek().text)) Fail();
    return Next().text;
  }
  void SkipEnds() {
    while (Peek().kind == Tok::End) ++at_;
  }
  // Refuses leftovers after a complete statement, then also passes blank lines and repeated ":",
  // so the position may land several lines further down. Statements inside a one-line If must
  // therefore not call it.
  void EndOfStatement() {
    if (!AtEnd()) Fail();
    SkipEnds();
  }
  void SkipLine() {
    while (!AtLineEnd()) ++at_;
  }

  // ---- module level ----------------------------------------------------------

  void ModuleLine() {
    // The rest of the line is skipped unread, so Option Explicit has no effect on parsing.
    if (Accept("Option") || Accept("Attribute")) return SkipLine();
    bool isPublic = true;
    bool scoped = false;
    if (Accept("Public")) scoped = true;
    else if (Accept("Private")) scoped = true, isPublic = false;
    // The scope word is already consumed here, while Sub or Function is left for ProcedureDecl,
    // which needs it to tell the two apart.
    if (IsName("Sub") || IsName("Function")) return ProcedureDecl(isPublic);
    if (Accept("Const")) return ConstList(module_.vars, isPublic);
    // After Public or Private a variable list may follow without Dim; with neither a scope word
    // nor Dim the line is no declaration.
    if (!Accept("Dim") && !scoped) Fail();
    VarList(module_.vars, isPublic);
    EndOfStatement();
  }

  DeclType AsType() {
    if (!Accept("As")) return DeclType::Variant;
    const std::string name = ExpectNameOrKeyword();
    for (const TypeName& t : kTypes)
      if (SameName(name, t.name)) return t.type;
    Fail();
  }
  // Lets a member share its name with a statement word, as in "x.Next" or "x.End".
  std::string ExpectNameOrKeyword() {
    if (Peek().kind != Tok::Name) Fail();
    return Next().text;
  }

  // The type belongs to one name, not to the list: "Dim a, b As Long" makes a Variant and b Long.
  // The end of the statement is left to the caller, unlike in ConstList.
  void VarList(std::vector<VarInfo>& vars, bool isPublic) {
    do {
      VarInfo v;
      v.name = ExpectName();
      v.isPublic = isPublic;
      if (AcceptOp("(")) {
        v.isArray = true;
        // Empty parentheses leave both bound lists empty, which marks an array whose size is not
        // given yet.
        if (!IsOp(")")) Bounds(v.lower, v.upper);
        ExpectOp(")");
      }
      v.type = AsType();
      Declare(vars, std::move(v));
    } while (AcceptOp(","));
  }

  // Only the given list is searched, so a local may share its name with a module variable, but not
  // with a parameter or with the result of its own function, which are in the same list.
  void Declare(std::vector<VarInfo>& vars, VarInfo v) {
    for (const VarInfo& existing : vars)
      if (SameName(existing.name, v.name)) Fail();
    vars.push_back(std::move(v));
  }

  // Adds one entry to both lists for each dimension, so they keep equal length: "(5, 1 To 3)"
  // gives lower {null, 1} and upper {5, 3}. At least one dimension is required.
  void Bounds(std::vector<std::unique_ptr<Expr>>& lower, std::vector<std::unique_ptr<Expr>>& upper) {
    do {
      std::unique_ptr<Expr> first = Expression();
      if (Accept("To")) {
        lower.push_back(std::move(first));
        upper.push_back(Expression());
      } else {
        lower.push_back(nullptr);  // the default lower bound, 0
        upper.push_back(std::move(first));
      }
    } while (AcceptOp(","));
  }

  void ConstList(std::vector<VarInfo>& vars, bool isPublic) {
    do {
      VarInfo v;
      v.name = ExpectName();
      v.isConst = true;
      v.isPublic = isPublic;
      v.type = AsType();
      ExpectOp("=");
      v.init = Expression();
      Declare(vars, std::move(v));
    } while (AcceptOp(","));
    EndOfStatement();
  }

  // The order of proc->vars is fixed here: parameters first, then a function's result, then locals
  // as the body declares them. For "Function F(a, b)" a is 0, b is 1 and F is 2, so resultSlot is
  // 2.
  void ProcedureDecl(bool isPublic) {
    auto proc = std::make_unique<Procedure>();
    proc->isFunction = Accept("Function");
    if (!proc->isFunction) Expect("Sub");
    proc->line = Peek().line;
    proc->name = ExpectName();
    proc->isPublic = isPublic;
    // A plain pointer back to the owner; the module lives on the heap, so it holds even when the
    // unique_ptr to the module is moved.
    proc->module = &module_;
    if (AcceptOp("(")) {
      if (!IsOp(")")) Parameters(*proc);
      ExpectOp(")");
    }
    if (proc->isFunction) {
      proc->resultType = AsType();
      proc->resultSlot = static_cast<int>(proc->vars.size());
      VarInfo result;
      // The result is a variable named after the function, so that assigning to that name in the
      // body can set it.
      result.name = proc->name;
      result.type = proc->resultType;
      proc->vars.push_back(std::move(result));
    }
    EndOfStatement();
    // Dim, Const and ReDim in the body add their variables through proc_, so it must be set before
    // the body is parsed.
    proc_ = proc.get();
    proc->body = BlockUntil({proc->isFunction ? "Function" : "Sub"});
    proc_ = nullptr;
    for (const auto& other : module_.procs)
      if (SameName(other->name, proc->name)) Fail();
    module_.procs.push_back(std::move(proc));
  }

  void Parameters(Procedure& proc) {
    do {
      VarInfo v;
      // ByRef is accepted but changes nothing: without ByVal the field keeps its initial value.
      if (Accept("ByVal")) v.byRef = false;
      else Accept("ByRef");
      v.name = ExpectName();
      if (AcceptOp("(")) {
        // An array parameter is written with empty parentheses; bounds inside them are a syntax
        // error.
        ExpectOp(")");
        v.isArray = true;
      }
      v.type = AsType();
      // Parameters must be declared before anything else in proc.vars, so that the first
      // paramCount entries are the parameters.
      Declare(proc.vars, std::move(v));
      ++proc.paramCount;
    } while (AcceptOp(","));
  }

  // Statements up to "End <word>" (which is consumed).
  Block BlockUntil(std::initializer_list<const char*> endWords) {
    Block block;
    for (;;) {
      SkipEnds();
      if (Peek().kind == Tok::Eof) Fail();
      // "End" with no name after it is a statement of its own and goes on to Statement, as does an
      // "End" whose second word is not wanted here.
      if (IsName("End") && Peek(1).kind == Tok::Name) {
        for (const char* w : endWords) {
          if (SameName(Peek(1).text, w)) {
            at_ += 2;
            EndOfStatement();
            return block;
          }
        }
      }
      block.push_back(Statement());
    }
  }

  // Statements up to one of the words (not consumed).
  Block BlockBefore(std::initializer_list<const char*> words) {
    Block block;
    for (;;) {
      SkipEnds();
      if (Peek().kind == Tok::Eof) Fail();
      for (const char* w : words)
        if (IsName(w)) return block;
      // "End If" stops the block whatever words were asked for. An If expects it next, whereas a
      // For or Do then fails on its missing Next or Loop.
      if (IsName("End") && (IsName("If", 1))) return block;
      block.push_back(Statement());
    }
  }

  // ---- statements ------------------------------------------------------------

  std::unique_ptr<Stmt> NewStmt(StmtKind kind) {
    auto s = std::make_unique<Stmt>();
    s->kind = kind;
    // Takes the line of the current token, so it has to run before EndOfStatement, which can move
    // to a later line.
    s->line = Peek().line;
    return s;
  }

  // Counts one level for as long as it lives. Statements and expressions share the count: an
  // assignment inside an If block reaches 3, for the If, the assignment and its value.
  struct Nest {
    explicit Nest(Parser& p) : p_(p) {
      if (++p_.depth_ > kMaxNesting) p_.Fail();
    }
    ~Nest() { --p_.depth_; }
    Parser& p_;
  };

  std::unique_ptr<Stmt> Statement() {
    Nest nest(*this);
    const Token& first = Peek();
    // "Done:" at the start of a line is a label, while the same name after an earlier ":" is a
    // call. Keywords are left out so that "Stop:" remains a statement.
    if (first.kind == Tok::Name && first.lineStart && Peek(1).kind == Tok::End && Peek(1).text == ":" &&
        !IsKeyword(first.text))
      return LabelStmt();
    // Accept consumes the word, so the parsers below start after it. ForEachStmt and SimpleStmt
    // are chosen with IsName and still find theirs.
    if (Accept("Dim")) return DimStmt();
    if (Accept("Const")) {
      // The constants and their values go into the procedure's variables, so the statement
      // returned carries no data.
      ConstList(proc_->vars, false);
      return NewStmt(StmtKind::Dim);
    }
    if (Accept("ReDim")) return ReDimStmt();
    if (Accept("If")) return IfStmt();
    if (Accept("For")) return IsName("Each") ? ForEachStmt() : ForStmt();
    if (Accept("Do")) return DoStmt();
    if (Accept("With")) return WithStmt();
    if (Accept("Set")) return AssignStmt(true);
    if (Accept("Call")) return CallStmt();
    if (Accept("Exit")) return ExitStmt();
    if (Accept("On")) return OnErrorStmt();
    if (Accept("Resume")) return ResumeStmt();
    // An "End If" or "End With" without its opening falls through to AssignOrCall, where the
    // keyword is refused as a name.
    if (IsName("Stop") || (IsName("End") && (AtEndAfter()))) return SimpleStmt();
    return AssignOrCall();
  }

  bool AtEndAfter() const { return Peek(1).kind == Tok::End || Peek(1).kind == Tok::Eof; }

  std::unique_ptr<Stmt> SimpleStmt() {
    auto s = NewStmt(IsName("Stop") ? StmtKind::Stop : StmtKind::End);
    ++at_;
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> LabelStmt() {
    auto s = NewStmt(StmtKind::Label);
    s->label = Next().text;
    // Statement has already seen the ":", and another statement may follow on the same line, so
    // skipping the ends is enough.
    SkipEnds();
    return s;
  }

  std::unique_ptr<Stmt> DimStmt() {
    // Variables belong to the whole procedure, not to the block around the Dim; the same name
    // declared in two blocks is a duplicate and fails.
    VarList(proc_->vars, false);
    auto s = NewStmt(StmtKind::Dim);
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> ReDimStmt() {
    auto s = NewStmt(StmtKind::ReDim);
    s->preserve = Accept("Preserve");
    do {
      ReDimItem item;
      item.target = NameExpr(ExpectName());
      ExpectOp("(");
      Bounds(item.lower, item.upper);
      ExpectOp(")");
      const DeclType type = AsType();
      // Must follow AsType, because the type written here becomes that of a newly declared array.
      // For a name already declared, that declaration's type stands.
      DeclareImplicitArray(item.target->name, type);
      s->redims.push_back(std::move(item));
    } while (AcceptOp(","));
    EndOfStatement();
    return s;
  }

  // ReDim of a name not declared yet declares a dynamic array.
  void DeclareImplicitArray(const std::string& name, DeclType type) {
    for (const VarInfo& v : proc_->vars)
      if (SameName(v.name, name)) return;
    for (const VarInfo& v : module_.vars)
      if (SameName(v.name, name)) return;
    VarInfo v;
    v.name = name;
    v.type = type;
    v.isArray = true;
    proc_->vars.push_back(std::move(v));
  }

  // blocks[i] belongs to conditions[i], and one block more than there are conditions means an
  // Else. If, ElseIf and Else together give two conditions and three blocks; the one-line form
  // keeps the same layout.
  std::unique_ptr<Stmt> IfStmt() {
    auto s = NewStmt(StmtKind::If);
    s->conditions.push_back(Expression());
    Expect("Then");
    // Anything other than an end after Then means the one-line form, which has no End If.
    if (!AtEnd()) return SingleLineIf(std::move(s));
    for (;;) {
      s->blocks.push_back(BlockBefore({"ElseIf", "Else"}));
      if (Accept("ElseIf")) {
        s->conditions.push_back(Expression());
        Expect("Then");
        continue;
      }
      if (Accept("Else")) {
        // With no words given, the block runs to "End If", so a second Else or an ElseIf after
        // Else is refused as a keyword.
        s->blocks.push_back(BlockBefore({}));
      }
      Expect("End");
      Expect("If");
      EndOfStatement();
      return s;
    }
  }

  // "If c Then a: b Else d" on one line.
  std::unique_ptr<Stmt> SingleLineIf(std::unique_ptr<Stmt> s) {
    s->blocks.push_back(LineStatements());
    if (Accept("Else")) s->blocks.push_back(LineStatements());
    // LineStatements stops in front of the line end, which is passed only here, once both branches
    // are read.
    SkipEnds();
    return s;
  }

  Block LineStatements() {
    Block block;
    for (;;) {
      // For "a: b Else d" the first call returns a and b and stops at Else; the second returns d.
      // Either branch may be empty.
      if (AtLineEnd() || IsName("Else")) return block;
      if (Peek().kind == Tok::End) {
        ++at_;
        continue;
      }
      block.push_back(InlineStatement());
    }
  }

  // A statement of a one-line If: it ends at ":" or the line end, which
  // stay for the caller.
  std::unique_ptr<Stmt> InlineStatement() {
    const size_t before = at_;
    std::unique_ptr<Stmt> s;
    if (IsName("Exit")) {
      ++at_;
      // ExitKindStmt rather than ExitStmt, because EndOfStatement would pass the line end and the
      // following lines would be read as part of this If. AssignBody and AssignOrCallBody are used
      // for the same reason.
      s = ExitKindStmt();
    } else if (Accept("Set")) {
      s = AssignBody(true);
    } else if (IsName("Stop") || (IsName("End") && AtEndAfter())) {
      s = NewStmt(IsName("Stop") ? StmtKind::Stop : StmtKind::End);
      ++at_;
    } else if (Accept("Resume")) {
      Expect("Next");
      s = NewStmt(StmtKind::Resume);
    } else {
      s = AssignOrCallBody();
    }
    // Something must have been read, and nothing may follow it on the way to ":", the line end or
    // Else.
    if (at_ == before || !(AtEnd() || IsName("Else"))) Fail();
    return s;
  }

  std::unique_ptr<Stmt> ForStmt() {
    auto s = NewStmt(StmtKind::For);
    s->target = NameExpr(ExpectName());
    ExpectOp("=");
    s->value = Expression();
    Expect("To");
    s->limit = Expression();
    // step stays null when no Step is written.
    if (Accept("Step")) s->step = Expression();
    EndOfStatement();
    s->body = LoopBody();
    return s;
  }

  std::unique_ptr<Stmt> ForEachStmt() {
    Expect("Each");
    auto s = NewStmt(StmtKind::ForEach);
    s->target = NameExpr(ExpectName());
    Expect("In");
    s->value = Expression();
    EndOfStatement();
    s->body = LoopBody();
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

  std::unique_ptr<Stmt> DoStmt() {
    auto s = NewStmt(StmtKind::Do);
    if (Accept("While")) s->test = DoTest::WhileBefore, s->value = Expression();
    else if (Accept("Until")) s->test = DoTest::UntilBefore, s->value = Expression();
    EndOfStatement();
    s->body = BlockBefore({"Loop"});
    Expect("Loop");
    // A loop has one test at most. If it stood after Do, a While or Until after Loop is left
    // unread and EndOfStatement refuses it.
    if (s->test == DoTest::None) {
      if (Accept("While")) s->test = DoTest::WhileAfter, s->value = Expression();
      else if (Accept("Until")) s->test = DoTest::UntilAfter, s->value = Expression();
    }
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> WithStmt() {
    auto s = NewStmt(StmtKind::With);
    s->value = Expression();
    EndOfStatement();
    // Raised only after the object is parsed: in "With .Font" the leading dot refers to the
    // enclosing With and is an error when there is none.
    ++withDepth_;
    s->body = BlockUntil({"With"});
    --withDepth_;
    return s;
  }

  std::unique_ptr<Stmt> AssignStmt(bool isSet) {
    auto s = AssignBody(isSet);
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> AssignBody(bool isSet) {
    auto s = NewStmt(StmtKind::Assign);
    s->isSet = isSet;
    // Postfix reads names, members and calls but no operators. Expression would take the "=" as a
    // comparison.
    s->target = Postfix();
    ExpectOp("=");
    s->value = Expression();
    return s;
  }

  std::unique_ptr<Stmt> CallStmt() {
    auto s = NewStmt(StmtKind::CallStmt);
    std::unique_ptr<Expr> target = Postfix();
    SplitCall(*s, std::move(target));
    EndOfStatement();
    return s;
  }

  // A call written with parentheses: the callee and its arguments.
  static void SplitCall(Stmt& s, std::unique_ptr<Expr> target) {
    // Only the outermost call is split: "a.b(1)(2)" gives the callee a.b(1) and the argument 2.
    // Without parentheses the whole target is the callee and args stays empty.
    if (target->kind == ExprKind::Call) {
      s.args = std::move(target->args);
      s.target = std::move(target->left);
    } else {
      s.target = std::move(target);
    }
  }

  std::unique_ptr<Stmt> ExitStmt() {
    auto s = ExitKindStmt();
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> ExitKindStmt() {
    auto s = NewStmt(StmtKind::Exit);
    if (Accept("Sub")) s->exit = ExitKind::Sub;
    else if (Accept("Function")) s->exit = ExitKind::Function;
    else if (Accept("For")) s->exit = ExitKind::For;
    else if (Accept("Do")) s->exit = ExitKind::Do;
    else Fail();
    return s;
  }

  std::unique_ptr<Stmt> OnErrorStmt() {
    Expect("Error");
    auto s = NewStmt(StmtKind::OnError);
    if (Accept("Resume")) {
      Expect("Next");
      s->onError = OnErrorKind::ResumeNext;
    } else {
      Expect("GoTo");
      // 0 is the one number allowed here. Any other target must be a name, kept as text in label.
      if (Peek().kind == Tok::Number && Peek().number == 0) {
        ++at_;
        s->onError = OnErrorKind::GoToZero;
      } else {
        s->onError = OnErrorKind::GoTo;
        s->label = ExpectName();
      }
    }
    EndOfStatement();
    return s;
  }

  // Resume is accepted only as "Resume Next".
  std::unique_ptr<Stmt> ResumeStmt() {
    auto s = NewStmt(StmtKind::Resume);
    Expect("Next");
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> AssignOrCall() {
    auto s = AssignOrCallBody();
    EndOfStatement();
    return s;
  }

  std::unique_ptr<Stmt> AssignOrCallBody() {
    // Remembered before the target is read, because NewStmt would record the line of the token
    // after it.
    const int line = Peek().line;
    std::unique_ptr<Expr> target = Postfix();
    // The first "=" assigns and later ones compare: "a = b = c" stores the result of b = c in a.
    if (AcceptOp("=")) {
      auto s = NewStmt(StmtKind::Assign);
      s->line = line;
      s->target = std::move(target);
      s->value = Expression();
      return s;
    }
    auto s = NewStmt(StmtKind::CallStmt);
    s->line = line;
    if (AtEnd() || IsName("Else")) {
      SplitCall(*s, std::move(target));
      return s;
    }
    // Arguments follow without parentheses, as in "Foo 1, 2", which only a plain name or member
    // may take. Since Postfix stops before operators, "Foo -1" passes -1 to Foo instead of
    // subtracting.
    if (target->kind != ExprKind::Name && target->kind != ExprKind::Member) Fail();
    s->target = std::move(target);
    do s->args.push_back(Expression());
    while (AcceptOp(","));
    return s;
  }

  // ---- expressions -----------------------------------------------------------

  std::unique_ptr<Expr> NewExpr(ExprKind kind) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = Peek().line;
    return e;
  }

  std::unique_ptr<Expr> NameExpr(std::string name) {
    auto e = NewExpr(ExprKind::Name);
    e->name = std::move(name);
    return e;
  }

  std::unique_ptr<Expr> BinaryExpr(BinOp op, std::unique_ptr<Expr> l, std::unique_ptr<Expr> r) {
    auto e = NewExpr(ExprKind::Binary);
    e->op = op;
    e->left = std::move(l);
    e->right = std::move(r);
    return e;
  }

  // Starts at the loosest operator, and each level calls the next tighter one for its operands.
  // The loops in these levels group from the left: 10 - 4 - 3 becomes (10 - 4) - 3, which is 3.
  // Parentheses and arguments come back here, so they count as nesting, while a long chain of
  // binary operators does not.
  std::unique_ptr<Expr> Expression() {
    Nest nest(*this);
    return XorExpr();
  }

  std::unique_ptr<Expr> XorExpr() {
    auto e = OrExpr();
    while (Accept("Xor")) e = BinaryExpr(BinOp::Xor, std::move(e), OrExpr());
    return e;
  }
  std::unique_ptr<Expr> OrExpr() {
    auto e = AndExpr();
    while (Accept("Or")) e = BinaryExpr(BinOp::Or, std::move(e), AndExpr());
    return e;
  }
  std::unique_ptr<Expr> AndExpr() {
    auto e = NotExpr();
    while (Accept("And")) e = BinaryExpr(BinOp::And, std::move(e), NotExpr());
    return e;
  }
  // Not binds looser than comparison, so "Not a = b" negates the whole of a = b.
  std::unique_ptr<Expr> NotExpr() {
    if (!Accept("Not")) return Comparison();
    Nest nest(*this);
    auto e = NewExpr(ExprKind::Unary);
    // A Unary node with Xor stands for Not, and one with Sub for a minus sign; code that reads the
    // tree must check the kind before the op.
    e->op = BinOp::Xor;
    e->left = NotExpr();
    return e;
  }
  std::unique_ptr<Expr> Comparison() {
    // An operator token is compared as a whole, so "<" does not match "<=" and the order of the
    // table is free.
    static constexpr std::pair<const char*, BinOp> kOps[] = {{"=", BinOp::Eq}, {"<>", BinOp::Ne}, {"<", BinOp::Lt},
                                                             {"<=", BinOp::Le}, {">", BinOp::Gt}, {">=", BinOp::Ge}};
    auto e = Concat();
    for (;;) {
      bool found = false;
      for (const auto& [op, bin] : kOps) {
        if (AcceptOp(op)) {
          e = BinaryExpr(bin, std::move(e), Concat());
          found = true;
          break;
        }
      }
      if (!found) return e;
    }
  }
  // Looser than + and tighter than comparison: "a" & 1 + 2 joins "a" with 3.
  std::unique_ptr<Expr> Concat() {
    auto e = Additive();
    while (AcceptOp("&")) e = BinaryExpr(BinOp::Concat, std::move(e), Additive());
    return e;
  }
  std::unique_ptr<Expr> Additive() {
    auto e = Modulo();
    for (;;) {
      if (AcceptOp("+")) e = BinaryExpr(BinOp::Add, std::move(e), Modulo());
      else if (AcceptOp("-")) e = BinaryExpr(BinOp::Sub, std::move(e), Modulo());
      else return e;
    }
  }
  std::unique_ptr<Expr> Modulo() {
    auto e = IntDivision();
    while (Accept("Mod")) e = BinaryExpr(BinOp::Mod, std::move(e), IntDivision());
    return e;
  }
  std::unique_ptr<Expr> IntDivision() {
    auto e = Multiplicative();
    while (AcceptOp("\\")) e = BinaryExpr(BinOp::IntDiv, std::move(e), Multiplicative());
    return e;
  }
  std::unique_ptr<Expr> Multiplicative() {
    auto e = UnaryMinus();
    for (;;) {
      if (AcceptOp("*")) e = BinaryExpr(BinOp::Mul, std::move(e), UnaryMinus());
      else if (AcceptOp("/")) e = BinaryExpr(BinOp::Div, std::move(e), UnaryMinus());
      else return e;
    }
  }
  // The sign is applied after ^, so -2 ^ 2 is -(2 ^ 2), or -4. A plus sign leaves no node in the
  // tree.
  std::unique_ptr<Expr> UnaryMinus() {
    if (AcceptOp("-")) {
      Nest nest(*this);
      auto e = NewExpr(ExprKind::Unary);
      e->op = BinOp::Sub;
      e->left = UnaryMinus();
      return e;
    }
    if (AcceptOp("+")) return UnaryMinus();
    return Power();
  }
  // Groups from the left as well: 2 ^ 3 ^ 2 is 8 ^ 2, or 64.
  std::unique_ptr<Expr> Power() {
    auto e = Postfix();
    while (AcceptOp("^")) e = BinaryExpr(BinOp::Pow, std::move(e), Postfix());
    return e;
  }

  // Wraps what it has so far at each step: "a.b(1).c" becomes member c of a call of member b of a.
  // An array index and a call look alike here, so both become Call nodes.
  std::unique_ptr<Expr> Postfix() {
    std::unique_ptr<Expr> e = Primary();
    for (;;) {
      if (AcceptOp(".")) {
        auto m = NewExpr(ExprKind::Member);
        m->left = std::move(e);
        m->name = ExpectNameOrKeyword();
        e = std::move(m);
      } else if (IsOp("(")) {
        ++at_;
        auto c = NewExpr(ExprKind::Call);
        c->left = std::move(e);
        if (!IsOp(")")) {
          do c->args.push_back(Expression());
          while (AcceptOp(","));
        }
        ExpectOp(")");
        e = std::move(c);
      } else {
        return e;
      }
    }
  }

  // Consumes the literal's token itself, so callers must still be on it.
  std::unique_ptr<Expr> Literal(Value v) {
    auto e = NewExpr(ExprKind::Literal);
    e->literal = std::move(v);
    ++at_;
    return e;
  }

  std::unique_ptr<Expr> Primary() {
    const Token& t = Peek();
    if (t.kind == Tok::Number) {
      // A whole number gets the narrowest type that holds it: 32767 is an Integer, 40000 a Long
      // and 3000000000 a Double. A number not marked whole is a Double whatever its size.
      if (t.whole && t.number >= -32768 && t.number <= 32767) return Literal(Value::Int(static_cast<int32_t>(t.number)));
      if (t.whole && t.number >= -2147483648.0 && t.number <= 2147483647.0)
        return Literal(Value::Long(static_cast<int64_t>(t.number)));
      return Literal(Value::Dbl(t.number));
    }
    if (t.kind == Tok::Text) return Literal(Value::Str(t.text));
    if (AcceptOp("(")) {
      auto e = Expression();
      ExpectOp(")");
      return e;
    }
    if (IsOp(".")) {
      // A leading dot needs an enclosing With. The node's left stays null, which tells it apart
      // from a member with a written object.
      if (withDepth_ == 0) Fail();
      ++at_;
      auto m = NewExpr(ExprKind::Member);
      m->name = ExpectNameOrKeyword();
      return m;
    }
    if (t.kind != Tok::Name) Fail();
    // These four words are keywords, so they must be caught before ExpectName below, which would
    // refuse them.
    if (IsName("True")) return Literal(Value::Bool(true));
    if (IsName("False")) return Literal(Value::Bool(false));
    if (IsName("Empty")) return Literal(Value());
    if (IsName("Nothing")) {
      ++at_;
      return NewExpr(ExprKind::Nothing);
    }
    return NameExpr(ExpectName());
  }

  std::vector<Token> t_;
  size_t at_ = 0;
  Module& module_;
  // Null outside a procedure body. Not owned: ProcedureDecl holds the procedure until it is added
  // to the module.
  Procedure* proc_ = nullptr;
  int depth_ = 0;
  // How many With bodies enclose the current token.
  int withDepth_ = 0;
};

}  // namespace

// Raises on the first syntax error, in which case the partly filled module is freed and nothing is
// returned.
std::unique_ptr<Module> ParseModule(const std::string& name, std::string_view source) {
  auto module = std::make_unique<Module>();
  module->name = name;
  Parser(Tokenize(source), *module).ParseModuleBody();
  return module;
}

// Lists the public Subs without parameters, in source order. The whole source must parse: one
// syntax error anywhere gives an empty list, not the procedures before it. Names are copied
// because the module is gone on return.
std::vector<std::string> RunnableProcedures(std::string_view source) {
  std::vector<std::string> out;
  try {
    const std::unique_ptr<Module> module = ParseModule("", source);
    for (const auto& proc : module->procs)
      if (!proc->isFunction && proc->isPublic && proc->paramCount == 0) out.push_back(proc->name);
  } catch (const RuntimeError&) {
    out.clear();
  }
  return out;
}

}  // namespace compat_vba
