/*
 * Connects numeric and text entry controls to leaves of the SCPI tree, reading and setting values
 * through a ScpiStream on the leaf. OpenEntry takes the item of a stream, GetNumEntry or
 * GetStrEntry attaches an entry to it, and the entry control opens that entry. A numeric entry
 * forwards its work to a delegate that MakeAux chooses by the leaf's type and by whether it has a
 * discrete set. The entry control and the wide-range flag of the last numeric entry sit in one
 * process-wide layer. An entry must be attached before it is used, and a shared entry is attached
 * anew for each item.
 */
#include "ScpiMgr/ScpiEntry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "ScpiPrivate.h"
#include "stx/assert.h"

// ---- knob -------------------------------------------------------------------------

EntryMgr::KnobSteps EntryMgr::KnobStepsFor(int detents) {
  // Zero and negative counts step like a single detent. For an integer leaf with resolution 1 and
  // no discrete set, one detent moves the value by 1, two by 3 * 2 = 6, and three or more by 6 * 5
  // = 30.
  if (detents <= 1) return {1, 1};
  if (detents == 2) return {3, 2};
  return {6, 5};
}

// Feeds each result into the next step, so a step size that depends on the value is worked out
// afresh on the way. Nothing is set on the leaf here; the caller gets the final value.
double EntryMgr::SpinValue(INumEntryInfo& entry, double x, bool up, int detents) {
  const KnobSteps steps = KnobStepsFor(detents);
  for (int i = 0; i < steps.count; ++i) {
    const double next = entry.StepValueEx(x, up, steps.speed);
    // An unchanged value means an end is reached, such as the last element of a discrete set, and
    // more steps would give the same.
    if (next == x) break;
    x = next;
  }
  return x;
}

// ---- delegates --------------------------------------------------------------------

namespace ScpiMgr {

// Reads, sets, steps and formats one leaf through SCPI; one kind per leaf
// type and discreteness.
class AuxNumEntry {
 public:
  // The item is not owned and must outlive the delegate.
  explicit AuxNumEntry(ScpiItem* item) : item_(item) {}
  virtual ~AuxNumEntry() = default;

  ScpiItem* Item() const { return item_; }
  std::string GetTitle() const { return ScpiEntry::GetEntryTitle(item_); }
  virtual void SetValue(double x) = 0;
  virtual double GetValue() = 0;
  virtual std::string FormatValue(double x) = 0;
  virtual double StepValue(double x, bool up) = 0;
  virtual double StepValueEx(double x, bool up, unsigned char magnitude) = 0;
  virtual std::string GetUnit() const = 0;
  virtual bool IsWideRange() const = 0;
  virtual std::string GetStepName() const = 0;
  virtual std::string GetStepNameEx() const = 0;
  bool IsSecured() const { return item_->IsSecured(); }

 private:
  ScpiItem* item_;
};

}  // namespace ScpiMgr

namespace {

using ScpiMgr::AuxNumEntry;

// An entered integer: limited to +-65536 and truncated toward zero after a
// nudge of one epsilon, so 2.9999999999999996 is 3.
long EntryToInt(double x) {
  // Limiting comes before the cast, so a huge entry such as 1e12 becomes 65536 and does not
  // overflow the integer.
  const double limited = std::clamp(x, -65536.0, 65536.0);
  // The factor moves a value away from zero on either side, so -2.9999999999999996 becomes -3,
  // while 2.5 still becomes 2.
  return static_cast<long>(limited * (1.0 + std::numeric_limits<double>::epsilon()));
}

int StepDirection(bool up) { return up ? MathUtil::STEP_UP : MathUtil::STEP_DOWN; }

// What INT and REAL share: the leaf type, its value type and set and query
// through a stream on the leaf.
template <class Leaf>
class AuxNumEntry_Num : public AuxNumEntry {
 public:
  using Value = typename Leaf::ValueType;
  using AuxNumEntry::AuxNumEntry;

