// The TR Setup page with its sub-pages: the wide and narrow ranges, the
// phase reference, the advanced narrow settings and the video trigger
// with its width choices (fractions 1/64 ... 1/1 of the band measured).
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "base/UiSecurity.h"
#include "hw/analog/TrTables.h"
#include "stx/assert.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// Builds the TR Setup page and keeps its labels and key states in step with the instrument,
// querying the settings again on updates instead of storing them. The current narrow range becomes
// an index that picks both the row of resolution labels and the list of narrow widths, so these
// tables must share one order. The width keys work in two directions: a press sends the listed
// width, and an update marks the listed width nearest to the one set. Key numbers follow the order
// in which the constructors add the keys, and the handlers rely on it.
constexpr int kWidths = 7;
constexpr double kMaxNarrowWidth = 85e6;
constexpr double kDconWideBase = 800e6;
// The order is a contract: a position here is also the row of kNarrowFreqResLabels, the argument
// of TrRangeValue() and the choice number of the Freq Range key.
constexpr const char* kRanges[] = {"R80", "R25_6", "R1_6", "R0_2", "R25K", "R3K"};
// Rows are ranges, columns the resolutions R1 to R4: range R1_6 (row 2) with R3 (column 2) reads
// "36Hz".
constexpr const char* kNarrowFreqResLabels[6][4] = {
    {"810Hz", "2.3kHz", "6.5kHz", "19kHz"},       {"290Hz", "810Hz", "2.3kHz", "6.5kHz"},
    {"4.5Hz", "13Hz", "36Hz", "101Hz"},           {"0.2Hz", "0.56Hz", "1.6Hz", "4.5Hz"},
    {"0.0087Hz", "0.025Hz", "0.07Hz", "0.2Hz"},   {"0.0004Hz", "0.0011Hz", "0.0031Hz", "0.0087Hz"},
};

// The position of a mnemonic among names; -1 when none matches.
template <size_t N>
int IndexOf(const std::string& answer, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (IsMnemonic(answer, names[i])) return static_cast<int>(i);
  return -1;
}
// An answer that matches no range gives -1, which List() and ResolutionLabel() catch before they
// index anything.
int RangeIndex() { return IndexOf(QueryMnemonic("SENS:TR:NARR:FREQ:RANG"), kRanges); }

