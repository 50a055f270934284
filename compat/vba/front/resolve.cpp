// Compile: parse every module, then give each name of each procedure its
// meaning once, so that running looks nothing up by name except the
// members of automation objects and the fields of records. Names are found
// through tables made once per program, module and procedure, so that
// resolving costs the same for each name however many procedures and
// variables there are. What the language refuses when it compiles is
// refused here, naming the module, procedure and line: a name called as a
// procedure that nothing declares ("Sub or Function not defined"), a
// variable nothing declares under Option Explicit ("Variable not
// defined"), a type nothing declares, a ReDim of an array declared with
// bounds ("Array already dimensioned") and an assignment to one ("Can't
// assign to array"), where the declarations tell what the target is.
// Where the language wants a constant (a Const's value, an Optional
// parameter's default, the bounds of an array declared with them, an Enum
// member's value) only literals, constants and operators on them are
// taken, whatever Option Explicit says; each such place is folded into its
// value here, so that running never evaluates it in any procedure's frame.
#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "vba/front/lexer.h"
#include "vba/front/named_args.h"
#include "vba/front/parser.h"
#include "vba/interp/interp_internal.h"
#include "vba/interp/text_building.h"
#include "vba/library/builtins.h"
#include "vba/values/fixed_text.h"
#include "vba/values/value_memory.h"

namespace compat_vba {
namespace {

[[noreturn]] void CompileError(VbaError error, const std::string& what, const std::string& where, int line) {
  Raise(ErrorNumber(error), std::string(ErrorText(error)) + ": " + what + " (" + where + ", line " +
                                std::to_string(line) + ")");
}

// Variables of one scope by their folded name: their index.
std::unordered_map<std::string, int> IndexOf(const std::vector<VarInfo>& vars) {
  std::unordered_map<std::string, int> index;
  for (size_t k = 0; k < vars.size(); ++k) index.try_emplace(FoldedName(*vars[k].name), static_cast<int>(k));
  return index;
}

int Find(const std::unordered_map<std::string, int>& index, const std::string& folded) {
  const auto it = index.find(folded);
  return it == index.end() ? -1 : it->second;
}

// What a public name of the program stands for: the first module (in
// order) with a public procedure or variable of that name, a procedure
// before a variable of the same module.
struct PublicName {
  compat_vba::Procedure* proc = nullptr;
  Module* module = nullptr;
  int slot = -1;
};

// A user type or an enum as a declaration names it.
struct NamedType {
  TypeDecl* record = nullptr;  // null: an enum (its values are Longs)
  const EnumDecl* enumeration = nullptr;
  Module* module = nullptr;
};

class Resolver {
 public:
  Resolver(Program& program, IDispatch* application) : program_(program), app_(application) {}

  void Run() {
    for (auto& module : program_.modules) {
      moduleNames_.try_emplace(FoldedName(module->name), module.get());
      for (auto& proc : module->procs)
        if (proc->isPublic) publics_.try_emplace(FoldedName(*proc->name), PublicName{proc.get(), nullptr, -1});
      for (size_t k = 0; k < module->vars.size(); ++k)
        if (module->vars[k].isPublic)
          publics_.try_emplace(FoldedName(*module->vars[k].name),
                               PublicName{nullptr, module.get(), static_cast<int>(k)});
      for (auto& decl : module->types)
        if (decl->type.isPublic)
          publicTypes_.try_emplace(FoldedName(*decl->type.name), NamedType{decl.get(), nullptr, module.get()});
      for (const EnumDecl& e : module->enums)
        if (e.isPublic) publicTypes_.try_emplace(FoldedName(*e.name), NamedType{nullptr, &e, module.get()});
    }
    for (auto& module : program_.modules) {
      EnterModule(*module);
      for (auto& decl : module->types) TypeFields(*decl);
    }
    for (auto& module : program_.modules)
      for (auto& decl : module->types) NestingOf(decl->type, module->name, decl->line, 0);
    // Every module's variables know their types before any procedure is
    // resolved: a procedure may reach a record field of another module's.
    for (auto& module : program_.modules) {
      EnterModule(*module);
      for (VarInfo& v : module->vars) TypeOfVar(v);
    }
    for (auto& module : program_.modules) {
      EnterModule(*module);
      for (VarInfo& v : module->vars) ConstantExprs(v);
    }
    // Every procedure's parameters know their types before any call is
    // resolved: an array argument is checked against its parameter.
    for (auto& module : program_.modules) {
      EnterModule(*module);
      for (auto& proc : module->procs)
        for (int k = 0; k < proc->paramCount; ++k) TypeOfVar(proc->vars[static_cast<size_t>(k)]);
    }
    for (auto& module : program_.modules) {
      EnterModule(*module);
      module->vars.shrink_to_fit();
      for (auto& proc : module->procs) ResolveProcedure(*proc);
    }
  }

