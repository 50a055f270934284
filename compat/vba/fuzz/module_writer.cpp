// The module and its procedures (writer.h): user types, module
// variables, the Functions, the Subs that take places ByRef, the event
// handler, the runnable Subs and the helpers the module's checks call.
#include "vba/fuzz/module_writer.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vba/fuzz/choices.h"
#include "vba/fuzz/fuzz_run.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {

bool IsArray(Kind k) { return k == Kind::Records || k == Kind::Variants || k == Kind::Longs || k == Kind::Objects; }

Kind ElementOf(Kind k) {
  if (k == Kind::Records) return Kind::Record;
  if (k == Kind::Longs) return Kind::Long;
  if (k == Kind::Objects) return Kind::Object;
  return Kind::Variant;
}

bool Fits(Kind k, Want want) {
  switch (want) {
    case Want::Any: return true;
    case Want::Record: return k == Kind::Record || k == Kind::Variant || k == Kind::Object;
    case Want::Array: return IsArray(k) || k == Kind::Variant;
    case Want::Text: return k == Kind::Text || k == Kind::Variant;
    case Want::Variant: return k == Kind::Variant;
    case Want::Object: return k == Kind::Object || k == Kind::Variant;
  }
  return true;
}

namespace {

constexpr DeclRow kFieldRows[] = {
    {"a", Kind::Long, false},      {"b", Kind::Long, false},      {"s", Kind::Text, false},
    {"w", Kind::Variant, false},   {"t", Kind::Record, false},    {"fa", Kind::Longs, true},
    {"fr", Kind::Records, true},   {"da", Kind::Longs, false},    {"dr", Kind::Records, false},
    {"dv", Kind::Variants, false}, {"fv", Kind::Variants, true},  {"g2", Kind::Longs, true, 2},
    {"d2", Kind::Variants, false, 2},
};
constexpr DeclRow kModuleRows[] = {
    {"v", Kind::Variant, false},    {"w", Kind::Variant, false},  {"n", Kind::Long, false},
    {"s", Kind::Text, false},       {"r", Kind::Record, false},   {"rs", Kind::Records, true},
    {"rd", Kind::Records, false},   {"va", Kind::Variants, true}, {"vd", Kind::Variants, false},
    {"o", Kind::Objects, true},     {"ob", Kind::Object, false},  {"na", Kind::Longs, true},
    {"mz", Kind::Variants, true, 2}, {"l2", Kind::Longs, false, 2},
};
// Declared or not in a Sub, after "Dim i As Long, j As Long, k As Long, e, tmp".
constexpr DeclRow kLocalRows[] = {
    {"lv", Kind::Variant, false},
    {"lr", Kind::Record, false},
    {"lrs", Kind::Records, true},
    {"la", Kind::Longs, true},
};
// A Sub's parameters (named p0, p1; arrays as "p0()"), Variants the most
// often: a Variant argument shares the caller's Variant.
constexpr DeclRow kParamRows[] = {
    {"", Kind::Variant, false}, {"", Kind::Record, false},  {"", Kind::Long, false},
    {"", Kind::Text, false},    {"", Kind::Records, false}, {"", Kind::Variants, false},
    {"", Kind::Longs, false},   {"", Kind::Object, false},
};
constexpr int kParamWeights[] = {4, 2, 1, 1, 1, 1, 1, 1};

// F<k>'s parameter lists, by Signature, and how often each is chosen.
constexpr const char* kSignatureTexts[] = {"", "ByVal d As Long", "ByVal d As Long, Optional p As Variant",
                                           "ParamArray xs() As Variant"};
constexpr int kSignatureWeights[] = {3, 2, 2, 1};

// Few enough that a module runs in a few milliseconds.
constexpr int kMostStatements = 24;  // chosen in one procedure
constexpr int kMostTypes = 3;
constexpr int kMostProcedures = 3;  // of each family: F, M, Go

std::string Number(int n) { return std::to_string(n); }

std::string TypeText(const Item& item) {
  switch (item.kind) {
    case Kind::Long:
    case Kind::Longs: return "Long";
    case Kind::Text: return "String";
    case Kind::Record:
    case Kind::Records: return "T" + Number(item.type);
    case Kind::Object:
    case Kind::Objects: return "Object";
    default: return "Variant";
  }
}

// "name(0 To 2) As T1", "name(0 To 1, 0 To 2) As Long", "name() As Long",
// "name As Variant".
std::string Declaration(const Item& item) {
  std::string out = item.text;
  if (IsArray(item.kind) && item.upper < 0) out += "()";
  if (IsFixed(item)) out += "(0 To " + Number(item.upper) + (item.dims > 1 ? ", 0 To 2)" : ")");
  return out + " As " + TypeText(item);
}

}  // namespace

