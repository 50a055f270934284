// CALCulate:<mode>:TRACe<n>:ALLMarker and MARKer1..10: the ten markers of
// a trace, their searches and tracking. The markers and their search
// settings live in the graph's marker manager; every leaf looks its marker
// up again at each Apply and Update, so a marker moved with the mouse or by
// tracking reads back as it is. One set of classes serves every mode; what
// differs is the mode's row of BrellModes::kModes.
//
// X and Y read and place relative to the reference marker while the trace's
// reference mode is on; x_abs, y_trace and y_abs always absolutely. The
// range of X comes from x_start and x_stop, registered under per-marker
// variable names, so a clipped X follows the trace's stimulus and the
// reference marker.
//
// Save, recall and preset run by priority: ACTive (95), the states and
// settings (50), the all-trace marker settings (42), X (41), x_abs (40).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiTables.h"
#include "base/BrellModes.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "instr/InstrBase.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcNodes.h"
#include "ui/scpi/calc/MarkerEntries.h"

namespace BrellCalc {
namespace {

constexpr int kMarkerCount = 10;

// The marker a leaf stands for: its instrument, marker manager, trace and
// marker index.
struct MarkerRef {
  CInstrBase* instr = nullptr;
  GraphUtil::CMkrMgr* markers = nullptr;
  int t = 0;
  int m = 0;
  explicit operator bool() const { return markers != nullptr; }
};

// The ALLMarker leaves stand for the trace, not a marker: marker index 0.
bool UnderMarker(const ScpiItem& item) {
  for (const ScpiItem* p = &item; p && !p->IsRoot(); p = p->Parent())
    if (p->GetKey().rfind("MARKer", 0) == 0) return true;
  return false;
}

MarkerRef MarkerOf(const ScpiItem& item, inst_type type) {
  MarkerRef ref;
  ref.instr = ModeInstrument(item, type);
  GraphMgr::CGraphMgr* graph = ref.instr ? ref.instr->GetGraphMgr() : nullptr;
  ref.markers = graph ? graph->GetMkrMgr() : nullptr;
  ref.t = std::max(TraceIndex(item), 0);
  ref.m = UnderMarker(item) ? std::max(item.AncestorIndex("MARKer") - 1, 0) : 0;
  return ref;
}

// The name a marker's X limit is registered under, from the leaf's
// ancestors: mode and instance, trace, marker.
std::string LimitVarName(const ScpiItem& item, inst_type type, const char* end) {
  const char* mode = BrellModes::kModes[type].name;
  char name[160];
  std::snprintf(name, sizeof name, "%s%d_TRAC%d_Mkr%dX%s_depends_on_Xdata_and_MkrRef_and_MkrDesc", mode,
                item.AncestorIndex(mode), item.AncestorIndex("TRACe"), item.AncestorIndex("MARKer"), end);
  return name;
}

class MarkerActive : public brell_ScpiVar<ScpiVar_INT> {
 public:
  explicit MarkerActive(inst_type type) : type_(type) {}
  void Init() override {
    SetDescription("active marker");
    value_ = default_ = 1;
    min_ = 1;
    max_ = kMarkerCount;
    res_ = 1;
    clip_ = true;
    SetPriority(95);
  }
  void Apply() override {
    if (MarkerRef r = MarkerOf(*this, type_)) r.markers->SetActiveMkr(static_cast<int>(value_) - 1, r.t);
  }
  // Without an active marker the answer is the last one set.
  void Update() override {
    if (MarkerRef r = MarkerOf(*this, type_)) {
      const int active = r.markers->GetActiveMkr(r.t);
      if (active >= 0) value_ = active + 1;
    }
  }

