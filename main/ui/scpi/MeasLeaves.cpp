#include "ui/scpi/MeasLeaves.h"

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiTables.h"
#include "ui/scpi/ResetGuard.h"
#include "stx/assert.h"

namespace BrellScpiMeas {

void RealLeaf::Init() {
  if (!list_.empty()) {
    SetDiscrete(list_, range_.def);
  } else {
    min_ = range_.min;
    max_ = range_.max;
    res_ = range_.res;
    clip_ = range_.clip;
    value_ = default_ = range_.def;
  }
  if (range_.unit) SetUnit(range_.unit);
  InitAttr();
}

void IntLeaf::Init() {
  const long initial = static_cast<long>(range_.def);
  if (!list_.empty()) {
    SetDiscrete(list_, initial);
  } else {
    min_ = static_cast<long>(range_.min);
    max_ = static_cast<long>(range_.max);
    res_ = static_cast<long>(range_.res);
    clip_ = range_.clip;
    value_ = default_ = initial;
  }
  InitAttr();
  // Before the second pass, in which the array leaves (under CALCulate,
  // ahead of SENSe and SOURce) size themselves by these names.
  for (const std::string& name : varNames_) RegisterScpiVarName(name, this);
}

void RealLeaf::Validate(double& value) {
  if (validate_ && validate_(*this, value)) return;
  FnLeaf::Validate(value);
}

double IntLeaf::Convert(std::string_view name, double value) const {
  for (const std::string& known : varNames_)
    if (name == known) return known.ends_with("_x3") ? 3 * value : value;
  STX_VERIFY_MSG(false, "no variable of that name on the leaf");
  return value;
}

void BoolLeaf::Init() {
  SetDiscrete(initial_);
  InitAttr();
}

void EnumLeaf::Init() {
  // A leaf kept on preset with no initial choice starts empty.
  InitAttr();
  SetEnumList(initial_.empty() ? ScpiEnum() : ScpiEnum(initial_), choices_);
  if (!labels_.empty()) SetValueLabels(labels_);
}

void ActionLeaf::Init() {
  if (attr_.description) SetDescription(attr_.description);
  bMeasRestart = attr_.restart;
  for (int number : errors_) AddErrorNumber(number);
  if (attr_.hardware) DeclareHardware(*this);
}

// Inside a preset or recall the pass goes on, and its owner reports.
void RaiseIfRefused(AnaHw::Status status, const ScpiItem& leaf) { static_cast<void>(Refused(status, leaf)); }

bool Refused(AnaHw::Status status, const ScpiItem& leaf) {
  if (SUCCEEDED(status)) return false;
  if (!BrellScpiHost::NoteRefusal()) ThrowScpiError(scpi_errors::kSystemError, &leaf);
  return true;
}

void DeclareHardware(ScpiItem& item) { item.AddErrorNumber(scpi_errors::kSystemError); }

void ApplyNotingRefusal(const std::function<void()>& apply, const std::function<void()>& keep) {
  const int noted = BrellScpiHost::RefusalsNoted();
  try {
    apply();
  } catch (const ScpiException& e) {
    if (e.code == ScpiErrorCode(scpi_errors::kSystemError)) keep();
    throw;
  }
  if (BrellScpiHost::RefusalsNoted() != noted) keep();
}

void FnNode::Init() {
  if (optional_) SetOptional();
  if (build_) build_(*this);
}

}  // namespace BrellScpiMeas