 private:
  void EnterModule(Module& module) {
    module_ = &module;
    proc_ = nullptr;
    moduleVars_ = IndexOf(module.vars);
    procs_.clear();
    for (auto& proc : module.procs) procs_.try_emplace(FoldedName(*proc->name), proc.get());
    types_.clear();
    for (auto& decl : module.types)
      types_.try_emplace(FoldedName(*decl->type.name), NamedType{decl.get(), nullptr, &module});
    for (const EnumDecl& e : module.enums) types_.try_emplace(FoldedName(*e.name), NamedType{nullptr, &e, &module});
  }

  const NamedType* FindType(const std::string& name) const {
    const std::string folded = FoldedName(name);
    if (auto it = types_.find(folded); it != types_.end()) return &it->second;
    if (auto it = publicTypes_.find(folded); it != publicTypes_.end()) return &it->second;
    return nullptr;
  }

  // A declaration "As <name>": a user type makes a Record, an enum a Long.
  void TypeOfVar(VarInfo& v) {
    if (!v.typeName || v.record) return;
    const NamedType* named = FindType(*v.typeName);
    if (!named) CompileError(VbaError::kUserTypeNotDefined, *v.typeName, Where(), v.line);
    if (named->record) {
      v.record = &named->record->type;
    } else {
      v.type = DeclType::Long;
    }
  }

  // The fields' types and fixed bounds, which are constant expressions.
  void TypeFields(TypeDecl& decl) {
    for (VarInfo& field : decl.fields) {
      TypeOfVar(field);
      ConstantExprs(field);
      FieldInfo info;
      info.name = field.name;
      info.type = field.type;
      info.record = field.record;
      info.isArray = field.isArray;
      info.textLength = field.textLength;
      for (size_t d = 0; d < field.upper.size(); ++d) {
        const int32_t lower = ToLong(*field.lower[d]->literal);
        const int64_t count = int64_t{ToLong(*field.upper[d]->literal)} - lower + 1;
        if (count > kMaxArrayElements) CompileError(VbaError::kSubscript, *field.name, Where(), field.line);
        info.bounds.push_back({lower, static_cast<int32_t>(count)});
      }
      decl.type.fields.push_back(std::move(info));
    }
  }

  // How many types deep a record of the type nests (a record of a type
  // without record fields: 1). A type that holds itself (not through a
  // dynamic array) has no end, and one that nests more than
  // kMaxTypeNesting deep is refused too. Each type is walked once and
  // its nesting kept, so the check takes time linear in the fields however
  // the types share one another; depth (the types above this one) bounds
  // the recursion.
  // The error names the type where the walk began (where, line).
  int NestingOf(const UserType& type, const std::string& where, int line, int depth) {
    constexpr int kOpen = -1;
    if (depth > kMaxTypeNesting)
      CompileError(VbaError::kUserTypeNotDefined, *type.name + " nests too deeply", where, line);
    int& known = nesting_.try_emplace(&type, 0).first->second;
    if (known == kOpen) CompileError(VbaError::kUserTypeNotDefined, *type.name + " holds itself", where, line);
    if (known > 0) return known;
    known = kOpen;
    int deepest = 0;
    for (const FieldInfo& field : type.fields)
      if (field.type == DeclType::Record && field.record && (!field.isArray || !field.bounds.empty()))
        deepest = std::max(deepest, NestingOf(*field.record, where, line, depth + 1));
    if (deepest + 1 > kMaxTypeNesting)
      CompileError(VbaError::kUserTypeNotDefined, *type.name + " nests too deeply", where, line);
    known = deepest + 1;
    return known;
  }

  // The value of a constant expression, resolved: literals, constants
  // (the language's, the module's, the procedure's and Enum members) and
  // operators on them but Is. Another constant is folded first where it
  // is not yet (one declared further down, or in a module resolved later).
  // A chain of binary operators is walked without recursion; parentheses
  // and unary operators nest as deep as the parser lets them.
  Value ConstantOf(const Expr& e, int line, int depth) {
    if (depth > kMaxConstantDepth) CompileError(VbaError::kTooComplex, "constant", Where(), line);
    switch (e.kind) {
      case ExprKind::Literal: return *e.literal;
      case ExprKind::Paren: return ConstantOf(*e.left, line, depth + 1);
      case ExprKind::Unary: {
        const Value v = ConstantOf(*e.left, line, depth + 1);
        return Checked(line, [&] { return e.op == BinOp::Sub ? Negate(v) : Not(v); });
      }
      case ExprKind::Binary: {
        std::vector<const Expr*> chain;
        const Expr* first = &e;
        for (; first->kind == ExprKind::Binary; first = first->left) {
          if (first->op == BinOp::Is) CompileError(VbaError::kConstantRequired, "Is", Where(), line);
          chain.push_back(first);
        }
        Value value = ConstantOf(*first, line, depth + 1);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
          const Value right = ConstantOf(*(*it)->right, line, depth + 1);
          value = Checked(line, [&] { return Binary((*it)->op, value, right); });
        }
        return value;
      }
      case ExprKind::Name:
        if (e.ref == RefKind::Constant) return *e.literal;
        if (e.ref == RefKind::ModuleVar && e.module->vars[static_cast<size_t>(e.slot)].isConst)
          return FoldedConstant(*e.module, e.module->vars[static_cast<size_t>(e.slot)]);
        if (e.ref == RefKind::Local && proc_ && proc_->vars[static_cast<size_t>(e.slot)].isConst)
          return FoldedConstant(*module_, proc_->vars[static_cast<size_t>(e.slot)]);
        break;
      default: break;
    }
    const Expr* named = e.kind == ExprKind::Call ? e.left : &e;
    CompileError(VbaError::kConstantRequired,
                 named && named->kind == ExprKind::Name && named->name ? *named->name : "expression", Where(), line);
  }

