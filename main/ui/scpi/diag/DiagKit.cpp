#include "ui/scpi/diag/DiagKit.h"

#include <algorithm>
#include <cctype>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"

namespace BrellDiag {

Row Leaf(std::string name, std::unique_ptr<ScpiItem> item) { return Row{std::move(name), std::move(item), 0, {}}; }

Row OptionalLeaf(std::string name, std::unique_ptr<ScpiItem> item) {
  return Row{std::move(name), std::move(item), 0, {}, true};
}

Row Family(std::string name, int count, std::function<std::unique_ptr<ScpiItem>(int instance)> make) {
  return Row{std::move(name), nullptr, count, std::move(make)};
}

void AddRows(ScpiNode& node, RowList rows) {
  for (Row& row : rows) {
    if (row.family) {
      for (int i = 1; i <= row.count; ++i) node.AddIndexedChild(row.family(i), row.name, i, row.count);
    } else {
      // After AddChild, which gives the child its parent's flags.
      ScpiItem& child = node.AddChild(std::move(row.item), row.name);
      if (row.optional) child.SetOptional();
    }
  }
}

namespace {

// A node that adds its rows at Init (after its own flags are in place, so
// its children inherit them).
class RowNode final : public ScpiNode {
 public:
  RowNode(RowList rows, bool optional) : rows_(std::move(rows)), optional_(optional) {}
  void Init() override {
    if (optional_) SetOptional();
    AddRows(*this, std::move(rows_));
    rows_.clear();
  }

 private:
  RowList rows_;
  bool optional_;
};

}  // namespace

std::unique_ptr<ScpiItem> Node(RowList rows, bool optional) {
  return std::make_unique<RowNode>(std::move(rows), optional);
}

std::unique_ptr<ScpiItem> BuiltNode(std::function<void(ScpiNode&)> build) {
  return std::make_unique<BrellScpiMeas::FnNode>(std::move(build));
}

// ---- leaves -----------------------------------------------------------------

void StrLeaf::Init() {
  SetValueAndMaxLen(initial_, maxLen_, false);
  InitAttr();
}

void LongTextLeaf::Init() {
  if (description_) SetDescription(description_);
  if (text_) BrellScpiMeas::DeclareHardware(*this);
  SetQueryOnly();
  SetKeepOnPreset(true);
  SetNoSave();
  SetNoPreset();
}

namespace {

// Cut at the first NUL; control bytes other than the line feed become
// blanks, so the answer stays one printable response with its lines.
std::string Printable(std::string text) {
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\n' && (byte < 0x20 || byte == 0x7F)) c = ' ';
  }
  return text;
}

}  // namespace

void LongTextLeaf::Query(ScpiArgs& args) {
  value_ = text_ ? Printable(text_(*this)) : std::string();
  args << value_;
}

void ArrayLeaf::Init() {
  if (!sizeVar_.empty())
    SetSizeVar(sizeVar_);
  else
    SetSize(std::max(size_, 0));
  InitAttr();
}

namespace {

// A leaf that runs a function may meet a board that refuses: it declares
// the System error (RaiseIfRefused), and a set refused leaves the value
// the board still holds.
LeafAttr Declaring(LeafAttr attr, bool runs) {
  attr.hardware = attr.hardware || runs;
  attr.keepOnRefusal = true;
  return attr;
}

}  // namespace

