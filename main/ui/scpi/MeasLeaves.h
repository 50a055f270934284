#pragma once
// The leaves of the measurement roots as data: a leaf is its attributes
// (description, restart, priority, security mask, save and preset flags,
// label), its value's range or choices, what a set does (Apply) and where
// a query reads the value back (Update). The subtrees are lists of such
// leaves with small functions, not a class per command.
//
// Apply gets the leaf and its new value, already validated. Update answers
// the value the instrument holds, or nothing to keep the value last set
// (no instrument, or a setting that is not read back). A leaf whose value
// goes to the hardware declares the System error (LeafAttr::hardware) and
// raises it when the hardware refuses the value or cannot read it back
// (RaiseIfRefused).
//
// Thread: the UI thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiVar.h"
#include "base/BrellConst.h"
#include "hw/analog/common/ana_status.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace BrellScpiMeas {

struct LeafAttr {
  const char* description = nullptr;
  // Setting it pauses and resumes the measurement (bMeasRestart).
  bool restart = false;
  int priority = ScpiItem::kDefaultPriority;
  // -1 keeps the leaf base's mask (2 numbers, 0 others); 1 marks a
  // frequency value.
  int securityMask = -1;
  bool save = true;
  bool preset = true;
  bool queryOnly = false;
  bool keepOnPreset = false;
  bool setOnly = false;
  // The mnemonic may be left out of a path ("[:NAME]").
  bool optional = false;
  const char* label = nullptr;
  // The value goes to the hardware: the leaf declares the System error,
  // which RaiseIfRefused raises.
  bool hardware = false;
  // The value is what the board holds: a set, preset or step the hardware
  // refused leaves the leaf at the value it had (the service leaves; a
  // measurement setting instead reads back as given and is sent again).
  bool keepOnRefusal = false;
};

// A status of the hardware controllers for a leaf's value: a failure (the
// hardware refused the value, or could not read it back) raises the System
// error on the leaf, which declares it (LeafAttr::hardware); inside a
// preset or recall it is noted for the pass's owner instead
// (ui/scpi/ResetGuard.h).
void RaiseIfRefused(AnaHw::Status status, const ScpiItem& leaf);
// Runs a leaf's apply; when the hardware refused it (the System error
// raised, or a refusal noted inside a preset or recall) keep runs first,
// and a raised error passes on.
void ApplyNotingRefusal(const std::function<void()>& apply, const std::function<void()>& keep);
// The same, answering whether the hardware refused: inside a preset or
// recall, where the refusal is noted and the pass goes on, the caller
// skips what depended on it (a read that was refused is never written
// back: its value was not read).
[[nodiscard]] bool Refused(AnaHw::Status status, const ScpiItem& leaf);
// Declares that System error on an item (in its Init).
void DeclareHardware(ScpiItem& item);

// A numeric range; values outside it are clipped (clip) or refused with
// -222, values inside rounded to the resolution.
struct NumRange {
  double min;
  double max;
  double def;
  double res;
  const char* unit = nullptr;
  bool clip = true;
};

// The range of a leaf whose limits and preset are a record of the model's
// limits (base/BrellGlobals.h); resolution < 0 takes the record's.
constexpr NumRange RangeOf(const BrellConst::RangeRec& rec, const char* unit, double resolution = -1) {
  return {rec.minimum, rec.maximum, rec.preset, resolution < 0 ? rec.resolution : resolution, unit};
}

template <class Base>
class FnLeaf : public brell_ScpiVar<Base> {
 public:
  using Value = typename Base::ValueType;
  using ApplyFn = std::function<void(ScpiItem& leaf, const Value& value)>;
  using UpdateFn = std::function<std::optional<Value>(ScpiItem& leaf)>;

  FnLeaf(const LeafAttr& attr, ApplyFn apply, UpdateFn update)
      : attr_(attr), apply_(std::move(apply)), update_(std::move(update)) {}

  void Set(ScpiArgs& args) override {
    Remember();
    Base::Set(args);
  }
  void Refresh() override {
    Remember();
    Base::Refresh();
  }
  void Preset() override {
    Remember();
    Base::Preset();
  }
  void Apply() override {
    if (!apply_) return;
    if (!attr_.keepOnRefusal) {
      apply_(*this, this->value_);
      return;
    }
    ApplyNotingRefusal([this] { apply_(*this, this->value_); }, [this] { this->value_ = before_; });
  }
  void Update() override {
    if (!update_) return;
    if (std::optional<Value> v = update_(*this)) this->value_ = std::move(*v);
  }

