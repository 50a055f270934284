#pragma once
// The parts of the CALCulate tree that the mode nodes add (library
// internal): the all-trace settings, the data node of a trace and the
// measurement-level data node.
//
// Thread: the UI thread (the tree).
#include <functional>
#include <string>
#include <utility>

#include "ScpiMgr/ScpiItem.h"
#include "app/BrellConst.h"

namespace BrellCalc {

// A plain node whose Init runs a builder that adds its children.
class BuildNode : public ScpiNode {
 public:
  explicit BuildNode(std::function<void(ScpiNode&)> build) : build_(std::move(build)) {}
  void Init() override {
    if (build_) build_(*this);
    build_ = nullptr;
  }

 private:
  std::function<void(ScpiNode&)> build_;
};

// ALLTrace with its leaves under a mode node.
void AddAllTrace(ScpiNode& mode, inst_type type);
// The processing settings of a trace (hold, math, smoothing; SP's and
// BB's level format) and FP's and TR's parameter, formats and line, under
// the node of trace t (1-based).
void AddTraceProcessing(ScpiNode& trace, inst_type type);
void AddTraceFormat(ScpiNode& trace, inst_type type, int t);
// DATA:COPY: the trace into a USER trace.
void AddTraceCopy(ScpiNode& data, inst_type type);
// DATA under the node of trace t (1-based) of the mode.
void AddTraceData(ScpiNode& trace, inst_type type, int t);
// BDMarker (the X and Y band markers) under a trace node.
void AddBandMarkers(ScpiNode& trace, inst_type type);
// ALLMarker and MARKer1..10 under a trace node.
void AddMarkers(ScpiNode& trace, inst_type type);
// FUNCtion (the trace's analysis: function shown, range, queries) under a
// trace node.
void AddTraceFunction(ScpiNode& trace, inst_type type);
// DATA under a mode node, or under TR's WIDE (sub 0) or NARRow (sub 1).
void AddModeData(ScpiNode& parent, inst_type type, int sub);

// The size variable of the mode's point count: sub selects TR's wide (0)
// or narrow (1) count, perPoint 3 the names that count three values per
// point (FP, TR narrow).
std::string ModePointsName(inst_type type, int sub, int perPoint, int n);

}  // namespace BrellCalc