  // An operation on constants: an error it raises (Overflow, Division by
  // zero, Type mismatch) is refused with the declaration's line, as the
  // language's compiler refuses it.
  template <class Operation>
  Value Checked(int line, Operation operation) {
    try {
      return operation();
    } catch (const RuntimeError& error) {
      Raise(error.number, TextOfNumber(error.number) + " (" + Where() + ", line " + std::to_string(line) + ")");
    }
  }

  // A declaration's constant places, each folded into its value: a
  // Const's (coerced to its declared type), an Optional parameter's
  // default (likewise), the bounds of an array declared with them (whole
  // numbers, the upper not below the lower). An error the language's
  // compiler finds in them (Overflow, Division by zero, Type mismatch) is
  // refused with the declaration's line.
  void ConstantExprs(VarInfo& v) {
    FixedLengthOf(v);
    for (size_t d = 0; d < v.upper.size(); ++d) {
      const Value lower = v.lower[d] ? Fold(*v.lower[d], v.line, DeclType::Long) : Value();
      const Value upper = Fold(*v.upper[d], v.line, DeclType::Long);
      if (v.lower[d] && int64_t{ToLong(upper)} < int64_t{ToLong(lower)})
        CompileError(VbaError::kRangeHasNoValues, *v.name, Where(), v.line);
    }
    // An Optional parameter is no record and no array.
    if (v.optional && ((v.type == DeclType::Record && v.record) || v.isArray))
      CompileError(VbaError::kInvalidOptionalType, *v.name, Where(), v.line);
    // An object parameter's default may be Nothing.
    if (!v.init || (v.optional && v.init->kind == ExprKind::Nothing)) return;
    if (v.isConst) {
      FoldedConstant(*module_, v);
      return;
    }
    Fold(*v.init, v.line, v.optional && !v.isArray ? v.type : DeclType::Variant);
  }

  // "String * n": n a whole constant from 1 to kMaxFixedTextLength, else
  // the declaration is refused (Overflow).
  void FixedLengthOf(VarInfo& v) {
    if (!v.fixedLength || v.textLength) return;
    const Value n = Fold(*v.fixedLength, v.line, DeclType::Long);
    if (n.i < 1 || n.i > kMaxFixedTextLength) CompileError(VbaError::kOverflow, *v.name, Where(), v.line);
    v.textLength = static_cast<uint16_t>(n.i);
  }

  // Resolves a constant place without declaring anything (a name nothing
  // declares is no constant), and makes the node the literal of its
  // value, converted to type.
  Value Fold(Expr& e, int line, DeclType type) {
    line_ = line;
    if (e.kind != ExprKind::Literal) {
      const bool outer = constant_;
      constant_ = true;
      ExprOf(&e, false);
      constant_ = outer;
    }
    Value value = ConstantOf(e, line, 0);
    if (type != DeclType::Variant && type != DeclType::Record)
      value = Checked(line, [&] { return Coerce(value, type); });
    e.kind = ExprKind::Literal;
    e.left = nullptr;
    e.right = nullptr;
    e.literal = &module_->constants.emplace_back(value);
    return value;
  }

  // Another constant's value, folded in its own module where it is not
  // yet; a constant that reaches itself is refused.
  Value FoldedConstant(Module& module, VarInfo& constant) {
    if (folded_.count(&constant)) return *constant.init->literal;
    if (!constant.init || folding_.count(&constant))
      CompileError(VbaError::kConstantRequired, *constant.name + " refers to itself", Where(), line_);
    if (folding_.size() > kMaxConstantDepth) CompileError(VbaError::kTooComplex, *constant.name, Where(), line_);
    folding_.insert(&constant);
    Module* outerModule = module_;
    const int outerLine = line_;
    // Only module constants are folded before their module is resolved:
    // a procedure's are folded in its own scope, the current one.
    if (&module != module_) EnterModule(module);
    Fold(*constant.init, constant.line, constant.isConst ? constant.type : DeclType::Variant);
    if (outerModule != module_) EnterModule(*outerModule);
    line_ = outerLine;
    folding_.erase(&constant);
    folded_.insert(&constant);
    return *constant.init->literal;
  }

