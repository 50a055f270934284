// The counted tables of the CALCulate traces: COUNt, DATA and CLEar over
// a row of CountedTableRow (see CountedTable.h).
#include <string>
#include <string_view>
#include <vector>

#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "stx/string.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CountedTable.h"

namespace BrellCalc {
namespace {

using Values = std::vector<double>;

// The count's variable name of the table under item.
std::string CountVariable(const ScpiItem& item, inst_type type, const CountedTableRow& row) {
  return stx::format("CALC_%s_TRAC%d_%s", InstrNameOf(item, type).c_str(), TraceIndex(item) + 1, row.variable);
}

Values DefaultRow(const CountedTableRow& row) {
  return Values(row.defaultRow.begin(), row.defaultRow.begin() + row.perRow);
}

// Replaces the array's values, keeping the vector's room.
void Take(std::vector<double>& array, const Values& values) { array.assign(values.begin(), values.end()); }

// Hands values to the instrument of the table's trace; nothing without one.
void Store(const ScpiItem& item, inst_type type, const CountedTableRow& row, const Values& values) {
  CInstrBase* instr = ModeInstrument(item, type);
  if (!instr) return;
  const int trace = TraceIndex(item);
  row.set(*instr, trace, values);
  if (row.changed) row.changed(*instr, trace);
}

class TableCount : public brell_ScpiVar<ScpiVar_INT> {
 public:
  TableCount(inst_type type, const CountedTableRow& row) : type_(type), row_(row) {}
  void Init() override {
    SetDescription(row_.countHelp);
    value_ = default_ = 1;
    min_ = 1;
    max_ = row_.maxRows;
    res_ = 1;
    clip_ = true;
    name_ = CountVariable(*this, type_, row_);
    sizeName_ = name_ + row_.sizeSuffix;
    RegisterScpiVarName(name_, this);
    RegisterScpiVarName(sizeName_, this);
  }
  // Keeps the leading rows; a longer table gets rows of the added row.
  void Apply() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    if (!instr) return;
    Values values = row_.get(*instr, TraceIndex(*this));
    const auto wanted = static_cast<size_t>(value_ * row_.perRow);
    if (values.size() > wanted) values.resize(wanted);
    while (values.size() < wanted) values.push_back(row_.addedRow[values.size() % row_.perRow]);
    Store(*this, type_, row_, values);
  }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, type_))
      value_ = static_cast<long>(row_.get(*instr, TraceIndex(*this)).size() / row_.perRow);
  }
  double Convert(std::string_view name, double value) const override {
    return name == sizeName_ ? row_.perRow * value : value;
  }

 private:
  inst_type type_;
  const CountedTableRow& row_;
  std::string name_;
  std::string sizeName_;
};

class TableData : public brell_ScpiVar<ScpiVar_ARRAY> {
 public:
  TableData(inst_type type, const CountedTableRow& row) : type_(type), row_(row) {}
  void Init() override {
    SetDescription(row_.dataHelp);
    SetSizeVar(CountVariable(*this, type_, row_) + row_.sizeSuffix);
  }
  void PostInit() override {
    brell_ScpiVar<ScpiVar_ARRAY>::PostInit();
    Take(Elements(), DefaultRow(row_));
  }
  void Apply() override { Store(*this, type_, row_, Elements()); }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, type_)) Take(Elements(), row_.get(*instr, TraceIndex(*this)));
  }
  // The sibling CLEar does the work, so a preset and a clear agree.
  void Preset() override {
    Take(Elements(), DefaultRow(row_));
    ScpiLeafOnly("CLEar", Parent()).Command();
    Update();
  }

 private:
  inst_type type_;
  const CountedTableRow& row_;
};

}  // namespace

void AddCountedTable(ScpiNode& node, inst_type type, const CountedTableRow& row) {
  if (row.countFirst) node.Add<TableCount>("COUNt", type, row);
  node.Add<TableData>("DATA", type, row);
  if (!row.countFirst) node.Add<TableCount>("COUNt", type, row);
  node.Add<BrellScpiMeas::ActionLeaf>("CLEar", BrellScpiMeas::LeafAttr{.description = row.clearHelp},
                                      [type, &row](ScpiItem& clear) { Store(clear, type, row, DefaultRow(row)); });
}

}  // namespace BrellCalc
