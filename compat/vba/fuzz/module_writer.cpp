// The grammar the macro runtime's grammar fuzz target writes modules from
// (module_writer.h). A module's parts are rows of tables, chosen with
// weights that favour what holds a place (With, ByRef, For Each, Mid, an
// indexed target) and what changes the value the place lies in while it
// is held (a statement of the With block, a Function called for an index
// or a value, the event handler that DoEvents runs). Names are few and
// fixed, so that the code of different procedures meets on the same
// variables.
#include "vba/fuzz/module_writer.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vba/fuzz/fuzz_run.h"

namespace vbafuzz {
namespace {

// What a variable, a parameter, a field or a place holds as far as the
// writer knows; a Variant may hold anything.
enum class Kind : uint8_t { Variant, Long, Text, Record, Records, Variants, Longs };

bool IsArray(Kind k) { return k == Kind::Records || k == Kind::Variants || k == Kind::Longs; }

Kind ElementOf(Kind k) {
  if (k == Kind::Records) return Kind::Record;
  if (k == Kind::Longs) return Kind::Long;
  return Kind::Variant;
}

// What a place is taken for: any value, a record (With, a field's base),
// an array (an element's base, For Each, Erase), a text (Mid) or a
// Variant (to hold a record or an array).
enum class Want : uint8_t { Any, Record, Array, Text, Variant };

bool Fits(Kind k, Want want) {
  switch (want) {
    case Want::Any: return true;
    case Want::Record: return k == Kind::Record || k == Kind::Variant;
    case Want::Array: return IsArray(k) || k == Kind::Variant;
    case Want::Text: return k == Kind::Text || k == Kind::Variant;
    case Want::Variant: return k == Kind::Variant;
  }
  return true;
}

// A variable, a parameter, a field, or a place as written.
struct Item {
  std::string text;
  Kind kind = Kind::Variant;
  int type = -1;     // the user type of a record or of an array's records (-1: not known)
  int upper = -1;    // a fixed array's upper bound, its lower one 0 (-1: dynamic)
  std::string root;  // a place's variable (a field's: none)
};

// What a field, a variable or a parameter may be declared as.
struct DeclRow {
  const char* name;
  Kind kind;
  bool fixed;  // an array with bounds
};

constexpr DeclRow kFieldRows[] = {
    {"a", Kind::Long, false},      {"b", Kind::Long, false},     {"s", Kind::Text, false},
    {"w", Kind::Variant, false},   {"t", Kind::Record, false},   {"fa", Kind::Longs, true},
    {"fr", Kind::Records, true},   {"da", Kind::Longs, false},   {"dr", Kind::Records, false},
    {"dv", Kind::Variants, false}, {"fv", Kind::Variants, true},
};
constexpr DeclRow kModuleRows[] = {
    {"v", Kind::Variant, false},  {"w", Kind::Variant, false},  {"n", Kind::Long, false},
    {"s", Kind::Text, false},     {"r", Kind::Record, false},   {"rs", Kind::Records, true},
    {"rd", Kind::Records, false}, {"va", Kind::Variants, true}, {"vd", Kind::Variants, false},
};
// Declared or not in a Sub, after "Dim i As Long, j As Long, k As Long, e, tmp".
constexpr DeclRow kLocalRows[] = {
    {"lv", Kind::Variant, false},
    {"lr", Kind::Record, false},
    {"lrs", Kind::Records, true},
};
// A Sub's parameters (named p0, p1; arrays as "p0()"), Variants the most
// often: a Variant argument shares the caller's Variant.
constexpr DeclRow kParamRows[] = {
    {"", Kind::Variant, false}, {"", Kind::Record, false},  {"", Kind::Long, false},
    {"", Kind::Text, false},    {"", Kind::Records, false}, {"", Kind::Variants, false},
};
constexpr int kParamWeights[] = {4, 2, 1, 1, 1, 1};

// Few enough that a module runs in a few milliseconds.
constexpr int kMostStatements = 80;
constexpr int kMostTypes = 3;
constexpr int kMostProcedures = 3;     // of each family: F, M, Go
constexpr size_t kMostPartBytes = 64;  // of the input for one procedure

std::string Number(int n) { return std::to_string(n); }

std::string TypeText(const Item& item) {
  switch (item.kind) {
    case Kind::Long:
    case Kind::Longs: return "Long";
    case Kind::Text: return "String";
    case Kind::Record:
    case Kind::Records: return "T" + Number(item.type);
    default: return "Variant";
  }
}

// "name(0 To 2) As T1", "name() As Long", "name As Variant".
std::string Declaration(const Item& item) {
  std::string out = item.text;
  if (IsArray(item.kind)) out += item.upper < 0 ? "()" : "(0 To " + Number(item.upper) + ")";
  return out + " As " + TypeText(item);
}

class Writer;
using WriteStatement = void (Writer::*)(int depth);

// A statement's writer and its weights in the Subs' bodies and in code
// that changes shared variables (Functions, the event handler); a block
// needs a depth left, a change of a held place a With around it.
struct StatementRow {
  WriteStatement write;
  int body;
  int mutator;
  bool block = false;
  bool held = false;
};

enum class Mix : uint8_t { Body, Mutator };

class Writer {
 public:
  explicit Writer(Choices& in) : in_(&in) {}

