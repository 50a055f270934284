#pragma once
// The parsed form of a macro project: modules, their procedures and
// variables, and the statements and expressions of each body. Names are
// resolved once after parsing (resolve.cpp): a name becomes a local slot,
// a module variable, a constant, a procedure, a built-in function or a
// member of the Application object. The tree is read-only while macros
// run; a project change makes a new tree (the running one stays alive
// through its shared pointer).
//
// Storage: the statements and expressions of a module live in its arena
// (NodeArena), which gives them back all at once when the module goes;
// they are trivially destructible and hold plain pointers to nodes of the
// same arena, to the module's pooled names and constants, and to the
// procedures and modules of the same program. A chain of any length is
// freed without recursion, and a statement costs a few dozen bytes
// (RepresentationBytes tells what a program holds).
//
// Thread: the UI thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "vba/values/value.h"

namespace compat_vba {

struct Procedure;
struct Module;
struct Expr;
struct Stmt;

// Arguments, conditions and bounds: pointers into the module's arena (a
// bound may be null: the default lower bound, 0).
using ExprList = std::span<Expr* const>;
// Statements in order, stored one after the other in the arena.
using Block = std::span<Stmt>;

enum class RefKind : uint8_t {
  Unresolved,
  Local,      // slot of the running frame
  ModuleVar,  // slot of a module's variables
  Procedure,
  Builtin,
  AppMember,  // a member of the Application object (dispid)
  Err,
  Constant,   // a built-in constant (value)
  Erl,        // the line number Err was raised after
};

enum class ExprKind : uint8_t {
  Literal,
  Name,     // a plain name; ref says what it is
  Member,   // base.name (base null: the With object)
  Call,     // callee(args): procedure call, array index or indexed member
  Unary,    // op: Sub (negation) or Xor (Not)
  Binary,
  Nothing,
  Missing,  // an argument left out: "F(1, , 3)"
  Paren,    // (left) where left is a place: its value, never the place (a copy for ByRef)
  Named,    // name:=left, an argument given by its parameter's name (named_args.cpp)
  New,      // New name: a new object of the class (a Collection)
};

struct Expr {
  ExprKind kind = ExprKind::Literal;
  BinOp op = BinOp::Add;               // Unary, Binary
  RefKind ref = RefKind::Unresolved;   // Name
  // Name: a variable declared "As New", made when it is used with none in
  // it (Interp::VariableOf).
  bool autoNew = false;
  // Name: the Local or ModuleVar slot, the Builtin id or the AppMember
  // dispid; Call: the number of arguments.
  int32_t slot = 0;
  // Member: the base (null: the With object); Call: the callee; Unary,
  // Paren: the operand; Binary: the left operand.
  Expr* left = nullptr;
  // One of these, by kind and resolution.
  union {
    Expr* right = nullptr;  // Binary: the right operand
    Expr* const* args;      // Call: slot arguments
    Module* module;         // Name resolved to a ModuleVar
    Procedure* proc;        // Name resolved to a Procedure
  };
  union {
    const std::string* name = nullptr;  // Name (until it is a Constant), Member
    const Value* literal;               // Literal, Name resolved to a Constant
  };

