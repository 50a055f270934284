// The AM and BB service pages, and what the measurement service pages
// share (ModePageKit.h): the run-time row lists and the read-out texts.
#include <algorithm>
#include <climits>
#include <cmath>

#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiStream.h"
#include "stx/string.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/SystemPages.h"
#include "ui/skeymenu/service/ModePageKit.h"
#include "ui/skeymenu/service/ServicePages.h"
#include "win/win.h"

namespace SkeyMenu::Service {

// ---- the shared kit -----------------------------------------------------------

void RowList::AddScpi(std::string path, std::string label, bool dividerBelow) {
  // The row keeps bare char pointers, so the strings move into texts_ first and the pointers are
  // taken from the stored copies, not from the parameters, which die at return.
  const std::string& storedPath = texts_.emplace_back(std::move(path));
  // storedPath is still used after this second append, so texts_ must be a container whose
  // elements stay put when it grows. If they moved, the reference and the pointers in earlier rows
  // would dangle.
  const std::string& storedLabel = texts_.emplace_back(std::move(label));
  keys_.push_back(Scpi(storedPath.c_str(), storedLabel.c_str(), dividerBelow));
}

// Builds nine rows, three for each sub-band. With bandPath "DIAG:SERV:AM:DCON:BAND5" and band
// "Band5", the first row is "DIAG:SERV:AM:DCON:BAND5:SUBB1:IFFR" under the label "Band5-1 IF
// Freq". bandPath comes without a trailing colon, as the format adds it.
RowList DConvBandRows(const std::string& bandPath, const std::string& band) {
  RowList rows;
  for (int sub = 1; sub <= 3; ++sub) {
    const std::string path = stx::format("%s:SUBB%d:", bandPath.c_str(), sub);
    const std::string label = stx::format("%s-%d ", band.c_str(), sub);
    rows.AddScpi(path + "IFFR", label + "IF Freq");
    rows.AddScpi(path + "RFM", label + "RF Max");
    // Sub-bands 1 and 2 end with a divider; the last has nothing below it to be set apart from.
    rows.AddScpi(path + "LOOF", label + "Offset", sub < 3);
  }
  return rows;
}

namespace {
namespace mode_kit {

// Truncated toward zero into the range of int (a NaN gives 0).
int Truncated(double x) {
  // The NaN test has to come first: std::clamp passes a NaN through, and converting it to int is
  // undefined.
  if (std::isnan(x)) return 0;
  // Clamping happens while the value is still a double, because converting an out-of-range double
  // to int is undefined as well. So 2.9 gives 2, -2.9 gives -2, and 1e10 gives INT_MAX.
  return static_cast<int>(std::clamp(std::trunc(x), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// Each full group of three values becomes one line: gain, attenuator level, volts. One or two
// values left over are dropped, so seven values give two lines and an empty list gives none.
void AppendTriples(std::string& text, std::span<const double> values) {
  // The bound is written as i + 3 <= size() because size() - 3 would wrap around to a huge
  // unsigned number for a list shorter than three.
  for (size_t i = 0; i + 3 <= values.size(); i += 3)
    text += IfCarrierResultLine(values[i], values[i + 1], values[i + 2]);
}

// The leading :: in the query is needed: inside this namespace a plain Scpi names the row helper
// from ServicePageKit.h, not the global query class.
ScpiArray QueryReals(const std::string& path) {
  ScpiArray values;
  ::Scpi(path).Query() >> values;
  return values;
}

}  // namespace mode_kit
}  // namespace

// The two levels arrive as reals, but %2d needs an int, hence Truncated; the volts are scaled to
// millivolts. For 10.0, 5.7 and 0.0123456 the line reads "IfGain = 10, AttLvl =  5, IfLvl  =
// 12.346[mV]".
std::string IfCarrierResultLine(double gain, double attLevel, double ifVolts) {
  return stx::format("IfGain = %2d, AttLvl = %2d, IfLvl  = %7.3f[mV]\n", mode_kit::Truncated(gain),
                     mode_kit::Truncated(attLevel), ifVolts * 1000.0);
}

// Both headings are written even when a channel has no complete triple, so two empty lists give
// the headings alone.
std::string IfCarrierResultText(std::span<const double> ch1, std::span<const double> ch2) {
  std::string text = "Ch1\n";
  mode_kit::AppendTriples(text, ch1);
  text += "\nCh2\n";
  mode_kit::AppendTriples(text, ch2);
  return text;
}

// Both channels are read before the box opens, so it shows one fixed snapshot. The modal object is
// declared first and therefore spans the queries and the box until the user closes it.
void ShowIfCarrierResult(const std::string& ch1Path, const std::string& ch2Path) {
  DialogUtil::UseDialogBox_ modal;
  const ScpiArray ch1 = mode_kit::QueryReals(ch1Path);
  const ScpiArray ch2 = mode_kit::QueryReals(ch2Path);
  MessageBox(MainWindow(), IfCarrierResultText(ch1, ch2).c_str(), "IF Carr Result", MB_OK);
}

// ---- AM -----------------------------------------------------------------------

namespace {
namespace am_pages {

// The list type is spelled out because make_unique cannot deduce a braced list. Its backing array
// lives until the end of the full expression, which covers the RowPage constructor's walk over the
// rows.
PagePtr MakeFll() {
  return std::make_unique<RowPage>("FLL Menu", std::initializer_list<Key>{
                                                   Scpi("DIAG:SERV:AM:FLL:LOCK", "Frequency lock"),
                                                   Scpi("DIAG:SERV:AM:FLL:BW", "Fll BW"),
                                               });
}

PagePtr MakeIfGain() {
  return std::make_unique<RowPage>("AM IfGain", std::initializer_list<Key>{
                                                    Scpi("DIAG:SERV:AM:IFG:FIX:STAT", "Fixed Mode"),
                                                    Scpi("DIAG:SERV:AM:IFG:FIX:GAIN1", "Fixed Gain1"),
                                                    Scpi("DIAG:SERV:AM:IFG:FIX:ATTL1", "Att Lvl1"),
                                                    Scpi("DIAG:SERV:AM:IFG:FIX:LPF1", "LPF1"),
                                                    Scpi("DIAG:SERV:AM:IFG:FIX:GAIN2", "Fixed Gain2"),
                                                    Scpi("DIAG:SERV:AM:IFG:FIX:ATTL2", "Att Lvl2"),
                                                    Scpi("DIAG:SERV:AM:IFG:FIX:LPF2", "LPF2"),
                                                });
}

// AddKeys calls a sub-page's maker while the parent is being constructed, so this page builds the
// IfGain page at once rather than when its key is pressed.
PagePtr MakeParam() {
  return std::make_unique<RowPage>("AM Parameters", std::initializer_list<Key>{
                                                        Scpi("DIAG:SERV:AM:DBFS", "dBFS"),
                                                        Scpi("DIAG:SERV:AM:MSC", "SclMargin"),
                                                        Scpi("DIAG:SERV:AM:DOFS:STAT", "DetOfsAdjust"),
                                                        Scpi("DIAG:SERV:AM:DBPF", "DetBpf"),
                                                        Scpi("DIAG:SERV:AM:DLPF", "DetLpf"),
                                                        Scpi("DIAG:SERV:AM:GOFS", "Gain Offset"),
                                                        Sub(&MakeIfGain),
                                                    });
}

// The BB section has a MakeCorr and a MakeSpur too; the named namespace inside the unnamed one
// keeps the two sets from clashing.
PagePtr MakeCorr() {
  return std::make_unique<RowPage>("Correction", std::initializer_list<Key>{
                                                     Scpi("DIAG:SERV:AM:CFBP", "CFIRBPF"),
                                                     Scpi("DIAG:SERV:AM:CFLP", "CFIRLPF"),
                                                     Scpi("DIAG:SERV:AM:CALC", "CALCn"),
                                                     Scpi("DIAG:SERV:AM:CDET", "CDET"),
                                                     Scpi("DIAG:SERV:AM:CFL", "CFLAT"),
                                                     Scpi("DIAG:SERV:AM:CORR", "CORRelation"),
                                                     Scpi("DIAG:SERV:AM:DET", "DETector"),
                                                     Scpi("DIAG:SERV:AM:WIND", "WINDow"),
                                                     Scpi("DIAG:SERV:AM:CALD", "CALDisp"),
                                                 });
}

PagePtr MakeSpur() {
  return std::make_unique<RowPage>("Spurious", std::initializer_list<Key>{
                                                   Scpi("DIAG:SERV:AM:SPUR:SMO:SPAN", "Smo.Span"),
                                                   Scpi("DIAG:SERV:AM:SPUR:THR:SPAN", "Thr.Span"),
                                                   Scpi("DIAG:SERV:AM:SPUR:THR:RAT", "Thr.Ratio", true),
                                                   Scpi("DIAG:SERV:AM:SPUR:MODE", "Algorithm Type"),
                                               });
}

// The IF frequencies of one IF path: four band groups, each its polarity,
// then its frequencies and deltas (numbered when a band has more than
// one), a divider below every group but the last.
RowList IfPathRows(const std::string& path) {
  struct Band {
    int band;
    int points;
  };
  struct Kind {
    const char* node;
    const char* label;
  };
  // A band gives one polarity row plus a frequency and a delta row per point, so these counts make
  // 3 + 9 + 13 + 5 = 30 rows.
  constexpr Band kBands[] = {{1, 1}, {2, 4}, {3, 6}, {4, 2}};
  constexpr Kind kKinds[] = {{"FREQ", "Freq"}, {"DELT", "Delta"}};
  RowList rows;
  for (const Band& b : kBands) {
    const std::string node = stx::format("%s:BAND%d:", path.c_str(), b.band);
    const std::string label = stx::format("Band%d IF ", b.band);
    rows.AddScpi(node + "POL", label + "polarity");
    // The kinds are the outer loop, so a band lists all its frequencies before its deltas: Freq1
    // to Freq4, then Delta1 to Delta4 for band 2.
    for (const Kind& kind : kKinds) {
      for (int n = 1; n <= b.points; ++n) {
        // The same suffix goes into path and label, so they cannot drift apart: band 2, point 3
        // gives "BAND2:DELT3" and "Band2 IF Delta3", while band 1 has plain "FREQ".
        const std::string suffix = b.points > 1 ? std::to_string(n) : std::string();
        // The divider goes below the last delta, for band 2 below Delta4. The address comparison
        // relies on kind being a reference into kKinds; a loop by value would not match. The 4 is
        // the last band's number and must follow kBands.
        const bool groupEnd = b.band < 4 && &kind == &kKinds[1] && n == b.points;
        rows.AddScpi(node + kind.node + suffix, label + kind.label + suffix, groupEnd);
      }
    }
  }
  return rows;
}

// The title is also the path node, so it must be spelled as the command tree expects. The row
// texts belong to the local list and end with it, so rows must stay alive until the page is
// constructed.
PagePtr MakeIfPath(const char* title) {
  const RowList rows = IfPathRows(std::string("DIAG:SERV:AM:") + title);
  return std::make_unique<RowPage>(title, rows.Keys());
}
// A row holds its maker as a plain function pointer without arguments, so each title needs a small
// function of its own.
PagePtr MakeIf1() { return MakeIfPath("IF1"); }
PagePtr MakeIf2() { return MakeIfPath("IF2"); }

PagePtr MakeIf() {
  return std::make_unique<RowPage>("IF Frequency", std::initializer_list<Key>{Sub(&MakeIf1), Sub(&MakeIf2)});
}

// The band name is the page title and label prefix, the node is the path part; DConvBandRows takes
// them in the opposite order, path first.
PagePtr MakeBand(const char* band, const char* node) {
  const RowList rows = DConvBandRows(std::string("DIAG:SERV:AM:DCON:") + node, band);
  return std::make_unique<RowPage>(band, rows.Keys());
}
PagePtr MakeBand5() { return MakeBand("Band5", "BAND5"); }
PagePtr MakeBand6() { return MakeBand("Band6", "BAND6"); }

PagePtr MakeDConvIf() {
  return std::make_unique<RowPage>("Downconverter IF", std::initializer_list<Key>{Sub(&MakeBand5), Sub(&MakeBand6)});
}

// The AM page's keys; key 5 is the page's own.
constexpr Key kAmPageRows[] = {
    Sub(&MakeFll), Sub(&MakeParam), Sub(&MakeCorr), Sub(&MakeSpur), Sub(&MakeIf), ReadOut("IF Carr Result"),
    Sub(&MakeDConvIf),
};

}  // namespace am_pages
}  // namespace

// The AM page; its "IF Carr Result" key shows the two channels' IF carrier
// results in a box.
class SvcAmMenu final : public RowPage {
 public:
  // The row table is a constant array with string literals, so it converts straight to the span
  // and its texts outlast the page.
  SvcAmMenu() : RowPage("AM", am_pages::kAmPageRows) {}

  // The read-out key has no path behind it, so its press is handled here by position; for other
  // positions this handler does nothing.
  void OnChildCommand(int key) override {
    if (key == ifCarrResultKey_) ShowIfCarrierResult("DIAG:SERV:AM:IFC:RES1", "DIAG:SERV:AM:IFC:RES2");
  }

 private:
  // Position counted from zero in kAmPageRows: five sub-pages take 0 to 4 and the read-out key is
  // next. A row added or removed above it must change this number too.
  int ifCarrResultKey_ = 5;
};

PagePtr MakeSvcAmMenu() { return std::make_unique<SvcAmMenu>(); }

// ---- BB -----------------------------------------------------------------------

namespace {
namespace bb_pages {

// Four of the nine AM correction items, with the same labels but bound to the BB node.
PagePtr MakeCorr() {
  return std::make_unique<RowPage>("Correction", std::initializer_list<Key>{
                                                     Scpi("DIAG:SERV:BB:CORR", "CORRelation"),
                                                     Scpi("DIAG:SERV:BB:DET", "DETector"),
                                                     Scpi("DIAG:SERV:BB:WIND", "WINDow"),
                                                     Scpi("DIAG:SERV:BB:CALD", "CALDisp"),
                                                 });
}

// Same labels, order and divider as the AM page of this title; the paths differ in the BB node, so
// the two pages address separate items.
PagePtr MakeSpur() {
  return std::make_unique<RowPage>("Spurious", std::initializer_list<Key>{
                                                   Scpi("DIAG:SERV:BB:SPUR:SMO:SPAN", "Smo.Span"),
                                                   Scpi("DIAG:SERV:BB:SPUR:THR:SPAN", "Thr.Span"),
                                                   Scpi("DIAG:SERV:BB:SPUR:THR:RAT", "Thr.Ratio", true),
                                                   Scpi("DIAG:SERV:BB:SPUR:MODE", "Algorithm Type"),
                                               });
}

}  // namespace bb_pages
}  // namespace

// Its one direct item has no read-out handling, so a plain RowPage is enough here, unlike the AM
// page.
PagePtr MakeSvcBbMenu() {
  return std::make_unique<RowPage>("BB", std::initializer_list<Key>{
                                             Sub(&bb_pages::MakeCorr),
                                             Sub(&bb_pages::MakeSpur),
                                             Scpi("DIAG:SERV:BB:COFR", "DCBlock Fc"),
                                         });
}

}  // namespace SkeyMenu::Service