  // The runnable Subs take their parts of the input first, then the other
  // Subs, the event handler and the Functions: a short input spends itself
  // where places are held, and what it leaves out takes each table's first
  // row (a Function's is a replacement of a Variant by an array of records).
  std::string Module() {
    const int typeCount = Between(1, kMostTypes);
    for (int k = 0; k < typeCount; ++k) TypeBlock(k);
    for (const DeclRow& row : kModuleRows) {
      moduleVars_.push_back(FromRow(row, row.name));
      Line("Dim " + Declaration(moduleVars_.back()));
    }
    functionCount_ = Between(1, kMostProcedures);
    const int subCount = Between(1, kMostProcedures);
    const int runnableCount = Between(1, kMostProcedures);
    for (int k = 0; k < subCount; ++k) SubSignature(k);
    const std::string declarations = std::exchange(out_, {});
    for (int k = 0; k < runnableCount; ++k) InPart([&] { RunnableBlock(k); });
    const std::string runnables = std::exchange(out_, {});
    for (int k = 0; k < subCount; ++k) InPart([&] { SubBlock(k); });
    InPart([&] { HandlerBlock(); });
    for (int k = 0; k < functionCount_; ++k) InPart([&] { FunctionBlock(k); });
    return declarations + out_ + runnables;
  }

 private:
  // ---- choices -------------------------------------------------------------------

  int Pick(size_t n) { return in_->Between<int>(0, static_cast<int>(n) - 1); }
  int Between(int low, int high) { return in_->Between<int>(low, high); }
  // False once the input has run out.
  bool OneIn(int n) { return Pick(static_cast<size_t>(n)) == n - 1; }
  // A row by its weight (a row of weight 0 is never chosen): the first
  // row of weight once the input has run out.
  size_t Weighted(std::span<const int> weights) {
    int total = 0;
    for (int w : weights) total += w;
    if (total == 0) return 0;
    int at = in_->Between<int>(0, total - 1);
    for (size_t k = 0; k < weights.size(); ++k) {
      if (at < weights[k]) return k;
      at -= weights[k];
    }
    return 0;
  }

  // A procedure's choices come from a part of the input of its own (its
  // length the input's next choice), so that a change to one part changes
  // one procedure.
  template <class Write>
  void InPart(Write write) {
    Choices& whole = *in_;
    Choices part(whole.Bytes(whole.Between<size_t>(0, kMostPartBytes)));
    in_ = &part;
    write();
    in_ = &whole;
  }

  void Line(const std::string& text) { out_.append(static_cast<size_t>(2 * indent_), ' ').append(text).append("\n"); }

  Item FromRow(const DeclRow& row, std::string name) {
    Item item{name, row.kind, -1, -1, name};
    if (row.kind == Kind::Record || row.kind == Kind::Records) item.type = Pick(types_.size());
    if (row.fixed) item.upper = Pick(3);
    return item;
  }

