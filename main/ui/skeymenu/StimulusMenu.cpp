// The Start/Center and Stop/Span pages of SP, FP, TR and USER. In SP and
// FP a repeated press of the same hard key switches the page between its
// two functions, which the mode's hidden "ends" item keeps (ON: start and
// stop, OFF: center and span); the TR pages open the time offset or span
// of the band of the active trace; the USER pages have no keys.
#include <array>
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiError.h"
#include "base/BrellEvent.h"
#include "base/UiSecurity.h"
#include "ui/UiUtil.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

constexpr int kStartCenterKey = 13;

// The key a switching page selects: start or center (13), stop or span
// (14), by the "ends" item's value.
int EndsKey(int hardkey, bool ends) {
  if (hardkey == kStartCenterKey) return ends ? 0 : 2;
  return ends ? 1 : 3;
}

constexpr const char* kDconConfig = "SENS:DCON:config";
constexpr const char* kBandPath = "SENS:SP:CARR:FBAN";
constexpr const char* kHighBandWithDcon = "250M - 3GHz";
constexpr int kDconBlocked = 8;  // the downconverter path that allows none of these keys

// Carrier x 1, 2, 3 or the harmonic number to the center frequency.
class SPCarrierToMenu final : public TesterCheckedPage {
 public:
  SPCarrierToMenu() : TesterCheckedPage("Carrier To", ModeName(inst_SP)) {
    AddPlainKey("Carrier     -> Center");
    AddPlainKey("Carrier x 2 -> Center");
    AddPlainKey("Carrier x 3 -> Center");
    harmonicKey_ = AddPlainKey("Carrier x # -> Center");
    AddScpiKey("SENS:SP:CARR:SET:number", "Harmonic #");
    EndGroup();
    bandKey_ = AddScpiKey(kBandPath, "Frequency Band");
  }
  // A refused center shows its message, without the completion beep.
  void OnChildCommand(int key) override {
    if (key < 0 || key > harmonicKey_) return;
    try {
      const double factor = key < harmonicKey_ ? key + 1 : QueryDouble("SENS:SP:CARR:SET:number");
      CommandDouble("SENS:SP:CARR:SET:CENT", factor);
      BeepOnComplete();
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    const long code = QueryLong(kDconConfig);
    if (key == bandKey_ && code != 0) {
      if (code == kDconBlocked) {
        ui.Enable(false);
        return;
      }
      if (IsMnemonic(QueryMnemonic(kBandPath), "HIGH"))
        ui.SetText("Frequency Band\n[" + UiUtil::MaskText(IsSecuredItem(kBandPath), kHighBandWithDcon, 4, 1) + "]");
    }
    if (code == kDconBlocked) ui.Enable(false);
    if (key <= harmonicKey_ && GetTriggerModeName() != ModeName(inst_SP)) ui.Enable(false);
    if (key == bandKey_) ui.Enable(code >= 0 && code <= 2);
  }
  // LOW and HIGH without the downconverter or on its direct input, BAND3
  // and BAND4 on its mixer input.
  void OnChoiceUpdateCmdUI(int key, int choice, ICmdUI& ui) override {
    if (key != bandKey_) return;
    const long code = QueryLong(kDconConfig);
    ui.Enable(choice <= 1 ? (code == 0 || code == 1) : code == 2);
    if (choice == 1 && code != 0 && code != kDconBlocked) ui.SetText(kHighBandWithDcon);
  }

 private:
  int harmonicKey_ = -1;
  int bandKey_ = -1;
};

// The pages whose keys are a fixed list of SCPI items.
class StimulusPage : public TesterCheckedPage {
 public:
  StimulusPage(const char* title, int mode, int hardkey) : TesterCheckedPage(title, ModeName(mode)), hardkey_(hardkey) {}

