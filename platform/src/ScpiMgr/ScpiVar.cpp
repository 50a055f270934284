/*
 * Implements the leaves of the item tree that hold a value: numbers, enums, strings, booleans,
 * arrays, blocks and the index property. In the common path Set reads a value from the arguments
 * and Query lets Update renew the stored one; both pass it through the type's Validate, which may
 * adjust it or throw, before keeping it. A numeric bound or an array size may name another
 * variable, which is then read through GetScpiVarValue whenever it is needed. The last part turns
 * choices, ranges and initial values into text.
 */
#include "ScpiMgr/ScpiVar.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiTables.h"
#include "stx/assert.h"
#include "stx/string.h"

using ScpiMgr::kScpiDataOutOfRange;
using ScpiMgr::kScpiIllegalParameter;
using ScpiMgr::kScpiMaxBlockSize;
using ScpiMgr::kScpiMissingParameter;
using ScpiMgr::kScpiParameterNotAllowed;
using ScpiMgr::kScpiTooMuchData;

namespace {

// Order in which a cycle key finds the current value in a discrete set.
template <class T>
bool RefreshLess(const T& a, const T& b) {
  return a < b;
}
// Choices are ordered by their place in the list, not by their spelling.
bool RefreshLess(const ScpiEnum& a, const ScpiEnum& b) { return a.index < b.index; }

bool ParentIsMethod(const ScpiItem& item) {
  return item.Parent() && item.Parent()->GetType() == ScpiItem::T_METHOD;
}

// What a numeric leaf starts with. Both kRes values are ones at which RoundToGrid leaves the
// number alone, so rounding begins only with a coarser resolution.
template <class T>
struct NumDefaults;
template <>
struct NumDefaults<long> {
  static constexpr long kMin = -65536;
  static constexpr long kMax = 65536;
  static constexpr long kRes = 1;
};
template <>
struct NumDefaults<double> {
  static constexpr double kMin = -9.8e37;
  static constexpr double kMax = 9.8e37;
  static constexpr double kRes = 1e-15;
};

// A variable's value as a bound. Integer bounds are nudged up by one part in
// 2^52 before truncation, so a computed 2.9999999999999996 gives 3.
long BoundValue(double v, long*) { return static_cast<long>(v * (1.0 + DBL_EPSILON)); }
double BoundValue(double v, double*) { return v; }

// value rounded to the leaf's grid, kept inside [lo, hi]. The bounds are
// valid values themselves (clipping gives them unrounded), so a value at a
// bound stays; a rounded value that lands beyond a bound goes one step back
// inside. So validating a stored value again never changes it.
long RoundToGrid(long value, long lo, long hi, long res, long origin) {
  if (res <= 1 || value == lo || value == hi) return value;
  // The integer grid is counted from origin, the leaf's default, and not from zero: with origin 5
  // and step 10 the grid is 5, 15, 25.
  long r = origin + std::lround(MathUtil::NormRes(static_cast<double>(value - origin), static_cast<double>(res)));
  // With origin 5, step 10, lo 0 and hi 13, the value 12 rounds to 15, lies beyond hi and goes
  // back to 5.
  if (r > hi) r -= res;
  if (r < lo) r += res;
  // Needed when the range is narrower than a step: with lo 8 in the same case, 5 is below lo,
  // returns to 15 and is clamped to 13. Validate has checked that value lies within the bounds, so
  // lo <= hi holds, as clamp requires.
  return std::clamp(r, lo, hi);
}
// The unnamed last parameter is the origin, which real numbers do not use; their grid starts at
// zero.
double RoundToGrid(double value, double lo, double hi, double res, double) {
  if (!(res > 1e-15) || value == lo || value == hi) return value;
  double r = MathUtil::NormRes(value, res);
  // The subtraction can leave a binary rounding error, so the result is brought onto the grid
  // again.
  if (r > hi) r = MathUtil::NormRes(r - res, res);
  if (r < lo) r = MathUtil::NormRes(r + res, res);
  return std::clamp(r, lo, hi);
}

bool IsNan(long) { return false; }
bool IsNan(double v) { return std::isnan(v); }

// The text getters return references, so a leaf without texts needs an empty string that outlives
// the call.
const std::string kNoVarText;

// Only text is converted, so upper must already be in upper case. The cast matters because toupper
// is undefined for negative char values.
bool EqualsUpper(const std::string& text, const std::string& upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != static_cast<unsigned char>(upper[i])) return false;
  return true;
}

}  // namespace

// ---- ScpiVar_ ---------------------------------------------------------------

