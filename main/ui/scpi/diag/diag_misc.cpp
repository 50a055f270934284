// The developer switches of DIAGnostic: the lap-time field and log, the
// progress display, the A3 message log, the PN lock-in test, the spectrum
// monitor's local optimisation, the display magnification, and the AFC
// log below SERVice.
#include <algorithm>
#include <string>
#include <vector>

#include "base/BrellAppEvents.h"
#include "base/CommonHost.h"
#include "base/EventLog.h"
#include "base/brell_conf.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/Afc.h"
#include "instr/InstrGlobalParam.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/DiagKit.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/disp/DispRoot.h"

namespace BrellDiag {
namespace {

// Builds the developer nodes as trees of leaves whose behaviour sits in small lambdas. The four
// functions at the end hand the finished trees out; the helpers above them are local. A write goes
// straight to the event log, the display code, the common host, the settings or the measurement
// controller, and log texts and arrays are fetched at the time of the query. The AFC leaves look
// up their object on each access through AfcOf and cope with its absence.
constexpr LeafAttr kPlain{.save = false, .preset = false};

// The lap-time log: every line followed by a line feed.
std::string LapTimeText(ScpiItem&) {
  std::string text;
  // The feed ends each line and does not merely separate them: the lines "a" and "b" give
  // "a\nb\n", and an empty log gives an empty text.
  for (const std::string& line : BrellEvent::GetLapTimeLog().Lines()) text += line + '\n';
  return text;
}

std::unique_ptr<ScpiItem> LapTime() {
  return Node(Leaf("STATe", Bool({.description = "show/hide laptime", .save = false, .preset = false}, false,
                                 [](ScpiItem&, const bool& on) { BrellEvent::SetShowPosition(on); })),
              Leaf("CLEar", Action({}, [](ScpiItem&) { BrellEvent::ClearLapTimeLog(); })),
              Leaf("LOG", std::make_unique<LongTextLeaf>("Get laptime log", &LapTimeText)));
}

// The A3 board's message log: the controller fills at most 16384 bytes and
// tells how many 32-bit words it wrote.
constexpr int kA3LogBytes = 0x4000;
std::string A3LogText(ScpiItem& leaf) {
  // The buffer has its full size before the call because A3Log gets a bare pointer and no length;
  // a shorter one could be written past its end.
  std::string buffer(kA3LogBytes, '\0');
  // Starts at zero, so a call that leaves the count alone gives an empty text, not 16384 zero
  // bytes.
  int words = 0;
  Call(leaf, Meas, &IMeasCtrl::A3Log, &words, buffer.data());
  // Turns words into bytes within the buffer: 3 words keep 12 bytes, 5000 are cut to 4096 words or
  // 16384 bytes, and a negative count gives none. Without the clamp a negative count would become
  // a huge size and resize would throw.
  buffer.resize(static_cast<size_t>(std::clamp(words, 0, kA3LogBytes / 4)) * 4);
  return buffer;
}

std::unique_ptr<ScpiItem> Misc() {
  return Node(Leaf("PN", Node(Leaf("TEST", Real(kPlain, {-1000, 1000, -1, 1e-15}, Sets(Meas, &IMeasCtrl::PnTestLog))))),
              Leaf("SP", Node(Leaf("OPTimize", Bool({.description = "specturm monitor local frequency optimize on/off",
                                                     .save = false,
                                                     .preset = false},
                                                    false, Sets(Meas, &IMeasCtrl::SpOptimize))))),
              Leaf("A3", Node(Leaf("LOG", std::make_unique<LongTextLeaf>("Get A3 Log Message", &A3LogText)))),
              Leaf("UPRogress", Bool(
                                    {.description = "progress display update", .save = false, .preset = false}, true,
                                    [](ScpiItem&, const bool& on) { BrellDisp::SetProgressDisplay(on); },
                                    [](ScpiItem&) { return BrellDisp::ProgressDisplay(); })));
}

// The magnification the main window applied (not the one asked for) is
// what the settings keep.
std::unique_ptr<ScpiItem> Magnification() {
  // The setter runs in a fixed order: apply, read back, store. Storing before the read would save
  // the requested percentage.
  auto data = Int({.description = "Set/Get display magnification", .save = false, .preset = false,
                   .keepOnPreset = true},
                  {-65536, 65536, 0, 1},
                  [](ScpiItem&, const long& percent) {
                    BrellScpiHost::ICommonHost& host = BrellScpiHost::CommonHost();
                    // The declared range of 65536 either way fits an int, so a value inside it
                    // survives the cast from long.
                    host.SetDisplayMag(static_cast<int>(percent));
                    brell_conf_set_display_mag(host.GetDisplayMag());
                  },
                  [](ScpiItem&) -> std::optional<long> { return BrellScpiHost::CommonHost().GetDisplayMag(); });
  return Node(
      Leaf("AUTO", Bool({.description = "Set/Get auto display magnification mode", .save = false, .preset = false},
                        false,
                        [](ScpiItem&, const bool& on) {
                          // Here the requested mode itself is stored, without the read-back that
                          // DATA does.
                          BrellScpiHost::CommonHost().SetAutoMag(on);
                          brell_conf_set_display_automag(on);
                        },
                        [](ScpiItem&) -> std::optional<bool> { return BrellScpiHost::CommonHost().IsAutoMag(); })),
      OptionalLeaf("DATA", std::move(data)));
}

// ---- AFC log --------------------------------------------------------------

CAfc* AfcOf() {
  // Null while there are no global parameters, so callers test the result before use.
  CInstrGlobalParam* params = BrellScpiMeas::GlobalParams();
  return params ? &params->Afc() : nullptr;
}

// The member pointer selects the log, so one builder serves the frequency, voltage and sensitivity
// arrays.
std::unique_ptr<ScpiItem> AfcLogArray(const char* description, const std::vector<double>& (CAfc::*log)() const) {
  return std::make_unique<ArrayLeaf>(
      LeafAttr{.description = description, .queryOnly = true}, kAfcLogCapacity, std::string(), nullptr,
      [log](ScpiItem&) -> std::optional<ScpiArray> {
        // Looked up at query time and not captured at build time, so the tree may be built before
        // the parameters exist.
        CAfc* afc = AfcOf();
        // Without an AFC the query gets an empty array, not an empty optional.
        if (!afc) return ScpiArray();
        const std::vector<double>& values = (afc->*log)();
        return ScpiArray(values.begin(), values.end());
      });
}

std::unique_ptr<ScpiItem> AfcLog() {
  auto state = Bool({.description = "Logging State On/Off"}, false, [](ScpiItem&, const bool& on) {
    // Without an AFC the write is dropped and no error is raised.
    if (CAfc* afc = AfcOf()) afc->SetLogState(on);
  });
  return Node(OptionalLeaf("STATe", std::move(state)),
              Leaf("COUNt", Int({.description = "Iteration Count", .queryOnly = true, .keepOnPreset = true},
                                {-65536, 65536, 0, 1}, nullptr, [](ScpiItem&) -> std::optional<long> {
                                  CAfc* afc = AfcOf();
                                  // No AFC reads as a count of zero, which matches the empty
                                  // arrays of the data leaves.
                                  return afc ? afc->GetLogCount() : 0;
                                })),
              Leaf("MFData", AfcLogArray("Meas Freq Data", &CAfc::GetFrequencyLog)),
              Leaf("VCData", AfcLogArray("Ctrl V Data", &CAfc::GetVoltageLog)),
              Leaf("SDATa", AfcLogArray("Sensitivity Data", &CAfc::GetSensitivityLog)));
}

}  // namespace

std::unique_ptr<ScpiItem> DebugNode() { return Node(Leaf("LAPTime", LapTime())); }
std::unique_ptr<ScpiItem> MiscNode() { return Misc(); }
std::unique_ptr<ScpiItem> DisplayNode() { return Node(Leaf("MAGNification", Magnification())); }
std::unique_ptr<ScpiItem> AfcNode() { return Node(Leaf("LOG", AfcLog())); }

}  // namespace BrellDiag