 private:
  inst_type type_;
};

class MarkerState : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  explicit MarkerState(inst_type type) : type_(type) {}
  void Init() override {
    SetDescription("marker visible on/off");
    SetDiscrete(false);
  }
  void Apply() override {
    if (MarkerRef r = MarkerOf(*this, type_)) r.markers->SetMkrState(value_, r.m, r.t);
  }
  void Update() override {
    if (MarkerRef r = MarkerOf(*this, type_)) value_ = r.markers->GetMkrState(r.m, r.t);
  }

 private:
  inst_type type_;
};

// A real marker leaf: plain range, resolution 1e-15.
class MarkerReal : public brell_ScpiVar<ScpiVar_REAL> {
 public:
  explicit MarkerReal(inst_type type) : type_(type) {}

 protected:
  void InitReal(const char* help, double initial, int priority) {
    if (help) SetDescription(help);
    value_ = default_ = initial;
    res_ = 1e-15;
    SetPriority(priority);
  }
  // Query only, never preset or saved.
  void InitReadOut(const char* help) {
    InitReal(help, 0.0, kDefaultPriority);
    SetKeepOnPreset(true);
    SetQueryOnly();
    SetNoSave();
    SetNoPreset();
  }

  inst_type type_;
};

class MarkerX : public MarkerReal {
 public:
  using MarkerReal::MarkerReal;
  void Init() override {
    InitReal("marker x position.", BrellModes::kModes[type_].markerX, 41);
    clip_ = true;
    SetMinVar(LimitVarName(*this, type_, "Start"));
    SetMaxVar(LimitVarName(*this, type_, "Stop"));
    SetNumEntry(std::make_unique<MarkerEntry>());
  }
  void Apply() override {
    if (MarkerRef r = MarkerOf(*this, type_)) r.markers->SetMkrPos(value_, r.m, r.t, GraphUtil::POS_AUTO);
  }
  void Update() override {
    if (MarkerRef r = MarkerOf(*this, type_)) value_ = r.markers->GetMkrValue(r.m, r.t, GraphUtil::POS_AUTO).x;
  }
};

class MarkerXAbs : public MarkerReal {
 public:
  using MarkerReal::MarkerReal;
  void Init() override { InitReal(nullptr, BrellModes::kModes[type_].markerX, 40); }
  void Apply() override {
    if (MarkerRef r = MarkerOf(*this, type_)) r.markers->SetMkrStimulus(value_, r.m, r.t);
  }
  void Update() override {
    if (MarkerRef r = MarkerOf(*this, type_)) value_ = r.markers->GetMkrValue(r.m, r.t, GraphUtil::POS_ABS).x;
  }
  // Onto the trace's stimulus, never an error; a trace without stimulus
  // values leaves the leaf as it is.
  void Validate(double& value) override {
    MarkerRef r = MarkerOf(*this, type_);
    if (!r.instr) return;
    const std::vector<double> x = r.instr->GetXData(r.t);
    if (x.empty()) {
      value = value_;
      return;
    }
    value = std::clamp(value, std::min(x.front(), x.back()), std::max(x.front(), x.back()));
  }
};

// x_start and x_stop: the ends of the trace's stimulus, less the reference
// marker's stimulus in the reference mode (except for the reference marker
// itself).
class MarkerXLimit : public MarkerReal {
 public:
  MarkerXLimit(inst_type type, bool stop) : MarkerReal(type), stop_(stop) {}
  void Init() override {
    InitReadOut(nullptr);
    RegisterScpiVarName(LimitVarName(*this, type_, stop_ ? "Stop" : "Start"), this);
  }
  void Update() override {
    MarkerRef r = MarkerOf(*this, type_);
    if (!r) return;
    const std::vector<double> x = r.instr->GetXData(r.t);
    if (x.empty()) return;  // keeps its value
    double end = stop_ ? x.back() : x.front();
    if (r.markers->GetRefMkrState(r.t)) {
      const int ref = r.markers->GetRefMkr(r.t);
      if (ref != r.m) end -= r.markers->GetMkrValue(ref, r.t, GraphUtil::POS_ABS).x;
    }
    value_ = end;
  }

