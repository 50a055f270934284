// The Trigger page of each mode (none of USER's keys): the trigger moved
// to the mode, hold, single and continuous sweeps, restart, a manual
// trigger, the source, the external trigger's polarity and output,
// trigger averaging, and the FP trigger mode or the TR timing adjustment.
#include <string>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "base/BrellModes.h"
#include "instr/InstrBase.h"
#include "ui/ActiveInstr.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

class ExtTrigOutMenu final : public brell_ScpiMenuPage {
 public:
  ExtTrigOutMenu() : brell_ScpiMenuPage("Ext Trig Output") {
    AddScpiKey("TRIG:OUTP:STAT", "State");
    AddScpiKey("TRIG:OUTP:POL", "Polarity");
    AddScpiKey("TRIG:OUTP:SEL", "Selection");
  }
};

// The key after "Average Trigger" of the modes that have one.
struct TriggerExtraKey {
  int mode;
  const char* path;
  const char* label;
};
constexpr TriggerExtraKey kTriggerExtraKeys[] = {
    {inst_FP, "TRIG:FP:MODE", ""},
    {inst_TR, "TRIG:TR:ETTA", "Ext Trig Timing Adj."},
};

// A sweep runs or is armed on the instrument of the active graph window.
bool ActiveSweepBusy() {
  CInstrBase* instr = UiUtil::GetActiveInstr();
  if (!instr) return false;
  const CTrigSys& trig = instr->GetTrigSys();
  return trig.GetHoldCount() < 1 ? !trig.IsIdle() : trig.IsAnyChannelActive();
}

class TriggerMenu final : public brell_ScpiMenuPage {
 public:
  enum Key { kTriggerTo = 0, kHold = 1, kSingle = 2, kContinuous = 3, kRestart = 4, kManual = 5 };

  explicit TriggerMenu(int mode) : brell_ScpiMenuPage("Trigger"), mode_(ModeName(mode)) {
    AddScpiKey("TRIG:MODE", std::string("Trigger to\n") + BrellModes::kModes[mode].keyLabel, kSetArgsKey);
    EndGroup();
    AddPlainKey("Hold");
    AddPlainKey("Single");
    AddPlainKey("Continuous");
    EndGroup();
    AddScpiKey(Init(":restart"), "Restart");
    AddScpiKey("TRIG:" + mode_ + ":immediate", "Manual\nTrigger");
    EndGroup();
    AddScpiKey("TRIG:" + mode_ + ":SOUR");
    EndGroup();
    AddScpiKey("TRIG:EXT:SLOP", "Ext Trig Polarity");
    EndGroup();
    AddPage<ExtTrigOutMenu>();
    EndGroup();
    AddScpiKey("TRIG:AVER", "Average Trigger");
    for (const TriggerExtraKey& extra : kTriggerExtraKeys) {
      if (extra.mode != mode) continue;
      EndGroup();
      AddScpiKey(extra.path, extra.label);
    }
  }
  // The trigger goes to the instrument of the active graph window.
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    if (key == kTriggerTo) args << ScpiEnum(QueryMnemonic("DISP:WIND:ACT"));
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (key == kHold || key == kSingle || key == kContinuous) {
      const bool continuous = QueryBool(Init(":CONT"));
      const bool busy = ActiveSweepBusy();
      ui.SetRadio(key == kContinuous ? continuous : !continuous && (key == kSingle) == busy);
    }
    if (key == kManual) ui.Enable(IsMnemonic(QueryMnemonic("TRIG:" + mode_ + ":SOUR"), "MANual"));
    const bool served = GetTriggerModeName() == mode_;
    if (served && key == kTriggerTo) ui.Enable(false);
    if (!served && key >= kHold && key <= kManual) ui.Enable(false);
  }
  void OnChildCommand(int key) override {
    switch (key) {
      case kHold:
        CommandBool(Init(":CONT"), false);
        Command(Init(":abort"));
        break;
      case kSingle:
        CommandBool(Init(":CONT"), false);
        Command(Init(":abort"));
        Command(Init(":IMM"));
        break;
      case kContinuous:
        if (QueryBool(Init(":CONT"))) break;
        Command(Init(":abort"));
        CommandBool(Init(":CONT"), true);
        break;
      default: break;
    }
  }

 private:
  std::string Init(const char* suffix) const { return "INIT:" + mode_ + suffix; }

  std::string mode_;
};

}  // namespace

PagePtr CreateTriggerMenu(int mode) { return std::make_unique<TriggerMenu>(mode); }

// The USER mode has no trigger: its page shows only the return key.
PagePtr CreateTriggerMenuZZ() { return std::make_unique<brell_ScpiMenuPage>("Trigger"); }

}  // namespace SkeyMenu
