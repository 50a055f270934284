#pragma once
// The parsed form of a macro project: modules, their procedures and
// variables, and the statements and expressions of each body. Names are
// resolved once after parsing (resolve.cpp): a name becomes a local slot,
// a module variable, a constant, a procedure, a built-in function or a
// member of the Application object. The tree is read-only while macros
// run; a project change makes a new tree (the running one stays alive
// through its shared pointer).
//
// Thread: the UI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "value.h"

namespace compat_vba {

struct Procedure;
struct Module;

enum class RefKind : uint8_t {
  Unresolved,
  Local,      // slot of the running frame
  ModuleVar,  // slot of a module's variables
  Procedure,
  Builtin,
  AppMember,  // a member of the Application object (dispid)
  Err,
  Constant,   // a built-in constant (value)
};

enum class ExprKind : uint8_t {
  Literal,
  Name,     // a plain name; ref says what it is
  Member,   // base.name (base null: the With object)
  Call,     // callee(args): procedure call, array index or indexed member
  Unary,    // op: Sub (negation) or Not (as Xor)
  Binary,
  Nothing,
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  int line = 0;
  Value literal;
  std::string name;
  BinOp op = BinOp::Add;
  std::unique_ptr<Expr> left;  // base, callee or operand
  std::unique_ptr<Expr> right;
  std::vector<std::unique_ptr<Expr>> args;
  // Resolution of a Name (and of a Call's Name callee).
  RefKind ref = RefKind::Unresolved;
  int slot = 0;  // Local / ModuleVar slot, Builtin id, AppMember dispid
  Module* module = nullptr;  // ModuleVar
  Procedure* proc = nullptr;
};

enum class StmtKind : uint8_t {
  Assign,     // target = value (isSet for Set)
  CallStmt,   // target with args
  If,
  For,
  ForEach,
  Do,
  With,
  Dim,        // no-op at run time; ReDim re-creates
  ReDim,
  Exit,
  OnError,
  Resume,
  Label,
  Stop,
  End,
};

enum class ExitKind : uint8_t { Sub, Function, For, Do };
enum class OnErrorKind : uint8_t { ResumeNext, GoTo, GoToZero };
// Where a Do tests its condition, and whether it loops while or until.
enum class DoTest : uint8_t { None, WhileBefore, UntilBefore, WhileAfter, UntilAfter };

struct Stmt;
using Block = std::vector<std::unique_ptr<Stmt>>;

struct ReDimItem {
  std::unique_ptr<Expr> target;  // a Name
  std::vector<std::unique_ptr<Expr>> lower, upper;
};

struct Stmt {
  StmtKind kind = StmtKind::End;
  int line = 0;
  bool isSet = false;
  std::unique_ptr<Expr> target;  // Assign, CallStmt, For/ForEach variable
  std::unique_ptr<Expr> value;   // Assign value, For start, ForEach group, Do/With expression
  std::unique_ptr<Expr> limit;   // For end
  std::unique_ptr<Expr> step;
  std::vector<std::unique_ptr<Expr>> args;  // CallStmt
  // If: conditions[k] guards blocks[k]; an Else block is the last without
  // a condition.
  std::vector<std::unique_ptr<Expr>> conditions;
  std::vector<Block> blocks;
  Block body;
  DoTest test = DoTest::None;
  ExitKind exit = ExitKind::Sub;
  OnErrorKind onError = OnErrorKind::ResumeNext;
  std::string label;
  int labelIndex = -1;  // OnError GoTo: the label's place in the body
  std::vector<ReDimItem> redims;
  bool preserve = false;
};

// A variable of a procedure (parameters first, then the return value of a
// function, then declared and implicit variables) or of a module.
struct VarInfo {
  std::string name;
  DeclType type = DeclType::Variant;
  bool isArray = false;      // declared with bounds or "()"
  bool isConst = false;
  bool byRef = true;         // parameters
  bool isPublic = false;     // module variables
  std::vector<std::unique_ptr<Expr>> lower, upper;  // fixed bounds
  std::unique_ptr<Expr> init;  // a constant's value
};

struct Procedure {
  std::string name;
  Module* module = nullptr;
  bool isFunction = false;
  bool isPublic = true;
  int line = 0;
  int paramCount = 0;
  int resultSlot = -1;  // functions
  DeclType resultType = DeclType::Variant;
  std::vector<VarInfo> vars;
  Block body;
};

struct Module {
  std::string name;
  std::vector<VarInfo> vars;
  std::vector<std::unique_ptr<Procedure>> procs;
  std::vector<Value> values;  // the module variables' current values
  bool valuesReady = false;
};

struct Program {
  std::vector<std::unique_ptr<Module>> modules;
};

}  // namespace compat_vba
