// The board's panel objects fire on the UI thread: the test serves them,
// keeps the receivers they are given and fires through those.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/MeasFace.h"
#include "ui/FKeyMgr.h"
#include "ui/PanelEvents.h"

namespace {

// Shared log of the fakes and of the callbacks given to the code under test. The tests compare the
// whole vector, so a missing, extra or misplaced call fails as well as a wrong one.
std::vector<std::string> g_calls;

// Adds the reference count to any of the interfaces. An object starts with a count of one, which
// belongs to whoever created it, so a plain new needs a matching Release and no AddRef.
template <class T>
class Counted : public T {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    // The new count is copied first, because after the delete the member refs_ no longer exists
    // and could not be returned.
    const unsigned long n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 private:
  unsigned long refs_ = 1;
};

class Dsp : public Counted<IAnapciDsp> {
 public:
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT SetDataFolder(const wchar_t*) override { return S_OK; }
  HRESULT ReadIdBlock(uint8_t (&)[kAnapciIdBlockSize]) override { return S_OK; }
  // The comma expression logs the call and then yields S_OK as the return value. The Advise fakes
  // below use the same form to store their sink.
  HRESULT ArmPowerButton() override { return (g_calls.push_back("dsp power off"), S_OK); }
  HRESULT SetTrigOutLevel(long) override { return S_OK; }
  HRESULT SetTrigOutPolarity(bool) override { return S_OK; }
  HRESULT StartExtTrigWait() override { return (g_calls.push_back("dsp wait"), S_OK); }
  HRESULT StopExtTrigWait() override { return (g_calls.push_back("dsp stop wait"), S_OK); }
};

// The receivers last passed to Advise, held as plain pointers without a reference. An Advise with
// null clears them, which is how the tests see that a manager has disconnected.
IexttrigEvents* g_trigSink = nullptr;
IpwrbtnEvents* g_powerSink = nullptr;
IfpkeyEvents* g_keySink = nullptr;

class ExtTrig : public Counted<IAnapciExtTrig> {
 public:
  HRESULT Advise(IexttrigEvents* sink, long) override { return (g_trigSink = sink, S_OK); }
};
class PwrBtn : public Counted<IAnapciPwrBtn> {
 public:
  HRESULT Advise(IpwrbtnEvents* sink, long) override { return (g_powerSink = sink, S_OK); }
};
class FpKey : public Counted<IAnapciFpKey> {
 public:
  HRESULT Advise(IfpkeyEvents* sink, long) override { return (g_keySink = sink, S_OK); }
};
class SpKey : public Counted<IAnapciSpKey> {
 public:
  HRESULT Setup(long scan, long mode, long, long, long) override {
    // Only the first two arguments reach the log, so the tests say nothing about the last three.
    g_calls.push_back("spkey setup " + std::to_string(scan) + " " + std::to_string(mode));
    return S_OK;
  }
  HRESULT Enable(VARIANT_BOOL on) override {
    g_calls.push_back(std::string("spkey ") + (on ? "on" : "off"));
    return S_OK;
  }
};

class PanelServer : public IAnapciServer {
 public:
  // Each call makes a new object whose first reference goes to the caller. A null result stands
  // for an object that cannot be created: an id not listed here, or the trigger while withTrigger
  // is false.
  IAnapciObject* CreateObject(std::string_view progId) override {
    if (progId == IAnapciExtTrig::kProgId && withTrigger) return new ExtTrig;
    if (progId == IAnapciPwrBtn::kProgId) return new PwrBtn;
    if (progId == IAnapciFpKey::kProgId) return new FpKey;
    if (progId == IAnapciSpKey::kProgId) return new SpKey;
    return nullptr;
  }
  bool withTrigger = true;
};

class Instrument : public BrellInstr::IInstrument {
 public:
  std::string GetInstrName() override { return name; }
  int GetTriggerSource() override { return source; }
  bool Trigger() override {
    g_calls.push_back("trigger " + name);
    return true;
  }
  void SetChannelContinuous(bool, int) override {}
  int GetTraceCount() override { return 0; }
  void UpdateAnalysisAnnotation(int, int) override {}
  void SetTraceDisplay(int, bool) override {}
  void SetAveragingType(int) override {}
  GraphMgr::CGraphMgr* GetGraphMgr() override { return nullptr; }
  std::string name = "PN1";
  int source = BrellInstr::kTrigSourceExternal;
};

// Puts the fake server in place for each test and clears the log and sinks, which are globals and
// would otherwise carry over from the test before.
class PanelObjects : public testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_trigSink = nullptr;
    g_powerSink = nullptr;
    g_keySink = nullptr;
    SetAnapciServer(&server_);
  }
  void TearDown() override { SetAnapciServer(nullptr); }
  PanelServer server_;
  Instrument instr_;
  std::vector<std::string> logged_;
  // Declared last, so it is destroyed first, while instr_ and logged_, which its callbacks reach
  // through this, still exist.
  FKeys::CExtTrigMgr trig_{[this] { return &instr_; },
                           [](bool negative) { g_calls.push_back(negative ? "edge falling" : "edge rising"); },
                           [this](const char* text) { logged_.emplace_back(text); }};
};