  // ---- module level ----------------------------------------------------------------

  // A field of records names an earlier type (a dynamic array may name its
  // own), so that no type holds itself.
  void TypeBlock(int index) {
    std::vector<Item> fields;
    std::vector<bool> used(std::size(kFieldRows));
    const int count = Between(1, 4);
    for (int k = 0; k < count; ++k) {
      const size_t at = static_cast<size_t>(Pick(std::size(kFieldRows)));
      const DeclRow& row = kFieldRows[at];
      const bool ofRecords = row.kind == Kind::Record || row.kind == Kind::Records;
      const int highest = row.kind == Kind::Records && !row.fixed ? index : index - 1;
      if (used[at] || (ofRecords && highest < 0)) continue;
      used[at] = true;
      Item field{row.name, row.kind, -1, -1, ""};
      if (ofRecords) field.type = Pick(static_cast<size_t>(highest) + 1);
      if (row.fixed) field.upper = Pick(3);
      fields.push_back(field);
    }
    if (fields.empty()) fields.push_back({"a", Kind::Long, -1, -1, ""});
    Line("Type T" + Number(index));
    for (const Item& field : fields) Line("  " + Declaration(field));
    Line("End Type");
    fieldPool_.insert(fieldPool_.end(), fields.begin(), fields.end());
    types_.push_back(std::move(fields));
  }

  // Functions change the module's variables and answer a small number (an
  // index, a bound) or, as Variants, a value; F<k> calls only the
  // Functions before it.
  void FunctionBlock(int k) {
    const std::string name = "F" + Number(k);
    const bool asLong = !OneIn(3);
    Line("Function " + name + "()" + (asLong ? " As Long" : ""));
    Begin({}, k, 0, false);
    Statements(Between(1, 3), 1, Mix::Mutator);
    Line(name + " = " + (asLong ? Number(Pick(3)) : Source(1)));
    End("End Function");
  }

  // M<k>(p0[, p1]) takes places ByRef (or a copy ByVal) and calls the
  // Functions and the Subs before it.
  void SubSignature(int k) {
    std::vector<Item> params;
    std::string list;
    const int count = Between(1, 2);
    for (int j = 0; j < count; ++j) {
      const Item param = FromRow(kParamRows[Weighted(kParamWeights)], "p" + Number(j));
      const bool byVal = !IsArray(param.kind) && OneIn(4);
      list += (j ? ", " : "") + std::string(byVal ? "ByVal " : "") + param.text + (IsArray(param.kind) ? "()" : "") +
              " As " + TypeText(param);
      params.push_back(param);
    }
    subParams_.push_back(std::move(params));
    subHeads_.push_back("Sub M" + Number(k) + "(" + list + ")");
  }
  void SubBlock(int k) {
    Line(subHeads_[static_cast<size_t>(k)]);
    Begin(subParams_[static_cast<size_t>(k)], functionCount_, k, true);
    // What the caller passes ByRef is where a With here mostly goes: most
    // often the body is a With over a parameter.
    for (const Item& param : subParams_[static_cast<size_t>(k)])
      if (param.kind == Kind::Variant || param.kind == Kind::Record) filled_.push_back(param);
    if (!filled_.empty() && !OneIn(3)) WithBlock(filled_[static_cast<size_t>(Pick(filled_.size()))], 2);
    else Statements(Between(1, 4), 2, Mix::Body);
    End("End Sub");
  }

  // What the host runs for DoEvents: it changes the shared variables and
  // counts its calls in n, which a waiting loop reads.
  void HandlerBlock() {
    std::vector<Item> params;
    std::string list;
    for (size_t j = 0; j < kEventTexts.size(); ++j) {
      const std::string name = "x" + Number(static_cast<int>(j));
      params.push_back({name, Kind::Text, -1, -1, name});
      list += (j ? ", ByVal " : "ByVal ") + params.back().text + " As String";
    }
    Line("Public Sub " + std::string(kEventHandler) + "(" + list + ")");
    Begin(params, functionCount_, static_cast<int>(subParams_.size()), false);
    if (!OneIn(4)) Line("n = n + 1");
    Statements(Between(1, 4), 2, Mix::Mutator);
    End("End Sub");
  }