 protected:
  // The attributes, after the value's own set-up.
  void InitAttr() {
    if (attr_.description) this->SetDescription(attr_.description);
    this->bMeasRestart = attr_.restart;
    this->SetPriority(attr_.priority);
    if (attr_.securityMask >= 0) this->SetSecurityMask(attr_.securityMask);
    if (!attr_.save) this->SetNoSave();
    if (!attr_.preset) this->SetNoPreset();
    if (attr_.queryOnly) this->SetQueryOnly();
    if (attr_.setOnly) this->SetSetOnly();
    if (attr_.optional) this->SetOptional();
    if (attr_.keepOnPreset) this->SetKeepOnPreset(true);
    if (attr_.label) this->SetLabel(attr_.label);
    if (attr_.hardware) DeclareHardware(*this);
  }

 private:
  void Remember() {
    if (attr_.keepOnRefusal) before_ = this->value_;
  }

  LeafAttr attr_;
  ApplyFn apply_;
  UpdateFn update_;
  Value before_{};  // the value before the set in progress (keepOnRefusal)
};

class RealLeaf final : public FnLeaf<ScpiVar_REAL> {
 public:
  RealLeaf(const LeafAttr& attr, const NumRange& range, ApplyFn apply, UpdateFn update)
      : FnLeaf(attr, std::move(apply), std::move(update)), range_(range) {}
  // A list leaf: a value becomes the first listed value not below it.
  RealLeaf(const LeafAttr& attr, std::vector<double> list, double initial, const char* unit, ApplyFn apply,
           UpdateFn update)
      : FnLeaf(attr, std::move(apply), std::move(update)),
        range_{0, 0, initial, 0, unit, true},
        list_(std::move(list)) {}
  void Init() override;
  // A check of its own in place of the range's: it returns true when it
  // has taken the value (a form of the setting whose bounds lie elsewhere),
  // false to leave the value to the range.
  using ValidateFn = std::function<bool(ScpiItem& leaf, double& value)>;
  void SetValidate(ValidateFn validate) { validate_ = std::move(validate); }
  void Validate(double& value) override;

 private:
  NumRange range_;
  std::vector<double> list_;
  ValidateFn validate_;
};

class IntLeaf final : public FnLeaf<ScpiVar_INT> {
 public:
  IntLeaf(const LeafAttr& attr, const NumRange& range, ApplyFn apply, UpdateFn update)
      : FnLeaf(attr, std::move(apply), std::move(update)), range_(range) {}
  IntLeaf(const LeafAttr& attr, std::vector<long> list, long initial, ApplyFn apply, UpdateFn update)
      : FnLeaf(attr, std::move(apply), std::move(update)),
        range_{0, 0, static_cast<double>(initial), 1},
        list_(std::move(list)) {}
  void Init() override;
  // A name the array leaves size themselves by (RegisterScpiVarName); a
  // name ending in "_x3" stands for three times the value (arrays of three
  // values per point). Registered by Init, before the tree's second pass.
  void AddVarName(std::string name) { varNames_.push_back(std::move(name)); }
  double Convert(std::string_view name, double value) const override;

 private:
  NumRange range_;
  std::vector<long> list_;
  std::vector<std::string> varNames_;
};

class BoolLeaf final : public FnLeaf<ScpiVar_BOOL> {
 public:
  BoolLeaf(const LeafAttr& attr, bool initial, ApplyFn apply, UpdateFn update)
      : FnLeaf(attr, std::move(apply), std::move(update)), initial_(initial) {}
  void Init() override;

 private:
  bool initial_;
};

// Apply and Update speak mnemonics of the list.
class EnumLeaf final : public FnLeaf<ScpiVar_ENUM> {
 public:
  // initial: a mnemonic of the list, or empty for no value (a leaf that
  // keeps its value on preset).
  EnumLeaf(const LeafAttr& attr, std::string choices, std::string initial, ApplyFn apply, UpdateFn update,
           std::string labels = {})
      : FnLeaf(attr, std::move(apply), std::move(update)),
        choices_(std::move(choices)),
        initial_(std::move(initial)),
        labels_(std::move(labels)) {}
  void Init() override;

 private:
  std::string choices_;
  std::string initial_;
  std::string labels_;
};

// A command without parameters; errors: the numbers it may throw.
class ActionLeaf final : public ScpiMethod {
 public:
  using ActionFn = std::function<void(ScpiItem& leaf)>;
  ActionLeaf(const LeafAttr& attr, ActionFn action, std::vector<int> errors = {})
      : attr_(attr), action_(std::move(action)), errors_(std::move(errors)) {}
  void Init() override;
  void Apply() override {
    if (action_) action_(*this);
  }

 private:
  LeafAttr attr_;
  ActionFn action_;
  std::vector<int> errors_;
};

// A plain node whose children a function adds.
class FnNode final : public ScpiNode {
 public:
  explicit FnNode(std::function<void(ScpiNode&)> build, bool optional = false)
      : build_(std::move(build)), optional_(optional) {}
  void Init() override;

 private:
  std::function<void(ScpiNode&)> build_;
  bool optional_;
};

}  // namespace BrellScpiMeas
