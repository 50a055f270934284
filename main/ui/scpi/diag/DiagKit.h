#pragma once
// The service kit: what every subtree under DIAGnostic is built from.
//
// A subtree is a list of rows, not a class per node. A row names a child
// and makes it from the leaf kit (ui/scpi/MeasLeaves.h); a node lists its
// rows in the order they are added. A board's service leaves are written
// once in the board's own source (diag_<board>.cpp), its builder declared
// in DiagTree.h and named in the board's row of kServiceRows
// (diag_svc.cpp: {"A6", &BuildA6}). They look like this:
//
//   void BuildA6(ScpiNode& a6) {
//     AddRows(a6, Rows(Family("CHANnel", 2, [](int) {
//       return Node(Leaf("IF", Node(Leaf("FAMP",
//           Int({.description = "Set IF 1st Amp. Gain", .keepOnPreset = true}, {10, 15, 20}, 0,
//               Sets(A6, &IA6CtrlEx::SetChannelIffamp, kChannel, kValue),
//               Gets(A6, &IA6CtrlEx::GetChannelIffamp, kChannel, kValue))))));
//     })));
//   }
//
// A leaf's board calls are data too (BoardCalls.h). The rules the rows
// keep:
// - Controllers are fetched anew at every call (Meas, A1 … A6, Kelvo);
//   none published is -200 on the item.
// - Read back: a dummy getter often writes nothing, so an Update starts
//   its out-variable at the leaf's value (Gets, ReadBack; counts and
//   measurements at 0: Reads) and such a query answers the value last set.
// - Channel rule: below CHANnel<n>, n = 1 is channel 0, any other 1.
// - A method lists its parameters, then its outputs (Method); its bodies
//   read parameters and write outputs leaf-only, relative to the method.
// - A choice list and the codes it stands for are one table (ChoiceCode):
//   the leaf's choices are derived from it, a name outside it is -224.
// - A command that must not run under a sweep opens a SweepHold.
// - A board or downconverter that refuses a set or a read raises the
//   System error (Call of BoardCalls.h, RaiseIfRefused): a refused set
//   reads back as the board holds it, a refused read answers nothing.
//   Every leaf and method of the kit declares that error. A leaf that
//   reads a board's word to change a field of it writes nothing when the
//   read was refused (CallRefused), also inside a preset or recall, where
//   the refusal does not raise.
//
// Thread: the UI thread (SCPI execution), like the whole tree.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ui/scpi/MeasLeaves.h"

class IMeasCtrl;
class IA1Ctrl;
class IA2Ctrl;
class IA3CtrlEx;
class IA4Ctrl;
class IA6CtrlEx;
class IKelvoCtrl;

namespace BrellDiag {

using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RaiseIfRefused;
using BrellScpiMeas::Refused;

// ---- rows -------------------------------------------------------------------

// One child of a node: a name and the item, or a family of count instances
// (name1 … nameN with the index link "name") made by family(instance).
struct Row {
  std::string name;
  std::unique_ptr<ScpiItem> item;
  int count = 0;
  std::function<std::unique_ptr<ScpiItem>(int instance)> family;
  bool optional = false;
};
using RowList = std::vector<Row>;

Row Leaf(std::string name, std::unique_ptr<ScpiItem> item);
// A child written "[...]" in the syntax: its parent's path alone
// addresses it (AFC:LOG ON for AFC:LOG:STATe ON).
Row OptionalLeaf(std::string name, std::unique_ptr<ScpiItem> item);
Row Family(std::string name, int count, std::function<std::unique_ptr<ScpiItem>(int instance)> make);

// A braced list cannot move its elements out: Rows(Leaf(…), Leaf(…)).
template <class... R>
RowList Rows(R&&... rows) {
  RowList list;
  list.reserve(sizeof...(rows));
  (list.push_back(std::forward<R>(rows)), ...);
  return list;
}

// Adds the rows to node in their order.
void AddRows(ScpiNode& node, RowList rows);

// A node whose children are the rows; optional marks it "[...]" in the
// syntax, so its parent's path alone addresses its first child.
std::unique_ptr<ScpiItem> Node(RowList rows, bool optional = false);
template <class... R>
std::unique_ptr<ScpiItem> Node(Row first, R&&... rows) {
  return Node(Rows(std::move(first), std::forward<R>(rows)...));
}
// A node whose children a function adds (a subtree with a builder).
std::unique_ptr<ScpiItem> BuiltNode(std::function<void(ScpiNode&)> build);

// ---- leaves -----------------------------------------------------------------

template <class Value>
using ApplyFn = std::function<void(ScpiItem& leaf, const Value& value)>;
template <class Value>
using UpdateFn = std::function<std::optional<Value>(ScpiItem& leaf)>;

// A text leaf; maxLen as the platform's string leaf (at most 2000).
class StrLeaf final : public BrellScpiMeas::FnLeaf<ScpiVar_STR> {
 public:
  StrLeaf(const LeafAttr& attr, std::string initial, ApplyFn apply, UpdateFn update, int maxLen = 254)
      : FnLeaf(attr, std::move(apply), std::move(update)), initial_(std::move(initial)), maxLen_(maxLen) {}
  void Init() override;

