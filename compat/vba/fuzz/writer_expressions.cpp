// Places and values (writer.h): variables, elements, fields and object
// members; indices (small, a Function's answer, near Long's ends), ReDim
// bounds, whole values, text operations (Like, InStr, Split, Join,
// Filter), conditions and objects.
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

// Patterns for Like, the first the one an input that ran out takes.
constexpr const char* kPatterns[] = {"\"a*\"", "\"[a-c]?\"", "\"*b\"", "\"#\"", "\"[!l]*\"", "\"\""};

// Indices and bounds near Long's ends, where a bound plus one or an
// element count overflows.
constexpr const char* kFarIndices[] = {"2147483647", "-2147483648", "&H7FFFFFFF", "&H80000000", "2147483646"};
constexpr const char* kFarBounds[] = {"2147483646 To 2147483647", "-2147483648 To -2147483647",
                                      "&H7FFFFFFE To &H7FFFFFFF", "-2147483647 To -2147483646"};

}  // namespace

// A variable of the scope that may be used for want: Variants, which hold
// anything, the most often, then records, arrays of records and Variant
// arrays (and prefer's kind above all). The heaviest come first: what an
// input that ran out takes. A variable to be written whole is never an
// array declared with bounds.
Item Writer::Variable(Want want, Kind prefer, bool forWrite) {
  std::vector<const Item*> order;
  std::vector<int> weights;
  for (int weight : {8, 4, 3, 1})
    for (const Item& item : scope_) {
      const Kind kind = item.kind;
      const int own = kind == prefer                                                           ? 8
                      : kind == Kind::Variant                                                  ? 4
                      : kind == Kind::Record || kind == Kind::Records || kind == Kind::Variants ? 3
                                                                                               : 1;
      if (own != weight || !Fits(kind, want) || (forWrite && IsFixed(item))) continue;
      order.push_back(&item);
      weights.push_back(weight);
    }
  if (order.empty()) return moduleVars_.front();
  return *order[Weighted(weights)];
}

// A variable, an element (of an element...), a field (of a field...) or a
// member of the innermost With item; a record is mostly taken where the
// procedure put one.
Item Writer::Place(int depth, Want want) {
  const int filled = (want == Want::Record || want == Want::Object) && !filled_.empty() ? 6 : 0;
  const int weights[] = {4, depth > 0 ? 3 : 0, depth > 0 ? 3 : 0, with_.empty() ? 0 : 6, filled};
  switch (Weighted(weights)) {
    case 0: return Variable(want);
    case 4: return filled_[static_cast<size_t>(Pick(filled_.size()))];
    case 1: return Element(Place(depth - 1, Want::Array));
    case 2: {
      const Item base = Place(depth - 1, Want::Record);
      return FieldOf(base, base.text, want);
    }
    case 3: return FieldOf(with_.back(), "", want);
  }
  return {};
}

// An element of base, with an index for each of its dimensions.
Item Writer::Element(const Item& base) {
  std::string indices = Index();
  for (int k = 1; k < base.dims; ++k) indices += ", " + Index();
  return {base.text + "(" + indices + ")", ElementOf(base.kind), base.type, -1, base.root, 1};
}

// A field of base written after prefix: mostly one of base's type when
// that is known, else of any type; an object's member when base is one.
Item Writer::FieldOf(const Item& base, const std::string& prefix, Want want) {
  if (base.kind == Kind::Object) return ObjectMemberOf(base, prefix, want);
  const bool known = base.type >= 0 && (base.kind == Kind::Record || base.kind == Kind::Records);
  const std::vector<Item>& fields = known && !OneIn(8) ? types_[static_cast<size_t>(base.type)] : fieldPool_;
  std::vector<int> weights(fields.size());
  int fitting = 0;
  for (size_t k = 0; k < fields.size(); ++k) fitting += weights[k] = Fits(fields[k].kind, want) ? 1 : 0;
  if (fitting == 0) weights.assign(fields.size(), 1);
  const Item& field = fields[Weighted(weights)];
  return {prefix + "." + field.text, field.kind, field.type, field.upper, base.root, field.dims};
}

// A probe's child (for a record, an object or a Variant) or its count.
Item Writer::ObjectMemberOf(const Item& base, const std::string& prefix, Want want) {
  const bool object = want == Want::Record || want == Want::Object || (want == Want::Any && OneIn(3));
  if (object) return {prefix + ".Child(" + Index() + ")", Kind::Object, -1, -1, base.root, 1};
  return {prefix + ".Count", Kind::Long, -1, -1, base.root, 1};
}

// F<k> with the arguments its signature takes: a depth, the Optional
// Variant (a place, passed ByRef) or the ParamArray's places.
std::string Writer::CallFunction() {
  if (functions_ == 0) return "0";
  const int k = Pick(static_cast<size_t>(functions_));
  const std::string name = "F" + std::to_string(k);
  const char* depths[] = {"1", "0", "2", "3", "i"};
  const std::string depth = depths[static_cast<size_t>(Pick(std::size(depths)))];
  switch (signatures_[static_cast<size_t>(k)]) {
    case Signature::None: return name + "()";
    case Signature::Depth: return name + "(" + depth + ")";
    case Signature::DepthOptional:
      return name + "(" + depth + (OneIn(2) ? ", " + Place(0, Want::Any).text : std::string()) + ")";
    case Signature::Rest: {
      std::string list;
      for (int j = Pick(3); j > 0; --j) list += (list.empty() ? "" : ", ") + Place(0, Want::Any).text;
      return name + "(" + list + ")";
    }
  }
  return name + "()";
}