std::unique_ptr<ScpiItem> Bool(const LeafAttr& attr, bool initial, ApplyFn<bool> apply, UpdateFn<bool> update) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<BrellScpiMeas::BoolLeaf>(a, initial, std::move(apply), std::move(update));
}
std::unique_ptr<ScpiItem> Int(const LeafAttr& attr, const NumRange& range, ApplyFn<long> apply,
                              UpdateFn<long> update) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<BrellScpiMeas::IntLeaf>(a, range, std::move(apply), std::move(update));
}
std::unique_ptr<ScpiItem> Int(const LeafAttr& attr, std::vector<long> list, long initial, ApplyFn<long> apply,
                              UpdateFn<long> update) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<BrellScpiMeas::IntLeaf>(a, std::move(list), initial, std::move(apply), std::move(update));
}
std::unique_ptr<ScpiItem> Real(const LeafAttr& attr, const NumRange& range, ApplyFn<double> apply,
                               UpdateFn<double> update) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<BrellScpiMeas::RealLeaf>(a, range, std::move(apply), std::move(update));
}
std::unique_ptr<ScpiItem> Real(const LeafAttr& attr, std::vector<double> list, double initial,
                               ApplyFn<double> apply, UpdateFn<double> update) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<BrellScpiMeas::RealLeaf>(a, std::move(list), initial, nullptr, std::move(apply),
                                                   std::move(update));
}
std::unique_ptr<ScpiItem> Enum(const LeafAttr& attr, std::string choices, std::string initial,
                               ApplyFn<ScpiEnum> apply, UpdateFn<ScpiEnum> update) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<BrellScpiMeas::EnumLeaf>(a, std::move(choices), std::move(initial), std::move(apply),
                                                   std::move(update));
}
std::unique_ptr<ScpiItem> Str(const LeafAttr& attr, std::string initial, ApplyFn<std::string> apply,
                              UpdateFn<std::string> update) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<StrLeaf>(a, std::move(initial), std::move(apply), std::move(update));
}
std::unique_ptr<ScpiItem> Array(const LeafAttr& attr, int size, UpdateFn<ScpiArray> update,
                                ApplyFn<ScpiArray> apply) {
  const LeafAttr a = Declaring(attr, apply || update);
  return std::make_unique<ArrayLeaf>(a, size, std::string(), std::move(apply), std::move(update));
}
std::unique_ptr<ScpiItem> Action(const LeafAttr& attr, std::function<void(ScpiItem& leaf)> action,
                                 std::vector<int> errors) {
  const LeafAttr a = Declaring(attr, static_cast<bool>(action));
  return std::make_unique<BrellScpiMeas::ActionLeaf>(a, std::move(action), std::move(errors));
}

// ---- methods ----------------------------------------------------------------

Method::Method(const LeafAttr& attr, RowList parameters, RowList outputs, BodyFn apply, BodyFn update,
               std::vector<int> errors)
    : attr_(attr),
      parameters_(std::move(parameters)),
      outputs_(std::move(outputs)),
      apply_(std::move(apply)),
      update_(std::move(update)),
      errors_(std::move(errors)) {}

void Method::Init() {
  if (attr_.description) SetDescription(attr_.description);
  bMeasRestart = attr_.restart;
  for (int number : errors_) AddErrorNumber(number);
  if (apply_ || update_) BrellScpiMeas::DeclareHardware(*this);
  AddRows(*this, std::move(parameters_));
  if (!outputs_.empty()) MarkParametersSetOnly();
  AddRows(*this, std::move(outputs_));
  if (!apply_) SetQueryOnly();
  if (!update_) SetSetOnly();
}

void Method::Apply() {
  if (apply_) apply_(*this);
}

void Method::Update() {
  if (update_) update_(*this);
}

std::unique_ptr<ScpiItem> IntParam(long min, long max) {
  return Int({.keepOnPreset = true}, {static_cast<double>(min), static_cast<double>(max), 0, 1});
}
std::unique_ptr<ScpiItem> StrictIntParam(long min, long max) {
  return Int({.keepOnPreset = true}, {static_cast<double>(min), static_cast<double>(max), 0, 1, nullptr, false});
}
std::unique_ptr<ScpiItem> RealParam() {
  return Real({.keepOnPreset = true}, {-1e300, 1e300, 0, 0});
}
std::unique_ptr<ScpiItem> BoolParam() { return Bool({.keepOnPreset = true}, false); }
std::unique_ptr<ScpiItem> StrParam() { return Str({.keepOnPreset = true}); }
std::unique_ptr<ScpiItem> EnumParam(std::string choices, std::string initial) {
  return Enum({.keepOnPreset = true}, std::move(choices), std::move(initial));
}

namespace {

template <class T>
T ReadChild(ScpiItem& method, std::string_view name) {
  T value{};
  ScpiLeafOnly(name, &method).Query() >> value;
  return value;
}

}  // namespace

