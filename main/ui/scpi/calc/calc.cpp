// The CALCulate root and its mode nodes. Every mode is built by the same
// classes from its row of BrellModes::kModes (name, instruments, traces,
// point limits); the differences between modes are the rows' and the
// array tables' (data.cpp).
#include <string>

#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "base/CommonHost.h"
#include "base/MeasFace.h"
#include "ui/scpi/calc/CalcNodes.h"
#include "ui/scpi/calc/CalcRoot.h"

namespace BrellCalc {
namespace {

// A measurement mode, instance i of the mode's instruments.
class ModeNode : public ScpiNode {
 public:
  explicit ModeNode(inst_type type) : type_(type) {}
  void Init() override {
    const BrellModes::ModeTraits& mode = BrellModes::kModes[type_];
    AddAllTrace(*this, type_);
    for (int t = 1; t <= mode.traces; ++t)
      AddIndexed<BuildNode>("TRACe", t, mode.traces, [this, t](ScpiNode& trace) {
        AddTraceFormat(trace, type_, t);
        AddTraceProcessing(trace, type_);
        AddTraceData(trace, type_, t);
        AddBandMarkers(trace, type_);
        AddMarkers(trace, type_);
        AddLimit(trace, type_, t);
        AddSpurious(trace, type_);
        AddTraceFunction(trace, type_);
      });
    if (type_ == inst_TR) {  // one data node per band
      Add<BuildNode>("NARRow", [this](ScpiNode& node) { AddModeData(node, type_, 1); });
      Add<BuildNode>("WIDE", [this](ScpiNode& node) { AddModeData(node, type_, 0); });
    } else if (type_ != inst_ZZ) {
      AddModeData(*this, type_, -1);
    }
  }

 private:
  inst_type type_;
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