// 3 significant digits, a leading blank, SI prefixes from 1000 up, "Hz".
std::string WidthLabel(double hz) {
  static constexpr const char* kPrefixes[] = {"", "k", "M", "G", "T"};
  size_t group = 0;
  // 110e6 is divided twice and reads " 110MHz". The second condition stops at the last prefix, so
  // larger values stay in T.
  while (std::fabs(hz) >= 1000 && group + 1 < std::size(kPrefixes)) {
    hz /= 1000;
    ++group;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", hz);
  return std::string(" ") + text + kPrefixes[group] + "Hz";
}

// The index nearest to w among values; ties go to the later index.
int Nearest(const std::array<double, kWidths>& values, double w) {
  int best = 0;
  // The <= is what moves a tie to the later index: between 10 and 20, a w of 15 picks 20. A w
  // beyond either end picks that end, so the result is always a valid index.
  for (int k = 1; k < kWidths; ++k)
    if (std::fabs(values[static_cast<size_t>(k)] - w) <= std::fabs(values[static_cast<size_t>(best)] - w)) best = k;
  return best;
}

// The narrow widths of each range: the range's bandwidth / 2^(6-k),
// capped at 85 MHz (only R80's widest).
class NarrowVideoWidthTable {
 public:
  NarrowVideoWidthTable() {
    // The divisor falls from 64 at k = 0 to 1 at k = 6, so a range value of 6.4 MHz would list 100
    // kHz, 200 kHz and so on up to 6.4 MHz.
    for (int r = 0; r < kTrRangeTypes; ++r)
      for (int k = 0; k < kWidths; ++k)
        lists_[static_cast<size_t>(r)][static_cast<size_t>(k)] =
            std::min(TrRangeValue(r) / std::ldexp(1.0, kWidths - 1 - k), kMaxNarrowWidth);
  }
  // Null for a range outside the table (a broken invariant).
  const std::array<double, kWidths>* List(int r) const {
    // Callers must test for null, because an unknown range arrives here as -1.
    if (!STX_VERIFY_MSG(r >= 0 && r < kTrRangeTypes, "(0<=r)&&(r<=5)")) return nullptr;
    return &lists_[static_cast<size_t>(r)];
  }

 private:
  std::array<std::array<double, kWidths>, kTrRangeTypes> lists_{};
};

// The wide widths: the base x 1.1 / 2^(6-k). The base is 800 MHz at the
// downconverter's input, else the wide span.
std::array<double, kWidths> WideWidths(double base) {
  std::array<double, kWidths> widths{};
  // A base of 800 MHz gives 13.75 MHz at k = 0, 110 MHz at k = 3 and 880 MHz at k = 6.
  for (int k = 0; k < kWidths; ++k) widths[static_cast<size_t>(k)] = base * 1.1 / std::ldexp(1.0, kWidths - 1 - k);
  return widths;
}
// True for exactly the codes other than 0, 1 and 8, negative ones included.
bool DconInput(long code) { return code < 0 || (code > 1 && code != 8); }
double WideSpan() {
  const double min = QueryDouble("SENS:TR:WIDE:FREQ:minimum");
  const double max = QueryDouble("SENS:TR:WIDE:FREQ:MAX");
  // A minimum of zero or below is not subtracted; the maximum alone is then the span.
  return min > 0 ? max - min : max;
}
double WideVideoWidthBase() { return DconInput(DconPathCode()) ? kDconWideBase : WideSpan(); }
bool WindowMode(const char* path) {
  const std::string mode = QueryMnemonic(path);
  return IsMnemonic(mode, "IN") || IsMnemonic(mode, "OUT");
}

// The seven width keys of one part; narrow: the narrow part's table.
class VideoWidthMenu final : public brell_ScpiMenuPage {
 public:
  explicit VideoWidthMenu(bool narrow)
      : brell_ScpiMenuPage(narrow ? "Narrow Width" : "Wide Width"), narrow_(narrow),
        part_(narrow ? "TRIG:TR:NARR:VID:" : "TRIG:TR:WIDE:VID:") {
    // The digits are placeholders: the real labels depend on the current range or base and are set
    // on update.
    for (int k = 0; k < kWidths; ++k) AddPlainKey(std::to_string(k));
  }
  void OnChildCommand(int key) override {
    // The widths are worked out again at the press, so the value sent fits the range or base in
    // force now. Without a valid range nothing is sent.
    const std::array<double, kWidths>* widths = Widths();
    if (widths && key >= 0 && key < kWidths) CommandDouble(part_ + "FREQ:WIDT", (*widths)[static_cast<size_t>(key)]);
  }
  // A bad index is reported and leaves the key as it is.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const std::array<double, kWidths>* widths = Widths();
    if (!widths || !STX_VERIFY_MSG(key >= 0 && key < kWidths, "video width key outside the widths")) return;
    ui.SetText(WidthLabel((*widths)[static_cast<size_t>(key)]));
    const std::string path = part_ + "FREQ:WIDT";
    // The width set need not be a listed one, so the nearest key gets the mark. A secured width
    // gets none, as the mark would give it away.
    if (!IsSecuredItem(path) && Nearest(*widths, QueryDouble(path)) == key) ui.SetRadio(true);
    // Keys 1 to 3 (1/32, 1/16 and 1/8) keep their state in any mode; the narrowest and the three
    // widest are for the IN and OUT modes only.
    if (key < 1 || key > 3) ui.Enable(WindowMode((part_ + "MODE").c_str()));
  }

 private:
  const std::array<double, kWidths>* Widths() {
    if (narrow_) return table_.List(RangeIndex());
    // Kept in a member because the caller gets a pointer to it; the next call overwrites the
    // values.
    wide_ = WideWidths(WideVideoWidthBase());
    return &wide_;
  }
  bool narrow_;
  std::string part_;
  NarrowVideoWidthTable table_;
  std::array<double, kWidths> wide_{};
};