  // A refused value is dropped: the leaf keeps its value, which the
  // window reads back, and the entry control is told why.
  void SetValue(double x) override {
    try {
      // Opening the stream, passing the value and running the command all lie inside the try, so a
      // refusal at any of these steps is reported the same way.
      ScpiStream stream = ScpiStreamOnItem(Item());
      stream << Convert(x);
      stream.Command();
    } catch (const ScpiException& e) {
      if (ScpiMgr::IEntryCtrl* ctrl = ScpiEntry::GetEntryCtrl()) ctrl->OnValueRefused(e.code);
    }
  }
  double GetValue() override {
    // Nothing is caught here, so a failing query throws to the caller, unlike a refused SetValue.
    Value v{};
    ScpiStreamOnItem(Item()).Query() >> v;
    return static_cast<double>(v);
  }
  std::string FormatValue(double x) override {
    // An integer is shown as it would be set: 2.7 gives "2", and the limit of EntryToInt applies
    // too.
    if constexpr (std::is_same_v<Value, long>)
      return std::to_string(Convert(x));
    else
      return MathUtil::RealToText(x, true);
  }
  std::string GetUnit() const override { return Leaf_().GetUnit(); }
  bool IsWideRange() const override {
    // An integer leaf counts as wide whatever its limits. A real leaf does when either limit lies
    // beyond 100 in size: -120 to 10 is wide, -10 to 50 is not, and exactly -100 to 100 is not.
    if constexpr (std::is_same_v<Value, long>)
      return true;
    else
      return Leaf_().GetMin() < -100 || Leaf_().GetMax() > 100;
  }

 protected:
  static Value Convert(double x) {
    if constexpr (std::is_same_v<Value, long>)
      return EntryToInt(x);
    else
      return x;
  }
  // The cast is unchecked; it holds because MakeAux pairs each delegate class with the matching
  // item type.
  const Leaf& Leaf_() const { return *static_cast<const Leaf*>(Item()); }
};

class AuxNumEntry_INT final : public AuxNumEntry_Num<ScpiVar_INT> {
 public:
  // The resolution is read once here, so a later change of it shows only after the entry is
  // attached again.
  explicit AuxNumEntry_INT(ScpiItem* item) : AuxNumEntry_Num(item), step_(static_cast<double>(Leaf_().GetRes())) {}
  double StepValue(double x, bool up) override { return up ? x + step_ : x - step_; }
  double StepValueEx(double x, bool up, unsigned char magnitude) override {
    // With resolution 2 and magnitude 5 the value moves by 10. The result is not held to the
    // leaf's limits here.
    const double step = magnitude * step_;
    return up ? x + step : x - step;
  }
  std::string GetStepName() const override { return "linear step"; }
  std::string GetStepNameEx() const override { return "linear step"; }

 private:
  double step_;
};

class AuxNumEntry_REAL final : public AuxNumEntry_Num<ScpiVar_REAL> {
 public:
  explicit AuxNumEntry_REAL(ScpiItem* item) : AuxNumEntry_Num(item), traits_(Leaf_().GetRes()) {}
  double StepValue(double x, bool up) override { return MathUtil::Step125(x, StepDirection(up), traits_); }
  // Always the third significant digit, whatever the knob speed.
  double StepValueEx(double x, bool up, unsigned char) override {
    // With the speed ignored, a faster turn acts only through the number of steps SpinValue
    // repeats.
    return MathUtil::StepSig(x, StepDirection(up), 3, traits_);
  }
  std::string GetStepName() const override { return "1-2-5 step"; }
  std::string GetStepNameEx() const override { return "proportinal step"; }

 private:
  MathUtil::CDblTraits traits_;
};

// A leaf with a discrete set steps to the neighbouring element; stepping
// past either end keeps the end element.
template <class Leaf>
class AuxNumEntry_Disc final : public AuxNumEntry_Num<Leaf> {
 public:
  using Value = typename Leaf::ValueType;
  // Keeps a pointer to the leaf's own set, not a copy, so the set must stay in place while the
  // delegate lives. The call needs "this->" because the base class depends on the template
  // parameter.
  explicit AuxNumEntry_Disc(ScpiItem* item) : AuxNumEntry_Num<Leaf>(item), disc_(this->Leaf_().GetDiscrete()) {
    STX_ASSERT_MSG(disc_, "disc_");
  }
  double StepValue(double x, bool up) override {
    if (!disc_ || !STX_VERIFY_MSG(!disc_->empty(), "discrete entry without values")) return x;
    // The binary search needs the set in ascending order. With the set 1, 3, 10 and x = 3, at is
    // 1, so up gives 10 and down gives 1. From 10, up is clamped to index 2 and gives 10 again,
    // which ends the loop in SpinValue.
    const Value v = this->Convert(x);
    const auto last = static_cast<long>(disc_->size()) - 1;
    const long at = std::min(static_cast<long>(std::lower_bound(disc_->begin(), disc_->end(), v) - disc_->begin()), last);
    const long to = std::clamp(at + (up ? 1 : -1), 0L, last);
    return static_cast<double>((*disc_)[static_cast<size_t>(to)]);
  }
  double StepValueEx(double x, bool up, unsigned char) override { return StepValue(x, up); }
  std::string GetStepName() const override { return "discrete step"; }
  std::string GetStepNameEx() const override { return "discrete step"; }