  // A runnable Sub first puts records and arrays of records into Variants
  // (the values whose places the statements then hold).
  void RunnableBlock(int k) {
    Line("Sub Go" + Number(k) + "()");
    Begin({}, functionCount_, static_cast<int>(subParams_.size()), true);
    if (Pick(2) == 0) Line("On Error Resume Next");
    const int fills = Between(1, 3);
    for (int j = 0; j < fills; ++j) Fill();
    Statements(Between(1, 6), 3, Mix::Body);
    End("End Sub");
  }

  // The scope of a procedure: the module's variables, its parameters and
  // (in a Sub) its locals.
  void Begin(const std::vector<Item>& params, int functions, int subs, bool locals) {
    filled_.clear();
    scope_ = moduleVars_;
    scope_.insert(scope_.end(), params.begin(), params.end());
    functions_ = functions;
    subs_ = subs;
    ++indent_;
    Line("Dim i As Long, j As Long, k As Long, e, tmp");
    if (!locals) return;
    for (const DeclRow& row : kLocalRows) {
      if (!OneIn(2)) continue;
      scope_.push_back(FromRow(row, row.name));
      Line("Dim " + Declaration(scope_.back()));
    }
  }
  void End(const char* line) {
    --indent_;
    Line(line);
  }

  // ---- statements ------------------------------------------------------------------

  void Statements(int count, int depth, Mix mix) {
    for (int k = 0; k < count && left_ > 0; ++k) {
      --left_;
      Statement(depth, mix);
    }
  }

  void Statement(int depth, Mix mix) {
    static constexpr StatementRow kRows[] = {
        {&Writer::Replace, 3, 8},
        {&Writer::Assign, 4, 3},
        {&Writer::ReplaceHeld, 8, 8, false, true},
        {&Writer::Member, 8, 4, false, true},
        {&Writer::Erase, 1, 3},
        {&Writer::ReDim, 1, 3},
        {&Writer::With, 6, 1, true},
        {&Writer::CallSub, 3, 1},
        {&Writer::ForEach, 2, 1, true},
        {&Writer::Mid, 1, 1},
        {&Writer::DoEvents, 2, 1},
        {&Writer::For, 1, 0, true},
        {&Writer::Read, 4, 1},
        {&Writer::If, 1, 1, true},
        {&Writer::Wait, 1, 0, true},
        {&Writer::OnError, 1, 0},
        {&Writer::Print, 1, 0},
    };
    int weights[std::size(kRows)];
    for (size_t k = 0; k < std::size(kRows); ++k) {
      const bool open = (!kRows[k].block || depth > 0) && (!kRows[k].held || !with_.empty());
      weights[k] = !open ? 0 : mix == Mix::Body ? kRows[k].body : kRows[k].mutator;
    }
    (this->*kRows[Weighted(weights)].write)(depth);
  }

  void Block(int count, int depth) {
    ++indent_;
    Statements(count, depth - 1, Mix::Body);
    --indent_;
  }

  // A Variant (a variable, a Variant array's element, a field) given a
  // record, an array of records or an array that holds them.
  void Fill() {
    Item target;
    const int targets[] = {4, 2, 1};
    switch (Weighted(targets)) {
      case 0: target = Variable(Want::Variant); break;
      case 1: {
        const Item array = Variable(Want::Array, Kind::Variants);
        target = {array.text + "(" + Index() + ")", Kind::Variant, -1, -1, array.root};
        break;
      }
      default: target = Place(1, Want::Variant); break;
    }
    const int weights[] = {3, 3, 1, 1, 1};
    std::string source;
    switch (Weighted(weights)) {
      case 0: source = Variable(Want::Record, Kind::Record).text; break;
      case 1: source = Variable(Want::Array, Kind::Records).text; break;
      case 2: source = Variable(Want::Array, Kind::Records).text + "(" + Index() + ")"; break;
      case 3: source = "Array(" + Source(0) + ", " + Source(0) + ")"; break;
      default: source = Variable(Want::Array, Kind::Variants).text; break;
    }
    Line(target.text + " = " + source);
    filled_.push_back(target);
  }