  void ResolveProcedure(compat_vba::Procedure& proc) {
    proc_ = &proc;
    for (VarInfo& v : proc.vars) TypeOfVar(v);
    if (proc.resultSlot >= 0) proc.resultType = proc.vars[static_cast<size_t>(proc.resultSlot)].type;
    procVars_ = IndexOf(proc.vars);
    pendingCallees_.clear();
    for (VarInfo& v : proc.vars) ConstantExprs(v);
    BlockOf(proc.body);
    // A name called as a procedure that nothing declares, nor any use as
    // a variable in the procedure.
    for (const auto& [node, line] : pendingCallees_)
      if (node->ref == RefKind::Unresolved)
        CompileError(VbaError::kUndefinedProcedure, *node->name, Where(), line);
    Labels(proc.body);
    proc.vars.shrink_to_fit();
  }

  // ---- labels and jumps ----------------------------------------------------------

  // A label anywhere in the procedure: its path from the body, and for
  // each level whether the block there is the body of a For, a For Each
  // or a With (which a jump may leave but not enter from outside: the
  // counter, the items or the object would not be there).
  struct LabelPlace {
    std::vector<JumpStep> path;
    std::vector<bool> guarded;
  };

  // Every label of the body is found first (a second of one name is
  // refused), then every jump to one is given its label's path.
  void Labels(Block body) {
    labels_.clear();
    walked_.clear();
    guards_.clear();
    CollectLabels(body, false);
    JumpsIn(body, 0, 0);
  }

  void CollectLabels(Block block, bool guarded) {
    for (size_t k = 0; k < block.size(); ++k) {
      const Stmt& s = block[k];
      walked_.push_back({block.data(), static_cast<int32_t>(k)});
      guards_.push_back(guarded);
      if (s.kind == StmtKind::Label) {
        const auto [it, added] = labels_.try_emplace(FoldedName(*s.tail->label), LabelPlace{walked_, guards_});
        if (!added) CompileError(VbaError::kSyntax, "duplicate label " + *s.tail->label, Where(), s.line);
      }
      if (s.tail) {
        for (Block b : s.tail->blocks) CollectLabels(b, false);
        CollectLabels(s.tail->body, s.kind == StmtKind::For || s.kind == StmtKind::ForEach || s.kind == StmtKind::With);
      }
      walked_.pop_back();
      guards_.pop_back();
    }
  }

  // fors, dos: the For and Do loops the block lies in (an Exit For or
  // Exit Do outside every one is refused, as the language does).
  void JumpsIn(Block block, int fors, int dos) {
    for (size_t k = 0; k < block.size(); ++k) {
      Stmt& s = block[k];
      walked_.push_back({block.data(), static_cast<int32_t>(k)});
      JumpOf(s, fors, dos);
      if (s.tail) {
        for (Block b : s.tail->blocks) JumpsIn(b, fors, dos);
        const bool loopFor = s.kind == StmtKind::For || s.kind == StmtKind::ForEach;
        JumpsIn(s.tail->body, fors + (loopFor ? 1 : 0), dos + (s.kind == StmtKind::Do ? 1 : 0));
      }
      walked_.pop_back();
    }
  }

  void JumpOf(Stmt& s, int fors, int dos) {
    if (s.kind == StmtKind::Exit && s.tail->exit == ExitKind::For && fors == 0)
      CompileError(VbaError::kSyntax, "Exit For not within For...Next", Where(), s.line);
    if (s.kind == StmtKind::Exit && s.tail->exit == ExitKind::Do && dos == 0)
      CompileError(VbaError::kSyntax, "Exit Do not within Do...Loop", Where(), s.line);
    if (s.kind == StmtKind::OnError && s.tail->onError == OnErrorKind::GoToMinusOne) return AfterHere(s);
    const bool jumps = s.kind == StmtKind::GoTo || s.kind == StmtKind::GoSub ||
                       (s.kind == StmtKind::OnError && s.tail->onError == OnErrorKind::GoTo) ||
                       (s.kind == StmtKind::Resume && s.tail->resume == ResumeKind::Label);
    if (!jumps) return;
    const auto it = labels_.find(FoldedName(*s.tail->label));
    if (it == labels_.end()) CompileError(VbaError::kSyntax, "label not defined", Where(), s.line);
    const LabelPlace& place = it->second;
    // A GoTo or a GoSub may enter a For, For Each or With block only from
    // inside it (a GoSub's routine then runs in the block running around
    // it). A handler's label and a Resume's are checked where they are
    // reached.
    for (size_t level = 1; level < place.path.size(); ++level) {
      if (!place.guarded[level]) continue;
      const bool inside = walked_.size() > level && walked_[level].block == place.path[level].block;
      if ((s.kind == StmtKind::GoSub || s.kind == StmtKind::GoTo) && !inside)
        CompileError(VbaError::kSyntax, "jump into a For, For Each or With block", Where(), s.line);
    }
    s.tail->path = module_->nodes.Copy(place.path);
  }

