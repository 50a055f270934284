// Compile: parse every module, then give each name of each procedure its
// meaning once, so that running looks nothing up by name except the
// members of automation objects. Names are found through tables made once
// per program, module and procedure, so that resolving costs the same for
// each name however many procedures and variables there are.
#include <cctype>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "interp_internal.h"
#include "lexer.h"
#include "parser.h"
#include "value_memory.h"

namespace compat_vba {
namespace {

[[noreturn]] void SyntaxError(const std::string& where, int line, const std::string& what) {
  Raise(ErrorNumber(VbaError::kSyntax), std::string(ErrorText(VbaError::kSyntax)) + ": " + what + " (" + where +
                                            ", line " + std::to_string(line) + ")");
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

class Resolver {
 public:
  Resolver(Program& program, IDispatch* application) : program_(program), app_(application) {}

  void Run() {
    for (auto& module : program_.modules) {
      for (auto& proc : module->procs)
        if (proc->isPublic) publics_.try_emplace(FoldedName(*proc->name), PublicName{proc.get(), nullptr, -1});
      for (size_t k = 0; k < module->vars.size(); ++k)
        if (module->vars[k].isPublic)
          publics_.try_emplace(FoldedName(*module->vars[k].name), PublicName{nullptr, module.get(), static_cast<int>(k)});
    }
    for (auto& module : program_.modules) {
      module_ = module.get();
      moduleVars_ = IndexOf(module->vars);
      procs_.clear();
      for (auto& proc : module->procs) procs_.try_emplace(FoldedName(*proc->name), proc.get());
      proc_ = nullptr;
      for (VarInfo& v : module->vars) VarExprs(v);
      module->vars.shrink_to_fit();
      for (auto& proc : module->procs) ResolveProcedure(*proc);
    }
  }

 private:
  void ResolveProcedure(compat_vba::Procedure& proc) {
    proc_ = &proc;
    procVars_ = IndexOf(proc.vars);
    for (size_t k = 0; k < proc.vars.size(); ++k) VarExprs(proc.vars[k]);
    BlockOf(proc.body);
    Labels(proc.body);
    proc.vars.shrink_to_fit();
  }

  void VarExprs(const VarInfo& v) {
    line_ = v.line;
    for (Expr* e : v.lower) ExprOf(e, false);
    for (Expr* e : v.upper) ExprOf(e, false);
    ExprOf(v.init, false);
  }

  // On Error GoTo names a label of the procedure's body (the last of that
  // name).
  void Labels(Block body) {
    std::unordered_map<std::string, int> labels;
    for (size_t k = 0; k < body.size(); ++k)
      if (body[k].kind == StmtKind::Label) labels[FoldedName(*body[k].tail->label)] = static_cast<int>(k);
    for (Stmt& s : body) LabelsIn(s, labels);
  }
  void LabelsIn(Stmt& s, const std::unordered_map<std::string, int>& labels) {
    if (!s.tail) return;
    StmtTail& tail = *s.tail;
    if (s.kind == StmtKind::OnError && tail.onError == OnErrorKind::GoTo) {
      tail.labelIndex = Find(labels, FoldedName(*tail.label));
      if (tail.labelIndex < 0) SyntaxError(Where(), s.line, "label not defined");
    }
    for (Block b : tail.blocks)
      for (Stmt& inner : b) LabelsIn(inner, labels);
    for (Stmt& inner : tail.body) LabelsIn(inner, labels);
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
      for (Block b : tail.blocks) BlockOf(b);
      BlockOf(tail.body);
      for (ReDimItem& item : tail.redims) {
        line_ = s.line;
        ExprOf(item.target, false);
        for (Expr* e : item.lower) ExprOf(e, false);
        for (Expr* e : item.upper) ExprOf(e, false);
      }
    }
    if ((s.kind == StmtKind::For || s.kind == StmtKind::ForEach) && s.target->ref != RefKind::Local &&
        s.target->ref != RefKind::ModuleVar)
      SyntaxError(Where(), s.line, "loop variable expected");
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
      case ExprKind::Unary: return ExprOf(e->left, false);
      case ExprKind::Call:
        ExprOf(e->left, true);
        for (Expr* a : e->Args()) ExprOf(a, false);
        return;
      case ExprKind::Literal:
      case ExprKind::Nothing:
      case ExprKind::Binary: return;
    }
  }

  // callee: the name is called (with arguments or as a statement), so a
  // function's own name is the function, not its result.
  void NameOf(Expr& e, bool callee) {
    if (e.ref != RefKind::Unresolved) return;
    const std::string folded = FoldedName(*e.name);
    if (proc_) {
      const int local = Find(procVars_, folded);
      if (local >= 0 && !(callee && local == proc_->resultSlot)) return Set(e, RefKind::Local, local);
    }
    if (int own = Find(moduleVars_, folded); own >= 0) return SetModuleVar(e, *module_, own);
    if (auto it = procs_.find(folded); it != procs_.end()) return SetProc(e, it->second);
    if (auto it = publics_.find(folded); it != publics_.end()) {
      if (it->second.proc) return SetProc(e, it->second.proc);
      return SetModuleVar(e, *it->second.module, it->second.slot);
    }
    if (SameName(*e.name, "Err")) return Set(e, RefKind::Err, 0);
    if (Value value; BuiltinConstant(*e.name, &value)) {
      e.literal = &module_->constants.emplace_back(std::move(value));
      return Set(e, RefKind::Constant, 0);
    }
    if (int id = BuiltinId(*e.name); id >= 0) return Set(e, RefKind::Builtin, id);
    if (DISPID id = AppMember(*e.name); id != DISPID_UNKNOWN) return Set(e, RefKind::AppMember, id);
    if (!proc_) SyntaxError(Where(), line_, "variable not defined");
    VarInfo implicit;
    implicit.name = e.name;
    proc_->vars.push_back(implicit);
    const int slot = static_cast<int>(proc_->vars.size() - 1);
    procVars_.emplace(folded, slot);
    Set(e, RefKind::Local, slot);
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
  static void SetModuleVar(Expr& e, Module& m, int slot) {
    Set(e, RefKind::ModuleVar, slot);
    e.module = &m;
  }
  static void SetProc(Expr& e, compat_vba::Procedure* p) {
    Set(e, RefKind::Procedure, 0);
    e.proc = p;
  }

  Program& program_;
  IDispatch* app_;
  Module* module_ = nullptr;
  compat_vba::Procedure* proc_ = nullptr;
  int line_ = 0;  // of the statement or declaration being resolved
  std::unordered_map<std::string, PublicName> publics_;
  std::unordered_map<std::string, compat_vba::Procedure*> procs_;  // the module's, public or not
  std::unordered_map<std::string, int> moduleVars_;
  std::unordered_map<std::string, int> procVars_;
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
