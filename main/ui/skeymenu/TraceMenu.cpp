// The Trace View page of each mode and its sub-pages: persistence, copy to
// a USER trace, the memory line Y = AX + B of FP and TR, and the USER
// mode's trace switches; PN, AM and BB add the Spurious page.
#include <string>
#include <vector>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellConst.h"
#include "base/BrellEvent.h"
#include "base/BrellModes.h"
#include "base/UiSecurity.h"
#include "ui/ActiveInstr.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

class PersistenceMenu final : public TesterCheckedPage {
 public:
  // The parameter has been moved into the base class, so the body must read mode_; mode may be
  // empty by now. The other pages here that take a string do the same.
  explicit PersistenceMenu(std::string mode) : TesterCheckedPage("Persistence", std::move(mode)) {
    AddScpiKey(Disp(mode_, ":TRAC:PERS:STAT"), "Persistence Mode");
    // The USER mode has several traces, and its key clears the persistent data of all of them with
    // a different command.
    if (mode_ == ModeName(inst_ZZ))
      AddScpiKey(Disp(mode_, ":ALLT:PERS:CLE"), "Clear All\nPersistent Data");
    else
      AddScpiKey(Disp(mode_, ":TRAC:PERS:CLE"), "Clear\nPersistent Data");
  }
};