template <class T>
bool ScpiVar_<T>::DiffersFromDefault() const {
  return value_ != default_;
}

template <class T>
void ScpiVar_<T>::PostInit() {
  // The parent must be known by now, since a leaf under a method stays out of the priority list.
  if (!ParentIsMethod(*this)) RegisterScpiItemPriority(GetPriority(), this);
}

// Works on a local value, so a failed read or validation leaves the stored one as it was. Validate
// takes a reference and may change what is stored, for example by clipping.
template <class T>
void ScpiVar_<T>::Set(ScpiArgs& args) {
  T v{};
  args >> v;
  Validate(v);
  value_ = std::move(v);
}

// Update may change value_, so the result is validated again before it is answered. If that
// throws, no answer is added.
template <class T>
void ScpiVar_<T>::Query(ScpiArgs& args) {
  Update();
  T v = value_;
  Validate(v);
  value_ = std::move(v);
  args << value_;
}

template <class T>
void ScpiVar_<T>::Refresh() {
  if (!STX_VERIFY_MSG(disc_ && !disc_->empty(), "disc_")) return;
  Update();
  T v = value_;
  Validate(v);
  const std::vector<T>& set = *disc_;
  // Finds the first member not below the current value, or the last member, so the set must be in
  // ascending order.
  size_t p = 0;
  while (p + 1 < set.size() && RefreshLess(set[p], v)) ++p;
  // The remainder wraps from the last member to the first: in the set 1, 2, 5 the value 2 gives 5,
  // and 5 gives 1.
  value_ = set[(p + 1) % set.size()];
}

template <class T>
void ScpiVar_<T>::Preset() {
  if (!keepOnPreset_) value_ = default_;
}

template <class T>
void ScpiVar_<T>::Reset() {
  Preset();
}

// GetScpiVarValue passes each variable's value through here; this version ignores the name and
// changes nothing.
template <class T>
double ScpiVar_<T>::Convert(std::string_view, double value) const {
  return value;
}

template <class T>
void ScpiVar_<T>::Validate(T&) {}

// ---- ScpiVar_Num ------------------------------------------------------------

template <class T>
struct ScpiVar_Num<T>::Texts {
  std::string unit;
  std::string minVar;
  std::string maxVar;
};

template <class T>
ScpiVar_Num<T>::ScpiVar_Num() : min_(NumDefaults<T>::kMin), max_(NumDefaults<T>::kMax), res_(NumDefaults<T>::kRes) {}

// Defined here because destroying texts_ needs the complete Texts type.
template <class T>
ScpiVar_Num<T>::~ScpiVar_Num() = default;

// The values must be in ascending order, as Validate takes the first one that is not below its
// input. A set can be given only once.
template <class T>
void ScpiVar_Num<T>::SetDiscrete(const std::vector<T>& values, T initial) {
  if (!STX_VERIFY_MSG(!this->disc_, "!disc_")) return;
  this->disc_ = std::make_unique<std::vector<T>>(values);
  this->value_ = this->default_ = initial;
  res_ = NumDefaults<T>::kRes;
  clip_ = true;
}

// Texts are allocated when the first one is set, so a leaf without unit or bound variables carries
// none.
template <class T>
typename ScpiVar_Num<T>::Texts& ScpiVar_Num<T>::EnsureTexts() {
  if (!texts_) texts_ = std::make_unique<Texts>();
  return *texts_;
}

template <class T>
const std::string& ScpiVar_Num<T>::GetUnit() const {
  return texts_ ? texts_->unit : kNoVarText;
}
template <class T>
const std::string& ScpiVar_Num<T>::GetMinVar() const {
  return texts_ ? texts_->minVar : kNoVarText;
}
template <class T>
const std::string& ScpiVar_Num<T>::GetMaxVar() const {
  return texts_ ? texts_->maxVar : kNoVarText;
}
template <class T>
void ScpiVar_Num<T>::SetUnit(std::string unit) {
  EnsureTexts().unit = std::move(unit);
}
template <class T>
void ScpiVar_Num<T>::SetMinVar(std::string name) {
  EnsureTexts().minVar = std::move(name);
}
template <class T>
void ScpiVar_Num<T>::SetMaxVar(std::string name) {
  EnsureTexts().maxVar = std::move(name);
}

template <class T>
T ScpiVar_Num<T>::BoundFromVar(const std::string& name, const char* which) const {
  // The null pointer only selects the BoundValue overload for T and is never read.
  return BoundValue(GetScpiVarValue(name, which), static_cast<T*>(nullptr));
}

