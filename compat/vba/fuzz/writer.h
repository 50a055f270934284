#pragma once
// The grammar's writer (module_writer.h), shared by the sources that write
// a module's parts: module_writer.cpp the module and its procedures,
// writer_statements.cpp, writer_flow.cpp and writer_handlers.cpp the
// statements, writer_expressions.cpp places and values, writer_oracle.cpp the checks
// the module makes of itself, writer_files.cpp the file statements and
// their check, writer_collections.cpp Collections and named arguments,
// writer_kinds.cpp the Variant kinds (Null, Currency, Decimal, date
// literals) and their checks, writer_appends.cpp texts built from
// themselves (appends, Mid statements and open Debug.Print lines that read
// their target). A module's parts are rows of tables, chosen
// with weights that favour what holds a place (With, ByRef, For Each, Mid,
// an indexed target, a host call's ByRef argument) and what changes or
// leaves it while it is held (a statement of the block, a Function called
// for an index or a value, the event handler DoEvents runs, Exit, GoTo,
// an error's jump). Names are few and fixed, so that the code of
// different procedures meets on the same variables.
//
// Thread: any; one writer per module written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vba/fuzz/choices.h"
#include "vba/fuzz/module_writer.h"

namespace vbafuzz {

// What a variable, a parameter, a field or a place holds as far as the
// writer knows; a Variant may hold anything, an Object a probe or Nothing.
enum class Kind : uint8_t { Variant, Long, Text, Record, Records, Variants, Longs, Object, Objects };

bool IsArray(Kind k);
Kind ElementOf(Kind k);

// What a place is taken for: any value, a record (With, a field's base),
// an array (an element's base, For Each, Erase), a text (Mid, a host's
// out-argument), a Variant (to hold a record or an array) or an object.
enum class Want : uint8_t { Any, Record, Array, Text, Variant, Object };

bool Fits(Kind k, Want want);

// A variable, a parameter, a field, or a place as written.
struct Item {
  std::string text;
  Kind kind = Kind::Variant;
  int type = -1;     // the user type of a record or of an array's records (-1: not known)
  int upper = -1;    // an array declared with bounds: its first dimension's upper bound (-1: dynamic)
  std::string root;  // a place's variable (a field's: none)
  int dims = 1;      // an array's dimensions
};

// An array declared with bounds, whose shape no ReDim may change.
inline bool IsFixed(const Item& item) { return IsArray(item.kind) && item.upper >= 0; }

// What a field, a variable or a parameter may be declared as.
struct DeclRow {
  const char* name;
  Kind kind;
  bool fixed;  // an array with bounds
  int dims = 1;
};

// The shapes of F<k>'s parameters: none, a depth it recurses on, a depth
// and an Optional Variant taken ByRef, or a ParamArray.
enum class Signature : uint8_t { None, Depth, DepthOptional, Rest };

// The statement families of a procedure's body: the runnable Subs'
// (holding places) and the code that changes shared variables
// (Functions, M<k>, the event handler).
enum class Mix : uint8_t { Body, Mutator };

// What a procedure is, for its Exit and its labels.
enum class Proc : uint8_t { Sub, Function };

// A block around the statement being written, for Exit For and Exit Do.
enum class Loop : uint8_t { For, Do, While };

// The sites of a module's counted calls (C's first argument).
inline constexpr int kMostSites = 64;

// A copy of text with line (its first) replaced: a module that must not
// load, and what it does wrong should it load.
RefusedCopy ReplacedCopy(const std::string& text, const std::string& line, const std::string& replacement,
                         std::string what);

class Writer;
using WriteStatement = void (Writer::*)(int depth);

// A statement's writer and its weights in the runnable Subs' bodies and in
// code that changes shared variables; a block needs a depth left, a change
// of a held place a With around it.
struct StatementRow {
  WriteStatement write;
  int body;
  int mutator;
  bool block = false;
  bool held = false;
};

class Writer {
 public:
  explicit Writer(Choices& in) : in_(&in) {}

  WrittenModule Module();

 private:
  // ---- choices (module_writer.cpp)
  int Pick(size_t n);
  int Between(int low, int high);
  bool OneIn(int n);  // false once the input has run out
  size_t Weighted(std::span<const int> weights);
  void Line(const std::string& text);
  Item FromRow(const DeclRow& row, const std::string& name);