 private:
  bool stop_;
};

enum class MarkerY { kAuto, kAbsolute, kTrace };

class MarkerYValue : public MarkerReal {
 public:
  MarkerYValue(inst_type type, MarkerY which) : MarkerReal(type), which_(which) {}
  void Init() override {
    static constexpr const char* kHelp[] = {
        "marker y position", "Marker absolute value. (even if marker is delta mode or format is %, ppm, delta Hz)",
        "Marker trace value. (even if marker is delta mode)"};
    InitReadOut(kHelp[static_cast<int>(which_)]);
  }
  void Update() override {
    MarkerRef r = MarkerOf(*this, type_);
    if (!r) return;
    const int mode = which_ == MarkerY::kAuto ? GraphUtil::POS_AUTO : GraphUtil::POS_ABS;
    const double y = r.markers->GetMkrValue(r.m, r.t, mode).y;
    value_ = which_ == MarkerY::kAbsolute ? r.instr->ToAbsoluteY(y, r.t) : y;
  }

 private:
  MarkerY which_;
};

// ---- search ----------------------------------------------------------------------------------

// A choice leaf over one marker setting, as codes 0.. in list order.
class SearchChoice : public brell_ScpiVar<ScpiVar_ENUM> {
 public:
  using SetFn = void (*)(const MarkerRef&, int code);
  using GetFn = int (*)(const MarkerRef&);  // null: answers the choice last set
  SearchChoice(inst_type type, const char* help, const char* initial, const char* choices, const char* labels,
               SetFn set, GetFn get)
      : type_(type), help_(help), initial_(initial), choices_(choices), labels_(labels), set_(set), get_(get) {}
  void Init() override {
    SetDescription(help_);
    SetEnumList(ScpiEnum(initial_), choices_);
    if (labels_) SetValueLabels(labels_);
  }
  void Apply() override {
    if (MarkerRef r = MarkerOf(*this, type_)) set_(r, static_cast<int>(value_.index));
  }
  void Update() override {
    if (!get_) return;
    if (MarkerRef r = MarkerOf(*this, type_)) {
      const int code = get_(r);
      const std::vector<ScpiEnum>& choices = GetChoices();
      if (code >= 0 && static_cast<size_t>(code) < choices.size()) value_ = choices[static_cast<size_t>(code)];
    }
  }

 private:
  inst_type type_;
  const char* help_;
  const char* initial_;
  const char* choices_;
  const char* labels_;
  SetFn set_;
  GetFn get_;
};

// A real search setting with the trace's Y unit (the difference unit for
// the excursion).
class SearchReal : public brell_ScpiVar<ScpiVar_REAL> {
 public:
  using SetFn = void (*)(const MarkerRef&, double);
  using GetFn = double (*)(const MarkerRef&);
  SearchReal(inst_type type, const char* help, const char* label, const char* tail, double low, double high,
             bool delta, SetFn set, GetFn get)
      : type_(type),
        help_(help),
        label_(label),
        tail_(tail),
        low_(low),
        high_(high),
        delta_(delta),
        set_(set),
        get_(get) {}
  void Init() override {
    SetDescription(help_);
    SetLabel(label_);
    min_ = low_;
    max_ = high_;
    res_ = 1e-15;
    clip_ = true;
    value_ = default_ = 0.0;
    const char* mode = BrellModes::kModes[type_].name;
    SetNumEntry(std::make_unique<ActYUnitEntry>(std::string("CALCulate:") + mode + ":TRACe:MARKer:SEARch:" + tail_,
                                                mode + std::to_string(AncestorIndex(mode)),
                                                std::max(TraceIndex(*this), 0), delta_));
  }
  void Apply() override {
    if (MarkerRef r = MarkerOf(*this, type_)) set_(r, value_);
  }
  void Update() override {
    MarkerRef r = MarkerOf(*this, type_);
    if (!r) return;
    SetSecurityMask(r.instr->GetYUnitId(r.t));
    SetUnit(delta_ ? r.instr->GetTraceYDeltaUnit(r.t) : r.instr->GetTraceYUnit(r.t));
    value_ = get_(r);
  }

