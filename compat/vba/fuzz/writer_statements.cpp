// The statements of a procedure's body (writer.h): assignments,
// replacements of what a With block holds, Erase and ReDim, Set, host
// calls with out-arguments, With, calls of M<k>, For Each, Mid, DoEvents,
// reads and prints; the loops and jumps are in writer_flow.cpp and
// writer_handlers.cpp, the module's checks in writer_oracle.cpp.
#include <cstddef>
#include <iterator>
#include <string>

#include "vba/fuzz/writer.h"

namespace vbafuzz {

void Writer::Statements(int count, int depth, Mix mix) {
  for (int k = 0; k < count && left_ > 0; ++k) {
    --left_;
    ++chosen_;
    Statement(depth, mix);
  }
}

void Writer::Statement(int depth, Mix mix) {
  static constexpr StatementRow kRows[] = {
      {&Writer::Replace, 3, 8},
      {&Writer::Assign, 4, 3},
      {&Writer::ReplaceHeld, 8, 8, false, true},
      {&Writer::Member, 8, 4, false, true},
      {&Writer::Erase, 1, 3},
      {&Writer::ReDim, 2, 4},
      {&Writer::With, 6, 1, true},
      {&Writer::CallSub, 3, 1},
      {&Writer::ForEach, 3, 1, true},
      {&Writer::Mid, 1, 1},
      {&Writer::DoEvents, 2, 1},
      {&Writer::For, 2, 1, true},
      {&Writer::Read, 4, 1},
      {&Writer::If, 1, 1, true},
      {&Writer::Wait, 1, 0, true},
      {&Writer::OnError, 2, 1},
      {&Writer::Print, 1, 0},
      {&Writer::SetObject, 2, 2},
      {&Writer::HostCall, 2, 1},
      {&Writer::While, 2, 1, true},
      {&Writer::DoUntil, 2, 1, true},
      {&Writer::SelectCase, 2, 1, true},
      {&Writer::Exit, 3, 1},
      {&Writer::Counted, 4, 2},
      {&Writer::KeepFixed, 1, 1},
      {&Writer::Skip, 1, 1},
      {&Writer::Handled, 1, 1},
      {&Writer::Retried, 2, 1},
      {&Writer::Routines, 1, 1},
      {&Writer::StrayReturn, 1, 1},
      {&Writer::Files, 2, 0},
      {&Writer::FileChaos, 0, 1},
      {&Writer::CollectionStatement, 3, 2},
      {&Writer::Kinds, 2, 1},
      {&Writer::TextStatement, 5, 2},
  };
  int weights[std::size(kRows)];
  for (size_t k = 0; k < std::size(kRows); ++k) {
    const bool open = (!kRows[k].block || depth > 0) && (!kRows[k].held || !with_.empty());
    weights[k] = !open ? 0 : mix == Mix::Body ? kRows[k].body : kRows[k].mutator;
  }
  (this->*kRows[Weighted(weights)].write)(depth);
}

void Writer::Block(int count, int depth) {
  ++indent_;
  Statements(count, depth - 1, Mix::Body);
  --indent_;
}

// A Variant (a variable, a Variant array's element, a field) given a
// record, an array of records or an array that holds them, or an object
// variable given a probe.
void Writer::Fill() {
  const int kinds[] = {5, 2};
  if (Weighted(kinds) == 1) return SetObject(0);
  Item target;
  const int targets[] = {4, 2, 1};
  switch (Weighted(targets)) {
    case 0: target = Variable(Want::Variant); break;
    case 1: target = Element(Variable(Want::Array, Kind::Variants)); break;
    default: target = Place(1, Want::Variant); break;
  }
  if (target.kind != Kind::Variant) target = Variable(Want::Variant);
  const int weights[] = {3, 3, 1, 1, 1};
  std::string source;
  switch (Weighted(weights)) {
    case 0: source = Variable(Want::Record, Kind::Record).text; break;
    case 1: source = Variable(Want::Array, Kind::Records).text; break;
    case 2: source = Element(Variable(Want::Array, Kind::Records)).text; break;
    case 3: source = "Array(" + Source(0) + ", " + Source(0) + ")"; break;
    default: source = Variable(Want::Array, Kind::Variants).text; break;
  }
  Line(target.text + " = " + source);
  filled_.push_back(target);
}

// An assignment never names an array declared with bounds whole (the
// language refuses that at load): such an array's element is written.
void Writer::Assign(int) {
  Item target = Place(2, Want::Any);
  if (IsFixed(target)) target = Element(target);
  Line(target.text + " = " + Value(1));
}

// A variable replaced whole (a Variant by a record or an array of
// records, a record by another, a dynamic array by another).
void Writer::Replace(int) { Line(Variable(Want::Any, Kind::Variant, true).text + " = " + Source(1)); }

// What a With block around holds, or the variable it lies in, replaced
// (or erased, or dimensioned again) inside the block; an array declared
// with bounds is only erased.
void Writer::ReplaceHeld(int) {
  const Item& held = with_[static_cast<size_t>(Pick(with_.size()))];
  const bool whole = held.text[0] != '.' && OneIn(2);
  const std::string target = whole ? held.text : held.root;
  if (target.empty()) return Member(0);
  if (held.kind == Kind::Object && whole) return Line("Set " + target + " = " + ObjectSource());
  const Item* root = nullptr;
  for (const Item& item : scope_)
    if (item.text == held.root) root = &item;
  const bool rootFixed = root && IsFixed(*root);
  const bool fixed = whole ? IsFixed(held) : rootFixed;
  const bool resizable = root && !rootFixed && (IsArray(root->kind) || root->kind == Kind::Variant);
  const int weights[] = {fixed ? 0 : 6, 1, resizable ? 1 : 0};
  switch (Weighted(weights)) {
    case 0: return Line(target + " = " + (OneIn(3) ? Source(1) : Variable(Want::Array, Kind::Records).text));
    case 1: return Line("Erase " + target);
    default: return Line("ReDim " + held.root + "(" + Index() + ")");
  }
}

// A member of the innermost With item written or read (an array field's
// element now and then, or a dynamic array field dimensioned again); an
// object's members are its properties and methods.
void Writer::Member(int) {
  if (with_.back().kind == Kind::Object) return ObjectMember();
  Item member = FieldOf(with_.back(), "", Want::Any);
  if (IsArray(member.kind) && !IsFixed(member) && OneIn(12))
    return Line("ReDim " + std::string(OneIn(2) ? "Preserve " : "") + member.text + "(" + Bounds() +
                (member.dims > 1 ? ", " + Bounds() : std::string()) + ")");
  if (IsArray(member.kind) ? IsFixed(member) || !OneIn(4) : OneIn(4)) member = Element(member);
  Line(OneIn(3) ? "tmp = " + member.text : member.text + " = " + Value(0));
}

void Writer::ObjectMember() {
  switch (Pick(5)) {
    case 0: return Line("tmp = .Count");
    case 1: return Line(".Count = " + Value(0));
    case 2: return Line(".Report " + TextValue(0));
    case 3: return Line("Call .Pair(" + Place(2, Want::Text).text + ", " + Place(1, Want::Text).text + ")");
    default: return Line("tmp = .Child(" + Index() + ").Count");
  }
}

void Writer::Erase(int) { Line("Erase " + Place(2, Want::Array).text); }

// ReDim [Preserve] of a dynamic array: a variable, a record's array
// field, or a field of an array's element; near Long's ends now and then.
void Writer::ReDim(int) {
  Item target = Variable(Want::Array, Kind::Variant, true);
  const int weights[] = {16, 6, 1};
  const size_t form = Weighted(weights);
  if (form > 0) {
    const Item record = form == 1 ? Variable(Want::Record) : Element(Variable(Want::Array, Kind::Records));
    const Item field = FieldOf(record, record.text, Want::Array);
    if (IsArray(field.kind) && !IsFixed(field)) target = field;
  }
  std::string bounds = Bounds();
  if (target.dims > 1) bounds += ", " + Bounds();
  Line(std::string("ReDim ") + (OneIn(2) ? "Preserve " : "") + target.text + "(" + bounds + ")");
}

// Set of an object variable, an element of the object array or a Variant
// to a probe of the application, another object or Nothing.
void Writer::SetObject(int) {
  Item target;
  const int weights[] = {3, 2, 1};
  switch (Weighted(weights)) {
    case 0: target = {"o(" + Index() + ")", Kind::Object, -1, -1, "o", 1}; break;
    case 1: target = Variable(Want::Object, Kind::Object, true); break;
    default: target = Place(2, Want::Object); break;
  }
  if (IsArray(target.kind)) target = Element(target);
  if (target.kind != Kind::Object && target.kind != Kind::Variant) target = {"ob", Kind::Object, -1, -1, "ob", 1};
  Line("Set " + target.text + " = " + ObjectSource());
}

// A call of the host application: one that stores its out-arguments back
// into the places passed (directly or through an object), or a report.
void Writer::HostCall(int) {
  const int weights[] = {3, 2, 1};
  switch (Weighted(weights)) {
    case 0: return Line("Call Pair(" + Place(2, Want::Text).text + ", " + Place(2, Want::Text).text + ")");
    case 1: {
      const std::string base = OneIn(2) ? "o(" + Index() + ")" : Variable(Want::Object).text;
      return Line("Call " + base + ".Pair(" + Place(1, Want::Text).text + ", " + Place(1, Want::Text).text + ")");
    }
    default: return Line("Report " + TextValue(1));
  }
}

// With over a record place, or now and then over an object: an element
// of the object array, the object variable or a probe's child.
void Writer::With(int depth) {
  const int weights[] = {4, 1};
  if (Weighted(weights) == 0) return WithBlock(Place(2, Want::Record), depth);
  const Item objects[] = {{"o(" + Index() + ")", Kind::Object, -1, -1, "o", 1},
                          {"ob", Kind::Object, -1, -1, "ob", 1},
                          {"Child(" + Index() + ")", Kind::Object, -1, -1, "", 1}};
  WithBlock(objects[static_cast<size_t>(Pick(std::size(objects)))], depth);
}

void Writer::WithBlock(const Item& item, int depth) {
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
void Writer::CallSub(int depth) {
  if (subs_ == 0) return DoEvents(depth);
  const int k = Pick(static_cast<size_t>(subs_));
  std::string list;
  bool plain = true;
  for (const Item& param : subParams_[static_cast<size_t>(k)]) {
    // An array parameter takes only an array declared of its element type
    // (anything else is refused at load).
    if (IsArray(param.kind)) {
      const std::string array = ArrayLike(param);
      if (array.empty()) return DoEvents(depth);
      list += (list.empty() ? "" : ", ") + array;
      continue;
    }
    const Want want = param.kind == Kind::Record || param.kind == Kind::Variant ? Want::Record
                      : param.kind == Kind::Text                               ? Want::Text
                      : param.kind == Kind::Object                             ? Want::Object
                                                                               : Want::Any;
    const std::string arg = OneIn(6) ? Value(0) : Place(2, want).text;
    plain = plain && arg[0] != '.' && arg[0] != '(' && arg[0] != '-';
    list += (list.empty() ? "" : ", ") + arg;
  }
  const std::string name = "M" + std::to_string(k);
  Line(plain && OneIn(2) ? name + " " + list : "Call " + name + "(" + list + ")");
}

// A variable, or a field of a record variable, declared as an array of
// the item's kind (and user type): empty where the scope has none.
std::string Writer::ArrayLike(const Item& like) {
  const auto same = [&](const Item& item) {
    return item.kind == like.kind && (like.kind != Kind::Records || item.type == like.type);
  };
  std::vector<std::string> found;
  for (const Item& item : scope_) {
    if (same(item)) found.push_back(item.text);
    if (item.kind != Kind::Record || item.type < 0) continue;
    for (const Item& field : types_[static_cast<size_t>(item.type)])
      if (same(field)) found.push_back(item.text + "." + field.text);
  }
  return found.empty() ? std::string() : found[static_cast<size_t>(Pick(found.size()))];
}

void Writer::ForEach(int depth) {
  Line("For Each e In " + Place(2, Want::Array).text);
  LoopBlock(Loop::For, Between(1, 3), depth);
  Line("Next");
}

void Writer::Mid(int) {
  const std::string target = Place(2, Want::Text).text;
  const std::string start = OneIn(2) ? Index() + " + 1" : "1";
  const std::string length = OneIn(2) ? ", " + Index() : "";
  Line("Mid(" + target + ", " + start + length + ") = " + Value(1));
}

void Writer::DoEvents(int) { Line("DoEvents"); }

void Writer::Read(int) {
  const char* into = OneIn(4) ? "n = " : "tmp = ";
  Line(into + (OneIn(3) ? Value(2) : Place(2, Want::Any).text));
}

void Writer::Print(int) { Line("Debug.Print " + Value(1)); }

}  // namespace vbafuzz
