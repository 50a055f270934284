// The user service tests (the display's colours, the front-panel keys) and
// the one-point frequency-and-power test.
#include <array>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellModes.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "display/display.h"
#include "instr/InstrFP.h"
#include "instr/Meas.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/diag/DiagKit.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/SolidColorWnd.h"

namespace BrellDiag {
namespace {

// Red, green, blue, white, black (COLORREF 0x00BBGGRR).
constexpr std::array<COLORREF, 5> kTestColours = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000};

// The display test: each colour over the whole screen for the interval of
// DIAG:SERV:TEST:DISP:INT, the UI thread asleep meanwhile; the display
// shows the test window and then the window it showed before.
void RunDisplayTest(ScpiItem&) {
  long interval = 2000;
  ScpiLeafOnly("DIAG:SERV:TEST:DISP:INT").Query() >> interval;
  torva_display::IDisplay* display = BrellContext::Current().display;
  const HWND shown = display ? display->Shown() : nullptr;
  {
    SolidColorWnd window;
    if (display) display->Show(window.GetHwnd());
    for (COLORREF colour : kTestColours) {
      window.Fill(colour);
      if (display) display->Present();
      Sleep(static_cast<DWORD>(interval));
    }
  }
  if (display) {
    display->Show(shown);
    display->Present();
  }
}

// One key test at a time; a second while one is open is refused.
void RunKeyTest(ScpiItem& item) {
  if (!BrellScpiHost::CommonHost().RunKeyTest()) ThrowScpiError(scpi_errors::kExecutionError, &item);
}

CInstrFP* FpInstrument() {
  if (CMeas* meas = BrellScpiMeas::Meas())
    for (CInstrBase* instr : meas->GetInstrList())
      if (auto* fp = dynamic_cast<CInstrFP*>(instr)) return fp;
  return nullptr;
}

// One point per FP trace: value i goes to DATA<i>, its unit to unit<i>
// (leaf-only sets: those leaves are query-only from outside). A point the
// hardware did not measure is a System error, and the values of the point
// before stay.
void MeasurePoint(ScpiItem& item) {
  CInstrFP* fp = FpInstrument();
  if (!fp) ThrowScpiError(scpi_errors::kExecutionError, &item);
  std::vector<int> parameters;
  std::vector<double> values;
  std::vector<std::string> units;
  if (fp->MeasurePoint(parameters, values, units) == 0) ThrowScpiError(scpi_errors::kSystemError, &item);
  for (size_t i = 0; i < values.size() && i < units.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    SetOutput(*item.Parent(), "DATA" + n, values[i]);
    SetOutput(*item.Parent(), "unit" + n, units[i]);
  }
}

// One DATA and one unit leaf per FP trace.
constexpr int kFpTraces = BrellModes::kModes[inst_FP].traces;

}  // namespace

std::unique_ptr<ScpiItem> UserServiceNode() {
  return Node(Leaf("display", Action({.description = "Execute display test"}, &RunDisplayTest)),
              Leaf("fpanel", Action({.description = "Execute front panel test"}, &RunKeyTest,
                                    {scpi_errors::kExecutionError})));
}

std::unique_ptr<ScpiItem> FpPointTestNode() {
  return Node(
      Leaf("MEASure", Action({}, &MeasurePoint, {scpi_errors::kExecutionError, scpi_errors::kSystemError})),
      Family("DATA", kFpTraces,
             [](int) {
               return Real({.save = false, .preset = false, .queryOnly = true, .keepOnPreset = true},
                           {-1e300, 1e300, 0, 1e-15});
             }),
      Family("unit", kFpTraces, [](int) { return Str({.save = false, .preset = false, .queryOnly = true}); }));
}

}  // namespace BrellDiag
