// CALCulate:<mode>:TRACe<n>:BDMarker: the X (stimulus) and Y (response)
// band marker of a trace. The bands live in the graph's band-marker
// managers, which keep start below stop and the band inside their limits;
// the leaves only pass values in and read them back before every query.
// One set of classes serves every mode.
#include <algorithm>
#include <memory>
#include <string>

#include "ScpiMgr/ScpiItem.h"
#include "base/BrellModes.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/RngMkrMgr.h"
#include "instr/InstrBase.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/calc/BandEntries.h"
#include "ui/scpi/calc/CalcContext.h"
#include "ui/scpi/calc/CalcEntries.h"
#include "ui/scpi/calc/CalcNodes.h"

namespace BrellCalc {
namespace {

// The fixed range of every band leaf.
constexpr double kBandLimit = 1e12;
// The trace's single band marker per axis.
constexpr int kBandIndex = 0;

// A new part needs a row in kBandParts and a case in each of the three switches of BandValue:
// Apply, Update and AttachEntry.
enum class BandPart { kStart, kStop, kCenter, kSpan };

// One row serves both axes: the leaf's x flag picks the label and help text, while name, range and
// start value are shared.
struct BandPartRow {
  BandPart part;
  const char* name;
  const char* xLabel;
  const char* yLabel;
  const char* xHelp;
  const char* yHelp;
  // Start, stop and centre run from -1e12 to 1e12. A span cannot be negative and reaches 2e12, the
  // distance between those two ends.
  double low, high, initial;
  // False for centre and span, which describe the same band as start and stop: a band from 2 to 6
  // has centre 4 and span 4, so keeping the first two is enough.
  bool presetAndSave;
};

constexpr BandPartRow kBandParts[] = {
    {BandPart::kStart, "STARt", "X Start", "Y Start", "band marker X start", "band marker Y start", -kBandLimit, kBandLimit, -kBandLimit, true},
    {BandPart::kStop, "STOP", "X Stop", "Y Stop", "band marker X stop", "band marker Y stop", -kBandLimit, kBandLimit, kBandLimit, true},
    {BandPart::kCenter, "CENTer", "X Center", "Y Center", "band marker X center", "band marker Y center", -kBandLimit, kBandLimit, 0.0, false},
    {BandPart::kSpan, "SPAN", "X Span", "Y Span", "band marker X span", "band marker Y span", 0.0, 2 * kBandLimit, 2 * kBandLimit, false},
};

// The flag picks the graph's X or Y manager. Callers test the result for null, which also covers
// an instrument without a graph.
GraphUtil::CRngMkrMgr* BandsOf(CInstrBase& instr, bool x) {
  GraphMgr::CGraphMgr* graph = instr.GetGraphMgr();
  return graph ? graph->GetRngMkrMgr(x) : nullptr;
}

// One number of a band, on either axis. The four leaves of an axis act on the same band, so
// setting one can change what the others read at their next Update.
class BandValue : public brell_ScpiVar<ScpiVar_REAL> {
 public:
  BandValue(inst_type type, bool x, const BandPartRow& row) : type_(type), x_(x), row_(row) {}
  void Init() override {
    min_ = row_.low;
    max_ = row_.high;
    res_ = 1e-15;
    value_ = default_ = row_.initial;
    // With clipping on, a start of 5e12 becomes 1e12 rather than being refused.
    clip_ = true;
    SetLabel(x_ ? row_.xLabel : row_.yLabel);
    if (!row_.presetAndSave) {
      SetNoPreset();
      SetNoSave();
    }
    SetDescription(x_ ? row_.xHelp : row_.yHelp);
    // Reads the mode and trace numbers from the ancestors, so the leaf must already hang in the
    // tree when Init runs.
    AttachEntry();
  }
  // Hands the value to the manager and does not read it back; an adjusted band shows in value_
  // after the next Update. Without a manager the value just stays in the leaf.
  void Apply() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    GraphUtil::CRngMkrMgr* bands = instr ? BandsOf(*instr, x_) : nullptr;
    if (!bands) return;
    const int t = Trace();
    switch (row_.part) {
      case BandPart::kStart: bands->SetStart(value_, kBandIndex, t); break;
      case BandPart::kStop: bands->SetStop(value_, kBandIndex, t); break;
      case BandPart::kCenter: bands->SetCenter(value_, kBandIndex, t); break;
      case BandPart::kSpan: bands->SetSpan(value_, kBandIndex, t); break;
    }
  }
  // Refreshes mask and unit together with the value, since both can change with the trace shown.
  // Without a manager all three keep their last state.
  void Update() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    GraphUtil::CRngMkrMgr* bands = instr ? BandsOf(*instr, x_) : nullptr;
    if (!bands) return;
    const int t = Trace();
    // X follows the instrument's current trace, Y the leaf's own.
    if (x_) {
      SetSecurityMask(instr->GetXDeltaUnitId(-1));
      // The index -1 stands for the current trace. When its span is 0 the X values are given no
      // unit.
      SetUnit(instr->GetSpan(-1) == 0 ? std::string() : instr->GetTraceXUnit(-1));
    } else {
      SetSecurityMask(instr->GetYUnitId(t));
      // A span is a difference and takes the difference unit: from -80 dBm to -20 dBm it is 60 dB,
      // not 60 dBm.
      SetUnit(row_.part == BandPart::kSpan ? instr->GetTraceYDeltaUnit(t) : instr->GetTraceYUnit(t));
    }
    switch (row_.part) {
      case BandPart::kStart: value_ = bands->GetStart(kBandIndex, t); break;
      case BandPart::kStop: value_ = bands->GetStop(kBandIndex, t); break;
      case BandPart::kCenter: value_ = bands->GetCenter(kBandIndex, t); break;
      case BandPart::kSpan: value_ = bands->GetSpan(kBandIndex, t); break;
    }
  }