// Copies the trace data of this page's mode to one of the USER traces. The number of keys follows
// the USER mode's trace count, whichever mode the page belongs to.
class CopyToMenu final : public TesterCheckedPage {
 public:
  explicit CopyToMenu(std::string mode) : TesterCheckedPage("Copy to USER", std::move(mode)) {
    for (int i = 1; i <= BrellConst::TraceCount(inst_ZZ); ++i) AddPlainKey("Copy to USER" + std::to_string(i));
  }
  void OnChildCommand(int key) override {
    // Keys count from 0 and USER traces from 1, so key 0 sends 1. An error shows its message and
    // skips the beep.
    try {
      (Scpi(Calc(mode_, ":TRAC:DATA:COPY")) << static_cast<long>(key + 1)).Command();
      BeepOnComplete();
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
};

class LineMenu final : public TesterCheckedPage {
 public:
  // These are positions in the constructor's order of keys, with A at 0 and B at 1; EndGroup takes
  // no number. Adding or moving a key there means changing these values too.
  enum Key { kFromRegression = 2, kToMemory = 3 };
  explicit LineMenu(std::string mode) : TesterCheckedPage("Line\n(Y = AX + B)", std::move(mode)) {
    AddScpiKey(Calc(mode_, ":TRAC:LINE:A"), "A");
    AddScpiKey(Calc(mode_, ":TRAC:LINE:B"), "B");
    AddPlainKey("Data Trace -> A, B");
    EndGroup();
    AddPlainKey("Set Line to Memory");
  }
  void OnChildCommand(int key) override {
    try {
      if (key == kFromRegression) {
        double a = 0, b = 0;
        // Both coefficients come from one reply, so they belong to the same regression. If the
        // query throws, neither A nor B has been written.
        Scpi(Calc(mode_, ":TRAC:FUNC:LREG:DATA")).Query() >> a >> b;
        CommandDouble(Calc(mode_, ":TRAC:LINE:A"), a);
        CommandDouble(Calc(mode_, ":TRAC:LINE:B"), b);
      }
      if (key == kToMemory) {
        Command(Calc(mode_, ":TRAC:LINE:MEM"));
        BeepOnComplete();
      }
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
};

class MemTraceMenu final : public TesterCheckedPage {
 public:
  explicit MemTraceMenu(std::string mode) : TesterCheckedPage("Memory Trace", std::move(mode)) {
    AddPage<LineMenu>(mode_);
  }
};

// Derives from the plain page class, so it makes the tester check itself in OnChildUpdateCmdUI.
class EnableTraceMenuZZ final : public brell_ScpiMenuPage {
 public:
  EnableTraceMenuZZ() : brell_ScpiMenuPage("Enable Trace") {
    for (int i = 1; i <= BrellConst::TraceCount(inst_ZZ); ++i) {
      // The path at index i belongs to key i and to trace i + 1, which the update below relies on.
      paths_.push_back(Disp(ModeName(inst_ZZ), ":TRAC") + std::to_string(i) + ":STAT");
      AddScpiKey(paths_.back(), "Trace " + std::to_string(i));
    }
  }
  // The only displayed trace cannot be switched off.
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(ModeName(inst_ZZ))) {
      ui.Enable(false);
      return;
    }
    // Looks for another trace that is on and leaves the key enabled at the first one found. With
    // just trace 2 on, key 1 finds none and is disabled, while keys 0 and 2 find trace 2 and stay
    // usable.
    for (size_t i = 0; i < paths_.size(); ++i)
      if (static_cast<int>(i) != key && QueryBool(paths_[i])) return;
    ui.Enable(false);
  }

 private:
  std::vector<std::string> paths_;
};

// One class builds the page for every mode: the mode table decides on the Memory Trace and
// Spurious pages, and the USER mode adds its trace switches and the annotation key.
class TraceMenu final : public TesterCheckedPage {
 public:
  // mode indexes the mode table without a range check, so it has to be a valid mode number.
  explicit TraceMenu(int mode) : TesterCheckedPage("Trace View", ModeName(mode)) {
    const bool user = mode == inst_ZZ;
    if (user) {
      AddPage<EnableTraceMenuZZ>();
      EndGroup();
    }
    AddScpiKey(Calc(mode_, ":TRAC:SMO:STAT"), "Smoothing");
    aperture_ = AddScpiKey(Calc(mode_, ":TRAC:SMO:APER"), "Aperture");
    EndGroup();
    AddScpiKey(Calc(mode_, ":TRAC:HOLD"), "Data Hold");
    EndGroup();
    AddScpiKey(Disp(mode_, ":TRAC:MODE"), "Display Trace");
    toMemory_ = AddPlainKey("Data -> Mem");
    if (BrellModes::kModes[mode].memoryLine) AddPage<MemTraceMenu>(mode_);
    AddScpiKey(Calc(mode_, ":TRAC:MATH:FUNC"), "Data Math");
    EndGroup();
    AddScpiKey(Calc(mode_, ":TRAC:MATH:OFFS"), "Offset");
    // Uses the same command as the Offset key, but takes its argument from GetChildSetArgs instead
    // of an entry by the user.
    toOffset_ = AddScpiKey(Calc(mode_, ":TRAC:MATH:OFFS"), "Marker -> -Offset", kSetArgsKey);
    EndGroup();
    AddPage<PersistenceMenu>(mode_);
    AddPage<CopyToMenu>(mode_);
    // Copy to USER and Spurious form one group where both are.
    if (BrellModes::kModes[mode].spurs) AddChild(CreateSpuriousMenu(mode_));
    EndGroup();
    AddScpiKey(Disp(mode_, ":TRAC:LAB:DATA"), "Trace Label");
    if (user) {
      EndGroup();
      AddScpiKey(Disp(mode_, ":TRAC:ANN:DATA"), "Trace Annotation");
    }
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    // Returns before the queries below, so a disabled page does not ask for the aperture.
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    if (key == aperture_) {
      const std::string path = Calc(mode_, ":TRAC:SMO:APER");
      const double value = QueryDouble(path);
      // The secured state of the item is passed to the formatter along with the value, so the
      // label has to be built through it and not from the number directly.
      ui.SetText("Aperture\n[" + UiUtil::FormatFreqSecured(IsSecuredItem(path), value, 0, 1) + "%]");
    }
    // -1 means no active marker. The key must be off then, since GetChildSetArgs would otherwise
    // build a path for marker 0.
    if (key == toOffset_ && UiUtil::GetActiveMarker() == -1) ui.Enable(false);
  }
  void OnChildCommand(int key) override {
    if (key != toMemory_) return;
    try {
      Command(Calc(mode_, ":TRAC:MATH:MEM"));
      BeepOnComplete();
    } catch (const ScpiException& e) {
      ShowErrorMessage(e.code);
    }
  }
  // The offset moves by the negated reading of the active marker.
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    if (key != toOffset_) return;
    const int marker = UiUtil::GetActiveMarker();
    // The active marker counts from 0 and the command path from 1: marker 0 reads
    // ":TRAC:MARK1:y_trace".
    const double reading = QueryDouble(Calc(mode_, ":TRAC:MARK") + std::to_string(marker + 1) + ":y_trace");
    // The result is relative to the offset already set: an offset of 5 and a reading of 3 send 2,
    // and an offset of 0 with a reading of -30 sends 30.
    args << QueryDouble(Calc(mode_, ":TRAC:MATH:OFFS")) - reading;
  }

 private:
  // -1 matches no key until the constructor has stored the real numbers.
  int aperture_ = -1;
  int toMemory_ = -1;
  int toOffset_ = -1;
};

}  // namespace

PagePtr CreateTraceMenu(int mode) { return std::make_unique<TraceMenu>(mode); }

}  // namespace SkeyMenu
