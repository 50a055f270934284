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
#include "base/BrellConst.h"

class CInstrBase;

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
// LIMit (the limit test, its lines and report) under the node of trace t
// (1-based).
void AddLimit(ScpiNode& trace, inst_type type, int t);
// SPURious and spurmemo under a trace node of the modes with spur
// handling (PN, AM, BB); nothing for the others.
void AddSpurious(ScpiNode& trace, inst_type type);
// FUNCtion (the trace's analysis: function shown, range, queries) under a
// trace node.
void AddTraceFunction(ScpiNode& trace, inst_type type);
// DATA under a mode node, or under TR's WIDE (sub 0) or NARRow (sub 1).
void AddModeData(ScpiNode& parent, inst_type type, int sub);

// The size variable of the mode's point count: sub selects TR's wide (0)
// or narrow (1) count, perPoint 3 the names that count three values per
// point (FP, TR narrow).
std::string ModePointsName(inst_type type, int sub, int perPoint, int n);
// The element count of an array sized by sizeVar: the variable's value
// while a leaf is registered under the name, else perPoint values per
// point of the instrument's trace (0 without an instrument).
int ArrayCount(const std::string& sizeVar, CInstrBase* instr, int trace, int perPoint);
// The most points of the mode (TR: of its wide (0) or narrow (1) band).
int ModeMaxPoints(inst_type type, int sub);

// The size variable of trace t's point count (1-based t: TR's first trace
// counts the wide band, the others the narrow one; USER traces their own)
// and the most points it can reach, for the arrays below that trace.
struct TracePoints {
  std::string name;
  int room;
};
TracePoints PointsOfTrace(const ScpiItem& item, inst_type type, int t);

}  // namespace BrellCalc