 private:
  std::string initial_;
  int maxLen_;
};

// A query-only text longer than a string leaf holds (logs): the whole
// text is answered, line feeds kept, other control bytes blanked, cut at
// the first NUL.
class LongTextLeaf final : public brell_ScpiVar<ScpiVar_STR> {
 public:
  using TextFn = std::function<std::string(ScpiItem& leaf)>;
  LongTextLeaf(const char* description, TextFn text) : description_(description), text_(std::move(text)) {}
  void Init() override;
  void Query(ScpiArgs& args) override;

 private:
  const char* description_;
  TextFn text_;
};

// A list of reals; size: a fixed element count (>= 0) or, with sizeVar,
// the count a registered variable gives.
class ArrayLeaf final : public BrellScpiMeas::FnLeaf<ScpiVar_ARRAY> {
 public:
  ArrayLeaf(const LeafAttr& attr, int size, std::string sizeVar, ApplyFn apply, UpdateFn update)
      : FnLeaf(attr, std::move(apply), std::move(update)), size_(size), sizeVar_(std::move(sizeVar)) {}
  void Init() override;

 private:
  int size_;
  std::string sizeVar_;
};

std::unique_ptr<ScpiItem> Bool(const LeafAttr& attr, bool initial, ApplyFn<bool> apply = {},
                               UpdateFn<bool> update = {});
std::unique_ptr<ScpiItem> Int(const LeafAttr& attr, const NumRange& range, ApplyFn<long> apply = {},
                              UpdateFn<long> update = {});
std::unique_ptr<ScpiItem> Int(const LeafAttr& attr, std::vector<long> list, long initial, ApplyFn<long> apply = {},
                              UpdateFn<long> update = {});
std::unique_ptr<ScpiItem> Real(const LeafAttr& attr, const NumRange& range, ApplyFn<double> apply = {},
                               UpdateFn<double> update = {});
std::unique_ptr<ScpiItem> Real(const LeafAttr& attr, std::vector<double> list, double initial,
                               ApplyFn<double> apply = {}, UpdateFn<double> update = {});
std::unique_ptr<ScpiItem> Enum(const LeafAttr& attr, std::string choices, std::string initial,
                               ApplyFn<ScpiEnum> apply = {}, UpdateFn<ScpiEnum> update = {});
std::unique_ptr<ScpiItem> Str(const LeafAttr& attr, std::string initial = {}, ApplyFn<std::string> apply = {},
                              UpdateFn<std::string> update = {});
std::unique_ptr<ScpiItem> Array(const LeafAttr& attr, int size, UpdateFn<ScpiArray> update,
                                ApplyFn<ScpiArray> apply = {});
std::unique_ptr<ScpiItem> Action(const LeafAttr& attr, std::function<void(ScpiItem& leaf)> action,
                                 std::vector<int> errors = {});

// The read-back rule: an Update that hands get an out-variable holding the
// leaf's value (converted to Out), so a getter that writes nothing leaves
// the value last set.
template <class Value, class Out = Value>
UpdateFn<Value> ReadBack(std::function<void(ScpiItem& leaf, Out* out)> get) {
  return [get = std::move(get)](ScpiItem& leaf) -> std::optional<Value> {
    Out out = static_cast<Out>(static_cast<ScpiVar_<Value>&>(leaf).GetValue());
    get(leaf, &out);
    return static_cast<Value>(out);
  };
}

// ---- methods ----------------------------------------------------------------

// A command whose children are its parameters (set by the query form too)
// and then its outputs. apply runs for the set form (it reads every child,
// the outputs included); update computes the outputs of the query form.
class Method final : public ScpiMethod {
 public:
  using BodyFn = std::function<void(ScpiItem& method)>;
  Method(const LeafAttr& attr, RowList parameters, RowList outputs, BodyFn apply, BodyFn update,
         std::vector<int> errors = {});
  void Init() override;
  void Apply() override;
  void Update() override;