 private:
  // Clamped so that a trace number of 0, which TraceIndex turns into -1, addresses the first
  // trace.
  int Trace() const { return std::max(TraceIndex(*this), 0); }

  // The panel's entry: X start and stop in the current trace's X unit, Y
  // start and stop in the trace's Y unit, the centres and spans stepping at
  // the band's own resolution.
  void AttachEntry() {
    const char* mode = BrellModes::kModes[type_].name;
    // Gives a name such as "PN1". The entry gets this name instead of a pointer, so it holds
    // nothing that could dangle when the instrument goes away.
    const std::string instrument = mode + std::to_string(AncestorIndex(mode));
    const int t = Trace();
    constexpr double kBaseRes = 1e-15;
    switch (row_.part) {
      case BandPart::kStart:
      case BandPart::kStop:
        // Only the Y entry is given the trace. Its false asks for the plain unit, because start
        // and stop are positions and not differences.
        if (x_)
          SetNumEntry(std::make_unique<XUnitEntry>(instrument));
        else
          SetNumEntry(std::make_unique<BrellCalc::YUnitEntry>(instrument, t, false));
        break;
      case BandPart::kCenter:
        if (x_)
          SetNumEntry(std::make_unique<BandMarkerXCenterEntry>(instrument, t, kBandIndex, kBaseRes));
        else
          SetNumEntry(std::make_unique<BandMarkerYCenterEntry>(instrument, t, kBandIndex, kBaseRes));
        break;
      case BandPart::kSpan:
        if (x_)
          SetNumEntry(std::make_unique<BandMarkerXSpanEntry>(instrument, t, kBandIndex, kBaseRes));
        else
          SetNumEntry(std::make_unique<BandMarkerYSpanEntry>(instrument, t, kBandIndex, kBaseRes));
        break;
    }
  }

  inst_type type_;
  bool x_;
  // A reference, not a copy: the row must outlive the leaf, which holds for the static kBandParts
  // table.
  const BandPartRow& row_;
};

// Shows or hides the whole band of one axis, so there is one such leaf beside the four values.
class BandState : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  BandState(inst_type type, bool x) : type_(type), x_(x) {}
  void Init() override {
    SetDescription("band marker visible on/off");
    SetDiscrete(false);
  }
  void Apply() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    if (GraphUtil::CRngMkrMgr* bands = instr ? BandsOf(*instr, x_) : nullptr)
      bands->SetMkrState(value_, kBandIndex, std::max(TraceIndex(*this), 0));
  }
  // Reads the manager's flag again, so a band switched elsewhere is reported correctly; without a
  // manager the last value stays.
  void Update() override {
    CInstrBase* instr = ModeInstrument(*this, type_);
    if (GraphUtil::CRngMkrMgr* bands = instr ? BandsOf(*instr, x_) : nullptr)
      value_ = bands->GetMkrState(kBandIndex, std::max(TraceIndex(*this), 0));
  }

 private:
  inst_type type_;
  bool x_;
};

}  // namespace

void AddBandMarkers(ScpiNode& trace, inst_type type) {
  trace.Add<BuildNode>("BDMarker", [type](ScpiNode& band) {
    // The builders are stored and run later, from BuildNode's Init, so type and x are captured by
    // value; a reference to the loop variable would dangle by then.
    for (bool x : {true, false})
      band.Add<BuildNode>(x ? "X" : "Y", [type, x](ScpiNode& axis) {
        for (const BandPartRow& row : kBandParts) axis.Add<BandValue>(row.name, type, x, row);
        axis.Add<BandState>("STATe", type, x);
      });
  });
}

}  // namespace BrellCalc