 private:
  const std::vector<Value>* disc_;
};

std::unique_ptr<AuxNumEntry> MakeAux(ScpiItem* item) {
  switch (item->GetType()) {
    case ScpiItem::T_INT:
      // GetDiscrete is tested first, so the discrete delegate is built only for a leaf that has a
      // set, as its constructor requires.
      if (static_cast<ScpiVar_INT*>(item)->GetDiscrete())
        return std::make_unique<AuxNumEntry_Disc<ScpiVar_INT>>(item);
      return std::make_unique<AuxNumEntry_INT>(item);
    case ScpiItem::T_REAL:
      if (static_cast<ScpiVar_REAL*>(item)->GetDiscrete())
        return std::make_unique<AuxNumEntry_Disc<ScpiVar_REAL>>(item);
      return std::make_unique<AuxNumEntry_REAL>(item);
    default:
      // Null tells Attach that the item is no number.
      return nullptr;
  }
}

struct EntryLayer {
  std::unique_ptr<ScpiMgr::IEntryCtrl> ctrl;
  bool wideRange = false;
};

// One instance for the whole program, created on first use. It owns the entry control, and
// wideRange stays false until GetNumEntry first runs.
EntryLayer& Layer() {
  static EntryLayer layer;
  return layer;
}

}  // namespace

// ---- numeric entry ----------------------------------------------------------------

namespace ScpiMgr {

// Constructor and destructor are defined here because destroying the owned delegate needs the
// complete AuxNumEntry type.
ScpiNumEntry::ScpiNumEntry() = default;
ScpiNumEntry::~ScpiNumEntry() = default;

void ScpiNumEntry::Attach(ScpiItem* item) {
  if (!STX_VERIFY_MSG(item, "numeric entry attached to no item")) return;
  // The new delegate is built aside and takes over only when it exists, so a failed attach leaves
  // the earlier one in place.
  std::unique_ptr<AuxNumEntry> aux = MakeAux(item);
  if (STX_VERIFY_MSG(aux, "numeric entry attached to an item that is no number")) aux_ = std::move(aux);
}

ScpiItem* ScpiNumEntry::GetItem() const { return aux_ ? aux_->Item() : nullptr; }

// An entry used before it is attached is a programming error; the
// operations then answer neutral values.
AuxNumEntry* ScpiNumEntry::Aux() const {
  STX_ASSERT_MSG(aux_, "aux_");
  return aux_.get();
}

void ScpiNumEntry::SetValue(double x) {
  if (AuxNumEntry* a = Aux()) a->SetValue(x);
}
double ScpiNumEntry::GetValue() { return Aux() ? Aux()->GetValue() : 0.0; }
double ScpiNumEntry::StepValue(double x, bool up) { return Aux() ? Aux()->StepValue(x, up) : x; }
double ScpiNumEntry::StepValueEx(double x, bool up, unsigned char magnitude) {
  return Aux() ? Aux()->StepValueEx(x, up, magnitude) : x;
}
std::string ScpiNumEntry::FormatValue(double x) { return Aux() ? Aux()->FormatValue(x) : std::string(); }
// Works from the text alone, so it needs no attached leaf.
double ScpiNumEntry::ParseValue(const std::string& text) { return MathUtil::ParseEngNumber(text, 0); }
bool ScpiNumEntry::IsWideRange() { return Aux() ? Aux()->IsWideRange() : true; }
std::string ScpiNumEntry::GetTitle() { return Aux() ? Aux()->GetTitle() : std::string(); }
std::string ScpiNumEntry::GetUnit() { return Aux() ? Aux()->GetUnit() : std::string(); }
bool ScpiNumEntry::IsSecured() { return Aux() ? Aux()->IsSecured() : false; }
std::string ScpiNumEntry::GetStepName() { return Aux() ? Aux()->GetStepName() : std::string(); }
std::string ScpiNumEntry::GetStepNameEx() { return Aux() ? Aux()->GetStepNameEx() : std::string(); }

// ---- string entry -----------------------------------------------------------------

void ScpiStrEntry::Attach(ScpiItem* item) {
  // This check is what makes the cast to ScpiVar_STR in GetMaxLength valid.
  if (STX_VERIFY_MSG(item && item->GetType() == ScpiItem::T_STR, "string entry attached to an item that is no string"))
    item_ = item;
}

void ScpiStrEntry::SetValue(const std::string& text) {
  if (!STX_VERIFY_MSG(item_, "item_")) return;
  // Exceptions from the stream pass on to the caller; the entry control is not told from here.
  ScpiStream stream = ScpiStreamOnItem(item_);
  stream << text;
  stream.Command();
}

std::string ScpiStrEntry::GetValue() {
  std::string text;
  if (STX_VERIFY_MSG(item_, "item_")) ScpiStreamOnItem(item_).Query() >> text;
  return text;
}

int ScpiStrEntry::GetMaxLength() {
  return STX_VERIFY_MSG(item_, "item_") ? static_cast<const ScpiVar_STR*>(item_)->GetMaxLen() : 0;
}

std::string ScpiStrEntry::GetTitle() { return ScpiEntry::GetEntryTitle(item_); }

}  // namespace ScpiMgr