 private:
  LeafAttr attr_;
  RowList parameters_;
  RowList outputs_;
  BodyFn apply_;
  BodyFn update_;
  std::vector<int> errors_;
};

// The usual parameter and output leaves of a method: value 0, kept on
// preset, integers over the whole 32-bit range and clipped.
std::unique_ptr<ScpiItem> IntParam(long min = -2147483648L, long max = 2147483647L);
// An integer parameter that is never clipped: a value outside min..max (a
// register or slot that does not exist, a word too wide) is refused with
// -222 before the method runs.
std::unique_ptr<ScpiItem> StrictIntParam(long min, long max);
std::unique_ptr<ScpiItem> RealParam();
std::unique_ptr<ScpiItem> BoolParam();
std::unique_ptr<ScpiItem> StrParam();
std::unique_ptr<ScpiItem> EnumParam(std::string choices, std::string initial);

// A child of method read with a leaf-only query, relative to the method.
long ParamInt(ScpiItem& method, std::string_view name);
double ParamReal(ScpiItem& method, std::string_view name);
bool ParamBool(ScpiItem& method, std::string_view name);
std::string ParamStr(ScpiItem& method, std::string_view name);
std::string ParamEnum(ScpiItem& method, std::string_view name);
// A child of method (an output) written with a leaf-only command.
void SetOutput(ScpiItem& method, std::string_view name, long value);
void SetOutput(ScpiItem& method, std::string_view name, double value);
void SetOutput(ScpiItem& method, std::string_view name, bool value);
void SetOutput(ScpiItem& method, std::string_view name, const std::string& value);

// ---- choice-to-code tables --------------------------------------------------

// A choice of an enumeration and the code the controller takes for it.
struct ChoiceCode {
  const char* name;
  int code;
};
// The choices "A|B|C" of the table, for the enumeration leaf.
std::string ChoicesOf(std::span<const ChoiceCode> table);
// The code of name (upper case or short form as the leaf matched it);
// -224 on item when the table has no such choice.
int CodeOf(std::span<const ChoiceCode> table, std::string_view name, const ScpiItem& item);

// ---- channels and controllers -----------------------------------------------

// Below CHANnel<n>: 0 for n = 1, else 1.
int ChannelOf(const ScpiItem& item);

// The controllers published now; none is -200 on item.
IMeasCtrl& Meas(const ScpiItem& item);
IA1Ctrl& A1(const ScpiItem& item);
IA2Ctrl& A2(const ScpiItem& item);
IA3CtrlEx& A3(const ScpiItem& item);
IA4Ctrl& A4(const ScpiItem& item, int channel);
IA6CtrlEx& A6(const ScpiItem& item);
IKelvoCtrl& Kelvo(const ScpiItem& item);

// ---- sweep hold -------------------------------------------------------------

// Keeps the sweep out of a service measurement for the scope's life.
// kRestore: continuous initiation is saved, switched off and the sweep
// aborted; the saved state comes back on every exit, errors included.
// kStop: switched off and aborted, not restored. kAbort: aborted only.
class SweepHold {
 public:
  enum Kind { kRestore, kStop, kAbort };
  explicit SweepHold(Kind kind = kRestore);
  ~SweepHold();
  SweepHold(const SweepHold&) = delete;
  SweepHold& operator=(const SweepHold&) = delete;

 private:
  std::optional<bool> saved_;
};

}  // namespace BrellDiag