  void Assign(int) { Line(Place(2, Want::Any).text + " = " + Value(1)); }

  // A variable replaced whole (a Variant by a record or an array of
  // records, a record by another, an array by another).
  void Replace(int) { Line(Variable(Want::Any).text + " = " + Source(1)); }

  // What a With block around holds, or the variable it lies in, replaced
  // (or erased, or dimensioned again) inside the block.
  void ReplaceHeld(int) {
    const Item& held = with_[static_cast<size_t>(Pick(with_.size()))];
    const bool whole = held.text[0] != '.' && OneIn(2);
    const std::string target = whole ? held.text : held.root;
    const int weights[] = {6, 1, 1};
    switch (Weighted(weights)) {
      case 0: return Line(target + " = " + (OneIn(3) ? Source(1) : Variable(Want::Array, Kind::Records).text));
      case 1: return Line("Erase " + target);
      default: return Line("ReDim " + held.root + "(" + Index() + ")");
    }
  }

  // A member of the innermost With item written or read (an array
  // field's element now and then).
  void Member(int) {
    Item member = FieldOf(with_.back(), "", Want::Any);
    if (IsArray(member.kind) ? !OneIn(4) : OneIn(4)) member.text += "(" + Index() + ")";
    Line(OneIn(3) ? "tmp = " + member.text : member.text + " = " + Value(0));
  }

  void Erase(int) { Line("Erase " + Place(2, Want::Array).text); }

  // ReDim [Preserve] of a variable or of a record variable's array field.
  void ReDim(int) {
    std::string target = Variable(Want::Array).text;
    if (OneIn(3)) {
      const Item record = Variable(Want::Record);
      target = FieldOf(record, record.text, Want::Array).text;
    }
    const std::string bounds = OneIn(3) ? "0 To " + Index() : Index();
    Line(std::string("ReDim ") + (OneIn(2) ? "Preserve " : "") + target + "(" + bounds + ")");
  }

  void With(int depth) { WithBlock(Place(2, Want::Record), depth); }
  void WithBlock(const Item& item, int depth) {
    Line("With " + item.text);
    with_.push_back(item);
    Block(Between(1, 4), depth);
    with_.pop_back();
    Line("End With");
  }

  // M<k> with places (now and then a value) for its parameters, a record
  // or a Variant mostly where the procedure put a record; "Call" when an
  // argument starts with "." or "(", which would read as a member or a
  // parenthesised call otherwise.
  void CallSub(int depth) {
    if (subs_ == 0) return DoEvents(depth);
    const int k = Pick(static_cast<size_t>(subs_));
    std::string list;
    bool plain = true;
    for (const Item& param : subParams_[static_cast<size_t>(k)]) {
      const Want want = IsArray(param.kind)                                    ? Want::Array
                        : param.kind == Kind::Record || param.kind == Kind::Variant ? Want::Record
                        : param.kind == Kind::Text                             ? Want::Text
                                                                               : Want::Any;
      const std::string arg = OneIn(6) ? Value(0) : Place(2, want).text;
      plain = plain && arg[0] != '.' && arg[0] != '(' && arg[0] != '-';
      list += (list.empty() ? "" : ", ") + arg;
    }
    const std::string name = "M" + Number(k);
    Line(plain && OneIn(2) ? name + " " + list : "Call " + name + "(" + list + ")");
  }

  void ForEach(int depth) {
    Line("For Each e In " + Place(2, Want::Array).text);
    Block(Between(1, 3), depth);
    Line("Next");
  }