 private:
  inst_type type_;
  const char* help_;
  const char* label_;
  const char* tail_;  // the path below SEARch
  double low_, high_;
  bool delta_;
  SetFn set_;
  GetFn get_;
};

// A command that fails with "Marker search failed".
class SearchCommand : public ScpiMethod {
 public:
  SearchCommand(inst_type type, const char* help) : type_(type), help_(help) {}
  void Init() override {
    SetDescription(help_);
    AddErrorNumber(scpi_errors::kMarkerSearchFailed);
  }

 protected:
  inst_type type_;

 private:
  const char* help_;
};

// EXECute:<kind>: one search of the given type and direction. The marker's
// own search type (the one tracking uses) is put back however the search
// ends.
class SearchOnce : public SearchCommand {
 public:
  SearchOnce(inst_type type, const char* help, int kind, int direction)
      : SearchCommand(type, help), kind_(kind), direction_(direction) {}
  void Apply() override {
    MarkerRef r = MarkerOf(*this, type_);
    if (!r) return;
    struct RestoreType {
      const MarkerRef& r;
      int old;
      ~RestoreType() { r.markers->SetSearchType(old, r.m, r.t); }
    };
    bool found = false;
    {
      RestoreType restore{r, r.markers->GetSearchType(r.m, r.t)};
      r.markers->SetSearchType(kind_, r.m, r.t);
      found = r.markers->Search(r.m, r.t, direction_);
    }
    if (!found) ThrowScpiError(scpi_errors::kMarkerSearchFailed, this);
  }

