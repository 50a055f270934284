// CALCulate:<mode>:ALLTrace: the settings that concern every trace of a
// mode's graph at once (the active trace, coupled markers and X band
// markers, the reference marker, discrete markers) and the mode's overall
// limit verdict. The truth lives in the instrument's graph, its marker
// managers and its limit manager; the leaves read it back at every query.
#include "ScpiMgr/ScpiItem.h"
#include "base/BrellModes.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "instr/InstrBase.h"
#include "instr/TraceLimit.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"

namespace BrellCalc {
namespace {

constexpr int kMarkersPerTrace = 10;

GraphMgr::CGraphMgr* GraphOf(const ScpiItem& item, inst_type type) {
  CInstrBase* instr = ModeInstrument(item, type);
  return instr ? instr->GetGraphMgr() : nullptr;
}

// The graph's active trace; when none is active the first enabled one
// (a query must never answer trace 0), else the first trace.
int ActiveTraceOf(GraphMgr::CGraphMgr& graph, int traces) {
  const int active = graph.GetActiveTrace();
  if (active >= 0) return active;
  for (int t = 0; t < traces; ++t)
    if (graph.IsTraceEnabled(t)) return t;
  return 0;
}

// A number 1..maximum (a trace, a marker); values outside are clipped.
class OneBasedNumber : public brell_ScpiVar<ScpiVar_INT> {
 public:
  OneBasedNumber(inst_type type, const char* help, int maximum, int priority)
      : type_(type), help_(help), maximum_(maximum), priority_(priority) {}
  void Init() override {
    SetDescription(help_);
    value_ = default_ = 1;
    min_ = 1;
    max_ = maximum_;
    clip_ = true;
    SetPriority(priority_);
  }

 protected:
  inst_type type_;

 private:
  const char* help_;
  int maximum_;
  int priority_;
};

class AllTraceActive : public OneBasedNumber {
 public:
  explicit AllTraceActive(inst_type type)
      : OneBasedNumber(type, "active trace", BrellModes::kModes[type].traces, 95) {}
  void Apply() override {
    if (GraphMgr::CGraphMgr* graph = GraphOf(*this, type_)) {
      graph->EnableTrace(static_cast<int>(value_) - 1, true);
      graph->SetActiveTrace(static_cast<int>(value_) - 1);
    }
  }
  void Update() override {
    if (GraphMgr::CGraphMgr* graph = GraphOf(*this, type_))
      value_ = ActiveTraceOf(*graph, BrellModes::kModes[type_].traces) + 1;
  }
};

// A switch over one of the graph's managers: set, get.
class AllTraceSwitch : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  using SetFn = void (*)(GraphMgr::CGraphMgr&, bool);
  using GetFn = bool (*)(GraphMgr::CGraphMgr&);
  AllTraceSwitch(inst_type type, const char* help, int priority, SetFn set, GetFn get)
      : type_(type), help_(help), priority_(priority), set_(set), get_(get) {}
  void Init() override {
    SetDescription(help_);
    SetDiscrete(false);
    SetPriority(priority_);
  }
  void Apply() override {
    if (GraphMgr::CGraphMgr* graph = GraphOf(*this, type_)) set_(*graph, value_);
  }
  void Update() override {
    if (GraphMgr::CGraphMgr* graph = GraphOf(*this, type_)) value_ = get_(*graph);
  }

 private:
  inst_type type_;
  const char* help_;
  int priority_;
  SetFn set_;
  GetFn get_;
};

// Every trace's marker set in ascending order (the shared one while the
// markers are coupled).
template <class Fn>
void ForEveryTrace(GraphMgr::CGraphMgr& graph, Fn fn) {
  GraphUtil::CMkrMgr& markers = *graph.GetMkrMgr();
  for (int t = 0; t < markers.GetTraceCount(); ++t) fn(markers, t);
}

class ReferenceNumber : public OneBasedNumber {
 public:
  explicit ReferenceNumber(inst_type type) : OneBasedNumber(type, "reference marker number.", kMarkersPerTrace, 42) {}
  void Apply() override {
    if (GraphMgr::CGraphMgr* graph = GraphOf(*this, type_))
      ForEveryTrace(*graph, [this](GraphUtil::CMkrMgr& m, int t) { m.SetRefMkr(static_cast<int>(value_) - 1, t); });
  }
  void Update() override {
    if (GraphMgr::CGraphMgr* graph = GraphOf(*this, type_)) value_ = graph->GetMkrMgr()->GetRefMkr(0) + 1;
  }
};

// Fails when a trace of the instrument fails its limit test; traces whose
// test is off pass. Not preset, not saved.
class AllTraceLimitFail : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  explicit AllTraceLimitFail(inst_type type) : type_(type) {}
  void Init() override {
    SetDescription("get limit test pass/fail");
    SetDiscrete(false);
    SetKeepOnPreset(true);
    SetQueryOnly();
    SetNoSave();
    SetNoPreset();
  }
  void Update() override {
    if (CInstrBase* instr = ModeInstrument(*this, type_))
      if (CLimitMgr* limits = instr->GetLimitMgr()) value_ = !limits->IsAllPass();
  }

