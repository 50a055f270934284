#pragma once
// What the SENSe, SOURce, ABORt, INITiate and TRIGger roots share: the way
// to the measurement object, the per-mode nodes and the instr link.
//
// Each of the five roots has one node per instrument of every mode, made
// in menu order (PN, SP, FP, TR, AM, BB, USER) as the mode name plus the
// 1-based instrument number ("PN1"), with the hidden "#PN" selection and
// the bare-name link "PN" that AddIndexed adds. What a mode's node holds
// is the root's business: a table with one builder per mode; a mode
// without a builder gets a hidden node without children. The leaves below
// find their instrument by walking up to their mode node.
//
// The instr link stands, at every use, for the child named after the
// instrument of the active measurement window.
//
// Without a measurement object (a tree grown without the instruments) the
// leaves act on nothing: commands are taken, queries answer the value
// last set.
//
// Thread: the UI thread.
#include <array>
#include <optional>
#include <string>
#include <type_traits>

#include "ScpiMgr/ScpiItem.h"
#include "base/BrellConst.h"

class CInstrBase;
class CInstrGlobalParam;
class CMeas;
class IMeasCtrl;

namespace BrellScpiMeas {

// The program's measurement object; null without one.
CMeas* Meas();
// The active instrument; null without a measurement object.
CInstrBase* ActiveInstr();
// The measurement object's global parameters (attenuator, DC outputs,
// AFC); null without a measurement object.
CInstrGlobalParam* GlobalParams();
// change(params) on the global parameters; nothing without them.
template <class Change>
void ChangeGlobalParams(Change&& change) {
  if (CInstrGlobalParam* params = GlobalParams()) change(*params);
}
// read(params) as a leaf's answer; none (the leaf keeps the value last
// set) without the global parameters.
template <class Read>
auto ReadGlobalParams(Read&& read) -> std::optional<std::invoke_result_t<Read, CInstrGlobalParam&>> {
  CInstrGlobalParam* params = GlobalParams();
  if (!params) return std::nullopt;
  return read(*params);
}
// The measurement controller (the simulated one in simulation).
IMeasCtrl& MeasCtrl();

// A root's node of one instrument.
class ModeNode final : public ScpiNode {
 public:
  using Builder = void (*)(ModeNode& node);
  ModeNode(inst_type mode, Builder build) : mode_(mode), build_(build) {}
  void Init() override;
  inst_type Mode() const { return mode_; }
  // "PN1": the mode name and the node's instance number.
  std::string InstrName() const;
  // The instrument of that name; null without a measurement object.
  CInstrBase* Instrument() const;

 private:
  inst_type mode_;
  Builder build_;
};

// One builder per inst_type; null: a hidden node without children.
using ModeBuilders = std::array<ModeNode::Builder, inst_type_max>;
// Adds every mode's instance nodes to root in menu order.
void AddModeNodes(ScpiNode& root, const ModeBuilders& builders);

// The mode node the item lies in; null outside one.
const ModeNode* ModeNodeOf(const ScpiItem& item);
// The instrument of that node; null outside one or without a measurement
// object.
CInstrBase* InstrumentOf(const ScpiItem& item);

// The child of the link's parent named after the instrument of the active
// measurement window; null when there is none.
class ActiveInstrLink final : public ScpiLink {
 public:
  ScpiItem* LinkTarget() override;
};

}  // namespace BrellScpiMeas