// ---- choices ---------------------------------------------------------------------------

int Writer::Pick(size_t n) { return in_->Between<int>(0, static_cast<int>(n) - 1); }
int Writer::Between(int low, int high) { return in_->Between<int>(low, high); }
bool Writer::OneIn(int n) { return Pick(static_cast<size_t>(n)) == n - 1; }

// A row by its weight (a row of weight 0 is never chosen): the first row
// of weight once the input has run out.
size_t Writer::Weighted(std::span<const int> weights) {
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

void Writer::Line(const std::string& text) {
  out_.append(static_cast<size_t>(2 * indent_), ' ').append(text).append("\n");
}

Item Writer::FromRow(const DeclRow& row, const std::string& name) {
  Item item{name, row.kind, -1, -1, name, row.dims};
  if (row.kind == Kind::Record || row.kind == Kind::Records) item.type = Pick(types_.size());
  if (row.fixed) item.upper = Pick(3);
  // The array a caller's ReDim check is given: at least two elements.
  if (row.fixed && row.kind == Kind::Longs && row.dims == 1) item.upper = 1 + Pick(2);
  return item;
}

// ---- module level ----------------------------------------------------------------------

// The module-wide choices come first (from the input's end), then every
// procedure takes an equal part of what is left, so that a short input
// spends itself on every procedure alike. The runnable Subs come last:
// the first of them is what DoEvents may run.
WrittenModule Writer::Module() {
  refuse_ = OneIn(8);
  const int typeCount = Between(1, kMostTypes);
  for (int k = 0; k < typeCount; ++k) TypeBlock(k);
  ModuleVariables();
  CollectionDeclarations();
  const std::string constantProcedure = Constants();
  FixedTexts();
  const int functionCount = Between(1, kMostProcedures);
  for (int k = 0; k < functionCount; ++k) FunctionSignature();
  const int subCount = Between(1, kMostProcedures);
  const int runnableCount = Between(1, kMostProcedures);
  for (int k = 0; k < subCount; ++k) SubSignature(k);
  const std::string declarations = std::exchange(out_, {});
  AppendHelpers();
  FixedHelpers();
  CollectionHelpers();
  KindHelpers();
  FileHelpers();
  const std::string head = declarations + std::exchange(out_, {}) + constantProcedure;
  const std::vector<std::string> procedures = WriteProcedures(runnableCount, subCount);
  WrittenModule written{ModuleText(head, procedures, procedures.size()), {}, chosen_, extraStatements_};
  if (refuse_) {
    const size_t go0 = procedures.size() - static_cast<size_t>(runnableCount);
    written.refused.push_back({ModuleText(head, procedures, go0),
                               std::string(kFixedMark) + "a module that ReDims its own array declared with bounds loaded"});
  }
  RefusedCopies(written);
  return written;
}

// The module's variables take no choices, so that a short input reaches
// the procedures: their types and bounds follow from their rows.
void Writer::ModuleVariables() {
  for (size_t k = 0; k < std::size(kModuleRows); ++k) {
    const DeclRow& row = kModuleRows[k];
    Item item{row.name, row.kind, -1, -1, row.name, row.dims};
    if (row.kind == Kind::Record || row.kind == Kind::Records) item.type = static_cast<int>(k % types_.size());
    if (row.fixed) item.upper = 1 + static_cast<int>(k % 2);
    moduleVars_.push_back(item);
    Line("Dim " + Declaration(item));
  }
  Line("Dim nC(0 To " + Number(kMostSites - 1) + ") As Long, nE As Long, nR As Long, vP As Long, lT() As Long, bO As Boolean");
  Line("Dim nI As Long, nK As Long, nS As Long, nJ As Long, nL As Long, nT As Long, vJ, cJ As Collection");
}

// The module's text: its head, procedures and helpers, with the refused
// ReDim line written into procedure redimIn (none when it is past the
// last).
std::string Writer::ModuleText(const std::string& head, const std::vector<std::string>& procedures,
                               size_t redimIn) const {
  std::string text = head;
  for (size_t k = 0; k < procedures.size(); ++k)
    text += k == redimIn ? std::string(procedures[k]).insert(refusedAt_, refusedLine_) : procedures[k];
  return text + helpers_;
}

// The copies after the ReDim's that must not load, in the order the input
// chooses them: a constant's place, a fixed-length text's, a call with
// arguments given by name, a date literal's.
void Writer::RefusedCopies(WrittenModule& written) {
  if (!constantLine_.empty()) {
    const size_t from = constantRefused_.find_first_not_of(' ');
    const std::string line = constantRefused_.substr(from, constantRefused_.size() - from - 1);
    written.refused.push_back(ReplacedCopy(written.text, constantLine_, constantRefused_,
                                           std::string(kConstantsMark) + "a module with " + line +
                                               " where a constant belongs loaded"));
  }
  FixedTextCopy(written.text, written);
  CollectionRefusals(written);
  if (!kindLine_.empty())
    written.refused.push_back(ReplacedCopy(written.text, kindLine_, kindRefused_,
                                           std::string(kKindsMark) + "a module with " + kindRefused_ + " loaded"));
}

RefusedCopy ReplacedCopy(const std::string& text, const std::string& line, const std::string& replacement,
                         std::string what) {
  std::string copy = text;
  copy.replace(copy.find(line), line.size(), replacement);
  return {std::move(copy), std::move(what)};
}

// Each procedure reads its own part of the input, so that a change to one
// part changes one procedure; the runnable Subs' texts come last.
std::vector<std::string> Writer::WriteProcedures(int runnableCount, int subCount) {
  const int functionCount = static_cast<int>(signatures_.size());
  const int count = runnableCount + subCount + 1 + functionCount;
  std::vector<std::string> texts;
  Choices& whole = *in_;
  for (int k = 0; k < count; ++k) {
    Choices part(whole.Bytes(whole.Left() / static_cast<size_t>(count - k)));
    in_ = &part;
    if (k < functionCount) FunctionBlock(k);
    else if (k < functionCount + subCount) SubBlock(k - functionCount);
    else if (k == functionCount + subCount) HandlerBlock();
    else RunnableBlock(k - functionCount - subCount - 1);
    texts.push_back(std::exchange(out_, {}));
  }
  in_ = &whole;
  return texts;
}

// A field of records names an earlier type (a dynamic array may name its
// own), so that no type holds itself.
void Writer::TypeBlock(int index) {
  std::vector<Item> fields;
  std::vector<bool> used(std::size(kFieldRows));
  const int count = Between(1, 5);
  for (int k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(Pick(std::size(kFieldRows)));
    const DeclRow& row = kFieldRows[at];
    const bool ofRecords = row.kind == Kind::Record || row.kind == Kind::Records;
    const int highest = row.kind == Kind::Records && !row.fixed ? index : index - 1;
    if (used[at] || (ofRecords && highest < 0)) continue;
    used[at] = true;
    Item field{row.name, row.kind, -1, -1, "", row.dims};
    if (ofRecords) field.type = Pick(static_cast<size_t>(highest) + 1);
    if (row.fixed) field.upper = row.kind == Kind::Longs && row.dims == 1 ? 1 + Pick(2) : Pick(3);
    fields.push_back(field);
  }
  if (fields.empty()) fields.push_back({"a", Kind::Long, -1, -1, "", 1});
  Line("Type T" + Number(index));
  for (const Item& field : fields) Line("  " + Declaration(field));
  Line("End Type");
  fieldPool_.insert(fieldPool_.end(), fields.begin(), fields.end());
  types_.push_back(std::move(fields));
}

// What the module's checks call: C(site, answer) counts its calls at a
// site and answers answer; Kept(q, upper) ReDims a caller's array declared
// with bounds (0 To upper), which must fail with error 10 and keep the
// array as it was (unless the values' budget or the calls' depth ran out
// first: error 7 or 28).
void Writer::FixedHelpers() {
  Line("Function C(ByVal site As Long, ByVal answer As Long) As Long");
  Line("  nC(site) = nC(site) + 1");
  Line("  C = answer");
  Line("End Function");
  Line("Sub Kept(q() As Long, ByVal upper As Long)");
  Line("  On Error Resume Next");
  Line("  q(LBound(q)) = 7");
  Line(OneIn(2) ? "  ReDim Preserve q(0 To upper + 2)" : "  ReDim q(upper + 2)");
  Report(kFixedMark,
         "Err.Number <> 7 And Err.Number <> 28 And (Err.Number <> 10 Or UBound(q) <> upper Or q(LBound(q)) <> 7)",
         "ReDim of a caller's fixed array: error \" & Err.Number & \", UBound \" & UBound(q) & \", first \" & "
         "q(LBound(q))");
  Line("End Sub");
  Line("Sub Bump(z As Long)");
  Line("  z = z + 1");
  Line("End Sub");
  Line("Sub BumpAny(z)");
  Line("  z = z + 1");
  Line("End Sub");
}

// Functions change the module's variables and answer a small number (an
// index, a bound) or, as Variants, a value; F<k> calls only the Functions
// before it, and itself with a smaller depth.
void Writer::FunctionSignature() {
  signatures_.push_back(static_cast<Signature>(Weighted(kSignatureWeights)));
}

void Writer::FunctionBlock(int k) {
  const std::string name = "F" + Number(k);
  const Signature signature = signatures_[static_cast<size_t>(k)];
  const bool asLong = !OneIn(3);
  Line("Function " + name + "(" + kSignatureTexts[static_cast<size_t>(signature)] + ")" +
       (asLong ? " As Long" : ""));
  std::vector<Item> params;
  if (signature == Signature::Depth || signature == Signature::DepthOptional)
    params.push_back({"d", Kind::Long, -1, -1, "d", 1});
  if (signature == Signature::DepthOptional) params.push_back({"p", Kind::Variant, -1, -1, "p", 1});
  Begin(params, k, 0, false, Proc::Function);
  const bool recurseFirst = OneIn(2);
  const std::string recursion = "If d > 0 And d < 4 Then tmp = " + name + "(d - 1)";
  if (!params.empty() && recurseFirst) Line(recursion);
  if (signature == Signature::DepthOptional && OneIn(2)) Line("If Not IsMissing(p) Then p = " + Source(1));
  if (signature == Signature::Rest) Line("If UBound(xs) >= 0 Then xs(0) = " + Source(1));
  Statements(Between(1, 4), 1, Mix::Mutator);
  if (!params.empty() && !recurseFirst) Line(recursion);
  Line(name + " = " + (asLong ? Number(Pick(3)) : Source(1)));
  Labels(Proc::Function);
  End("End Function");
}

// M<k>(p0[, p1]) takes places ByRef (or a copy ByVal) and calls the
// Functions and the Subs before it.
void Writer::SubSignature(int k) {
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

void Writer::SubBlock(int k) {
  Line(subHeads_[static_cast<size_t>(k)]);
  Begin(subParams_[static_cast<size_t>(k)], static_cast<int>(signatures_.size()), k, true, Proc::Sub);
  // What the caller passes ByRef is where a With here mostly goes: most
  // often the body is a With over a parameter.
  for (const Item& param : subParams_[static_cast<size_t>(k)])
    if (param.kind == Kind::Variant || param.kind == Kind::Record || param.kind == Kind::Object)
      filled_.push_back(param);
  if (!filled_.empty() && !OneIn(3)) WithBlock(filled_[static_cast<size_t>(Pick(filled_.size()))], 2);
  else Statements(Between(1, 4), 2, Mix::Body);
  Statements(Pick(3), 2, Mix::Mutator);
  Labels(Proc::Sub);
  End("End Sub");
}

// What the host runs for DoEvents: it changes the shared variables and
// counts its calls in n, which a waiting loop reads.
void Writer::HandlerBlock() {
  std::vector<Item> params;
  std::string list;
  for (size_t j = 0; j < kEventTexts.size(); ++j) {
    const std::string name = "x" + Number(static_cast<int>(j));
    params.push_back({name, Kind::Text, -1, -1, name, 1});
    list += (j ? ", ByVal " : "ByVal ") + params.back().text + " As String";
  }
  Line("Public Sub " + std::string(kEventHandler) + "(" + list + ")");
  Begin(params, static_cast<int>(signatures_.size()), static_cast<int>(subParams_.size()), false, Proc::Sub);
  if (!OneIn(4)) Line("n = n + 1");
  Statements(Between(1, 5), 2, Mix::Mutator);
  Labels(Proc::Sub);
  End("End Sub");
}

// A runnable Sub first puts records, arrays of records and objects into
// Variants and object variables (the values whose places the statements
// then hold).
void Writer::RunnableBlock(int k) {
  Line("Sub Go" + Number(k) + "()");
  Begin({}, static_cast<int>(signatures_.size()), static_cast<int>(subParams_.size()), true, Proc::Sub);
  runnable_ = true;
  if (k == 0 && refuse_) {
    refusedAt_ = out_.size();
    RefusedReDim();
    refusedLine_ = out_.substr(refusedAt_);
    out_.resize(refusedAt_);
  }
  if (Pick(2) == 0) Line("On Error Resume Next");
  const int fills = Between(1, 3);
  for (int j = 0; j < fills; ++j) Fill();
  Statements(Between(1, 8), 3, Mix::Body);
  Rules();
  Labels(Proc::Sub);
  End("End Sub");
}

// The scope of a procedure: the module's variables, its parameters and
// (in a Sub) its locals; a Static Variant now and then, which keeps what it
// holds from one call to the next.
void Writer::Begin(const std::vector<Item>& params, int functions, int subs, bool locals, Proc proc) {
  filled_.clear();
  with_.clear();
  loops_.clear();
  scope_ = moduleVars_;
  scope_.insert(scope_.end(), params.begin(), params.end());
  functions_ = functions;
  subs_ = subs;
  proc_ = proc;
  runnable_ = needFail_ = needCount_ = false;
  left_ = kMostStatements;
  ++indent_;
  Line("Dim i As Long, j As Long, k As Long, e, tmp, tS As String, tV");
  Line("Dim fF As Integer, fN As Long, fE As Long, fS As String, fL As Long, fD As Double, fQ(0 To 3)");
  if (OneIn(3)) {
    Line("Static st As Variant");
    scope_.push_back({"st", Kind::Variant, -1, -1, "st", 1});
  }
  if (!locals) return;
  for (const DeclRow& row : kLocalRows) {
    if (!OneIn(2)) continue;
    scope_.push_back(FromRow(row, row.name));
    Line("Dim " + Declaration(scope_.back()));
  }
}

void Writer::End(const char* line) {
  --indent_;
  Line(line);
}

}  // namespace vbafuzz

vbafuzz::WrittenModule vbafuzz::WriteModule(Choices& in) { return Writer(in).Module(); }