  void Mid(int) {
    const std::string target = Place(2, Want::Text).text;
    const std::string start = OneIn(2) ? Index() + " + 1" : "1";
    const std::string length = OneIn(2) ? ", " + Index() : "";
    Line("Mid(" + target + ", " + start + length + ") = " + Value(1));
  }

  void DoEvents(int) { Line("DoEvents"); }

  // Nested loops count in variables of their own (i, j, k), so that an
  // inner one does not keep the outer one going.
  void For(int depth) {
    static constexpr const char* kCounters[] = {"i", "j", "k"};
    const char* counter = kCounters[static_cast<size_t>(loops_) % std::size(kCounters)];
    Line(std::string("For ") + counter + " = 0 To " + Number(Pick(3)));
    ++loops_;
    Block(Between(1, 3), depth);
    --loops_;
    Line("Next");
  }

  void Read(int) {
    const char* into = OneIn(4) ? "n = " : "tmp = ";
    Line(into + (OneIn(3) ? Value(2) : Place(2, Want::Any).text));
  }

  void If(int depth) {
    Line("If " + Condition() + " Then");
    Block(Between(1, 2), depth);
    if (OneIn(2)) {
      Line("Else");
      Block(Between(1, 2), depth);
    }
    Line("End If");
  }

  // A loop that waits for the event handler (which counts in n), ended
  // by the host's statement bound when the handler does not come.
  void Wait(int depth) {
    Line("Do While n = " + Number(Pick(2)));
    ++indent_;
    Line("DoEvents");
    --indent_;
    Block(Pick(3), depth);
    Line("Loop");
  }

  void OnError(int) { Line(OneIn(3) ? "On Error GoTo 0" : "On Error Resume Next"); }

  void Print(int) { Line("Debug.Print " + Value(1)); }

  // ---- expressions -----------------------------------------------------------------

  // A variable of the scope that may be used for want: Variants, which
  // hold anything, the most often, then records, arrays of records and
  // Variant arrays (and prefer's kind above all when one is given). The heaviest come first:
  // what an input that ran out takes.
  Item Variable(Want want, Kind prefer = Kind::Variant) {
    std::vector<const Item*> order;
    std::vector<int> weights;
    for (int weight : {8, 4, 3, 1})
      for (const Item& item : scope_) {
        const Kind kind = item.kind;
        const int own = kind == prefer                                                           ? 8
                        : kind == Kind::Variant                                                  ? 4
                        : kind == Kind::Record || kind == Kind::Records || kind == Kind::Variants ? 3
                                                                                                 : 1;
        if (own != weight || !Fits(kind, want)) continue;
        order.push_back(&item);
        weights.push_back(weight);
      }
    return *order[Weighted(weights)];
  }

  // A variable, an element (of an element...), a field (of a field...) or
  // a member of the innermost With item; a record is mostly taken where
  // the procedure put one.
  Item Place(int depth, Want want) {
    const int filled = want == Want::Record && !filled_.empty() ? 6 : 0;
    const int weights[] = {4, depth > 0 ? 3 : 0, depth > 0 ? 3 : 0, with_.empty() ? 0 : 6, filled};
    switch (Weighted(weights)) {
      case 0: return Variable(want);
      case 4: return filled_[static_cast<size_t>(Pick(filled_.size()))];
      case 1: {
        const Item base = Place(depth - 1, Want::Array);
        return {base.text + "(" + Index() + ")", ElementOf(base.kind), base.type, -1, base.root};
      }
      case 2: {
        const Item base = Place(depth - 1, Want::Record);
        return FieldOf(base, base.text, want);
      }
      case 3: return FieldOf(with_.back(), "", want);
    }
    return {};
  }

  // A field of base written after prefix: mostly one of base's type when
  // that is known, else of any type.
  Item FieldOf(const Item& base, const std::string& prefix, Want want) {
    const bool known = base.type >= 0 && (base.kind == Kind::Record || base.kind == Kind::Records);
    const std::vector<Item>& fields = known && !OneIn(8) ? types_[static_cast<size_t>(base.type)] : fieldPool_;
    std::vector<int> weights(fields.size());
    int fitting = 0;
    for (size_t k = 0; k < fields.size(); ++k) fitting += weights[k] = Fits(fields[k].kind, want) ? 1 : 0;
    if (fitting == 0) weights.assign(fields.size(), 1);
    const Item& field = fields[Weighted(weights)];
    return {prefix + "." + field.text, field.kind, field.type, field.upper, base.root};
  }

