// The Setup page of PN, SP, FP, AM, BB and USER: the frequency band and
// the carrier search through the downconverter, and each mode's own
// settings. The TR page is SetupMenuTR.cpp.
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiError.h"
#include "base/BrellEvent.h"
#include "base/UiSecurity.h"
#include "base/brell_ver.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// Makes the Setup page of a mode from a table of page makers. Pages with a frequency band share
// one base: the derived constructors add the keys in display order and so set the key numbers the
// handlers compare with, while a key the page lacks keeps -1. On an update the base asks for the
// downconverter's path code again and decides from it which keys and band choices are enabled and
// how the band reads. PN narrows this further through two virtual hooks; the SP and BB pages do
// without the base.
constexpr const char* kNarrowedBand = "250M - 3GHz";

// A mode's frequency band: its choices that need the downconverter's
// external input, and the choice the downconverter narrows.
struct BandColumn {
  int firstExternal;  // choices from here need path code 2
  // Must be the position of the choice that narrowedName names: the choice list is relabelled by
  // position, the key by the mnemonic answered.
  int narrowed;
  const char* narrowedName;
};

// Which keys the downconverter's path code allows.
struct PathRules {
  bool band;      // Frequency Band
  bool nominal;   // Nominal Frequency, Max Input Level
  bool carrier;   // Carrier Search (when the mode is the triggered one)
};
// Codes 0, 1 and 8 leave only the band to set, code 2 allows all three, and any other code, a
// negative one included, locks the band but keeps the other two.
PathRules RulesOf(long code) {
  if (code == 0 || code == 1 || code == 8) return {true, false, false};
  if (code == 2) return {true, true, true};
  return {false, true, true};
}
// Code 1 relabels although it shares its key rules with 0 and 8, so PathRules can't stand in for
// this test.
bool Relabels(long code) { return code != 0 && code != 8; }

// The pages with a band, a nominal frequency and a carrier search.
class BandSetupPage : public brell_ScpiMenuPage {
 public:
  BandSetupPage(int mode, BandColumn column) : brell_ScpiMenuPage("Setup"), mode_(ModeName(mode)), column_(column) {}
  void OnChildCommand(int key) override {
    if (key != carrier_) return;
    // The beep follows only a command that did not throw; a refused search shows its message
    // instead.
    try {
      Command(Sens(":DCON:SSE:EXEC"));
      BeepOnComplete();
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // Other keys leave before the path code is asked for, so derived pages can pass every key on
    // to this handler.
    if (key != band_ && key != nominal_ && key != carrier_ && key != maxInput_) return;
    const long code = DconPathCode();
    const PathRules rules = RulesOf(code);
    if (key == band_) {
      // The page's own block counts only at codes 0, 1 and 8; at code 2 the key is enabled
      // whatever BandBlocked() would say.
      ui.Enable(rules.band && !(code <= 1 || code == 8 ? BandBlocked() : false));
      // Only the text changes, not the setting. The replacement text goes through the mask itself,
      // so that a secured band stays hidden.
      if (Relabels(code) && IsMnemonic(QueryMnemonic(Sens(":FBAN")), column_.narrowedName))
        ui.SetText("Frequency Band\n[" + UiUtil::MaskText(IsSecuredItem(Sens(":FBAN")), kNarrowedBand, 4, 1) + "]");
    }
    if (key == nominal_ || key == maxInput_) ui.Enable(rules.nominal);
    if (key == carrier_) ui.Enable(rules.carrier && GetTriggerModeName() == mode_);
  }
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    if (key != band_) return;
    const long code = DconPathCode();
    // With PN's column (4, 3), code 1 enables choices 0 to 3 unless the page blocks them, code 2
    // enables those from 4 up, and a code such as 5 enables none.
    const bool external = choice >= column_.firstExternal;
    if (code == 0 || code == 1 || code == 8)
      ui.Enable(!external && !ChoiceBlocked(choice));
    else
      ui.Enable(code == 2 && external);
    if (choice == column_.narrowed && Relabels(code)) ui.SetText(kNarrowedBand);
  }

 protected:
  // The band key (0, 1, 8) and choices the page's own rules take away.
  virtual bool BandBlocked() { return false; }
  // Asked only at codes 0, 1 and 8, and only for choices below firstExternal.
  virtual bool ChoiceBlocked(int) { return false; }
  std::string Sens(const char* suffix) const { return "SENS:" + mode_ + suffix; }
  // To be called from the derived constructor, since the stored numbers depend on the keys added
  // before: the band key is 0 on PN but 1 on FP, where Sweep Parameter comes first. maxInput_ is
  // left to the page.
  void AddBandKeys() {
    band_ = AddScpiKey(Sens(":FBAN"), "Frequency Band");
    nominal_ = AddScpiKey(Sens(":DCON:FREQ"), "Nominal Frequency");
    carrier_ = AddPlainKey("Carrier Search");
    EndGroup();
  }

  std::string mode_;
  BandColumn column_;
  int band_ = -1, nominal_ = -1, carrier_ = -1, maxInput_ = -1;
};

class RefOscSrcMenuPN final : public brell_ScpiMenuPage {
 public:
  RefOscSrcMenuPN() : brell_ScpiMenuPage("Reference Oscillator") {
    AddScpiKey("SENS:PN:ROSC:BAND", "Bandwidth");
    EndGroup();
    AddScpiKey("SENS:PN:ROSC:REF1:SOUR", "Ref. Osc.1 Source");
    AddScpiKey("SENS:PN:ROSC:REF2:SOUR", "Ref. Osc.2 Source");
  }
};

