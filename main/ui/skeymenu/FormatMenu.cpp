// The Format page of each mode: power units and detector (SP, BB), the
// frequency format with its reference (FP, TR), the sensitivity aperture
// (FP) and the phase presentation of the TR phase trace. PN, AM and USER
// have no keys.
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "base/UiSecurity.h"
#include "ui/ActiveInstr.h"
#include "ui/UiUtil.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// The formats that show a difference from a reference; the Frequency Reference keys are enabled
// only for these.
bool IsDeviationFormat(const std::string& form) {
  return IsMnemonic(form, "DHZ") || IsMnemonic(form, "PCT") || IsMnemonic(form, "PPM");
}

// The active marker's reading ("y_abs" or "x_abs") of the mode's active trace.
double ActiveMarkerValue(const std::string& mode, const char* reading) {
  // Markers count from 0 here and from 1 in the SCPI path, so marker 0 reads "MARK1". With no
  // active marker the index is -1, and the keys that lead here are greyed in that case.
  const int marker = UiUtil::GetActiveMarker();
  return QueryDouble(Calc(mode, ":TRAC:MARK") + std::to_string(marker + 1) + ":" + reading);
}

// Both keys depend on nothing but tester mode, so the update ignores the key number.
class FormatMenuSP final : public brell_ScpiMenuPage {
 public:
  FormatMenuSP() : brell_ScpiMenuPage("Format"), mode_(ModeName(inst_SP)) {
    AddScpiKey(Calc(mode_, ":TRAC:FORM"), "Format");
    AddScpiKey("SENS:" + mode_ + ":DET:FUNC", "Detector Mode");
  }
  void OnChildUpdateCmdUI(int, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) ui.Enable(false);
  }

 private:
  std::string mode_;
};

// Its single key has no condition of its own, so no update method is overridden.
class FormatMenuBB final : public brell_ScpiMenuPage {
 public:
  FormatMenuBB() : brell_ScpiMenuPage("Format") { AddScpiKey(Calc(ModeName(inst_BB), ":TRAC:FORM"), "Format"); }
};

// Key states follow the measured parameter, the frequency format, the active marker and tester
// mode. They are queried afresh at each update, so no copy held here can go stale.
class FormatMenuFP final : public brell_ScpiMenuPage {
 public:
  enum Key { kFormat = 0, kAperture = 1, kReference = 2, kMarkerToReference = 3 };
  FormatMenuFP() : brell_ScpiMenuPage("Format"), mode_(ModeName(inst_FP)) {
    AddScpiKey(Calc(mode_, ":TRAC:FORM:FREQ"), "Frequency Format");
    EndGroup();
    AddScpiKey(Calc(mode_, ":TRAC:SAP"), "Sensitivity Aperture");
    AddScpiKey(Calc(mode_, ":TRAC:REF:FREQ"), "Frequency Reference");
    // Shares its item with the key above. The difference is kSetArgsKey: the value comes from
    // GetChildSetArgs, which supplies the marker's reading.
    AddScpiKey(Calc(mode_, ":TRAC:REF:FREQ"), "Marker ->\nFrequency Reference", kSetArgsKey);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const bool frequency = IsMnemonic(QueryMnemonic(Calc(mode_, ":TRAC:PAR")), "FREQuency");
    if (key == kFormat) ui.Enable(frequency);
    if (key == kAperture) {
      const bool hzv = IsMnemonic(Form(), "HZV");
      // The aperture applies to the HZV format of a frequency trace, and not in tester mode.
      ui.Enable(frequency && hzv && !IsPageInstrTester(mode_));
      const std::string path = Calc(mode_, ":TRAC:SAP");
      const double value = QueryDouble(path);
      // The label is set whether or not the key is enabled, so a greyed key still shows the
      // current aperture. The secured flag is passed on so that the formatter can take it into
      // account.
      ui.SetText("Sensitivity Aperture\n[" + UiUtil::FormatFreqSecured(IsSecuredItem(path), value, 0, 1) + "%]");
    }
    if (key == kReference) ui.Enable(frequency && IsDeviationFormat(Form()));
    // Unlike the entry key, this one does not need a deviation format: any frequency format except
    // HZV will do, so the reference can be set before switching to a deviation. An active marker
    // must exist, since its reading becomes the reference.
    if (key == kMarkerToReference)
      ui.Enable(frequency && !IsMnemonic(Form(), "HZV") && UiUtil::GetActiveMarker() != -1);
  }
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    if (key != kFormat) return;
    const bool frequency = IsMnemonic(QueryMnemonic(Calc(mode_, ":TRAC:PAR")), "FREQuency");
    // In tester mode only choice 1 is barred: with a frequency trace, choice 0 gives true and
    // choice 1 gives false. Without a frequency trace every choice is greyed.
    ui.Enable(frequency && (choice != 1 || !IsPageInstrTester(mode_)));
  }
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    if (key == kMarkerToReference) args << ActiveMarkerValue(mode_, "y_abs");
  }

 private:
  // Sends a query at each call. The reference keys test the parameter first, so on a trace that is
  // not a frequency the format is not asked for.
  std::string Form() const { return QueryMnemonic(Calc(mode_, ":TRAC:FORM:FREQ")); }
  std::string mode_;
};