  // ---- module and procedures (module_writer.cpp)
  void TypeBlock(int index);
  void FunctionSignature();
  void FunctionBlock(int k);
  void SubSignature(int k);
  void SubBlock(int k);
  void HandlerBlock();
  void RunnableBlock(int k);
  void FixedHelpers();
  void Begin(const std::vector<Item>& params, int functions, int subs, bool locals, Proc proc);
  void End(const char* line);
  std::vector<std::string> WriteProcedures(int runnableCount, int subCount);
  void ModuleVariables();
  std::string ModuleText(const std::string& head, const std::vector<std::string>& procedures, size_t redimIn) const;
  void RefusedCopies(WrittenModule& written);

  // ---- statements (writer_statements.cpp)
  void Statements(int count, int depth, Mix mix);
  void Statement(int depth, Mix mix);
  void Block(int count, int depth);
  void Fill();
  void Assign(int);
  void Replace(int);
  void ReplaceHeld(int);
  void Member(int);
  void ObjectMember();
  void Erase(int);
  void ReDim(int);
  void SetObject(int);
  void HostCall(int);
  void With(int depth);
  void WithBlock(const Item& item, int depth);
  void CallSub(int depth);
  std::string ArrayLike(const Item& like);
  void ForEach(int depth);
  void Mid(int);
  void DoEvents(int);
  void Read(int);
  void Print(int);

  // ---- control flow (writer_flow.cpp)
  void For(int depth);
  void While(int depth);
  void DoUntil(int depth);
  void If(int depth);
  void SelectCase(int depth);
  void Wait(int depth);
  void OnError(int);
  void Exit(int);
  void Skip(int);
  void Handled(int);
  struct HandledLoop;
  HandledLoop HandledChoices();
  void HandledItem(const HandledLoop& loop);
  void HandledHandler(const HandledLoop& loop);
  void ClearCounts();
  void NextAt(const std::string& label);
  void LoopBlock(Loop loop, int count, int depth);
  void Labels(Proc proc);
  void Handling(std::span<const int> weights);
  // After a check that set its own: any of the three alike.
  void HandlingAgain();

  // ---- handlers and GoSub routines inside their blocks (writer_handlers.cpp)
  void Retried(int);
  std::string RetryHelper(int n, int last, int first, long fails);
  void Routines(int);
  void StrayReturn(int);

  // ---- places and values (writer_expressions.cpp)
  Item Variable(Want want, Kind prefer = Kind::Variant, bool forWrite = false);
  Item Place(int depth, Want want);
  Item Element(const Item& base);
  Item FieldOf(const Item& base, const std::string& prefix, Want want);
  Item ObjectMemberOf(const Item& base, const std::string& prefix, Want want);
  std::string CallFunction();
  std::string Index();
  std::string Bounds();
  std::string Source(int depth);
  std::string Value(int depth);
  std::string TextValue(int depth);
  std::string Condition();
  std::string ObjectSource();

  // ---- constants where the language wants them (writer_constants.cpp)
  struct Known {
    std::string text;  // a constant expression, a constant's name, or what a check reads
    int64_t value = 0;
  };
  // The places that want a constant, for the copy that must not load.
  enum class ConstantPlace : uint8_t { Const, EnumMember, FieldBound, ArrayBound, Default, LocalConst };
  Known ConstantExpression();
  Known ConstantBound(int64_t lowest);
  std::string NotConstant(bool inProcedure);
  std::string Constants();
  void ConstantLine(ConstantPlace at, const std::string& good, const std::string& notConstant);
  void ConstsAndEnum();
  std::array<Known, 2> ConstantBounds();
  std::array<Known, 2> DefaultProcedure();
  void ConstantChecks();

  // ---- fixed-length texts (writer_fixed_texts.cpp)
  std::string LetterText(int most);
  void FixedTexts();
  void FixedTextCopy(const std::string& text, WrittenModule& written) const;
  void FixedTextChecks();
  // ---- Collections and arguments given by name (writer_collections.cpp)
  void CollectionDeclarations();
  void CollectionHelpers();
  std::string CollectionItem();
  void CollectionStatement(int depth);
  void CollectionChecks();
  void AddRemoveCheck();
  void ForEachCheck();
  void NamedChecks();
  void CollectionRefusals(WrittenModule& written);