 private:
  int kind_;
  int direction_;
};

class SearchPeaks : public SearchCommand {
 public:
  explicit SearchPeaks(inst_type type) : SearchCommand(type, "search peak all") {}
  void Apply() override {
    MarkerRef r = MarkerOf(*this, type_);
    if (r && !r.markers->SearchAll(r.t)) ThrowScpiError(scpi_errors::kMarkerSearchFailed, this);
  }
};

constexpr const char* kSignChoices = "POSitive|NEGative|BOTH";
constexpr const char* kDomainChoices = "FRANge|BDMarker";
constexpr const char* kDomainLabels = "Full Range|Band Marker";

// The search domain is written for all ten markers of the trace at once.
void SetDomain(const MarkerRef& r, bool x, int code) {
  for (int i = 0; i < kMarkerCount; ++i) r.markers->SetSearchDomainFlag(code == 1, x, i, r.t);
}

struct SearchRun {
  const char* name;
  const char* help;
  int kind;
  int direction;
};
constexpr SearchRun kSearchRuns[] = {
    {"MAXimum", "marker search MAXimum", 0, 0}, {"MINimum", "marker search MINimum", 1, 0},
    {"PEAK", "marker search PEAK", 2, 0},       {"LPEak", "marker search LPEak", 2, 1},
    {"RPEak", "marker search RPEak", 2, 2},     {"TARGet", "marker search TARGet", 3, 0},
    {"LTARget", "marker search LTARget", 3, 1}, {"RTARget", "marker search RTARget", 3, 2},
};

void AddAllMarkerSearch(ScpiNode& search, inst_type type) {
  search.Add<BuildNode>("DOMain", [type](ScpiNode& domain) {
    domain.Add<SearchChoice>(
        "X", type, "marker search X range source", "FRANge", kDomainChoices, kDomainLabels,
        [](const MarkerRef& r, int code) { SetDomain(r, true, code); }, nullptr);
    domain.Add<SearchChoice>(
        "Y", type, "marker search Y range source", "FRANge", kDomainChoices, kDomainLabels,
        [](const MarkerRef& r, int code) { SetDomain(r, false, code); }, nullptr);
  });
  search.Add<SearchPeaks>("PEAK", type);
}

void AddMarkerSearch(ScpiNode& search, inst_type type) {
  search.Add<BuildNode>("PEAK", [type](ScpiNode& peak) {
    peak.Add<SearchReal>(
        "EXCursion", type, "marker-search-peak excursion value", "Peak Excursion", "PEAK:EXCursion", 0.0, 1e10, true,
        [](const MarkerRef& r, double v) { r.markers->SetPeakExcursion(v, r.m, r.t); },
        [](const MarkerRef& r) { return r.markers->GetPeakExcursion(r.m, r.t); });
    peak.Add<SearchChoice>(
        "POLarity", type, "marker-search-peak polarity type", "POSitive", kSignChoices, nullptr,
        [](const MarkerRef& r, int code) { r.markers->SetPeakPolarity(code, r.m, r.t); },
        [](const MarkerRef& r) { return r.markers->GetPeakPolarity(r.m, r.t); });
  });
  search.Add<BuildNode>("TARGet", [type](ScpiNode& target) {
    target.Add<SearchReal>(
        "Y", type, "marker target value", "Target Value", "TARGet:Y", -1e10, 1e10, false,
        [](const MarkerRef& r, double v) { r.markers->SetTargetValue(v, r.m, r.t); },
        [](const MarkerRef& r) { return r.markers->GetTargetValue(r.m, r.t); });
    target.Add<SearchChoice>(
        "TRANsition", type, "marker-target transition type", "BOTH", kSignChoices, nullptr,
        [](const MarkerRef& r, int code) { r.markers->SetTargetTransition(code, r.m, r.t); },
        [](const MarkerRef& r) { return r.markers->GetTargetTransition(r.m, r.t); });
  });
  search.Add<BuildNode>("TRACking", [type](ScpiNode& tracking) {
    // OFF stops tracking and leaves the search type; the others are the
    // search types 0..3 that tracking repeats.
    tracking.Add<SearchChoice>(
        "TYPE", type, "search tracking type", "OFF", "OFF|MAXimum|MINimum|PEAK|TARGet", nullptr,
        [](const MarkerRef& r, int code) {
          if (code > 0) r.markers->SetSearchType(code - 1, r.m, r.t);
          r.markers->SetTracking(code > 0, r.m, r.t);
        },
        nullptr);
  });
  search.Add<BuildNode>("EXECute", [type](ScpiNode& execute) {
    for (const SearchRun& run : kSearchRuns) execute.Add<SearchOnce>(run.name, type, run.help, run.kind, run.direction);
  });
}

void AddMarker(ScpiNode& marker, inst_type type) {
  marker.Add<MarkerState>("STATe", type);
  marker.Add<MarkerX>("X", type);
  marker.Add<MarkerXAbs>("x_abs", type);
  marker.Add<MarkerXLimit>("x_start", type, false);
  marker.Add<MarkerXLimit>("x_stop", type, true);
  marker.Add<MarkerYValue>("Y", type, MarkerY::kAuto);
  marker.Add<MarkerYValue>("y_abs", type, MarkerY::kAbsolute);
  marker.Add<MarkerYValue>("y_trace", type, MarkerY::kTrace);
  marker.Add<BuildNode>("SEARch", [type](ScpiNode& search) { AddMarkerSearch(search, type); });
}

}  // namespace

void AddMarkers(ScpiNode& trace, inst_type type) {
  trace.Add<BuildNode>("ALLMarker", [type](ScpiNode& all) {
    all.Add<MarkerActive>("ACTive", type);
    all.Add<BuildNode>("SEARch", [type](ScpiNode& search) { AddAllMarkerSearch(search, type); });
  });
  for (int m = 1; m <= kMarkerCount; ++m)
    trace.AddIndexed<BuildNode>("MARKer", m, kMarkerCount, [type](ScpiNode& marker) { AddMarker(marker, type); });
}

}  // namespace BrellCalc