// ---- entry layer ------------------------------------------------------------------

void ScpiEntry::SetEntryCtrl(std::unique_ptr<ScpiMgr::IEntryCtrl> ctrl) { Layer().ctrl = std::move(ctrl); }
ScpiMgr::IEntryCtrl* ScpiEntry::GetEntryCtrl() { return Layer().ctrl.get(); }
bool ScpiEntry::IsWideRangeEntry() { return Layer().wideRange; }

void ScpiEntry::OpenEntry(ScpiStream& stream) {
  ScpiMgr::IEntryCtrl* ctrl = GetEntryCtrl();
  // The control is checked before an entry is attached, so without a window neither the shared
  // entries nor the wide-range flag change.
  if (!STX_VERIFY_MSG(ctrl, "no entry window to open the entry in")) return;
  ScpiItem* item = stream.Item();
  // A stream without an item is treated as a node, which leads to the assertion below.
  const int type = item ? item->GetType() : ScpiItem::T_NODE;
  if (type == ScpiItem::T_INT || type == ScpiItem::T_REAL)
    ctrl->OpenNumEntry(GetNumEntry(item));
  else if (type == ScpiItem::T_STR)
    ctrl->OpenStrEntry(GetStrEntry(item));
  else
    STX_ASSERT_MSG(false, "entry opened for an item that is no number or string");
}

ScpiMgr::ScpiNumEntry* ScpiEntry::GetNumEntry(ScpiItem* item) {
  // Items without a registered entry share this one. A later call attaches it to another item, so
  // a returned pointer describes the item of the latest call and must not be deleted.
  static const auto shared = std::make_unique<ScpiMgr::ScpiNumEntry>();
  ScpiMgr::ScpiNumEntry* entry = FindRegisteredNumEntry(item);
  if (!entry) entry = shared.get();
  entry->Attach(item);
  // Set before the entry is returned, so IsWideRangeEntry already answers for this item when
  // OpenEntry calls the control.
  Layer().wideRange = entry->IsWideRange();
  return entry;
}

ScpiMgr::ScpiStrEntry* ScpiEntry::GetStrEntry(ScpiItem* item) {
  static const auto shared = std::make_unique<ScpiMgr::ScpiStrEntry>();
  ScpiMgr::ScpiStrEntry* entry = FindRegisteredStrEntry(item);
  if (!entry) entry = shared.get();
  entry->Attach(item);
  return entry;
}

std::string ScpiEntry::GetEntryTitle(const ScpiItem* item) {
  if (!STX_VERIFY_MSG(item, "entry title asked for no item")) return {};
  std::string title = item->GetLabel();
  if (!title.empty()) return title;
  // Without a label the key serves, with a capital first and the rest in lower case: "FREQ" gives
  // "Freq".
  title = item->GetKey();
  for (size_t i = 0; i < title.size(); ++i) {
    // The character functions are undefined for negative values other than EOF, so a char above
    // 127 must be made unsigned first.
    const auto c = static_cast<unsigned char>(title[i]);
    title[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return title;
}