class SweepSetupMenuPN final : public BandSetupPage {
 public:
  SweepSetupMenuPN() : BandSetupPage(inst_PN, {4, 3, "BAND4"}) {
    AddBandKeys();
    ifGain_ = AddScpiKey(Sens(":IFG"), "IF Gain");
    EndGroup();
    AddScpiKey(Sens(":LOB"), "LO PhNoise Optimize");
    EndGroup();
    AddScpiKey(Sens(":SEGT:MEAS:QUAL"), "Measurement Quality");
    EndGroup();
    // On other models capture_ stays -1, which matches no key in the update handler.
    if (brell_ver_is_model_rev_b()) {
      capture_ = AddScpiKey(Sens(":CRAN"), "Capture Range");
      EndGroup();
    }
    AddPage<RefOscSrcMenuPN>();
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // The base handler ignores this key, so the state set here stands.
    if (key == ifGain_) ui.Enable(!Wide());
    BandSetupPage::OnChildUpdateCmdUI(key, ui);
    if (key == capture_) {
      const std::string band = QueryMnemonic(Sens(":FBAN"));
      // Bands 1 to 3 lock the capture range; in other bands the key keeps the state it came with.
      for (const char* low : {"BAND1", "BAND2", "BAND3"})
        if (IsMnemonic(band, low)) ui.Enable(false);
    }
  }

 private:
  bool Wide() const { return IsMnemonic(QueryMnemonic(Sens(":CRAN")), "WIDE"); }
  bool BandBlocked() override { return Wide(); }
  // The counterpart of the capture key's lock: the low bands exclude a wide capture range, and a
  // wide range takes away choices 0 to 2.
  bool ChoiceBlocked(int choice) override { return choice <= 2 && Wide(); }
  int ifGain_ = -1, capture_ = -1;
};

class SweepSetupMenuFP final : public BandSetupPage {
 public:
  SweepSetupMenuFP() : BandSetupPage(inst_FP, {2, 1, "HIGH"}) {
    sweepParameter_ = AddScpiKey("SOUR:FP:SWE:PAR", "Sweep Parameter", kSelectKey);
    EndGroup();
    AddBandKeys();
    AddScpiKey(Sens(":FREQ:RES"), "Freq Resolution");
    EndGroup();
    AddScpiKey(Sens(":SWE:DWEL"), "Point Delay");
    EndGroup();
    points_ = AddScpiKey("SOUR:FP:SWE:POIN", "Points");
    EndGroup();
    maxInput_ = AddScpiKey(Sens(":POW:INP:LEV:MAX"), "Max Input Level");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if ((key == sweepParameter_ || key == points_) && IsPageInstrTester(mode_)) ui.Enable(false);
    BandSetupPage::OnChildUpdateCmdUI(key, ui);
  }
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    BandSetupPage::OnChoiceUpdateCmdUI(key, choice, ui);
    // Locks the choices under the same condition as their keys; the base handler has returned
    // early for both keys.
    if ((key == sweepParameter_ || key == points_) && IsPageInstrTester(mode_)) ui.Enable(false);
  }

 private:
  int sweepParameter_ = -1, points_ = -1;
};

class SweepSetupMenuAM final : public BandSetupPage {
 public:
  // BAND4 is choice 2 here but choice 3 on PN, so the position can't be read from the mnemonic's
  // number.
  SweepSetupMenuAM() : BandSetupPage(inst_AM, {3, 2, "BAND4"}) {
    AddBandKeys();
    AddScpiKey(Sens(":SEGT:MEAS:QUAL"), "Measurement Quality");
    EndGroup();
    AddScpiKey(Sens(":FAST"), "Fast Measurement");
  }
};

class SweepSetupMenuSP final : public brell_ScpiMenuPage {
 public:
  SweepSetupMenuSP() : brell_ScpiMenuPage("Setup") { AddScpiKey("SENS:SP:POW:RLEV", "Reference Level"); }
};

class SweepSetupMenuBB final : public brell_ScpiMenuPage {
 public:
  SweepSetupMenuBB() : brell_ScpiMenuPage("Setup"), mode_(ModeName(inst_BB)) {
    AddScpiKey("SENS:BB:IFG", "IF Gain");
    EndGroup();
    AddScpiKey("SENS:BB:SEGT:MEAS:QUAL", "Measurement Quality");
    EndGroup();
    AddScpiKey("SENS:BB:COFR", "Cutoff Frequency");
    discharge_ = AddPlainKey("Discharge\n DC Block Capacitor");
  }
  void OnChildCommand(int key) override {
    if (key != discharge_) return;
    Command("SENS:BB:DISC");
    BeepOnComplete();
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // Offered only while BB is the triggered mode, the condition the carrier search also has.
    if (key == discharge_) ui.Enable(GetTriggerModeName() == mode_);
  }

 private:
  std::string mode_;
  int discharge_ = -1;
};

struct SetupPageRow {
  int mode;
  PagePtr (*make)();
};
constexpr SetupPageRow kSetupPages[] = {
    {inst_PN, &MakePage<SweepSetupMenuPN>}, {inst_SP, &MakePage<SweepSetupMenuSP>}, {inst_FP, &MakePage<SweepSetupMenuFP>},
    {inst_AM, &MakePage<SweepSetupMenuAM>}, {inst_BB, &MakePage<SweepSetupMenuBB>},
};

}  // namespace

PagePtr CreateSetupMenu(int mode) {
  // TR and USER have no row; asking for either here gives an empty page, not null.
  for (const SetupPageRow& row : kSetupPages)
    if (row.mode == mode) return row.make();
  return std::make_unique<brell_ScpiMenuPage>("Setup");
}

}  // namespace SkeyMenu
