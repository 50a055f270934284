// The module's checks of itself (writer.h, module_writer.h): counted
// sites, where a statement names C(site, answer) once, first of all it
// evaluates, and the module prints a finding when C ran more than once or,
// with no error on the way, not at all; a ReDim of a caller's array
// declared with bounds (Kept); and, in a module chosen to be refused, a
// ReDim of the module's own array declared with bounds.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

// What a counted chain starts from (the index C answers is its first
// argument): the object array, Variant arrays (whose elements may hold
// arrays, records or objects), Variants and the arrays of records.
constexpr const char* kChainBases[] = {"o", "va", "vd", "mz", "v", "w", "rs", "rd"};
// What follows an object or a Variant's element: members, an index of
// what it holds, fields.
constexpr const char* kObjectTails[] = {".Count", ".Child(1).Count", ".Child(2)", ".Child(1)"};
constexpr const char* kVariantTails[] = {"(1)", "", ".a", ".Count", ".t.a", "(0).a", ".Child(1).Count", ".dv(0)"};

}  // namespace

std::string Writer::CountedIndex() {
  static constexpr const char* kAnswers[] = {"0", "1", "2"};
  return "C(" + std::to_string(sites_ - 1) + ", " + kAnswers[static_cast<size_t>(Pick(std::size(kAnswers)))] + ")";
}

// A check of the module by itself: its condition is taken into bO first,
// so that an error in the condition (a refused charge) under a trap leaves
// bO False, where an If whose condition failed would go on into its block
// as the language does. what: the rest of Debug.Print's text after the mark.
void Writer::Report(std::string_view mark, const std::string& condition, const std::string& what) {
  Line("bO = False");
  Line("bO = " + condition);
  Line("If bO Then Debug.Print \"" + std::string(mark) + what);
}

// Err and nE cleared before what a check counts only when nothing failed
// on the way: the handler notes in nE an error Resume Next clears.
void Writer::ClearErrors() {
  Line("Err.Clear");
  Line("nE = 0");
}

// The lines after a counted site's statement.
void Writer::CheckCount() {
  const std::string count = "nC(" + std::to_string(sites_ - 1) + ")";
  Report(kCallsMark, count + " > 1 Or (" + count + " = 0 And Err.Number = 0 And nE = 0)",
         "C(" + std::to_string(sites_ - 1) + ") called \" & " + count + " & \" times\"");
}

// A counted site: the count cleared, a statement whose first evaluation is
// C's call (a value, an assignment, a With or For Each head, a Set, a
// call of M<k>, a built-in's argument), the count checked. The statement
// calls other code of the module (M<k>, a Function for an argument) only
// in a runnable Sub, which no code of the module runs, so that nothing it
// calls clears its count; an error's handler (Labels) notes the error in
// nE, as Err itself is cleared by Resume.
void Writer::Counted(int depth) {
  if (sites_ >= kMostSites) return Read(depth);
  ++sites_;
  const size_t base = static_cast<size_t>(Pick(std::size(kChainBases)));
  std::string chain = std::string(kChainBases[base]) + "(" + CountedIndex() + (base == 3 ? ", 0)" : ")");
  if (base == 0) chain += kObjectTails[static_cast<size_t>(Pick(std::size(kObjectTails)))];
  else if (base < 6) chain += kVariantTails[static_cast<size_t>(Pick(std::size(kVariantTails)))];
  else {
    const Item* records = nullptr;
    for (const Item& item : moduleVars_)
      if (item.text == kChainBases[base]) records = &item;
    const Item field = FieldOf({"", Kind::Record, records->type, -1, "", 1}, "", Want::Any);
    chain += IsArray(field.kind) ? field.text + "(0)" : field.text;
  }
  Line("nC(" + std::to_string(sites_ - 1) + ") = 0");
  Line("nE = 0");
  Line("Err.Clear");
  // The Subs whose parameters take what a chain or a value is: no array.
  std::vector<int> scalarSubs;
  for (int k = 0; k < subs_; ++k) {
    bool scalar = true;
    for (const Item& param : subParams_[static_cast<size_t>(k)]) scalar = scalar && !IsArray(param.kind);
    if (scalar) scalarSubs.push_back(k);
  }
  const int weights[] = {4, 2, depth > 0 ? 2 : 0, depth > 0 ? 1 : 0, runnable_ && !scalarSubs.empty() ? 2 : 0, 1, 1};
  switch (Weighted(weights)) {
    case 0: Line("tmp = " + chain); break;
    case 1: Line(chain + " = " + std::to_string(Pick(3))); break;
    case 2:
      Line("With " + chain);
      CheckCount();
      with_.push_back({chain, base == 0 ? Kind::Object : Kind::Variant, -1, -1, "", 1});
      Block(Between(1, 3), depth);
      with_.pop_back();
      Line("End With");
      return;
    case 3:
      Line("For Each e In " + chain);
      CheckCount();
      LoopBlock(Loop::For, Between(1, 2), depth);
      Line("Next");
      return;
    case 4: {
      const int k = scalarSubs[static_cast<size_t>(Pick(scalarSubs.size()))];
      std::string list = chain;
      for (size_t j = 1; j < subParams_[static_cast<size_t>(k)].size(); ++j) list += ", " + Value(0);
      Line("Call M" + std::to_string(k) + "(" + list + ")");
      break;
    }
    case 5: Line("Set ob = " + chain); break;
    default: Line(OneIn(2) ? "tmp = UBound(" + chain + ")" : "tmp = Join(" + chain + ", \"-\")"); break;
  }
  CheckCount();
}

