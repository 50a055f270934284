// The PN service pages: the PN page with its PLL status and FM IF carrier
// read-outs, and its sub-pages (loops, FM parameters and IF gain, PN and
// lock-in parameters, corrections, spurs, IF carrier with the Vop
// read-out, FM IF frequencies, the downconverter's PLL and FLL bands).
#include "ui/skeymenu/service/SvcPnReadOuts.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiStream.h"
#include "stx/string.h"
#include "ui/UiUtil.h"
#include "ui/skeymenu/SystemPages.h"
#include "ui/skeymenu/service/ModePageKit.h"
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {
namespace pn {
namespace {

// ---- the read-outs' queries and boxes ------------------------------------------------

std::vector<double> QueryReals(const std::string& path) {
  // The reply lands in the stream layer's own array type first and is then copied into a plain
  // vector, so VopText and its callers handle nothing but standard types.
  ScpiArray values;
  ::Scpi(path).Query() >> values;
  // Two iterators pick the vector's range constructor, as neither converts to a double list
  // element. A reply without elements gives an empty vector.
  return {values.begin(), values.end()};
}

// Blocks until the user closes the box. The main window is passed as owner, so it takes no input
// meanwhile, and the caller's string outlives the call.
void ShowReadOut(const std::string& text, const char* caption) {
  MessageBox(MainWindow(), text.c_str(), caption, MB_OK);
}

// ---- the pages without read-outs -------------------------------------------------------

constexpr Key kFllKeys[] = {
    Scpi("DIAG:SERV:PN:FLL:LOCK", "Frequency lock"),
    Scpi("DIAG:SERV:PN:FLL:BW", "Fll BW"),
};

constexpr Key kFmIfGainKeys[] = {
    Scpi("DIAG:SERV:PN:FM:IFG:FIX:STAT", "Fixed Mode"),   Scpi("DIAG:SERV:PN:FM:IFG:FIX:GAIN1", "Fixed Gain1"),
    Scpi("DIAG:SERV:PN:FM:IFG:FIX:ATTL1", "Att Lvl1"),    Scpi("DIAG:SERV:PN:FM:IFG:FIX:LPF1", "LPF1"),
    Scpi("DIAG:SERV:PN:FM:IFG:FIX:GAIN2", "Fixed Gain2"), Scpi("DIAG:SERV:PN:FM:IFG:FIX:ATTL2", "Att Lvl2"),
    Scpi("DIAG:SERV:PN:FM:IFG:FIX:LPF2", "LPF2"),
};
// Each sub-page's factory stands above the table that lists it, because the constexpr table takes
// the function's address.
PagePtr MakeFmIfGainMenu() { return std::make_unique<RowPage>("FM IfGain", kFmIfGainKeys); }

constexpr Key kFmParamKeys[] = {
    Scpi("DIAG:SERV:PN:DBFS", "dBFS"),         Scpi("DIAG:SERV:PN:MSC", "SclMargin"),
    Scpi("DIAG:SERV:PN:FM:DBPF", "DetBpf"),    Scpi("DIAG:SERV:PN:FM:DLPF", "DetLpf"),
    Scpi("DIAG:SERV:PN:GOFS", "Gain Offset"),  Sub(&MakeFmIfGainMenu),
};

// Keys 5 and 14 bind the same path: both reach whichever item the service
// tree keeps under that short form.
constexpr Key kPnParamKeys[] = {
    Scpi("DIAG:SERV:PN:FBAN", "FBANd"),
    Scpi("DIAG:SERV:PN:NGA", "NGAin"),
    Scpi("DIAG:SERV:PN:PLL:BAND", "BANDwidth"),
    Scpi("DIAG:SERV:PN:PLL:WID", "WIDeband"),
    Scpi("DIAG:SERV:PN:PLL:NARR", "NARRowband"),
    Scpi("DIAG:SERV:PN:PLL:UNAR", "UNARowband"),
    Scpi("DIAG:SERV:PN:PLL:LFW", "LFWideband"),
    Scpi("DIAG:SERV:PN:PLL:LFN", "LFNarrowband"),
    Scpi("DIAG:SERV:PN:PLL:LFUN", "LFUNarrowband"),
    Scpi("DIAG:SERV:PN:PLL:BWTH", "BWTHreshold"),
    Scpi("DIAG:SERV:PN:PLL:THR", "THReshold"),
    Scpi("DIAG:SERV:PN:PLL:UTHR", "UTHReshold"),
    Scpi("DIAG:SERV:PN:PLL:LFUT", "LFUThreshold"),
    Scpi("DIAG:SERV:PN:PLL:VCXO", "VCXOthreshold"),
    Scpi("DIAG:SERV:PN:PLL:UNAR", "Ultra Narrow Mode"),
};

constexpr Key kLockinParamKeys[] = {
    Scpi("DIAG:SERV:PN:F0", "F0"),   Scpi("DIAG:SERV:PN:P1", "P1"),   Scpi("DIAG:SERV:PN:CGA", "CGAin"),
    Scpi("DIAG:SERV:PN:CFR", "CFReq"), Scpi("DIAG:SERV:PN:CF1", "CF1"), Scpi("DIAG:SERV:PN:CF2", "CF2"),
    Scpi("DIAG:SERV:PN:V1", "V1"),   Scpi("DIAG:SERV:PN:V2", "V2"),   Scpi("DIAG:SERV:PN:DC1", "DC1"),
    Scpi("DIAG:SERV:PN:DC2", "DC2"),
};

constexpr Key kPnCorrKeys[] = {
    Scpi("DIAG:SERV:PN:CDSC", "CDSCrm"),        Scpi("DIAG:SERV:PN:CFBP", "CFIRBPF"),
    Scpi("DIAG:SERV:PN:CFLP", "CFIRLPF"),       Scpi("DIAG:SERV:PN:CALC", "CALCn"),
    Scpi("DIAG:SERV:PN:CALP1", "CALPll1"),      Scpi("DIAG:SERV:PN:CALP2", "CALPll2"),
    Scpi("DIAG:SERV:PN:CALF1", "CALFll1"),      Scpi("DIAG:SERV:PN:CALF2", "CALFll2"),
    Scpi("DIAG:SERV:PN:CDET", "CDET"),          Scpi("DIAG:SERV:PN:CFL", "CFLAT"),
    Scpi("DIAG:SERV:PN:CORR", "CORRelation"),   Scpi("DIAG:SERV:PN:DET", "DETector"),
    Scpi("DIAG:SERV:PN:ENBW:STAT", "ENBW"),     Scpi("DIAG:SERV:PN:WIND", "WINDow"),
    Scpi("DIAG:SERV:PN:SPM:STAT", "SPMode"),    Scpi("DIAG:SERV:PN:SPM:CLE", "SPClrCfg"),
    Scpi("DIAG:SERV:PN:CALD", "CALDisp"),
};

constexpr Key kSpurSftKeys[] = {
    Scpi("DIAG:SERV:PN:SPUR:F100M:MODE", "Omit Mode"),
    Scpi("DIAG:SERV:PN:SPUR:F100M:SHIFt", "Shift Num"),
};
PagePtr MakeSpurSftMenu() { return std::make_unique<RowPage>("Omit 100MHz Spur", kSpurSftKeys); }

constexpr Key kSpurKeys[] = {
    Scpi("DIAG:SERV:PN:SPUR:SMO:SPAN", "Smo.Span"),
    Scpi("DIAG:SERV:PN:SPUR:THR:SPAN", "Thr.Span"),
    Scpi("DIAG:SERV:PN:SPUR:THR:RAT", "Thr.Ratio", true),
    Scpi("DIAG:SERV:PN:SPUR:MODE", "Algorithm Type", true),
    Sub(&MakeSpurSftMenu),
};

// The FM IF pages of IF1 and IF2: band 4's polarity, centre and offset.
class FmIfNMenu final : public RowPage {
 public:
  // The base path ends in a colon, so the leaves are appended bare: n = 1 gives
  // "DIAG:SERV:PN:FM:IF1:BAND4:" and the first key binds "DIAG:SERV:PN:FM:IF1:BAND4:POL". The
  // page's title is then "IF1".
  explicit FmIfNMenu(int n) : RowPage("IF" + std::to_string(n)) {
    const std::string base = stx::format("DIAG:SERV:PN:FM:IF%d:BAND4:", n);
    AddScpiKey(base + "POL", "Band4 IF Polarity");
    AddScpiKey(base + "FREQ:CENT", "Band4 IF Freq");
    AddScpiKey(base + "FREQ:OFFS", "Band4 IF Freq Ofst");
  }
};
// The tables hold factories that take no arguments, so the IF number travels as a template
// argument, and each number yields a function with its own address. The band factories further
// down use the same device.
template <int If>
PagePtr MakeFmIfNMenu() {
  return std::make_unique<FmIfNMenu>(If);
}

constexpr Key kFmIfKeys[] = {
    Sub(&MakeFmIfNMenu<1>),
    Sub(&MakeFmIfNMenu<2>),
    Scpi("DIAG:SERV:PN:FM:DOFS:STAT", "FM DC Adjust"),
};

// A downconverter band page: three sub-bands of IF frequency, RF maximum
// and LO offset, a divider after each sub-band but the last.
class DConvBandMenu final : public RowPage {
 public:
  DConvBandMenu(const char* loop, int band) : RowPage(std::string(loop) + " Band" + std::to_string(band)) {
    // Each row pairs the last node of a path with the words that end its key's label. Three leaves
    // in three sub-bands make nine keys, in the order of this array within each sub-band.
    static constexpr struct {
      const char* leaf;
      const char* label;
    } kLeaves[] = {{"IFFR", "IF Freq"}, {"RFM", "RF Max"}, {"LOOF", "Offset"}};
    // For loop "PLL", band 5 and sub-band 2 the path is "DIAG:SERV:PN:DCON:PLL:BAND5:SUBB2:", so
    // the first leaf binds "...SUBB2:IFFR" under the label "Band5-2 IF Freq".
    for (int sub = 1; sub <= 3; ++sub) {
      const std::string path = stx::format("DIAG:SERV:PN:DCON:%s:BAND%d:SUBB%d:", loop, band, sub);
      for (const auto& leaf : kLeaves)
        AddScpiKey(path + leaf.leaf, stx::format("Band%d-%d %s", band, sub, leaf.label));
      // Must follow the inner loop, since the group to close consists of the keys just added. It
      // runs for sub-bands 1 and 2.
      if (sub < 3) EndGroup();
    }
  }
};
template <int Band>
PagePtr MakePllBandMenu() {
  return std::make_unique<DConvBandMenu>("PLL", Band);
}
template <int Band>
PagePtr MakeFllBandMenu() {
  return std::make_unique<DConvBandMenu>("FLL", Band);
}

constexpr Key kDConvIfKeys[] = {
    Sub(&MakePllBandMenu<5>),
    Sub(&MakePllBandMenu<6>, true),
    Sub(&MakeFllBandMenu<5>),
    Sub(&MakeFllBandMenu<6>),
};

// ---- the pages with read-outs -----------------------------------------------------------

constexpr Key kIfCarrierKeys[] = {
    Scpi("DIAG:SERV:PN:IFC:MHAR", "Max. Harmonics #", true),
    Scpi("DIAG:SERV:PN:IFC:IF1", "IF freq Band1"),
    Scpi("DIAG:SERV:PN:IFC:IF2", "IF freq Band2"),
    Scpi("DIAG:SERV:PN:IFC:IF3", "IF freq Band3"),
    Scpi("DIAG:SERV:PN:IFC:IF4", "IF freq Band4", true),
    ReadOut("Vop[k]"),
};

class SvcPnIfCarrierMenu final : public RowPage {
 public:
  SvcPnIfCarrierMenu() : RowPage("IF Carrier", kIfCarrierKeys) {}
  // Acts on the read-out key alone and ignores the five keys that carry a SCPI path. Both channels
  // are read before the box opens, so its text is one finished snapshot that does not change while
  // it is shown.
  void OnChildCommand(int key) override {
    if (key != kVopKey) return;
    // A named local on purpose: it lives to the end of the method and so spans both queries and
    // the box. An unnamed temporary would be gone before the first query.
    DialogUtil::UseDialogBox_ modal;
    const std::vector<double> channel1 = QueryReals("DIAG:SERV:PN:IFC:VOP1");
    const std::vector<double> channel2 = QueryReals("DIAG:SERV:PN:IFC:VOP2");
    ShowReadOut(VopText(channel1, channel2), "Vop");
  }

 private:
  // The position of "Vop[k]" in kIfCarrierKeys, counted from 0. Adding or removing a row above it
  // there means changing this number too.
  static constexpr int kVopKey = 5;
};

PagePtr MakeFllMenu() { return std::make_unique<RowPage>("FLL Menu", kFllKeys); }
PagePtr MakeFmParamMenu() { return std::make_unique<RowPage>("FM Parameters", kFmParamKeys); }
PagePtr MakePnParamMenu() { return std::make_unique<RowPage>("PN Parameters", kPnParamKeys); }
PagePtr MakeLockinParamMenu() { return std::make_unique<RowPage>("Lockin Parameters", kLockinParamKeys); }
PagePtr MakePnCorrMenu() { return std::make_unique<RowPage>("Correction", kPnCorrKeys); }
PagePtr MakePnSpurMenu() { return std::make_unique<RowPage>("Spurious", kSpurKeys); }
PagePtr MakeFmIfMenu() { return std::make_unique<RowPage>("IF Frequency", kFmIfKeys); }
PagePtr MakeDConvIfMenu() { return std::make_unique<RowPage>("Downconverter IF", kDConvIfKeys); }

// SvcPnMenu finds its two read-outs by position, counted from 0: "Update PLL Stat" is row 2 and
// "FM IF Carr Result" is row 12. Moving rows here requires the same change in its constructor.
constexpr Key kPnKeys[] = {
    Scpi("DIAG:SERV:PN:LOCK:LOCKin", "Execute LockIn"),
    Scpi("DIAG:SERV:PN:LOCK:CLE", "Clear LockIn"),
    ReadOut("Update PLL Stat"),
    Scpi("DIAG:SERV:PN:LOCK:MODE", "LockIn Mode", true),
    Sub(&MakeFllMenu),
    Sub(&MakeFmParamMenu, true),
    Sub(&MakePnParamMenu),
    Sub(&MakeLockinParamMenu),
    Sub(&MakePnCorrMenu),
    Sub(&MakePnSpurMenu),
    Sub(&Make<SvcPnIfCarrierMenu>),
    Sub(&MakeFmIfMenu),
    ReadOut("FM IF Carr Result"),
    Sub(&MakeDConvIfMenu),
};

// The PN page: the PLL status word read by a press of its key (kept across
// visits, shown as the key's value line) and the FM IF carrier box.
class SvcPnMenu final : public RowPage {
 public:
  // The status starts at 0, so the value line reads "0x0" until the key is first pressed, just as
  // it would for a status word of zero.
  SvcPnMenu() : RowPage("PN", kPnKeys), pllStatKey_(2), ifCarrResultKey_(12), pllStatus_(0) {}
  void OnChildCommand(int key) override {
    // The query is sent only here, on a press. OnChildUpdateCmdUI merely formats the stored word,
    // so redrawing the keys costs no query and may show an old status.
    if (key == pllStatKey_) pllStatus_ = static_cast<std::int32_t>(QueryLong("DIAG:SERV:PN:PLL:STAT"));
    if (key == ifCarrResultKey_) ShowIfCarrierResult("DIAG:SERV:PN:FM:IFC:RES1", "DIAG:SERV:PN:FM:IFC:RES2");
  }
  void OnChildUpdateCmdUI(int key, MenuMgr::ICmdUI& ui) override {
    if (key == pllStatKey_) ui.SetValueText(PllStatusText(pllStatus_));
  }

 private:
  std::int32_t pllStatKey_;
  std::int32_t ifCarrResultKey_;
  std::int32_t pllStatus_;
};

// Adds to the caller's text, so two calls can build one box. Numbering restarts with each call,
// and an empty vector adds nothing. A first value of 0.0125 V becomes "Vop[1] = 12.500000 mV".
void AppendVop(std::string& text, const std::vector<double>& volts) {
  int k = 1;
  for (double v : volts) text += stx::format("Vop[%d] = %f mV\n", k++, v * 1000.0);
}

}  // namespace
}  // namespace pn

// The cast matches the argument to %x, which takes an unsigned int whatever the size of long, and
// shows a negative status as its bit pattern: -1 gives "0xffffffff".
std::string PllStatusText(long status) { return stx::format("0x%x", static_cast<unsigned>(status)); }

// The headings are written even for a channel without values: {0.5} and {} give "Ch1\nVop[1] =
// 500.000000 mV\n\nCh2\n". The channels may differ in length.
std::string VopText(const std::vector<double>& channel1, const std::vector<double>& channel2) {
  std::string text = "Ch1\n";
  pn::AppendVop(text, channel1);
  text += "\nCh2\n";
  pn::AppendVop(text, channel2);
  return text;
}

PagePtr MakeSvcPnMenu() { return std::make_unique<pn::SvcPnMenu>(); }

}  // namespace SkeyMenu::Service