 private:
  inst_type type_;
};

// ---- the switches ----------------------------------------------------------------------------

void SetMarkerCouple(GraphMgr::CGraphMgr& g, bool on) { g.GetMkrMgr()->SetCouple(on, g.GetActiveTrace()); }
bool GetMarkerCouple(GraphMgr::CGraphMgr& g) { return g.GetMkrMgr()->IsCoupled(); }
void SetBandCouple(GraphMgr::CGraphMgr& g, bool on) { g.GetRngMkrMgr(true)->SetCouple(on, g.GetActiveTrace()); }
bool GetBandCouple(GraphMgr::CGraphMgr& g) { return g.GetRngMkrMgr(true)->IsCoupled(); }
void SetReferenceState(GraphMgr::CGraphMgr& g, bool on) {
  ForEveryTrace(g, [on](GraphUtil::CMkrMgr& m, int t) { m.SetRefMkrState(on, t); });
}
bool GetReferenceState(GraphMgr::CGraphMgr& g) { return g.GetMkrMgr()->GetRefMkrState(0); }
// The marker sets keep the negation: continuous.
void SetDiscrete(GraphMgr::CGraphMgr& g, bool on) {
  GraphUtil::CMkrMgr& markers = *g.GetMkrMgr();
  if (markers.IsCoupled())
    markers.SetContinuous(!on, g.GetActiveTrace());
  else
    ForEveryTrace(g, [on](GraphUtil::CMkrMgr& m, int t) { m.SetContinuous(!on, t); });
}
bool GetDiscrete(GraphMgr::CGraphMgr& g) { return !g.GetMkrMgr()->GetContinuous(0); }

}  // namespace

void AddAllTrace(ScpiNode& mode, inst_type type) {
  mode.Add<BuildNode>("ALLTrace", [type](ScpiNode& all) {
    // The active trace and the X band-marker couple exist where there is
    // more than one trace.
    const bool several = BrellModes::kModes[type].traces > 1;
    if (several) {
      all.Add<AllTraceActive>("ACTive", type);
      all.Add<BuildNode>("BDMarker", [type](ScpiNode& band) {
        band.Add<BuildNode>("X", [type](ScpiNode& x) {
          x.Add<BuildNode>("COUPle", [type](ScpiNode& couple) {
            couple.Add<AllTraceSwitch>("STATe", type, "x band marker couple on/off", ScpiItem::kDefaultPriority,
                                       &SetBandCouple, &GetBandCouple);
          });
        });
      });
    }
    all.Add<BuildNode>("MARKer", [type](ScpiNode& marker) {
      marker.Add<BuildNode>("COUPle", [type](ScpiNode& couple) {
        couple.Add<AllTraceSwitch>("STATe", type, "marker couple on/off", 42, &SetMarkerCouple, &GetMarkerCouple);
      });
      marker.Add<BuildNode>("REFerence", [type](ScpiNode& reference) {
        reference.Add<AllTraceSwitch>("STATe", type, "delta marker mode on/off", 42, &SetReferenceState,
                                      &GetReferenceState);
        reference.Add<ReferenceNumber>("NUMBer", type);
      });
      marker.Add<BuildNode>("DISCrete", [type](ScpiNode& discrete) {
        discrete.Add<AllTraceSwitch>("STATe", type, "marker discrete on/off", 42, &SetDiscrete, &GetDiscrete);
      });
    });
    all.Add<BuildNode>("LIMit", [type](ScpiNode& limit) { limit.Add<AllTraceLimitFail>("FAIL", type); });
  });
}

}  // namespace BrellCalc