class VideoTriggerMenuTR final : public brell_ScpiMenuPage {
 public:
  // Positions in the constructor's order, where EndGroup() takes no number; adding or moving a key
  // means changing these too.
  enum Key { kWideFreq = 1, kWideWidth = 2, kNarrowFreq = 4, kNarrowWidth = 5 };
  VideoTriggerMenuTR() : brell_ScpiMenuPage("Video Trigger") {
    AddScpiKey("TRIG:TR:WIDE:VID:MODE", "Wide Video Mode");
    AddScpiKey("TRIG:TR:WIDE:VID:FREQ:CENT", "Wide Freq");
    AddPage<VideoWidthMenu>(false);
    EndGroup();
    AddScpiKey("TRIG:TR:NARR:VID:MODE", "Narrow Video Mode");
    AddScpiKey("TRIG:TR:NARR:VID:FREQ:CENT", "Narrow Freq");
    AddPage<VideoWidthMenu>(true);
    AddScpiKey("TRIG:TR:NARR:VID:THR", "Minimum Power Level");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // These keys open pages and carry no setting of their own, so the current width is written
    // into the label here. A secured width isn't even queried.
    if (key == kNarrowWidth || key == kWideWidth) {
      const std::string path = key == kNarrowWidth ? "TRIG:TR:NARR:VID:FREQ:WIDT" : "TRIG:TR:WIDE:VID:FREQ:WIDT";
      const bool secured = IsSecuredItem(path);
      const std::string value = secured ? "****" : WidthLabel(QueryDouble(path));
      ui.SetText(std::string(key == kNarrowWidth ? "Narrow Width\n[" : "Wide Width\n[") + value + "]");
    }
    if (key == kNarrowFreq) ui.Enable(NarrowCentreSettable());
    if (key == kWideFreq) ui.Enable(WideCentreSettable());
  }

 private:
  // A window at its widest choice covers the band: no centre to set.
  bool NarrowCentreSettable() {
    if (!WindowMode("TRIG:TR:NARR:VID:MODE")) return true;
    const int r = RangeIndex();
    // Ranges R25_6 and R1_6 keep the centre settable even at the widest window.
    if (r == 1 || r == 2) return true;
    const std::array<double, kWidths>* widths = table_.List(r);
    // An unknown range leaves the key enabled. Otherwise the widest entry counts as chosen as soon
    // as it is the nearest, even if the width isn't exactly equal.
    return !widths || Nearest(*widths, QueryDouble("TRIG:TR:NARR:VID:FREQ:WIDT")) != kWidths - 1;
  }
  bool WideCentreSettable() {
    if (!DconInput(DconPathCode()) || !WindowMode("TRIG:TR:WIDE:VID:MODE")) return true;
    // The two widest entries are 440 and 880 MHz, so a width of 700 MHz already counts as the
    // widest and locks the centre.
    return Nearest(WideWidths(kDconWideBase), QueryDouble("TRIG:TR:WIDE:VID:FREQ:WIDT")) != kWidths - 1;
  }
  NarrowVideoWidthTable table_;
};

class RecalcPhaseMenuTR final : public brell_ScpiMenuPage {
 public:
  RecalcPhaseMenuTR() : brell_ScpiMenuPage("Recalc\nPhase Reference") {
    AddScpiKey("CALC:TR:TRAC:FORM:PHAS:PREF:OFFS", "Phase Ref. Offset");
  }
  void OnChildUpdateCmdUI(int, ICmdUI& ui) override {
    // Repeats the test on the parent's key, so the entry is also disabled when the trace stops
    // showing phase while this page is open.
    ui.Enable(IsMnemonic(QueryMnemonic("CALC:TR:TRAC:PAR"), "PHASe"));
  }
};

class AdvancedMenuTR final : public brell_ScpiMenuPage {
 public:
  AdvancedMenuTR() : brell_ScpiMenuPage("Advanced Setup") {
    AddScpiKey("SENS:TR:NARR:AMOD", "Advanced mode");
    AddScpiKey("SENS:TR:NARR:FREQ:RES", "Narrow Freq Reso.");
    AddScpiKey("SENS:TR:NARR:TIME:RES", "Narrow Time Reso.");
    AddScpiKey("SENS:TR:NARR:TIME:ZOUT", "Narrow Zoom Out");
    AddScpiKey("SENS:TR:NARR:TIME:DST", "Narrow Display Start");
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const long trace = QueryLong("CALC:TR:ALLT:ACT");
    const bool advanced = QueryBool("SENS:TR:NARR:AMOD");
    const bool valid = QueryBool("SENS:TR:NARR:TIME:reproc_valid");
    // This key switches the others on, so it must not depend on the advanced mode itself.
    if (key == 0) ui.Enable(true);
    if (key == 1) {
      // An unknown resolution or range yields null, and the key then keeps the text it had.
      const char* label = ResolutionLabel(IndexOf(QueryMnemonic("SENS:TR:NARR:FREQ:RES"), kResolutions));
      if (label)
        ui.SetText(std::string("Narrow Freq Reso.\n[") +
                   UiUtil::MaskText(IsSecuredItem("SENS:TR:NARR:FREQ:RES"), label, 4, 1) + "]");
    }
    if (key == 1 || key == 2) ui.Enable(advanced);
    if (key == 3) ui.Enable(advanced && trace != 1 && valid);
    // The start can be set only while zoom out is off; that query comes last and is skipped when
    // an earlier condition already fails.
    if (key == 4) ui.Enable(advanced && valid && trace != 1 && !QueryBool("SENS:TR:NARR:TIME:ZOUT"));
  }
  // The resolutions read as those of the current range.
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    if (key != 1) return;
    if (const char* label = ResolutionLabel(choice)) ui.SetText(label);
    ui.Enable(true);
  }

 private:
  // The order gives the columns of kNarrowFreqResLabels and matches the choice numbers of the
  // resolution key.
  static constexpr const char* kResolutions[] = {"R1", "R2", "R3", "R4"};
  // Null (a broken invariant) outside the table.
  static const char* ResolutionLabel(int res) {
    const int r = RangeIndex();
    // Catches the -1 of a failed lookup on either side before the table is read.
    if (!STX_VERIFY_MSG(r >= 0 && r < 6 && res >= 0 && res < 4, "resolution label")) return nullptr;
    return kNarrowFreqResLabels[r][res];
  }
};

