#include "program/StartupScript.h"

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/DebugOut.h"
#include "instr/InstrBase.h"
#include "program/CommandLine.h"
#include "program/StartupLog.h"
#include "ui/scpi/ResetGuard.h"

using BrellStartup::LogAndShowStartupStep;

namespace {

constexpr int kScpiFileNotFound = ScpiErrorCode(scpi_errors::kFileNameNotFound);

void RunCommand(const char* text) { Scpi(text).Command(); }
void RunCommand(const char* text, bool value) { (Scpi(text) << value).Command(); }
bool QueryBool(const char* text) {
  bool value = false;
  Scpi(text).Query() >> value;
  return value;
}

// The power-on self test; a failure is remembered, not raised.
bool PowerOnTestPassed() {
  try {
    RunCommand("DIAG:SERV:TEST:EXEC");
    return true;
  } catch (const ScpiException&) {
    return false;
  }
}

void DownconverterTests(SplashWnd* splash, bool simulation, const BrellStartup::StartupStepNotice& notice) {
  if (!QueryBool("SENS:DCON:connect")) return;
  if (notice) notice(BrellStartup::StartupStep::kDownconverterTest);
  LogAndShowStartupStep(splash, "Executing downconverter power on test...");
  if (!simulation) {
    static const char kText[] = "Kelvox EEPROM data corrupted or Firmware version mismatch";
    if (!QueryBool("DIAG:SERV:KELVO:CORR:data_valid")) BrellEvent::ShowWarningBox("Invalid syscal data", kText);
    if (!QueryBool("DIAG:SERV:KELVO:TEST:LIM:data_valid"))
      BrellEvent::ShowWarningBox("Invalid power on test data", kText);
  }
  try {
    RunCommand("DIAG:SERV:KELVO:TEST:EXEC");
  } catch (const ScpiException&) {
    // The downconverter's own test does not stop the start.
  }
}

// The existence check of an automatic file. A home without the file is
// the normal case, so its answer "not found" (30256) is taken from the
// item directly, without the line a failing stream writes on the error
// stream; an unknown header still fails through a stream.
void CheckAutoFile(const char* command) {
  ScpiItem* item = FindScpiNodeByPath(command);
  if (!item) {
    RunCommand(command, false);
    return;
  }
  ScpiArgs args;
  args << false;
  CommandScpiNode(item, args, true);
}

// The automatic recall of "autorec.sta" and load of "autoload.vba": the
// existence check first (no file is no error), then the load. False when
// the load failed (its message is shown).
bool AutoLoadFile(SplashWnd* splash, const char* command, const char* label, const char* step, bool resetOnError) {
  try {
    CDebugTimer timer(BRELL_DEBUG_LABEL(label));
    CheckAutoFile(command);
    LogAndShowStartupStep(splash, step);
    RunCommand(command, true);
    return true;
  } catch (const ScpiException& e) {
    if (e.code == kScpiFileNotFound) return true;
    if (resetOnError) RunCommand("PROG:SEL:reset");
    ShowErrorMessage(e.code);
    return false;
  }
}

}  // namespace

void BrellStartup::RunStartupScript(SplashWnd* splash, const StartupSwitches& switches, bool openRefused,
                                    const StartupStepNotice& notice) {
  const auto begin = [&notice](StartupStep step) {
    if (notice) notice(step);
  };
  BrellScpiHost::CResetGuard reset;
  LogAndShowStartupStep(splash, "Executing power on test...");
  begin(StartupStep::kReset);
  RunCommand("IEEE4882:RST");
  begin(StartupStep::kPowerOnTest);
  const bool powerOnTestPassed = PowerOnTestPassed();
  DownconverterTests(splash, switches.simulation, notice);

  LogAndShowStartupStep(splash, "Presetting instrument...");
  begin(StartupStep::kPreset);
  RunCommand("SYST:PRES");
  // Settings the hardware refused in the start's resets do not stop it:
  // they are reported once, and the sweeps on that hardware fail.
  if (openRefused || reset.Refused()) {
    BrellDebug::OutputDebugText("The hardware refused settings of the start's preset\n");
    BrellInstr::ReportHardwareFailure();
  }
  bool autoLoad = true;
  if (!powerOnTestPassed) {
    ErrorPowerOnTestFailed();
    BrellEvent::SetServiceMode(true);
    autoLoad = false;
  } else {
    BrellEvent::SetServiceMode(false);
    autoLoad = AutoLoadFile(splash, "MMEM:autorec", "auto recall", "Loading autorec file...", false);
  }
  RunCommand("PROG:SEL:reset");
  if (autoLoad) autoLoad = AutoLoadFile(splash, "MMEM:autoload", "auto load", "Loading VBA program...", true);
  if (!autoLoad) RunCommand("INIT:contoff");

  BrellEvent::SetExtRef2State(BrellEvent::GetExtRef2State());
  BrellEvent::SetExtRef1State(BrellEvent::GetExtRef1State());
  if (switches.frontPanel) RunCommand("SYST:fpanel", true);
}