template <class T>
T ScpiVar_Num<T>::GetMin() const {
  // A named bound is queried afresh, which validates that variable against its own bounds in turn.
  // Variables must therefore not bound each other in a circle, or the calls would not end.
  return GetMinVar().empty() ? min_ : BoundFromVar(GetMinVar(), "CUR");
}
template <class T>
T ScpiVar_Num<T>::GetMax() const {
  return GetMaxVar().empty() ? max_ : BoundFromVar(GetMaxVar(), "CUR");
}
template <class T>
T ScpiVar_Num<T>::GetAbsMin() const {
  // Asks for the lowest value the bound variable can take, not its present one, so the result is
  // the outer limit of the range.
  return GetMinVar().empty() ? min_ : BoundFromVar(GetMinVar(), "MIN");
}
template <class T>
T ScpiVar_Num<T>::GetAbsMax() const {
  return GetMaxVar().empty() ? max_ : BoundFromVar(GetMaxVar(), "MAX");
}

// With a discrete set the value moves up to the next member, or down to the last when above them
// all: in 1, 2, 5 the value 3 gives 5 and so does 9. Otherwise it must lie within the bounds, or
// is clipped if clip_ is set, and is then rounded to the grid.
template <class T>
void ScpiVar_Num<T>::Validate(T& value) {
  if (this->disc_) {
    if (this->disc_->empty()) return;
    for (const T& v : *this->disc_) {
      if (!(v < value)) {
        value = v;
        return;
      }
    }
    value = this->disc_->back();
    return;
  }
  // Not-a-number passes no comparison: refuse it rather than store it.
  if (IsNan(value)) throw ScpiException(kScpiDataOutOfRange);
  // Each bound is fetched once, since reading it may query another variable and the steps below
  // must all see the same limits.
  const T lo = GetMin();
  const T hi = GetMax();
  if (value < lo || value > hi) {
    if (!clip_) throw ScpiException(kScpiDataOutOfRange);
    value = value < lo ? lo : hi;
    return;
  }
  value = RoundToGrid(value, lo, hi, res_, this->default_);
}

// ---- the leaf classes ---------------------------------------------------------

void ScpiVar_INT::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }
void ScpiVar_REAL::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

void ScpiVar_ENUM::SetEnumList(const ScpiEnum& initial, std::string_view list) {
  if (!STX_VERIFY_MSG(!disc_, "!disc_")) return;
  std::vector<std::string> names;
  stx::SplitText(names, std::string(list), "|");
  disc_ = std::make_unique<std::vector<ScpiEnum>>();
  // The index is the position in the list, and Validate relies on that when it uses the index to
  // pick a choice.
  for (size_t i = 0; i < names.size(); ++i) disc_->emplace_back(static_cast<long>(i), names[i]);
  // A leaf that keeps its value on preset ignores initial; its value and default stay as they are.
  if (keepOnPreset_) return;
  ScpiEnum v = initial;
  // Turns an initial given only by name into the full choice, and throws if the list does not
  // contain it.
  Validate(v);
  value_ = default_ = v;
}

const std::vector<ScpiEnum>& ScpiVar_ENUM::GetChoices() const {
  static const std::vector<ScpiEnum> kNone;
  return disc_ ? *disc_ : kNone;
}

bool ScpiVar_ENUM::DiffersFromDefault() const { return value_.index != default_.index; }

// An index of -1 means that only a name was given. It is compared without regard to case with each
// choice's short form and full name, and the first match wins: with "INTernal|EXTernal",
// "external" gives index 1. Any other index selects by position, and the mnemonic is then replaced
// by the one in the list.
void ScpiVar_ENUM::Validate(ScpiEnum& value) {
  const std::vector<ScpiEnum>& choices = GetChoices();
  long index = value.index;
  if (index == -1) {
    const std::string upper = stx::transform_string(value.mnemonic, ::toupper);
    for (const ScpiEnum& c : choices) {
      if (ShortMnemonic(c.mnemonic) == upper || EqualsUpper(c.mnemonic, upper)) {
        index = c.index;
        break;
      }
    }
  }
  // A name without a match still has -1 here. The sign is tested first because the cast would turn
  // a negative index into a huge one.
  if (index < 0 || static_cast<size_t>(index) >= choices.size()) throw ScpiException(kScpiIllegalParameter);
  value = choices[static_cast<size_t>(index)];
}

void ScpiVar_ENUM::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

void ScpiVar_STR::SetValue(const std::string& text) { value_ = default_ = text; }