  // The path of the statement after s, where a handler that s ends goes on
  // (the block's end when s is its last).
  void AfterHere(Stmt& s) {
    std::vector<JumpStep> after = walked_;
    ++after.back().index;
    s.tail->path = module_->nodes.Copy(after);
  }

  std::string Where() const { return module_->name + (proc_ ? "." + *proc_->name : ""); }

  void BlockOf(Block block) {
    for (Stmt& s : block) StmtOf(s);
  }

  void StmtOf(Stmt& s) {
    line_ = s.line;
    ExprOf(s.target, s.kind == StmtKind::CallStmt);
    ExprOf(s.value, false);
    if (s.tail) {
      StmtTail& tail = *s.tail;
      ExprOf(tail.limit, false);
      ExprOf(tail.step, false);
      for (Expr* c : tail.conditions) ExprOf(c, false);
      for (CaseClause& clause : tail.clauses) {
        ExprOf(clause.a, false);
        ExprOf(clause.b, false);
      }
      for (Block b : tail.blocks) BlockOf(b);
      if (s.kind == StmtKind::With) with_.push_back(DeclaredOf(s.value));
      BlockOf(tail.body);
      if (s.kind == StmtKind::With) with_.pop_back();
      for (ReDimItem& item : tail.redims) {
        line_ = s.line;
        ExprOf(item.target, false);
        for (Expr* e : item.lower) ExprOf(e, false);
        for (Expr* e : item.upper) ExprOf(e, false);
        if (DeclaredOf(item.target).fixed)
          CompileError(VbaError::kAlreadyDimensioned, *item.target->name, Where(), s.line);
      }
    }
    if (s.kind == StmtKind::Assign && !s.isSet && DeclaredOf(s.target).fixed)
      CompileError(VbaError::kCantAssignToArray, *s.target->name, Where(), s.line);
    if ((s.kind == StmtKind::For || s.kind == StmtKind::ForEach) && s.target->ref != RefKind::Local &&
        s.target->ref != RefKind::ModuleVar)
      CompileError(VbaError::kSyntax, "loop variable expected", Where(), s.line);
    // Mid(s, start[, length]) = text replaces part of s in place.
    if (s.kind == StmtKind::Assign && !s.isSet && s.target->kind == ExprKind::Call &&
        s.target->left->kind == ExprKind::Name && s.target->left->ref == RefKind::Builtin &&
        s.target->left->slot == BuiltinId("Mid"))
      s.kind = StmtKind::MidAssign;
    s.appends = s.kind == StmtKind::Assign && AppendsInPlace(s);
  }

  // "s = s & p1 & p2 …" where s is a plain variable that may hold a text
  // of any length and its parts only read (ReadsOnly): the parts then read
  // the same whether s grows after all of them or not at all until the
  // end, so the runtime may read them all and then append.
  bool AppendsInPlace(const Stmt& s) const {
    const Expr& target = *s.target;
    if (s.isSet || target.kind != ExprKind::Name || (target.ref != RefKind::Local && target.ref != RefKind::ModuleVar))
      return false;
    const Declared declared = DeclaredOf(&target);
    const VarInfo& v = target.ref == RefKind::Local ? proc_->vars[static_cast<size_t>(target.slot)]
                                                   : target.module->vars[static_cast<size_t>(target.slot)];
    if (v.isArray || v.isConst || v.fixedLength || (declared.type != DeclType::String && declared.type != DeclType::Variant))
      return false;
    size_t parts = 0;
    const Expr* first = s.value;
    for (; first->kind == ExprKind::Binary && first->op == BinOp::Concat; first = first->left)
      if (++parts > kMostAppendedParts || !ReadsOnly(*first->right, 0)) return false;
    return parts > 0 && first->kind == ExprKind::Name && first->ref == target.ref && first->slot == target.slot &&
           (target.ref == RefKind::Local || first->module == target.module);
  }

  // Whether evaluating e changes no variable and runs no code of the
  // module nor of an object: literals, constants and variables, elements
  // of variables declared as arrays and fields of records declared so (a
  // With block's too), operators on them, and the built-in functions on
  // them but for those that let other code run (DoEvents, MsgBox).
  bool ReadsOnly(const Expr& e, int depth) const {
    constexpr int kDeepest = 8;
    if (HasNoEffects(e)) return true;
    if (depth >= kDeepest) return false;
    const auto readsOnly = [&](const Expr* x) { return x && x->kind != ExprKind::Named && ReadsOnly(*x, depth + 1); };
    switch (e.kind) {
      case ExprKind::Unary:
      case ExprKind::Paren: return readsOnly(e.left);
      case ExprKind::Binary: return readsOnly(e.left) && readsOnly(e.right);
      case ExprKind::Member: return (!e.left || readsOnly(e.left)) && DeclaredOf(&e).known;
      case ExprKind::Call: {
        const Expr& callee = *e.left;
        const bool builtin = callee.kind == ExprKind::Name && callee.ref == RefKind::Builtin && callee.name &&
                             !SameName(*callee.name, "DoEvents") && !SameName(*callee.name, "MsgBox");
        const bool element = (callee.kind == ExprKind::Name && (callee.ref == RefKind::Local ||
                                                                callee.ref == RefKind::ModuleVar)) &&
                             DeclaredOf(&callee).isArray;
        return (builtin || element) && std::all_of(e.Args().begin(), e.Args().end(), readsOnly);
      }
      default: return false;
    }
  }