class SweepSetupMenuTR final : public brell_ScpiMenuPage {
 public:
  // Positions in the constructor's order; the sub-page keys count like the others.
  enum Key { kWideMax = 0, kWideRange = 1, kRange = 3, kRecalc = 5 };
  SweepSetupMenuTR() : brell_ScpiMenuPage("Setup") {
    AddScpiKey("SENS:TR:WIDE:FREQ:MAX", "Wide Max Frequency");
    AddScpiKey("SENS:TR:WIDE:FREQ:maxlist", "Wide Freq Range");
    EndGroup();
    AddScpiKey("SENS:TR:NARR:FREQ:TARG", "Target Freq");
    AddScpiKey("SENS:TR:NARR:FREQ:RANG", "Freq Range");
    AddScpiKey("SENS:TR:NARR:FREQ:PREF", "Phase Reference");
    EndGroup();
    AddPage<RecalcPhaseMenuTR>();
    EndGroup();
    AddScpiKey("SENS:TR:POW:INP:LEV:MAX", "Max Input Level");
    EndGroup();
    AddPage<VideoTriggerMenuTR>();
    EndGroup();
    AddPage<AdvancedMenuTR>();
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == kWideMax || key == kWideRange) {
      const long code = DconPathCode();
      const bool direct = code == 0 || code == 1 || code == 8;
      const bool udc = QueryBool("SENS:UDC:STAT");
      // Exactly one of the two wide keys is usable at a time: at codes 0, 1 and 8 the UDC state
      // decides between them, at other codes it is always the maximum.
      const bool maxUsable = direct ? udc : true;
      const bool rangeUsable = direct ? !udc : false;
      if (key == kWideMax) ui.Enable(maxUsable);
      if (key == kWideRange) {
        // While locked, the range key serves as a display: it shows the span worked out from the
        // limits, masked if the maximum is secured.
        if (!rangeUsable) {
          const std::string span = ScpiArg(WideSpan()).ToText(false) + "Hz";
          ui.SetText("Wide Freq Span\n[" + UiUtil::MaskText(IsSecuredItem("SENS:TR:WIDE:FREQ:MAX"), span, 4, 1) + "]");
        }
        ui.Enable(rangeUsable);
      }
    }
    if (key == kRecalc) ui.Enable(IsMnemonic(QueryMnemonic("CALC:TR:TRAC:PAR"), "PHASe"));
  }
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    if (key == kWideRange) {
      const long code = DconPathCode();
      // Codes 0 and 8 allow the whole list, code 1 only choices 0 to 8 and only with UDC off, and
      // other codes none.
      if (code == 0 || code == 8) ui.Enable(true);
      else if (code == 1) ui.Enable(!QueryBool("SENS:UDC:STAT") && choice < 9);
      else ui.Enable(false);
    }
    if (key == kRange) {
      // Choices 0 and 1 are R80 and R25_6, each with its own enable query; the narrower ranges
      // keep their state.
      if (choice == 0) ui.Enable(QueryBool("SENS:TR:NARR:FREQ:enable_80Mspan"));
      if (choice == 1) ui.Enable(QueryBool("SENS:TR:NARR:FREQ:enable_widespan"));
    }
  }
};

}  // namespace

PagePtr CreateSetupMenuTR() { return std::make_unique<SweepSetupMenuTR>(); }

}  // namespace SkeyMenu