void ScpiVar_STR::SetValueAndMaxLen(const std::string& text, int maxLen, bool truncate) {
  if (!STX_VERIFY_MSG(0 <= maxLen && maxLen <= SCPI_MAX_STR_LEN, "maximum string length outside 0..SCPI_MAX_STR_LEN"))
    return;
  value_ = default_ = text;
  maxLen_ = maxLen;
  // At the full SCPI_MAX_STR_LEN truncation is switched off, so a longer text is refused rather
  // than cut.
  truncate_ = truncate && maxLen != SCPI_MAX_STR_LEN;
}

// Cutting comes before the character check, so characters beyond maxLen_ cannot cause a refusal:
// with a maximum of 3 and truncation on, "ABCD" becomes "ABC". What remains must be printable
// ASCII.
void ScpiVar_STR::Validate(std::string& value) {
  if (value.size() > static_cast<size_t>(maxLen_)) {
    if (!truncate_) throw ScpiException(kScpiTooMuchData);
    value.resize(static_cast<size_t>(maxLen_));
  }
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) throw ScpiException(kScpiIllegalParameter);
  }
}

void ScpiVar_STR::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

void ScpiVar_BOOL::SetDiscrete(bool initial) {
  if (!STX_VERIFY_MSG(!disc_, "!disc_")) return;
  // With false before true, Refresh toggles the value.
  disc_ = std::make_unique<std::vector<bool>>(std::vector<bool>{false, true});
  value_ = default_ = initial;
}

void ScpiVar_BOOL::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

// ---- ARRAY --------------------------------------------------------------------

ScpiVar_ARRAY::ScpiVar_ARRAY() { SetPriority(0); }

// Only notes the name; the room is made in PostInit, when the variable can be asked for its
// maximum.
void ScpiVar_ARRAY::SetSizeVar(const std::string& name, double fill) {
  sizeVar_ = name;
  fill_ = fill;
}

// Sets both the room and the count. Elements already present keep their values and only added ones
// get fill.
void ScpiVar_ARRAY::SetSize(int count, double fill) {
  if (!STX_VERIFY(count >= 0)) return;
  capacity_ = count;
  value_.reserve(static_cast<size_t>(count));
  value_.resize(static_cast<size_t>(count), fill);
  size_ = count;
  fill_ = fill;
}

// The room is the array's own record, not the vector's capacity: an Update
// or Apply that gives the array another vector (moved in, with its own
// room) leaves it as it was.
void ScpiVar_ARRAY::SetCount(int count) {
  if (!STX_VERIFY_MSG(0 <= count && count <= capacity_, "array count outside 0..its capacity")) return;
  value_.reserve(static_cast<size_t>(capacity_));
  // Elements added when the count grows are 0.0, not fill_: going from 10 to 20 sets elements 10
  // to 19 to zero.
  value_.resize(static_cast<size_t>(count), 0.0);
  size_ = count;
}

void ScpiVar_ARRAY::ResizeFromVar() {
  if (!sizeVar_.empty()) SetCount(static_cast<int>(GetScpiVarValue(sizeVar_, "CUR")));
}

// Catches an Update that has left the vector with another length than the size variable asked for.
void ScpiVar_ARRAY::CheckSizeFollowsVar() const {
  if (!sizeVar_.empty())
    STX_ASSERT_MSG(static_cast<size_t>(size_) == value_.size(), "array size differs from its size variable");
}

void ScpiVar_ARRAY::PostInit() {
  STX_ASSERT_MSG(!ParentIsMethod(*this), "array item under a method");
  // Makes room for the largest count the variable allows, so later changes of size stay within
  // capacity_. The variable must already be registered under this name.
  if (!sizeVar_.empty()) SetSize(static_cast<int>(GetScpiVarValue(sizeVar_, "MAX")), fill_);
  ScpiVar_<ScpiArray>::PostInit();
}

void ScpiVar_ARRAY::Set(ScpiArgs& args) {
  // Must come first, because Validate measures the new array against the present length of value_.
  ResizeFromVar();
  ScpiArray v;
  args >> v;
  Validate(v);
  value_.assign(v.begin(), v.end());  // keeps the reserved capacity
  CheckSizeFollowsVar();
}

void ScpiVar_ARRAY::Query(ScpiArgs& args) {
  // Resized before Update, so that Update finds as many elements as the size variable now asks
  // for.
  ResizeFromVar();
  Update();
  CheckSizeFollowsVar();
  args << value_;
}

// The count must match exactly: too few elements count as a missing parameter, too many as one not
// allowed.
void ScpiVar_ARRAY::Validate(ScpiArray& value) {
  if (value.size() < value_.size()) throw ScpiException(kScpiMissingParameter);
  if (value.size() > value_.size()) throw ScpiException(kScpiParameterNotAllowed);
}