  std::string CallFunction() { return "F" + Number(Pick(static_cast<size_t>(functions_))) + "()"; }

  // An index or a bound: small, or what a Function (that may change the
  // array) answers.
  std::string Index() {
    const int f = functions_ > 0 ? 1 : 0;
    const int weights[] = {3, 3, 1, 5 * f, 1 * f, 1, 1, 1, 1};
    switch (Weighted(weights)) {
      case 0: return "0";
      case 1: return "1";
      case 2: return "2";
      case 3: return CallFunction();
      case 4: return CallFunction() + " + 1";
      case 5: return "i";
      case 6: return "n";
      case 7: return "-1";
      default: return "UBound(" + Place(0, Want::Array).text + ")";
    }
  }

  // A whole value for a variable: mostly another variable (records and
  // arrays of records the most often).
  std::string Source(int depth) {
    const int weights[] = {6, 1, 1, depth > 0 ? 1 : 0, 2, functions_ > 0 ? 1 : 0};
    switch (Weighted(weights)) {
      case 0: return Variable(Want::Any, OneIn(2) ? Kind::Record : Kind::Records).text;
      case 1: return "Empty";
      case 2: return Number(Pick(3));
      case 3: return "Array(" + Value(depth - 1) + ", " + Value(depth - 1) + ")";
      case 4: return Place(2, Want::Any).text;
      default: return CallFunction();
    }
  }

  std::string Value(int depth) {
    const int f = functions_ > 0 ? 1 : 0;
    const int nested = depth > 0 ? 1 : 0;
    const int weights[] = {3, 1, 1, 3 * f, 4, 2, nested, nested, 1, 1};
    switch (Weighted(weights)) {
      case 0: return Number(Pick(3));
      case 1: return "\"ab\"";
      case 2: return "Empty";
      case 3: return CallFunction();
      case 4: return Place(2, Want::Any).text;
      case 5: return Source(depth);
      case 6: return "Array(" + Value(depth - 1) + ", " + Value(depth - 1) + ")";
      case 7: return Value(depth - 1) + (OneIn(2) ? " & " : " + ") + Value(depth - 1);
      case 8: return "TypeName(" + Place(1, Want::Any).text + ")";
      default: return "IsArray(" + Place(1, Want::Any).text + ")";
    }
  }

  std::string Condition() {
    const int weights[] = {2, 1, 1, 1};
    switch (Weighted(weights)) {
      case 0: return "IsArray(" + Place(1, Want::Any).text + ")";
      case 1: return "n = " + Number(Pick(2));
      case 2: return "TypeName(" + Place(1, Want::Any).text + ") = \"T0\"";
      default: return "IsEmpty(" + Variable(Want::Any).text + ")";
    }
  }

  Choices* in_;  // the whole input, or the part of the procedure being written
  std::string out_;
  std::vector<std::vector<Item>> types_;  // the fields of T0, T1...
  std::vector<Item> fieldPool_;           // every type's fields
  std::vector<Item> moduleVars_;
  std::vector<std::vector<Item>> subParams_;  // of M0, M1...
  std::vector<std::string> subHeads_;
  int functionCount_ = 0;
  // The procedure being written.
  std::vector<Item> scope_;  // module variables, then parameters and locals
  std::vector<Item> with_;   // the With items around, innermost last
  std::vector<Item> filled_;  // the places given a record or an array of records
  int functions_ = 0;        // F0... that it may call
  int subs_ = 0;             // M0... that it may call
  int indent_ = 0;
  int loops_ = 0;  // For loops around the statement
  int left_ = kMostStatements;
};

}  // namespace

std::string WriteModule(Choices& in) { return Writer(in).Module(); }

}  // namespace vbafuzz