// The language's rules, after a runnable Sub's body and under whatever
// error handling it left (an error ends the Sub, is resumed by the handler
// or by On Error Resume Next): a handler's Resume Next goes on inside the
// loop, so that every statement after the failed ones runs (33); a
// variable in parentheses goes as a copy, one given to a Variant parameter
// is shared; a Long array refuses a Variant array and rounds 2.5 into its
// element. Each check but the first counts only when nothing failed on the
// way (a refused charge of the budget stops a call or an assignment).
void Writer::Rules() {
  const auto unfailed = [](const std::string& text) { return text + " And Err.Number = 0 And nE = 0"; };
  ClearErrors();
  Line("nR = 0");
  Line("For i = 1 To 3");
  Line("  nR = nR + 1");
  Line("  Err.Raise 5");
  Line("  nR = nR + 10");
  Line("Next");
  Report(kResumeMark, "nR <> 33", "statements after errors resumed in a loop: \" & nR & \" of 33\"");
  ClearErrors();
  Line("vP = 0");
  Line("Bump (vP)");
  Line("Call Bump((vP))");
  Report(kArgumentsMark, "vP <> 0", "a variable passed in parentheses became \" & vP");
  ClearErrors();
  Line("BumpAny vP");
  Report(kArgumentsMark, unfailed("vP <> 1"), "a Long passed to a Variant parameter became \" & vP");
  ClearErrors();
  Line("Erase lT");
  Line("lT = Array(1.5)");
  Report(kTypedMark, "TypeName(lT) <> \"Long()\"", "a Long array given a Variant array holds \" & TypeName(lT)");
  ClearErrors();
  Line("ReDim lT(0 To 0)");
  Line("lT(0) = 2.5");
  Report(kTypedMark, unfailed("lT(0) <> 2"), "2.5 in a Long element is \" & lT(0)");
  ConstantChecks();
  FixedTextChecks();
  CollectionChecks();
  KindRules();
  TextRules();
}

// Kept given an array of Longs declared with bounds: a variable, or a
// field of a record variable or of the With item, with its upper bound.
void Writer::KeepFixed(int) {
  std::vector<std::string> places;
  std::vector<int> uppers;
  auto fieldsOf = [&](const Item& record, const std::string& prefix) {
    if (record.kind != Kind::Record || record.type < 0) return;
    for (const Item& field : types_[static_cast<size_t>(record.type)])
      if (field.kind == Kind::Longs && IsFixed(field) && field.dims == 1) {
        places.push_back(prefix + "." + field.text);
        uppers.push_back(field.upper);
      }
  };
  for (const Item& item : scope_) {
    if (item.kind == Kind::Longs && IsFixed(item) && item.dims == 1) {
      places.push_back(item.text);
      uppers.push_back(item.upper);
    }
    fieldsOf(item, item.text);
  }
  if (!with_.empty()) fieldsOf(with_.back(), "");
  if (places.empty()) return Read(0);
  const size_t at = static_cast<size_t>(Pick(places.size()));
  Line("Call Kept(" + places[at] + ", " + std::to_string(uppers[at]) + ")");
}

// A ReDim of an array declared with bounds in the scope (a local, a
// module variable, a record variable's field): the module must not load.
void Writer::RefusedReDim() {
  std::vector<std::string> targets;
  for (const Item& item : scope_) {
    if (IsFixed(item)) targets.push_back(item.text + (item.dims > 1 ? "(2, 2)" : "(2)"));
    if (item.kind != Kind::Record || item.type < 0) continue;
    for (const Item& field : types_[static_cast<size_t>(item.type)])
      if (IsFixed(field)) targets.push_back(item.text + "." + field.text + (field.dims > 1 ? "(2, 2)" : "(2)"));
  }
  Line(std::string("ReDim ") + (OneIn(2) ? "Preserve " : "") + targets[static_cast<size_t>(Pick(targets.size()))]);
}

}  // namespace vbafuzz