  // ---- texts built from themselves (writer_appends.cpp)
  void AppendHelpers();
  void TextStatement(int);
  std::string TextTarget();
  std::string TextPart(const std::string& target);
  void SelfAppend();
  void AliasedAppend();
  void KnownAppend();
  void KnownMid();
  void SelfMid();
  void OpenLine();
  void TextRules();
  void TextCheck(const std::string& variable, const std::string& text, const std::string& what);

  // ---- the module's checks of itself (writer_oracle.cpp)
  void Counted(int depth);
  void Rules();
  void KeepFixed(int);
  void RefusedReDim();
  std::string CountedIndex();
  void CheckCount();
  void ClearErrors();
  void Report(std::string_view mark, const std::string& condition, const std::string& what);

  // ---- file statements and their check (writer_files.cpp)
  void Files(int);
  void FileChaos(int);
  void PrintedLines();
  void WrittenValues();
  void BinaryValues(bool records);
  void AppendedLines();
  void OutsideNames();
  void RootedNames();
  void SwappedFolder();
  void FileHelpers();
  std::string FileBlockStart();
  void FileCheck(const std::string& what);
  void MaybeYield();

  // ---- the Variant kinds and their checks (writer_kinds.cpp)
  void Kinds(int);
  void KindCheck(const std::string& differs, const std::string& what, bool errors);
  void KindClear();
  void KindCurrency(const std::string& site);
  void KindDecimal(const std::string& site);
  void KindNull(const std::string& site);
  void KindDate(const std::string& site);
  void KindArrays(const std::string& site);
  void KindHelpers();
  void KindRules();

  Choices* in_;  // the whole input, or the part of the procedure being written
  std::string out_;
  std::vector<std::vector<Item>> types_;  // the fields of T0, T1...
  std::vector<Item> fieldPool_;           // every type's fields
  std::vector<Item> moduleVars_;
  std::vector<std::vector<Item>> subParams_;  // of M0, M1...
  std::vector<std::string> subHeads_;
  std::vector<Signature> signatures_;  // of F0, F1...
  bool refuse_ = false;                // a refused copy is written
  std::string refusedLine_;            // its ReDim, at refusedAt_ in Go0's text
  size_t refusedAt_ = 0;
  std::vector<Known> constants_;       // K0..., E0's members: their names and values
  std::vector<Known> checks_;          // what each runnable Sub reads, and its value
  std::string constantLine_;           // a line that wants a constant, for the refused copy (empty: none)
  std::optional<ConstantPlace> refusedConstant_;  // the place chosen for that line, until it is written
  std::string constantRefused_;        // the line written there in that copy
  int textLengths_[3] = {1, 1, 1};     // of fx0, fx1's elements and fxr.s
  std::string textLine_;               // fx0's declaration, for the refused copy (empty: none)
  std::string textRefused_;            // what the copy has there
  std::string textWhat_;               // what the copy does wrong
  int sites_ = 0;                      // counted sites written (nC's elements)
  int fileSites_ = 0;                  // file blocks written (their files fz<k>.txt)
  int kindSites_ = 0;                  // Variant kinds' blocks written (their variables xk?<k>)
  std::string kindLine_;               // a line of the first date block, for the refused copy (empty: none)
  std::string kindRefused_;            // the line written there in that copy
  int chosen_ = 0;                     // statements chosen from the table, in all
  // The procedure being written.
  std::vector<Item> scope_;   // module variables, then parameters and locals
  std::vector<Item> with_;    // the With items around, innermost last
  std::vector<Item> filled_;  // the places given a record or an array of records
  std::vector<Loop> loops_;   // the loops around, innermost last
  int functions_ = 0;         // F0... that it may call
  int subs_ = 0;              // M0... that it may call
  int indent_ = 0;
  int left_ = 0;  // statements it may still write
  Proc proc_ = Proc::Sub;
  bool runnable_ = false;     // Go<k>: no other code runs it, so a counted site may call code
  bool needFail_ = false;     // an On Error GoTo Fail was written
  bool needCount_ = false;    // a GoSub Count was written
  int jumps_ = 0;             // the skip loops written, naming their labels
  std::string helpers_;       // procedures the statements call (Rt<n>, Rw<n>), written after the others
  long extraStatements_ = 0;  // what the long retries among them run
};

}  // namespace vbafuzz
