/*
 * Keeps the screen's colour sets, fills them with defaults and pushes the active set's colours to
 * the instruments' graphs, the measurement object and the echo window. The sets live in a store
 * held by the current program context. A caller writes a colour through a reference handed out
 * here and then calls the matching Apply function, since the write alone changes nothing on
 * screen. The Apply functions return at once for an inactive set, which just keeps its values
 * until Activate chooses it.
 */
#include <array>

#include "base/BrellConst.h"
#include "base/ProgramContext.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "stx/assert.h"
#include "ui/TextWnd.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/disp/DispColorSets.h"
#include "ui/scpi/disp/DispParts.h"

namespace {

struct Rgb {
  int r, g, b;
  // PALETTERGB puts the flag 0x02 in the top byte, so (255, 255, 0) becomes 0x0200FFFF.
  COLORREF Ref() const { return PALETTERGB(r, g, b); }
};

// The defaults of one set: data and memory of traces 1 to 4, GRATicule1
// and 2, LIMit1 and 2, BACK.
struct DefaultColours {
  std::array<Rgb, 4> data;
  std::array<Rgb, 4> mem;
  Rgb grat1, grat2, limitFail, limitLine, back;
};

// One row per set, in index order. A larger MAX_COL_SET without a new row still compiles, and the
// added set is then black throughout.
constexpr std::array<DefaultColours, DispColorSets::MAX_COL_SET> kDefaultSets = {{
    {{{{255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}}},
     {{{127, 127, 0}, {0, 127, 127}, {0, 127, 0}, {127, 0, 127}}},
     {127, 127, 127},
     {63, 63, 63},
     {255, 0, 0},
     {160, 32, 32},
     {0, 0, 0}},
    {{{{0, 0, 255}, {255, 0, 0}, {255, 0, 255}, {0, 255, 0}}},
     {{{128, 128, 255}, {255, 128, 128}, {155, 128, 255}, {128, 255, 128}}},
     {128, 128, 128},
     {192, 192, 192},
     {0, 255, 255},
     {95, 223, 223},
     {255, 255, 255}},
    {{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
     {{{128, 128, 128}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}}},
     {128, 128, 128},
     {192, 192, 192},
     {128, 128, 128},
     {0, 0, 0},
     {255, 255, 255}},
}};

// Every instrument's graph, in the measurement object's list order.
template <class Fn>
void ForEachGraph(Fn&& fn) {
  CMeas* meas = BrellScpiMeas::Meas();
  if (!meas) return;
  for (CInstrBase* instr : meas->GetInstrList())
    if (GraphMgr::CGraphMgr* graph = instr->GetGraphMgr()) fn(*graph);
}

}  // namespace

// ---- DispColorSet ------------------------------------------------------------

DispColorSet::DispColorSet(int entries)
    : data_(static_cast<size_t>(entries > 0 ? entries : 1), PALETTERGB(0, 0, 0)),
      mem_(data_.size(), PALETTERGB(0, 0, 0)) {}

// Wraps a trace number past the end, so index 9 in a set of 8 entries gives entry 1. The
// constructor makes at least one entry, which keeps the modulo from dividing by zero.
COLORREF& DispColorSet::Entry(std::vector<COLORREF>& colours, int iTr) {
  if (!STX_VERIFY_MSG(iTr >= 0, "iTr >= 0")) iTr = 0;
  return colours[static_cast<size_t>(iTr) % colours.size()];
}

COLORREF& DispColorSet::DataColor(int iTr) { return Entry(data_, iTr); }
COLORREF& DispColorSet::MemColor(int iTr) { return Entry(mem_, iTr); }

void DispColorSet::Apply() {
  if (!active_) return;
  for (int iTr = 0; iTr < BrellConst::MaxTraceCount(); ++iTr) {
    ApplyDataColor(iTr);
    ApplyMemColor(iTr);
  }
  // Both graticules go first; ApplyAnnotColor then sets a separate graph colour from the first
  // one, which ApplyGratColor does not touch.
  ApplyGratColor(true);
  ApplyGratColor(false);
  ApplyBackColor();
  ApplyAnnotColor();
  if (CMeas* meas = BrellScpiMeas::Meas()) {
    meas->SetLimitFailColor(limitFail_);
    meas->SetLimitLineColor(limitLine_);
  }
}

void DispColorSet::ApplyDataColor(int iTr) {
  if (!active_) return;
  const COLORREF colour = DataColor(iTr);
  ForEachGraph([&](GraphMgr::CGraphMgr& graph) { graph.SetTraceColor(iTr, colour, true); });
}