  // What a resolved expression is declared as, where the declarations
  // tell without running anything: a variable, a field of a record so
  // known (a With block's too), an element of an array so known. Anything
  // else (what a Variant holds, a call's result, an object's member) is
  // not known; what it holds is checked as it runs. Chains are as deep as
  // the parser lets expressions nest.
  struct Declared {
    bool known = false;
    DeclType type = DeclType::Variant;
    const UserType* record = nullptr;
    bool isArray = false;
    bool fixed = false;  // an array with bounds in its declaration
  };
  Declared DeclaredOf(const Expr* e) const {
    if (!e) return {};
    switch (e->kind) {
      case ExprKind::Name: {
        const VarInfo* v = nullptr;
        if (e->ref == RefKind::Local && proc_) v = &proc_->vars[static_cast<size_t>(e->slot)];
        if (e->ref == RefKind::ModuleVar) v = &e->module->vars[static_cast<size_t>(e->slot)];
        if (!v) return {};
        return {true, v->type, v->record, v->isArray, v->isArray && !v->upper.empty()};
      }
      case ExprKind::Member: {
        const Declared base = e->left ? DeclaredOf(e->left) : with_.empty() ? Declared{} : with_.back();
        if (!base.known || base.isArray || base.type != DeclType::Record || !base.record) return {};
        const int at = base.record->FieldIndex(*e->name);
        if (at < 0) return {};
        const FieldInfo& field = base.record->fields[static_cast<size_t>(at)];
        return {true, field.type, field.record, field.isArray, field.isArray && !field.bounds.empty()};
      }
      case ExprKind::Call: {
        const Declared base = DeclaredOf(e->left);
        if (!base.known || !base.isArray) return {};
        return {true, base.type, base.record, false, false};
      }
      default: return {};
    }
  }

  // A chain of binary operators is walked down its left operands without
  // recursion; its operands are then resolved in source order.
  void ExprOf(Expr* e, bool callee) {
    if (!e) return;
    if (e->kind == ExprKind::Binary) {
      std::vector<Expr*> chain;
      for (; e->kind == ExprKind::Binary; e = e->left) chain.push_back(e);
      ExprOf(e, false);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) ExprOf((*it)->right, false);
      return;
    }
    switch (e->kind) {
      case ExprKind::Name: return NameOf(*e, callee);
      case ExprKind::Member:
        if (QualifiedName(*e)) return;
        return ExprOf(e->left, false);
      case ExprKind::Unary:
      case ExprKind::Paren: return ExprOf(e->left, false);
      case ExprKind::Call:
        ExprOf(e->left, true);
        for (Expr* a : e->Args()) ExprOf(a, false);
        NamedArguments(*e);
        if (e->left && e->left->kind == ExprKind::Name && e->left->ref == RefKind::Procedure)
          ArrayArguments(*e->left->proc, e->Args());
        return;
      case ExprKind::Named: return ExprOf(e->left, false);
      case ExprKind::New:
        if (!SameName(*e->name, "Collection")) CompileError(VbaError::kUserTypeNotDefined, *e->name, Where(), line_);
        return;
      case ExprKind::Literal:
      case ExprKind::Nothing:
      case ExprKind::Missing:
      case ExprKind::Binary: return;
    }
  }

  // Arguments given by name to the module's procedures and the built-in
  // functions go where their parameters are (named_args.h), refused here
  // as the language's compiler refuses them; an object's member takes them
  // as it runs. A record given to a Collection's Add, where the
  // declarations show both, is refused as a record passed to any
  // late-bound member is.
  void NamedArguments(Expr& call) {
    RecordToCollection(call);
    const ExprList args = call.Args();
    if (!HasNamedArguments(args) || call.left->kind != ExprKind::Name) return;
    const Expr& callee = *call.left;
    Expr* missing = module_->nodes.New<Expr>();
    missing->kind = ExprKind::Missing;
    std::vector<Expr*> ordered;
    try {
      if (callee.ref == RefKind::Procedure) {
        std::vector<ParamName> params;
        for (int k = 0; k < callee.proc->paramCount; ++k) {
          const VarInfo& p = callee.proc->vars[static_cast<size_t>(k)];
          // A ParamArray takes no argument by name.
          params.push_back({p.paramArray ? std::string_view() : std::string_view(*p.name), k < callee.proc->requiredCount});
        }
        ordered = ArgumentsInOrder(args, params, missing);
      } else if (callee.ref == RefKind::Builtin) {
        ordered = BuiltinArgumentsInOrder(*callee.name, args, missing);
      } else {
        return;
      }
    } catch (const NamedArgRefusal& refused) {
      CompileError(refused.error, refused.what, Where(), line_);
    }
    call.args = module_->nodes.Copy(ordered).data();
    call.slot = static_cast<int32_t>(ordered.size());
  }