 protected:
  int hardkey_;
};

constexpr std::array<const char*, 4> kSpPaths = {"SENS:SP:FREQ:STAR", "SENS:SP:FREQ:STOP", "SENS:SP:FREQ:CENT",
                                                 "SENS:SP:FREQ:SPAN"};

class StimulusMenuSP final : public StimulusPage {
 public:
  explicit StimulusMenuSP(int hardkey)
      : StimulusPage(hardkey == kStartCenterKey ? "Start/Center" : "Stop/Span", inst_SP, hardkey) {
    constexpr const char* kLabels[] = {"Start", "Stop", "Center", "Span"};
    for (size_t i = 0; i < kSpPaths.size(); ++i) AddScpiKey(kSpPaths[i], kLabels[i]);
    carrierKey_ = AddPage<SPCarrierToMenu>();
  }
  // Start, center and span are not set in baseband; the carrier keys not
  // on the downconverter path that blocks them.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    if ((key == 0 || key == 2 || key == 3) && QueryBool("DIAG:SERV:SP:BAS")) ui.Enable(false);
    if (key == carrierKey_) ui.Enable(QueryLong(kDconConfig) != kDconBlocked);
  }
  void OnEnter() override {
    if (IsPageInstrTester(mode_)) return;
    const bool ends = ToggleOnRepeatHardkey(hardkey_, QueryBool("SENS:SP:FREQ:ends"));
    CommandBool("SENS:SP:FREQ:ends", ends);
    const int key = EndsKey(hardkey_, ends);
    SetSelected(key);
    OpenEntry(kSpPaths[static_cast<size_t>(key)]);
  }

 private:
  int carrierKey_ = -1;
};

constexpr std::array<const char*, 8> kFpPaths = {
    "SOUR:FP:VOLT:CONT:STAR", "SOUR:FP:VOLT:CONT:STOP", "SOUR:FP:VOLT:CONT:CENT", "SOUR:FP:VOLT:CONT:SPAN",
    "SOUR:FP:VOLT:POW:STAR",  "SOUR:FP:VOLT:POW:STOP",  "SOUR:FP:VOLT:POW:CENT",  "SOUR:FP:VOLT:POW:SPAN"};