TEST_F(PanelObjects, TriggerEdgeFiresOnlyExternallyTriggeredModesWithAnExternalSource) {
  Dsp* dsp = new Dsp;
  ASSERT_EQ(trig_.Connect(dsp), S_OK);
  // Gives up the creating reference. From here the Dsp lives only by a reference the manager has
  // taken itself.
  dsp->Release();
  ASSERT_NE(g_trigSink, nullptr);
  struct Case {
    const char* name;
    int source;
    bool fires;
  };
  // With the external source the PN, SP, FP, AM and BB names fire, while TR and USER do not. PN1
  // with the bus or internal source shows that the name alone is not enough.
  const Case cases[] = {{"PN1", BrellInstr::kTrigSourceExternal, true},  {"SP1", BrellInstr::kTrigSourceExternal, true},
                        {"FP1", BrellInstr::kTrigSourceExternal, true},  {"AM1", BrellInstr::kTrigSourceExternal, true},
                        {"BB1", BrellInstr::kTrigSourceExternal, true},  {"TR1", BrellInstr::kTrigSourceExternal, false},
                        {"USER1", BrellInstr::kTrigSourceExternal, false}, {"PN1", BrellInstr::kTrigSourceBus, false},
                        {"PN1", BrellInstr::kTrigSourceInternal, false}};
  for (const Case& c : cases) {
    g_calls.clear();
    instr_.name = c.name;
    instr_.source = c.source;
    g_trigSink->OnTrigger();
    // A case that must not fire expects an empty log, not merely the absence of its own trigger
    // line.
    EXPECT_EQ(g_calls, c.fires ? std::vector<std::string>{"trigger " + std::string(c.name)} : std::vector<std::string>{})
        << c.name << " source " << c.source;
  }
}

TEST_F(PanelObjects, ArmPassesTheSlopeAndNeedsTheDsp) {
  // Before a Connect there is no Dsp, so both calls are refused. The failed Connect with null
  // leaves the log empty as well.
  EXPECT_EQ(trig_.Arm(), E_ACCESSDENIED);
  EXPECT_EQ(trig_.Disarm(), E_ACCESSDENIED);
  EXPECT_EQ(trig_.Connect(nullptr), E_POINTER);
  Dsp* dsp = new Dsp;
  trig_.Connect(dsp);
  dsp->Release();
  EXPECT_FALSE(trig_.IsSlopePositive()) << "negative until TRIG:EXT:SLOP";
  trig_.Arm();
  trig_.SetSlope(true);
  trig_.Arm();
  trig_.Disarm();
  // The slope has to be in the log ahead of each wait, so that the board never waits on the old
  // edge: falling by default, then rising after SetSlope(true).
  EXPECT_EQ(g_calls, (std::vector<std::string>{"edge falling", "dsp wait", "edge rising", "dsp wait", "dsp stop wait"}));
}

TEST_F(PanelObjects, MissingTriggerObjectIsLogged) {
  server_.withTrigger = false;
  Dsp* dsp = new Dsp;
  // A server without the trigger object does not fail the connection. The manager reports it once
  // by its id, and arming still works through the Dsp.
  EXPECT_EQ(trig_.Connect(dsp), S_OK);
  dsp->Release();
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_NE(logged_[0].find("anapci.exttrig"), std::string::npos);
  EXPECT_EQ(trig_.Arm(), S_OK) << "the DSP still waits";
}

TEST_F(PanelObjects, PowerButtonTellsTheBoardThenPowersOffLikeTheCommand) {
  Dsp* dsp = new Dsp;
  // The callback hands out the plain pointer without adding a reference, so the test keeps its own
  // until after Stop.
  FKeys::CFPwrMgr power([dsp] { return dsp; }, [] { g_calls.push_back("SYST:POFF"); });
  power.Start();
  ASSERT_NE(g_powerSink, nullptr);
  g_powerSink->OnPowerButton();
  // The board is told first and the command follows, since the command ends the program's work.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"dsp power off", "SYST:POFF"}));
  power.Stop();
  EXPECT_EQ(g_powerSink, nullptr);
  dsp->Release();
}

// The key source's events reach the key manager, which the special-key
// object learns the Macro Break key of and which it enables with the keys.
class SilentHost : public FKeys::IFKeyHost {
 public:
  // The one host call that is logged. The others do nothing or return fixed answers, so a key
  // press shows up only as the command it sends.
  void Command(std::string_view p) override { g_calls.push_back("cmd " + std::string(p)); }
  void CommandBool(std::string_view, bool) override {}
  void CommandEnum(std::string_view, std::string_view) override {}
  void Refresh(std::string_view) override {}
  bool QueryBool(std::string_view) override { return true; }
  long QueryInt(std::string_view) override { return 0; }
  bool IsTesterMode() override { return false; }
  void BringMainWindowToFront() override {}
  void HardkeyToRootPage(int) override {}
  void FocusSoftkeys() override {}
  bool IsSoftkeyVisible() override { return true; }
  bool HasActiveMarker() override { return false; }
  void StepMarker(bool, int) override {}
  bool ViewHasFocus() override { return false; }
  bool MoveViewFocus() override { return false; }
  void SetDefaultViewFocus() override {}
  bool IsEntryViewShown() override { return false; }
  void CloseEntry() override {}
  bool IsActiveWindowForeground() override { return true; }
  void ShowError(int) override {}
  bool IsWideRangeEntry() override { return false; }
  FKeys::IEntryTarget* Entry() override { return nullptr; }
};

TEST_F(PanelObjects, KeySourceFeedsTheKeyManager) {
  SilentHost host;
  FKeys::CFKeyMgr keys(host);
  keys.Connect();
  ASSERT_NE(g_keySink, nullptr);
  g_keySink->OnKey(2);
  keys.EnableKeys(false);
  // The same key as before, now with the keys disabled: the expected log holds a single DISP:next
  // for two presses.
  g_keySink->OnKey(2);
  keys.ReleaseObjects();
  EXPECT_EQ(g_keySink, nullptr);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"spkey setup 56 3", "cmd DISP:next", "spkey off"}));
}

}  // namespace