void DispColorSet::ApplyMemColor(int iTr) {
  if (!active_) return;
  const COLORREF colour = MemColor(iTr);
  ForEachGraph([&](GraphMgr::CGraphMgr& graph) { graph.SetTraceColor(iTr, colour, false); });
}

// Colours every display of every graph first and redraws in a second pass.
void DispColorSet::ApplyGratColor(bool first) {
  if (!active_) return;
  const COLORREF colour = GratColor(first);
  ForEachGraph([&](GraphMgr::CGraphMgr& graph) {
    for (int i = 0; i < graph.GetDispCount(); ++i) graph.SetTraceColor2(i, colour, first);
  });
  ForEachGraph([](GraphMgr::CGraphMgr& graph) { graph.InvalidateView(-1); });
}

// The mask in the complement drops the palette flag: black, 0x02000000, gives 0x00FFFFFF, which is
// white. The echo window takes the background too, even when there is no measurement object.
void DispColorSet::ApplyBackColor() {
  if (!active_) return;
  ForEachGraph([this](GraphMgr::CGraphMgr& graph) { graph.SetBkColor(back_); });
  ForEachGraph([](GraphMgr::CGraphMgr& graph) { graph.InvalidateView(-1); });
  // A plain RGB complement, so "FAIL" stands out from any background.
  if (CMeas* meas = BrellScpiMeas::Meas()) meas->SetLimitFailBackColor(~back_ & 0x00FFFFFFu);
  if (TextWnd::CTextWnd* echo = BrellDisp::EchoWindow()) echo->SetBkColor(back_);
}

void DispColorSet::ApplyAnnotColor() {
  if (!active_) return;
  ForEachGraph([this](GraphMgr::CGraphMgr& graph) { graph.SetGratColor(grat1_); });
}

// ---- DispColorSets -----------------------------------------------------------

namespace {

// The colour sets as a part of the program context.
struct ColorSetStore {
  // Fills the defaults during construction, so Store never hands out empty sets.
  ColorSetStore() { sets.Init(DispColorSets::MAX_COL_SET, BrellConst::MaxTraceCount()); }
  DispColorSets sets;
};

}  // namespace

DispColorSets& DispColorSets::Store() { return BrellContext::Current().Part<ColorSetStore>().sets; }

// Copies one black set as often as asked, then gives defaults to those that have a row in the
// table; sets beyond MAX_COL_SET stay black.
void DispColorSets::Init(int sets, int entries) {
  col_set_.assign(static_cast<size_t>(sets > 0 ? sets : 0), DispColorSet(entries));
  for (int i = 0; i < Count() && i < MAX_COL_SET; ++i) SetDefault(i);
}

bool DispColorSets::ValidIndex(int index) const {
  return STX_VERIFY_MSG(index >= 0 && index < Count(), "index >= 0 && index < (int)col_set_.size()");
}

// Always returns a usable reference: a bad index gives the first set, or the spare one when there
// are no sets.
DispColorSet& DispColorSets::GetColSet(int index) {
  if (ValidIndex(index)) return col_set_[static_cast<size_t>(index)];
  return col_set_.empty() ? spare_ : col_set_.front();
}

void DispColorSets::SetDefault(int iColSet) {
  // Two checks, because Init accepts a count other than MAX_COL_SET: this one guards the defaults
  // table, the next the stored sets.
  if (!STX_VERIFY_MSG(iColSet >= 0 && iColSet < MAX_COL_SET, "iColSet >= 0 && iColSet < MAX_COL_SET")) return;
  if (!ValidIndex(iColSet)) return;
  const DefaultColours& d = kDefaultSets[static_cast<size_t>(iColSet)];
  DispColorSet& set = col_set_[static_cast<size_t>(iColSet)];
  for (int i = 0; i < set.Entries(); ++i) {
    // The four default colours repeat over the traces: index 5 takes entry 1.
    set.DataColor(i) = d.data[static_cast<size_t>(i % 4)].Ref();
    set.MemColor(i) = d.mem[static_cast<size_t>(i % 4)].Ref();
  }
  set.GratColor(true) = d.grat1.Ref();
  set.GratColor(false) = d.grat2.Ref();
  set.LimitColor(true) = d.limitFail.Ref();
  set.LimitColor(false) = d.limitLine.Ref();
  set.BackColor() = d.back.Ref();
}

void DispColorSets::Activate(int index) {
  if (!ValidIndex(index)) return;
  // Every set is switched off before the chosen one goes on, so at most one is active. A bad index
  // returned earlier and leaves the present choice alone.
  for (DispColorSet& set : col_set_) {
    set.SetActive(false);
    set.Apply();
  }
  DispColorSet& chosen = col_set_[static_cast<size_t>(index)];
  chosen.SetActive(true);
  chosen.Apply();
}