long ParamInt(ScpiItem& method, std::string_view name) { return ReadChild<long>(method, name); }
double ParamReal(ScpiItem& method, std::string_view name) { return ReadChild<double>(method, name); }
bool ParamBool(ScpiItem& method, std::string_view name) { return ReadChild<bool>(method, name); }
std::string ParamStr(ScpiItem& method, std::string_view name) { return ReadChild<std::string>(method, name); }
std::string ParamEnum(ScpiItem& method, std::string_view name) { return ReadChild<ScpiEnum>(method, name).str(); }

void SetOutput(ScpiItem& method, std::string_view name, long value) {
  ScpiLeafOnly(name, &method).operator<<(value).Command();
}
void SetOutput(ScpiItem& method, std::string_view name, double value) {
  ScpiLeafOnly(name, &method).operator<<(value).Command();
}
void SetOutput(ScpiItem& method, std::string_view name, bool value) {
  ScpiLeafOnly(name, &method).operator<<(value).Command();
}
void SetOutput(ScpiItem& method, std::string_view name, const std::string& value) {
  ScpiLeafOnly(name, &method).operator<<(value).Command();
}

// ---- choice-to-code tables --------------------------------------------------

std::string ChoicesOf(std::span<const ChoiceCode> table) {
  std::string text;
  for (const ChoiceCode& choice : table) {
    if (!text.empty()) text += '|';
    text += choice.name;
  }
  return text;
}

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int CodeOf(std::span<const ChoiceCode> table, std::string_view name, const ScpiItem& item) {
  const std::string wanted = Upper(name);
  for (const ChoiceCode& choice : table)
    if (Upper(choice.name) == wanted || Upper(ShortMnemonic(choice.name)) == wanted) return choice.code;
  ThrowScpiError(scpi_errors::kIllegalParameterValue, &item);
}

// ---- channels and controllers -----------------------------------------------

int ChannelOf(const ScpiItem& item) { return item.AncestorIndex("CHANnel") == 1 ? 0 : 1; }

namespace {

template <class T, class Get>
T& Fetch(const ScpiItem& item, Get get) {
  T* ctrl = nullptr;
  if (FAILED(get(&ctrl)) || !ctrl) ThrowScpiError(scpi_errors::kExecutionError, &item);
  return *ctrl;
}

}  // namespace

IMeasCtrl& Meas(const ScpiItem& item) {
  return Fetch<IMeasCtrl>(item, [](IMeasCtrl** out) { return GetMeasCtrl(out); });
}
IA1Ctrl& A1(const ScpiItem& item) {
  return Fetch<IA1Ctrl>(item, [](IA1Ctrl** out) { return GetA1Ctrl(out); });
}
IA2Ctrl& A2(const ScpiItem& item) {
  return Fetch<IA2Ctrl>(item, [](IA2Ctrl** out) { return GetA2Ctrl(out); });
}
IA3CtrlEx& A3(const ScpiItem& item) {
  return Fetch<IA3CtrlEx>(item, [](IA3CtrlEx** out) { return GetA3Ctrl(out); });
}
IA4Ctrl& A4(const ScpiItem& item, int channel) {
  return Fetch<IA4Ctrl>(item, [channel](IA4Ctrl** out) { return GetA4Ctrl(channel, out); });
}
IA6CtrlEx& A6(const ScpiItem& item) {
  return Fetch<IA6CtrlEx>(item, [](IA6CtrlEx** out) { return GetA6Ctrl(out); });
}
IKelvoCtrl& Kelvo(const ScpiItem& item) {
  return Fetch<IKelvoCtrl>(item, [](IKelvoCtrl** out) { return GetKelvoCtrl(out); });
}

// ---- sweep hold -------------------------------------------------------------

namespace {
constexpr const char* kContinuous = "INIT:instr:CONT";
}

SweepHold::SweepHold(Kind kind) {
  if (kind == kRestore) {
    bool on = false;
    Scpi(kContinuous).Query() >> on;
    saved_ = on;
  }
  if (kind != kAbort) Scpi(kContinuous).operator<<(false).Command();
  Scpi("ABOR").Command();
}

SweepHold::~SweepHold() {
  if (!saved_) return;
  try {
    Scpi(kContinuous).operator<<(*saved_).Command();
  } catch (const ScpiException&) {
    // The error of the measurement itself is the one to report.
  }
}

}  // namespace BrellDiag