  void RecordToCollection(const Expr& call) const {
    const Expr& callee = *call.left;
    if (callee.kind != ExprKind::Member || !SameName(*callee.name, "Add") || !callee.left || call.slot == 0) return;
    const Expr* base = callee.left;
    const VarInfo* v = nullptr;
    if (base->kind == ExprKind::Name && base->ref == RefKind::Local && proc_) v = &proc_->vars[static_cast<size_t>(base->slot)];
    if (base->kind == ExprKind::Name && base->ref == RefKind::ModuleVar) v = &base->module->vars[static_cast<size_t>(base->slot)];
    if (!v || !v->collection) return;
    for (const Expr* arg : call.Args()) {
      const bool item = arg->kind != ExprKind::Named || SameName(*arg->name, "Item");
      const Declared given = DeclaredOf(&ArgumentValue(*arg));
      if (item && given.known && given.type == DeclType::Record && !given.isArray)
        CompileError(VbaError::kRecordToVariant, *callee.name, Where(), line_);
      if (arg->kind != ExprKind::Named) break;  // only the first positional argument is the item
    }
  }

  // An array parameter takes an array of its own element type: an
  // argument declared as another kind of array or as no array (a Variant
  // too), or a value that is none (a literal, an operation), is refused
  // where the call is written.
  void ArrayArguments(const compat_vba::Procedure& callee, ExprList args) const {
    const size_t fixed = static_cast<size_t>(callee.paramCount - (callee.paramArray ? 1 : 0));
    for (size_t k = 0; k < args.size() && k < fixed; ++k) {
      const VarInfo& param = callee.vars[k];
      const Expr* arg = args[k];
      if (!param.isArray || !arg || arg->kind == ExprKind::Missing) continue;
      const bool noArray = arg->kind == ExprKind::Literal || arg->kind == ExprKind::Binary ||
                           arg->kind == ExprKind::Unary || arg->kind == ExprKind::Nothing;
      const Declared given = DeclaredOf(arg);
      const bool fits =
          !noArray && (!given.known || (given.isArray && given.type == param.type && given.record == param.record));
      if (!fits) CompileError(VbaError::kArrayExpected, *param.name, Where(), line_);
    }
  }

  // Enum.Member and Module.Name name what they qualify: the node becomes
  // that name. False when the base is no enum or module (an object's
  // member, a record's field).
  bool QualifiedName(Expr& e) {
    if (!e.left || e.left->kind != ExprKind::Name || e.left->ref != RefKind::Unresolved) return false;
    const std::string base = FoldedName(*e.left->name);
    if (proc_ && Find(procVars_, base) >= 0) return false;
    if (Find(moduleVars_, base) >= 0) return false;
    if (const NamedType* named = FindType(*e.left->name); named && named->enumeration) {
      for (int member : named->enumeration->members)
        if (SameName(*named->module->vars[static_cast<size_t>(member)].name, *e.name)) {
          e.kind = ExprKind::Name;
          e.left = nullptr;
          SetModuleVar(e, *named->module, member);
          return true;
        }
      CompileError(VbaError::kVariableNotDefined, *e.left->name + "." + *e.name, Where(), line_);
    }
    if (auto it = moduleNames_.find(base); it != moduleNames_.end()) {
      Module& m = *it->second;
      const std::string member = FoldedName(*e.name);
      for (auto& proc : m.procs)
        if (FoldedName(*proc->name) == member && (proc->isPublic || &m == module_)) {
          e.kind = ExprKind::Name;
          e.left = nullptr;
          SetProc(e, proc.get());
          return true;
        }
      for (size_t k = 0; k < m.vars.size(); ++k)
        if (FoldedName(*m.vars[k].name) == member && (m.vars[k].isPublic || &m == module_)) {
          e.kind = ExprKind::Name;
          e.left = nullptr;
          SetModuleVar(e, m, static_cast<int>(k));
          return true;
        }
      CompileError(VbaError::kUndefinedProcedure, *e.left->name + "." + *e.name, Where(), line_);
    }
    return false;
  }