void ScpiVar_ARRAY::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

// ---- BLOCK and the index property -------------------------------------------------

void ScpiVar_BLOCK::Validate(ScpiBlock& value) {
  if (value.size() > kScpiMaxBlockSize) throw ScpiException(kScpiTooMuchData);
}

void ScpiVar_BLOCK::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

// Limits the index to 1 up to familySize_, which must be set before this call. As clip_ is on, an
// index of 0 becomes 1 instead of raising an error.
void ScpiIndexProp::Init() {
  value_ = default_ = 1;
  min_ = 1;
  max_ = familySize_;
  res_ = 1;
  clip_ = true;
  SetNoPreset();
  SetNoSave();
}

// What a query of the property answers, without a list: Prepare, Update,
// then the value validated in place.
long ScpiIndexProp::Selected() {
  Prepare();
  Update();
  long v = value_;
  Validate(v);
  value_ = v;
  return v;
}

// ---- text forms ---------------------------------------------------------------

namespace {

template <class T>
std::string JoinDiscrete(const std::vector<T>* values) {
  if (!values) return std::string();
  return stx::JoinTransformed(values->begin(), values->end(), "|", [](const T& v) { return ScpiArg(v).ToText(false); });
}

// Gives text only if at least one bound is a variable, whose name then stands in angle brackets.
// With a minimum variable START the text begins "<START> ~ " and ends with the fixed maximum.
template <class T>
std::string RangeText(const ScpiVar_Num<T>& leaf) {
  const std::string& lo = leaf.GetMinVar();
  const std::string& hi = leaf.GetMaxVar();
  if (lo.empty() && hi.empty()) return std::string();
  const std::string lower = lo.empty() ? ScpiArg(leaf.GetAbsMin()).ToText(false) : "<" + lo + ">";
  const std::string upper = hi.empty() ? ScpiArg(leaf.GetAbsMax()).ToText(false) : "<" + hi + ">";
  return lower + " ~ " + upper;
}

// A leaf that cannot be queried, or that keeps its value on preset, gives an empty text.
template <class Leaf>
std::string InitialText(const ScpiItem& item) {
  const auto& leaf = static_cast<const Leaf&>(item);
  if (!leaf.HasFlag(ScpiItem::F_QUERY) || leaf.GetKeepOnPreset()) return std::string();
  return ScpiArg(leaf.GetDefault()).ToText(false);
}

}  // namespace

std::string LeafChoicesText(const ScpiItem& item) {
  switch (item.GetType()) {
    case ScpiItem::T_INT:
      return JoinDiscrete(static_cast<const ScpiVar_Num<long>&>(item).GetDiscrete());
    case ScpiItem::T_REAL:
      return JoinDiscrete(static_cast<const ScpiVar_Num<double>&>(item).GetDiscrete());
    case ScpiItem::T_ENUM:
      return JoinDiscrete(static_cast<const ScpiVar_ENUM&>(item).GetDiscrete());
    default:
      return std::string();
  }
}

std::string LeafRangeText(const ScpiItem& item) {
  switch (item.GetType()) {
    case ScpiItem::T_INT:
      return RangeText(static_cast<const ScpiVar_Num<long>&>(item));
    case ScpiItem::T_REAL:
      return RangeText(static_cast<const ScpiVar_Num<double>&>(item));
    case ScpiItem::T_ARRAY: {
      const std::string& var = static_cast<const ScpiVar_ARRAY&>(item).GetSizeVar();
      return var.empty() ? std::string() : "1...<" + var + ">";
    }
    default:
      return std::string();
  }
}

std::string LeafInitialText(const ScpiItem& item) {
  switch (item.GetType()) {
    case ScpiItem::T_REAL:
      return InitialText<ScpiVar_Num<double>>(item);
    case ScpiItem::T_ENUM:
      return InitialText<ScpiVar_ENUM>(item);
    case ScpiItem::T_BOOL:
      return InitialText<ScpiVar_BOOL>(item);
    case ScpiItem::T_STR:
      return InitialText<ScpiVar_STR>(item);
    default:
      return std::string();
  }
}

// The template bodies are in this file, so each value type used elsewhere must be instantiated
// here or linking fails. This compiles all members, so the type must also support comparison with
// < and !=.
template class ScpiVar_<long>;
template class ScpiVar_<double>;
template class ScpiVar_<ScpiEnum>;
template class ScpiVar_<std::string>;
template class ScpiVar_<bool>;
template class ScpiVar_<ScpiArray>;
template class ScpiVar_<ScpiBlock>;
template class ScpiVar_Num<long>;
template class ScpiVar_Num<double>;