  ExprList Args() const { return {args, static_cast<size_t>(slot)}; }
};

enum class StmtKind : uint8_t {
  Assign,     // target = value (isSet for Set)
  CallStmt,   // target: the callee, or a Call of it with the arguments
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
  Select,      // value: the tested expression; tail: the cases
  DebugPrint,  // tail: the items and their separators
  Erase,       // tail: the arrays (conditions)
  MidAssign,   // Mid(target, start[, length]) = value; target: the Call
  GoTo,        // tail: the label and its path
  GoSub,       // tail: the label and its path
  Return,      // back after the last GoSub
  File,        // a file statement: tail->file says which (file_statements.cpp)
  Error,       // Error n; value: the number
  LSet,        // LSet target = value: a text or a record (text_statements.cpp)
  RSet,        // RSet target = value: a text
};

// The file statements. Open: target the name, value the number, limit
// Len, fileMode the mode, access and lock (files.h). Close: conditions the
// numbers (none: all). Print, Write: value the number, conditions the
// items, separators each item's kind and separator (files.h). Input:
// value, conditions the places. LineInput: value, target the place. Get,
// Put: value, limit the position (may be null), target the place or
// value. Seek, Width: value, limit the position or width. Name: target
// the old name, value the new.
enum class FileOp : uint8_t { Open, Close, Print, Write, Input, LineInput, Get, Put, Seek, Width, Name };

enum class ExitKind : uint8_t { Sub, Function, For, Do };

// One test of a Case: a value (a), a range (a To b), or a comparison
// (Is op a).
struct CaseClause {
  enum class Kind : uint8_t { Value, Range, Is };
  Kind kind = Kind::Value;
  BinOp op = BinOp::Eq;
  Expr* a = nullptr;
  Expr* b = nullptr;
};
// GoToMinusOne ends the running handler (errors are trapped again) and
// keeps the mode.
enum class OnErrorKind : uint8_t { ResumeNext, GoTo, GoToZero, GoToMinusOne };
// Where a Resume goes on: after the statement that failed, at it again,
// or at a label of the body.
enum class ResumeKind : uint8_t { Next, Retry, Label };
// Where a Do tests its condition, and whether it loops while or until.
enum class DoTest : uint8_t { None, WhileBefore, UntilBefore, WhileAfter, UntilAfter };

struct ReDimItem {
  Expr* target = nullptr;  // a Name
  ExprList lower, upper;
};

// One level of where a label stands: the block that holds the label (or
// the statement that holds it further in) and that statement's index.
// A label's path runs from the procedure's body to the label itself.
struct JumpStep {
  const Stmt* block = nullptr;  // the block's first statement
  int32_t index = 0;
};

// What the statements that have more than a target and a value hold.
struct StmtTail {
  Expr* limit = nullptr;  // For: the end
  Expr* step = nullptr;   // For: the step (null: 1)
  // If: conditions[k] guards blocks[k]; an Else block is the last,
  // without a condition.
  ExprList conditions;
  std::span<Block> blocks;
  Block body;  // For, ForEach, Do, With
  std::span<ReDimItem> redims;
  // Select: the clauses of all cases in order; caseEnds[k] is where the
  // clauses of blocks[k] end (a Case Else block has none of its own).
  std::span<CaseClause> clauses;
  std::span<int32_t> caseEnds;
  // DebugPrint: after each item (conditions) ';', ',' or 0.
  std::span<char> separators;
  const std::string* label = nullptr;  // Label, GoTo, GoSub, On Error GoTo, Resume label
  // GoTo, GoSub, On Error GoTo, Resume label: where the label stands;
  // On Error GoTo -1: the statement after it.
  std::span<JumpStep> path;
  int32_t lineNumber = -1;  // Label: its number when it is a line number
  DoTest test = DoTest::None;
  ExitKind exit = ExitKind::Sub;
  OnErrorKind onError = OnErrorKind::ResumeNext;
  ResumeKind resume = ResumeKind::Next;
  bool preserve = false;  // ReDim Preserve
  bool hasElse = false;   // Select: the last block is Case Else
  FileOp file = FileOp::Open;  // File
  uint8_t fileMode = 0;        // File: Open's mode, access and lock
};

struct Stmt {
  int32_t line = 0;
  StmtKind kind = StmtKind::End;
  bool isSet = false;
  // Assign: "s = s & p1 & p2 …" whose parts change no variable and run no
  // code, found so at load: it may append where s keeps its text
  // (text_building.cpp).
  bool appends = false;
  Expr* target = nullptr;  // Assign, CallStmt, For/ForEach variable
  Expr* value = nullptr;   // Assign value, For start, ForEach group, Do/With expression
  StmtTail* tail = nullptr;
};

// A file statement's operands by what they are. The parser keeps them in
// the statement's general fields; which field holds which is written here
// once, so that the statements read their operands by name.
struct FileOperands {
  const Stmt& s;
  // #n of every statement but Close and Name (Open's As #n).
  const Expr& Number() const;
  // Open's file name; Name's old and new names.
  const Expr& FileName() const;
  const Expr& OldName() const;
  const Expr& NewName() const;
  // Line Input's and Get's variable, Put's value (a variable or not).
  const Expr& Variable() const;
  // Print's and Write's items (null: an empty one), Input's variables,
  // Close's file numbers (none: every file).
  ExprList Items() const;
  // Print's kind of each item and what follows it (kPrint…, kAfter…).
  std::span<const char> Separators() const;
  // Open's Len = (null: none); Get's and Put's record or byte number
  // (null: where the file stands); Seek's position; Width's width.
  const Expr* RecordLength() const;
  const Expr* RecordNumber() const;
  const Expr& Position() const;
  const Expr& Width() const;
};

inline const Expr& FileOperands::Number() const { return *s.value; }
inline const Expr& FileOperands::FileName() const { return *s.target; }
inline const Expr& FileOperands::OldName() const { return *s.target; }
inline const Expr& FileOperands::NewName() const { return *s.value; }
inline const Expr& FileOperands::Variable() const { return *s.target; }
inline ExprList FileOperands::Items() const { return s.tail->conditions; }
inline std::span<const char> FileOperands::Separators() const { return s.tail->separators; }
inline const Expr* FileOperands::RecordLength() const { return s.tail->limit; }
inline const Expr* FileOperands::RecordNumber() const { return s.tail->limit; }
inline const Expr& FileOperands::Position() const { return *s.tail->limit; }
inline const Expr& FileOperands::Width() const { return *s.tail->limit; }

// Memory for the nodes of one module: taken in chunks that grow with the
// module, given back all at once. Only trivially destructible objects
// live here (their destructors are never run).
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  template <class T>
  T* New() {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T();
  }
  // The items copied into the arena, in order.
  template <class T>
  std::span<T> Copy(const std::vector<T>& items) {
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    if (items.empty()) return {};
    T* to = static_cast<T*>(Allocate(sizeof(T) * items.size(), alignof(T)));
    for (size_t k = 0; k < items.size(); ++k) new (to + k) T(items[k]);
    return {to, items.size()};
  }
  // The bytes of the chunks held.
  size_t Bytes() const { return bytes_; }