  // callee: the name is called (with arguments or as a statement), so a
  // function's own name is the function, not its result; a callee that
  // is nothing known stays open until the procedure is done (a use as a
  // variable there declares it).
  void NameOf(Expr& e, bool callee) {
    if (e.ref != RefKind::Unresolved) return;
    const std::string folded = FoldedName(*e.name);
    if (proc_) {
      const int local = Find(procVars_, folded);
      if (local >= 0 && !(callee && local == proc_->resultSlot)) return SetLocal(e, local);
    }
    if (int own = Find(moduleVars_, folded); own >= 0) return SetModuleVar(e, *module_, own);
    if (auto it = procs_.find(folded); it != procs_.end()) return SetProc(e, it->second);
    if (auto it = publics_.find(folded); it != publics_.end()) {
      if (it->second.proc) return SetProc(e, it->second.proc);
      return SetModuleVar(e, *it->second.module, it->second.slot);
    }
    if (SameName(*e.name, "Err")) return Set(e, RefKind::Err, 0);
    if (SameName(*e.name, "Erl")) return Set(e, RefKind::Erl, 0);
    if (Value value; BuiltinConstant(*e.name, &value)) {
      e.literal = &module_->constants.emplace_back(std::move(value));
      return Set(e, RefKind::Constant, 0);
    }
    if (int id = BuiltinId(*e.name); id >= 0) return Set(e, RefKind::Builtin, id);
    if (DISPID id = AppMember(*e.name); id != DISPID_UNKNOWN) return Set(e, RefKind::AppMember, id);
    if (constant_) CompileError(VbaError::kConstantRequired, *e.name, Where(), line_);
    if (!proc_) CompileError(VbaError::kVariableNotDefined, *e.name, Where(), line_);
    if (callee) {
      pendingCallees_.emplace_back(&e, line_);
      return;
    }
    if (module_->optionExplicit) CompileError(VbaError::kVariableNotDefined, *e.name, Where(), line_);
    VarInfo implicit;
    implicit.name = e.name;
    proc_->vars.push_back(implicit);
    const int slot = static_cast<int>(proc_->vars.size() - 1);
    procVars_.emplace(folded, slot);
    SetLocal(e, slot);
  }

  DISPID AppMember(const std::string& name) {
    if (!app_) return DISPID_UNKNOWN;
    std::u16string wide = compat_com::Utf16FromUtf8(name);
    LPOLESTR names[] = {wide.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(app_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return DISPID_UNKNOWN;
    return id;
  }

  static void Set(Expr& e, RefKind ref, int slot) {
    e.ref = ref;
    e.slot = slot;
  }
  // A local names the procedure it belongs to, whose frame alone holds it.
  void SetLocal(Expr& e, int slot) const {
    Set(e, RefKind::Local, slot);
    e.proc = proc_;
    e.autoNew = proc_->vars[static_cast<size_t>(slot)].autoNew;
  }
  static void SetModuleVar(Expr& e, Module& m, int slot) {
    Set(e, RefKind::ModuleVar, slot);
    e.module = &m;
    e.autoNew = m.vars[static_cast<size_t>(slot)].autoNew;
  }
  static void SetProc(Expr& e, compat_vba::Procedure* p) {
    Set(e, RefKind::Procedure, 0);
    e.proc = p;
  }

  Program& program_;
  // The running procedure's labels, and the path to the statement walked
  // (with its levels' guards while labels are collected).
  std::unordered_map<std::string, LabelPlace> labels_;
  std::vector<JumpStep> walked_;
  std::vector<bool> guards_;
  IDispatch* app_;
  Module* module_ = nullptr;
  compat_vba::Procedure* proc_ = nullptr;
  int line_ = 0;  // of the statement or declaration being resolved
  std::unordered_map<std::string, PublicName> publics_;
  std::unordered_map<std::string, Module*> moduleNames_;
  // The most user types a record may nest in one another.
  static constexpr int kMaxTypeNesting = 64;
  std::unordered_map<const UserType*, int> nesting_;  // NestingOf's
  std::unordered_map<std::string, NamedType> publicTypes_;
  std::unordered_map<std::string, NamedType> types_;  // the module's, public or not
  std::unordered_map<std::string, compat_vba::Procedure*> procs_;  // the module's, public or not
  std::unordered_map<std::string, int> moduleVars_;
  std::unordered_map<std::string, int> procVars_;
  std::vector<std::pair<Expr*, int>> pendingCallees_;  // with the line of their first call
  std::vector<Declared> with_;  // what the With blocks around the statement hold, innermost last
  bool constant_ = false;        // resolving a place that wants a constant
  std::unordered_set<const VarInfo*> folding_;  // constants being folded, for a constant that reaches itself
  std::unordered_set<const VarInfo*> folded_;   // constants whose value their node holds
  // How deep parentheses, unary operators and constants naming constants
  // may nest in one constant.
  static constexpr int kMaxConstantDepth = 256;
};

}  // namespace

std::shared_ptr<Program> Compile(const std::vector<ModuleSource>& modules, IDispatch* application) {
  auto program = std::make_shared<Program>();
  for (const ModuleSource& m : modules) {
    try {
      program->modules.push_back(ParseModule(m.name, m.source));
    } catch (RuntimeError& e) {
      e.description += " in " + m.name;
      throw;
    } catch (const std::bad_alloc&) {
      Raise(ErrorNumber(VbaError::kOutOfMemory), std::string(ErrorText(VbaError::kOutOfMemory)) + " in " + m.name);
    }
  }
  try {
    const ValueMemory::Unrefused constants;
    Resolver(*program, application).Run();
  } catch (const std::bad_alloc&) {
    Raise(VbaError::kOutOfMemory);
  }
  return program;
}

}  // namespace compat_vba