// The keys of the swept voltage (SOUR:FP:SWE:PAR) are usable.
class StimulusMenuFP final : public StimulusPage {
 public:
  explicit StimulusMenuFP(int hardkey)
      : StimulusPage(hardkey == kStartCenterKey ? "Start/Center" : "Stop/Span", inst_FP, hardkey) {
    constexpr const char* kLabels[] = {"DC Control Start", "DC Control Stop", "DC Control Center", "DC Control Span",
                                       "DC Power Start",   "DC Power Stop",   "DC Power Center",   "DC Power Span"};
    for (size_t i = 0; i < kFpPaths.size(); ++i) {
      AddScpiKey(kFpPaths[i], kLabels[i]);
      if (i == 3) EndGroup();
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    const bool control = SweepsControl();
    if (key >= 0 && key <= 3 && !control) ui.Enable(false);
    if (key >= 4 && key <= 7 && control) ui.Enable(false);
  }
  void OnEnter() override {
    if (IsPageInstrTester(mode_)) return;
    const bool control = SweepsControl();
    const bool ends = ToggleOnRepeatHardkey(hardkey_, QueryBool("SOUR:FP:VOLT:CONT:ends"));
    CommandBool("SOUR:FP:VOLT:CONT:ends", ends);
    const int key = EndsKey(hardkey_, ends) + (control ? 0 : 4);
    SetSelected(key);
    OpenEntry(kFpPaths[static_cast<size_t>(key)]);
  }

 private:
  static bool SweepsControl() { return IsMnemonic(QueryMnemonic("SOUR:FP:SWE:PAR"), "CONTrol"); }
};

// One band's time items ("SENS:TR:WIDE:TIME:" ...).
struct TrBand {
  const char* prefix;
  int spanKey;
  int offsetKey;
};
constexpr TrBand kWide = {"SENS:TR:WIDE:TIME:", 0, 2};
constexpr TrBand kNarrow = {"SENS:TR:NARR:TIME:", 3, 5};

class StimulusMenuTR final : public StimulusPage {
 public:
  explicit StimulusMenuTR(int hardkey)
      : StimulusPage(hardkey == kStartCenterKey ? "Time Offset" : "Span", inst_TR, hardkey) {
    AddScpiKey(Item(kWide, "SPAN"), "Wide Span");
    AddScpiKey(Item(kWide, "REF"), "Wide Ref Position");
    AddScpiKey(Item(kWide, "OFFS"), "Wide Time Offset");
    EndGroup();
    AddScpiKey(Item(kNarrow, "SPAN"), "Narrow Span");
    AddScpiKey(Item(kNarrow, "REF"), "Narrow Ref Position");
    AddScpiKey(Item(kNarrow, "OFFS"), "Narrow Time Offset");
    EndGroup();
    narrowToWide_ = AddPlainKey("Narrow Settings\n-> Wide");
    wideToNarrow_ = AddPlainKey("Wide Settings\n-> Narrow");
  }
  // The wide keys on trace 1 (the wide band's trace), the narrow ones on
  // the others.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    const bool wide = QueryLong("CALC:TR:ALLT:ACT") == 1;
    if (key >= 0 && key <= 2) ui.Enable(wide);
    if (key == kNarrow.spanKey) ui.SetText(UiUtil::FormatKeyLabelSeconds(Item(kNarrow, "SPAN"), "Narrow Span"));
    if (key == kNarrow.offsetKey)
      ui.SetText(UiUtil::FormatKeyLabelSeconds(Item(kNarrow, "OFFS"), "Narrow Time Offset"));
    if (key >= 3 && key <= 5) ui.Enable(!wide);
  }
  void OnEnter() override {
    if (IsPageInstrTester(mode_)) return;
    const TrBand& band = QueryLong("CALC:TR:ALLT:ACT") == 1 ? kWide : kNarrow;
    CommandBool(Item(band, "ends"), false);
    const bool offset = hardkey_ == kStartCenterKey;
    SetSelected(offset ? band.offsetKey : band.spanKey);
    OpenEntry(Item(band, offset ? "OFFS" : "SPAN"));
  }
  // Span, reference position and offset copied in this order.
  void OnChildCommand(int key) override {
    if (key == narrowToWide_) Copy(kNarrow, kWide);
    if (key == wideToNarrow_) Copy(kWide, kNarrow);
  }

 private:
  static std::string Item(const TrBand& band, const char* leaf) { return band.prefix + std::string(leaf); }
  static void Copy(const TrBand& from, const TrBand& to) {
    const double span = QueryDouble(Item(from, "SPAN"));
    const std::string reference = QueryMnemonic(Item(from, "REF"));
    const double offset = QueryDouble(Item(from, "OFFS"));
    CommandDouble(Item(to, "SPAN"), span);
    CommandEnum(Item(to, "REF"), reference);
    CommandDouble(Item(to, "OFFS"), offset);
  }

  int narrowToWide_ = -1;
  int wideToNarrow_ = -1;
};

// USER: no keys.
class StimulusMenuZZ final : public StimulusPage {
 public:
  explicit StimulusMenuZZ(int hardkey)
      : StimulusPage(hardkey == kStartCenterKey ? "Start/Center" : "Stop/Span", inst_ZZ, hardkey) {}
};

template <class Page>
PagePtr MakeStimulus(int hardkey) {
  return std::make_unique<Page>(hardkey);
}

// The stimulus class of each mode of this family.
struct StimulusRow {
  int mode;
  PagePtr (*make)(int hardkey);
};
constexpr StimulusRow kStimulusRows[] = {
    {inst_SP, &MakeStimulus<StimulusMenuSP>},
    {inst_FP, &MakeStimulus<StimulusMenuFP>},
    {inst_TR, &MakeStimulus<StimulusMenuTR>},
    {inst_ZZ, &MakeStimulus<StimulusMenuZZ>},
};

}  // namespace

PagePtr CreateStimulusMenu(int mode, int hardkey) {
  for (const StimulusRow& row : kStimulusRows)
    if (row.mode == mode) return row.make(hardkey);
  return nullptr;
}

}  // namespace SkeyMenu