 private:
  void* Allocate(size_t size, size_t align);

  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte* free_ = nullptr;
  size_t left_ = 0;
  size_t lastChunk_ = 0;  // the size of the growing chunks so far
  size_t bytes_ = 0;
};

// A variable of a procedure (parameters first, then the return value of a
// function, then declared and implicit variables) or of a module.
struct VarInfo {
  const std::string* name = nullptr;  // pooled in the module
  int32_t line = 0;                   // where it is declared (0: implicit)
  DeclType type = DeclType::Variant;
  // A user type's or an enum's name as written (until it is resolved),
  // then the user type of a Record.
  const std::string* typeName = nullptr;
  const UserType* record = nullptr;
  bool isArray = false;  // declared with bounds or "()"
  bool isConst = false;
  bool byRef = true;     // parameters
  bool optional = false;     // parameters: init is the default (null: none)
  bool paramArray = false;   // the last parameter, taking the rest
  bool isStatic = false;     // a local that keeps its value between calls
  bool isPublic = false;  // module variables
  bool collection = false;  // declared As Collection (type is Object)
  bool autoNew = false;     // declared As New Collection
  ExprList lower, upper;  // fixed bounds
  Expr* init = nullptr;   // a constant's value, an optional parameter's default
  // "String * n": the length as written (a constant), folded when the
  // module is resolved into textLength (0: a text of any length).
  Expr* fixedLength = nullptr;
  uint16_t textLength = 0;
};

struct Procedure {
  const std::string* name = nullptr;  // pooled in the module
  Module* module = nullptr;
  bool isFunction = false;
  bool isPublic = true;
  int line = 0;
  int paramCount = 0;
  int requiredCount = 0;  // parameters before the first Optional or ParamArray
  bool paramArray = false;
  int resultSlot = -1;  // functions
  DeclType resultType = DeclType::Variant;
  std::vector<VarInfo> vars;
  Block body;
  // The values of its Static variables (by slot), made at the first call
  // of a procedure that has any.
  std::unique_ptr<VVector<Value>> statics;
  bool staticsReady = false;
};

// A user type as written: its fields' declarations (resolved into type).
struct TypeDecl {
  std::vector<VarInfo> fields;
  UserType type;
  int line = 0;  // of its Type statement
};

struct EnumDecl {
  const std::string* name = nullptr;
  bool isPublic = true;
  std::vector<int> members;  // module variables (constants) in order
};

struct Module {
  std::string name;
  std::vector<VarInfo> vars;
  std::vector<std::unique_ptr<Procedure>> procs;
  std::vector<std::unique_ptr<TypeDecl>> types;
  std::vector<EnumDecl> enums;
  bool optionExplicit = false;
  bool compareText = false;  // Option Compare Text
  int32_t optionBase = 0;    // Option Base: the lower bound not written
  VVector<Value> values;  // the module variables' current values
  bool valuesReady = false;

  NodeArena nodes;
  // Names and constant values that nodes point at (a deque keeps them in
  // place as it grows).
  std::deque<std::string> names;
  std::deque<Value> constants;
};

struct Program {
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // The module variables go, then the collections only cycles among them
  // held (collection.h).
  ~Program();
  std::vector<std::unique_ptr<Module>> modules;
};

// The bytes a compiled program holds (nodes, pools, procedures and
// variables, not counting the values of running code): what the tests and
// benchmarks compare with the source text.
size_t RepresentationBytes(const Program& program);
size_t RepresentationBytes(const Module& module);

}  // namespace compat_vba
