// Compile: parse every module, then give each name of each procedure its
// meaning once, so that running looks nothing up by name except the
// members of automation objects.
#include "interp_internal.h"
#include "lexer.h"
#include "parser.h"

namespace compat_vba {
namespace {

[[noreturn]] void SyntaxError(const std::string& where, int line, const std::string& what) {
  Raise(ErrorNumber(VbaError::kSyntax), std::string(ErrorText(VbaError::kSyntax)) + ": " + what + " (" + where +
                                            ", line " + std::to_string(line) + ")");
}

int FindVar(const std::vector<VarInfo>& vars, const std::string& name) {
  for (size_t k = 0; k < vars.size(); ++k)
    if (SameName(vars[k].name, name)) return static_cast<int>(k);
  return -1;
}

Procedure* FindProc(Module& module, const std::string& name, bool publicOnly) {
  for (const auto& p : module.procs)
    if (SameName(p->name, name) && (p->isPublic || !publicOnly)) return p.get();
  return nullptr;
}

class Resolver {
 public:
  Resolver(Program& program, IDispatch* application) : program_(program), app_(application) {}

  void Run() {
    for (auto& module : program_.modules) {
      module_ = module.get();
      proc_ = nullptr;
      for (VarInfo& v : module->vars) VarExprs(v);
      for (auto& proc : module->procs) ResolveProcedure(*proc);
    }
  }

 private:
  void ResolveProcedure(compat_vba::Procedure& proc) {
    proc_ = &proc;
    for (size_t k = 0; k < proc.vars.size(); ++k) VarExprs(proc.vars[k]);
    BlockOf(proc.body);
    Labels(proc.body);
  }

  void VarExprs(VarInfo& v) {
    for (auto& e : v.lower) ExprOf(e.get(), false);
    for (auto& e : v.upper) ExprOf(e.get(), false);
    ExprOf(v.init.get(), false);
  }

  void Labels(Block& body) {
    for (auto& s : body) LabelsIn(*s, body);
  }
  void LabelsIn(Stmt& s, Block& body) {
    if (s.kind == StmtKind::OnError && s.onError == OnErrorKind::GoTo) {
      for (size_t k = 0; k < body.size(); ++k)
        if (body[k]->kind == StmtKind::Label && SameName(body[k]->label, s.label)) s.labelIndex = static_cast<int>(k);
      if (s.labelIndex < 0) SyntaxError(Where(), s.line, "label not defined");
    }
    for (auto& b : s.blocks)
      for (auto& inner : b) LabelsIn(*inner, body);
    for (auto& inner : s.body) LabelsIn(*inner, body);
  }

  std::string Where() const { return module_->name + (proc_ ? "." + proc_->name : ""); }

  void BlockOf(Block& block) {
    for (auto& s : block) StmtOf(*s);
  }

  void StmtOf(Stmt& s) {
    ExprOf(s.target.get(), s.kind == StmtKind::CallStmt);
    ExprOf(s.value.get(), false);
    ExprOf(s.limit.get(), false);
    ExprOf(s.step.get(), false);
    for (auto& a : s.args) ExprOf(a.get(), false);
    for (auto& c : s.conditions) ExprOf(c.get(), false);
    for (auto& b : s.blocks) BlockOf(b);
    BlockOf(s.body);
    for (ReDimItem& item : s.redims) {
      ExprOf(item.target.get(), false);
      for (auto& e : item.lower) ExprOf(e.get(), false);
      for (auto& e : item.upper) ExprOf(e.get(), false);
    }
    if ((s.kind == StmtKind::For || s.kind == StmtKind::ForEach) && s.target->ref != RefKind::Local &&
        s.target->ref != RefKind::ModuleVar)
      SyntaxError(Where(), s.line, "loop variable expected");
  }

  void ExprOf(Expr* e, bool callee) {
    if (!e) return;
    if (e->kind == ExprKind::Name) return NameOf(*e, callee);
    ExprOf(e->left.get(), e->kind == ExprKind::Call);
    ExprOf(e->right.get(), false);
    for (auto& a : e->args) ExprOf(a.get(), false);
  }

  // callee: the name is called (with arguments or as a statement), so a
  // function's own name is the function, not its result.
  void NameOf(Expr& e, bool callee) {
    if (proc_) {
      const int local = FindVar(proc_->vars, e.name);
      if (local >= 0 && !(callee && local == proc_->resultSlot)) return Set(e, RefKind::Local, local);
    }
    if (int own = FindVar(module_->vars, e.name); own >= 0) return SetModuleVar(e, *module_, own);
    if (compat_vba::Procedure* p = FindProc(*module_, e.name, false)) return SetProc(e, p);
    for (auto& m : program_.modules) {
      if (compat_vba::Procedure* p = FindProc(*m, e.name, true)) return SetProc(e, p);
      if (int v = FindVar(m->vars, e.name); v >= 0 && m->vars[v].isPublic) return SetModuleVar(e, *m, v);
    }
    if (SameName(e.name, "Err")) return Set(e, RefKind::Err, 0);
    if (BuiltinConstant(e.name, &e.literal)) return Set(e, RefKind::Constant, 0);
    if (int id = BuiltinId(e.name); id >= 0) return Set(e, RefKind::Builtin, id);
    if (DISPID id = AppMember(e.name); id != DISPID_UNKNOWN) return Set(e, RefKind::AppMember, id);
    if (!proc_) SyntaxError(Where(), e.line, "variable not defined");
    VarInfo implicit;
    implicit.name = e.name;
    proc_->vars.push_back(std::move(implicit));
    Set(e, RefKind::Local, static_cast<int>(proc_->vars.size() - 1));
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
    }
  }
  Resolver(*program, application).Run();
  return program;
}

}  // namespace compat_vba