// An index or a bound: small, what a Function (that may change the
// array) answers, or near Long's ends.
std::string Writer::Index() {
  const int f = functions_ > 0 ? 1 : 0;
  const int weights[] = {3, 3, 1, 5 * f, 1 * f, 1, 1, 1, 1, 1, 1 * f};
  switch (Weighted(weights)) {
    case 0: return "0";
    case 1: return "1";
    case 2: return "2";
    case 3: return CallFunction();
    case 4: return CallFunction() + " + 1";
    case 5: return "i";
    case 6: return "n";
    case 7: return "-1";
    case 8: return "UBound(" + Place(0, Want::Array).text + ")";
    case 9: return kFarIndices[static_cast<size_t>(Pick(std::size(kFarIndices)))];
    default: return CallFunction() + " + 2147483646";
  }
}

// The bounds of a ReDim's dimension: an upper bound, a range from 0 or 1,
// or a small range near Long's ends.
std::string Writer::Bounds() {
  const int weights[] = {6, 2, 1, 1};
  switch (Weighted(weights)) {
    case 0: return Index();
    case 1: return "0 To " + Index();
    case 2: return "1 To " + Index();
    default: return kFarBounds[static_cast<size_t>(Pick(std::size(kFarBounds)))];
  }
}

// A whole value for a variable: mostly another variable (records and
// arrays of records the most often), or an array made of a text.
std::string Writer::Source(int depth) {
  const int weights[] = {6, 1, 1, depth > 0 ? 1 : 0, 2, functions_ > 0 ? 1 : 0, 1, 1};
  switch (Weighted(weights)) {
    case 0: return Variable(Want::Any, OneIn(2) ? Kind::Record : Kind::Records).text;
    case 1: return "Empty";
    case 2: return std::to_string(Pick(3));
    case 3: return "Array(" + Value(depth - 1) + ", " + Value(depth - 1) + ")";
    case 4: return Place(2, Want::Any).text;
    case 5: return CallFunction();
    case 6: return "Split(" + TextValue(0) + ", \"b\")";
    default: return "Filter(" + Place(1, Want::Array).text + ", \"a\")";
  }
}

std::string Writer::Value(int depth) {
  const int f = functions_ > 0 ? 1 : 0;
  const int nested = depth > 0 ? 1 : 0;
  const int weights[] = {3, 1, 1, 3 * f, 4, 2, nested, nested, 1, 1, 2, 2, 1, 1};
  switch (Weighted(weights)) {
    case 0: return std::to_string(Pick(3));
    case 1: return "\"ab\"";
    case 2: return "Empty";
    case 3: return CallFunction();
    case 4: return Place(2, Want::Any).text;
    case 5: return Source(depth);
    case 6: return "Array(" + Value(depth - 1) + ", " + Value(depth - 1) + ")";
    case 7: return Value(depth - 1) + (OneIn(2) ? " & " : " + ") + Value(depth - 1);
    case 8: return "TypeName(" + Place(1, Want::Any).text + ")";
    case 9: return "IsArray(" + Place(1, Want::Any).text + ")";
    case 10: return "(" + TextValue(0) + " Like " + kPatterns[static_cast<size_t>(Pick(std::size(kPatterns)))] + ")";
    case 11:
      return OneIn(2) ? "InStr(" + TextValue(0) + ", \"b\")" : "InStr(" + Index() + ", " + TextValue(0) + ", \"a\")";
    case 12: return "Join(" + Place(1, Want::Array).text + ", \"-\")";
    default: return "UBound(Split(" + TextValue(0) + ", \"b\"))";
  }
}

// A text: a literal, a place that may hold one, or one joined to a value.
std::string Writer::TextValue(int depth) {
  const int weights[] = {2, 3, depth > 0 ? 1 : 0};
  switch (Weighted(weights)) {
    case 0: return "\"ab\"";
    case 1: return Place(1, Want::Text).text;
    default: return "\"a\" & " + Value(depth - 1);
  }
}

std::string Writer::Condition() {
  const int weights[] = {2, 1, 1, 1, 1, 1};
  switch (Weighted(weights)) {
    case 0: return "IsArray(" + Place(1, Want::Any).text + ")";
    case 1: return "n = " + std::to_string(Pick(2));
    case 2: return "TypeName(" + Place(1, Want::Any).text + ") = \"T0\"";
    case 3: return "IsEmpty(" + Variable(Want::Any).text + ")";
    case 4: return TextValue(0) + " Like " + kPatterns[static_cast<size_t>(Pick(std::size(kPatterns)))];
    default: return "IsObject(" + Place(1, Want::Object).text + ")";
  }
}

// What Set gives an object place: a probe of the application, Nothing,
// or another object place.
std::string Writer::ObjectSource() {
  const int weights[] = {3, 2, 1, 2, 1};
  switch (Weighted(weights)) {
    case 0: return "Child(1)";
    case 1: return "Child(2)";
    case 2: return "Nothing";
    case 3: return "o(" + Index() + ")";
    default: return Place(2, Want::Object).text;
  }
}

}  // namespace vbafuzz
