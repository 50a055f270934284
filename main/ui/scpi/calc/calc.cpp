// The CALCulate root and its mode nodes. Every mode is built by the same
// classes from its row of BrellModes::kModes (name, instruments, traces,
// point limits); the differences between modes are the rows' and the
// array tables' (data.cpp).
#include <string>
#include <vector>

#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "app/BrellModes.h"
#include "instr/InstrBase.h"
#include "instr/InstrTR.h"
#include "instr/MeasFace.h"
#include "ScpiMgr/ScpiVar.h"
#include "ui/scpi/CommonHost.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"
#include "ui/scpi/calc/CalcRoot.h"

namespace BrellCalc {
namespace {

// A mode's point count as its instrument has it, published under the
// size-variable names while no sweep-points leaf (SENSe, SOURce) has
// taken them: the arrays need a variable to size themselves by. Read
// under a name ending in "_x3" it counts three values per point.
class InstrumentPoints : public ScpiVar_INT {
 public:
  InstrumentPoints(inst_type type, int trace, int maxPoints) : type_(type), trace_(trace), maxPoints_(maxPoints) {}
  void Init() override {
    value_ = default_ = 0;
    min_ = 0;
    max_ = maxPoints_;
    SetQueryOnly();
    SetNoPreset();
    SetNoSave();
    SetHidden();
  }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, type_)) value_ = instr->GetPoints(trace_);
  }
  double Convert(std::string_view name, double value) const override {
    return name.ends_with("_x3") ? 3 * value : value;
  }
  // Takes each name nobody has registered yet.
  void Publish(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      if (!ScpiMgr::FindScpiVar(name)) RegisterScpiVarName(name, this);
  }

 private:
  inst_type type_;
  int trace_;
  int maxPoints_;
};

// A measurement mode, instance i of the mode's instruments.
class ModeNode : public ScpiNode {
 public:
  explicit ModeNode(inst_type type) : type_(type) {}
  void Init() override {
    const BrellModes::ModeTraits& mode = BrellModes::kModes[type_];
    AddAllTrace(*this, type_);
    for (int t = 1; t <= mode.traces; ++t)
      AddIndexed<BuildNode>("TRACe", t, mode.traces, [this, t](ScpiNode& trace) { AddTraceData(trace, type_, t); });
    if (type_ == inst_ZZ) return;
    if (type_ == inst_TR) {
      AddSubMode("NARRow", 1, CInstrTR::kNarrowMaxPoints);
      AddSubMode("WIDE", 0, CInstrTR::kWideMaxPoints);
      return;
    }
    AddModeData(*this, type_, -1);
    AddPoints("points", -1, mode.maxPoints);
  }
  // Before any array below reserves its room.
  void PostInit() override {
    ScpiNode::PostInit();
    const int n = GetIndex();
    for (auto& [points, sub] : points_) {
      std::vector<std::string> names{ModePointsName(type_, sub, 1, n)};
      if (type_ == inst_FP || (type_ == inst_TR && sub == 1)) names.push_back(ModePointsName(type_, sub, 3, n));
      points->Publish(names);
    }
  }

 private:
  void AddSubMode(const char* name, int sub, int maxPoints) {
    Add<BuildNode>(name, [this, sub](ScpiNode& node) { AddModeData(node, type_, sub); });
    AddPoints(sub ? "npoints" : "wpoints", sub, maxPoints);
  }
  void AddPoints(const char* name, int sub, int maxPoints) {
    points_.emplace_back(&Add<InstrumentPoints>(name, type_, sub, maxPoints), sub);
  }

  inst_type type_;
  std::vector<std::pair<InstrumentPoints*, int>> points_;
};

// CALCulate:instr: the mode node of the active window's instrument.
class ActiveModeLink : public ScpiLink {
 public:
  ScpiItem* LinkTarget() override {
    if (!BrellScpiHost::HasCommonHost()) return nullptr;
    BrellInstr::IMeasurement* meas = BrellScpiHost::CommonHost().GetMeas();
    BrellInstr::IInstrument* instr = meas ? meas->WindowInstrument() : nullptr;
    return instr ? FindScpiNodeByPath(instr->GetInstrName(), Parent()) : nullptr;
  }
};

}  // namespace
}  // namespace BrellCalc

class SCPI_CALCulate : public ScpiNode {
  void Init() override {
    for (inst_type type : BrellModes::kMenuOrder) {
      const BrellModes::ModeTraits& mode = BrellModes::kModes[type];
      for (int i = 1; i <= mode.channels; ++i) AddIndexed<BrellCalc::ModeNode>(mode.name, i, mode.channels, type);
    }
    Add<BrellCalc::ActiveModeLink>("instr");
  }
};

std::unique_ptr<ScpiItem> CreateScpiRoot_CALCulate() {
  return ScpiMgr::MakeScpiRoot<SCPI_CALCulate>("ui\\scpi\\calc", "CALCulate");
}