// Serves two kinds of trace from one page: the first three keys work on a frequency trace, the
// phase keys mostly on a phase trace. Two Marker keys take their values from different axes of the
// active marker.
class FormatMenuTR final : public brell_ScpiMenuPage {
 public:
  enum Key {
    kFormat = 0, kReference = 1, kMarkerToReference = 2, kPhaseUnit = 3, kWrap = 4, kXReference = 5,
    kMarkerToXReference = 6
  };
  FormatMenuTR() : brell_ScpiMenuPage("Format"), mode_(ModeName(inst_TR)) {
    AddScpiKey(Calc(mode_, ":TRAC:FORM:FREQ"), "Frequency Format");
    AddScpiKey(Calc(mode_, ":TRAC:REF:FREQ"), "Frequency Reference");
    AddScpiKey(Calc(mode_, ":TRAC:REF:FREQ"), "Marker ->\nFrequency Reference", kSetArgsKey);
    EndGroup();
    AddScpiKey(Calc(mode_, ":TRAC:FORM:PHAS:UNIT"), "Phase Unit");
    AddScpiKey(Calc(mode_, ":TRAC:FORM:PHAS:WRAP"), "Wrap Phase");
    // XRefPath reads mode_, which is already set when the constructor's body runs.
    AddScpiKey(XRefPath(), "Phase X Reference");
    AddScpiKey(XRefPath(), "Marker ->\nPhase X Reference", kSetArgsKey);
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // Leaves before any trace query, so in tester mode the Phase X Reference label is not
    // rewritten either.
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    const std::string par = QueryMnemonic(Calc(mode_, ":TRAC:PAR"));
    const bool frequency = IsMnemonic(par, "FREQuency");
    const bool phase = IsMnemonic(par, "PHASe");
    const bool marker = UiUtil::GetActiveMarker() != -1;
    if (key == kFormat) ui.Enable(frequency);
    if (key == kReference) ui.Enable(frequency && IsDeviationFormat(QueryMnemonic(Calc(mode_, ":TRAC:FORM:FREQ"))));
    if (key == kMarkerToReference) ui.Enable(frequency && marker);
    if (key == kPhaseUnit || key == kWrap) ui.Enable(phase);
    if (key == kXReference) {
      // The key's own label is the base for the text with the value; the literal stands in when
      // the page has no such child.
      const MenuMgr::MenuPage* own = GetChild(kXReference);
      ui.SetText(UiUtil::FormatKeyLabelSeconds(XRefPath(), own ? own->GetLabel() : "Phase X Reference"));
      ui.Enable(phase);
    }
    if (key == kMarkerToXReference) ui.Enable(marker);
  }
  void OnChoiceUpdateCmdUI(int key, int, ICmdUI& ui) override {
    // Only these two keys have their choices ruled here; those of the others are left untouched.
    if (key != kFormat && key != kPhaseUnit) return;
    const std::string par = QueryMnemonic(Calc(mode_, ":TRAC:PAR"));
    ui.Enable(IsMnemonic(par, key == kFormat ? "FREQuency" : "PHASe"));
  }
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    // A frequency reference is a level on the vertical axis, so it takes y_abs; the phase
    // reference is a position along the horizontal axis and takes x_abs.
    if (key == kMarkerToReference) args << ActiveMarkerValue(mode_, "y_abs");
    if (key == kMarkerToXReference) args << ActiveMarkerValue(mode_, "x_abs");
  }

 private:
  // Names trace 4 outright, while the page's other paths give no trace number. Entry key, Marker
  // key and label all use this one path, so they cannot drift apart.
  std::string XRefPath() const { return Calc(mode_, ":TRAC4:FORM:PHAS:XREF"); }
  std::string mode_;
};

// The modes with keys of their own; the others show only the return key.
struct FormatPageRow {
  int mode;
  // A function rather than a page, so the table is constant and a page is built only when its mode
  // is asked for.
  PagePtr (*make)();
};
constexpr FormatPageRow kFormatPages[] = {
    {inst_SP, &MakePage<FormatMenuSP>},
    {inst_FP, &MakePage<FormatMenuFP>},
    {inst_TR, &MakePage<FormatMenuTR>},
    {inst_BB, &MakePage<FormatMenuBB>},
};

}  // namespace

// Each call builds a new page, which the caller owns. A mode without a row, such as PN, gets an
// empty page titled "Format" rather than null, so callers need no special case.
PagePtr CreateFormatMenu(int mode) {
  for (const FormatPageRow& row : kFormatPages)
    if (row.mode == mode) return row.make();
  return std::make_unique<brell_ScpiMenuPage>("Format");
}

}  // namespace SkeyMenu
