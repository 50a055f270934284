// SERVice:A3: the DSP and FPGA board of the analog chain: identifier and
// reset, DC-bus monitor, DC level of a channel, the decimation-table log,
// the A31 sub-board (DC bus, temperatures, debug function, ZBT and DDR
// memory tests and sequencers), the A32 sub-board (clock, DC bus), the
// input detector, segment averaging and direct register access.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {
namespace a3 {

// Error number that each MeasureMethod node declares in its error list, for a selection that names
// no usable choice.
constexpr int kIllegal = scpi_errors::kIllegalParameterValue;

// These codes go unchanged to SetRegister5Code, so choosing P3_3V sends 0x3002. OFF has a code of
// its own, 0x3000, which means that turning the monitor off is a register write like the others.
constexpr std::array<ChoiceCode, 6> kA3DcBus = {{
    {"OFF", 0x3000},
    {"P5V", 0x3001},
    {"P3_3V", 0x3002},
    {"P2_5V", 0x3003},
    {"P1_8V", 0x3004},
    {"P1_5V", 0x3005},
}};

// Codes for GetDcbusMeasureB. There is no OFF entry here, and code 0 is a real bus, P3_3V.
constexpr std::array<ChoiceCode, 6> kA31DcBus = {{
    {"P3_3V", 0},
    {"P2_5V", 1},
    {"P1_8V", 2},
    {"P1_2V", 3},
    {"P2_5VH", 4},
    {"P1_2VH", 5},
}};

// Listed in the order of the choices; the codes are the board's.
constexpr std::array<ChoiceCode, 4> kA31Temperature = {{{"FPGA", 1}, {"DSP", 2}, {"DIMM", 3}, {"CASE", 0}}};

// Codes for GetDcbusMeasureA. They do not follow the listing order: P6V comes first but sends 4,
// while P1_8V1 sends 0. A position in the list must therefore never be used as the code.
constexpr std::array<ChoiceCode, 7> kA32DcBus = {{
    {"P6V", 4},
    {"P5V1", 5},
    {"P3_3V1", 2},
    {"P1_8V1", 0},
    {"P5V2", 6},
    {"P3_3V2", 3},
    {"P1_8V2", 1},
}};

// Shared by the ZBT and the DDR test. RDWR is listed before FILL but has the higher code, 2
// against 1.
constexpr std::array<ChoiceCode, 3> kMemoryTest = {{{"OFF", 0}, {"RDWR", 2}, {"FILL", 1}}};
// NORMal has to keep code 0, because the MODe query turns every code other than 1 and 2 into 0
// before looking up the name.
constexpr std::array<ChoiceCode, 3> kDetectorMode = {{{"NORMal", 0}, {"FM", 1}, {"AM", 2}}};
// The first and last places carry meaning: DetectorChoice starts at the first name and answers the
// last one for an unlisted code. A board code of 7 would read as THRough.
constexpr std::array<ChoiceCode, 4> kDetectorBpf = {{{"N2", 0}, {"N4", 1}, {"N8", 2}, {"THRough", 3}}};
// The same names have other codes than in the band-pass table: N2 is 1 here and 0 there, N4 is 2
// here and 1 there. The two tables cannot stand in for each other.
constexpr std::array<ChoiceCode, 4> kDetectorLpf = {{{"N1", 0}, {"N2", 1}, {"N4", 2}, {"THRough", 3}}};

// The read sequencer keeps at most this many points per memory.
constexpr int kMaxSequencerPoints = 2048;

// A board memory: the index every memory operation takes first.
enum Memory { kZbt = 0, kDdr = 1 };

// An integer parameter or output the board passes through unchanged:
// outside -65536 … 65536 is -222.
std::unique_ptr<ScpiItem> PlainParam() { return Int({.keepOnPreset = true}, kPlainInt); }
// A real output with limits so wide that ordinary readings stay inside them. It serves the bus and
// temperature results and the detector hold data.
std::unique_ptr<ScpiItem> MeasuredParam() { return Real({.keepOnPreset = true}, {-1e300, 1e300, 0, 1e-15}); }

// A query-only method of one selection parameter answering one real:
// the selection's code is looked up before the sweep is touched.
std::unique_ptr<ScpiItem> MeasureMethod(const char* description, std::span<const ChoiceCode> table,
                                        std::optional<SweepHold::Kind> hold,
                                        AnaHw::Status (IA3Ctrl::*get)(int, double*)) {
  // The handler captures the table as a span, which is only a view, so the array behind it must
  // outlive the node. The tables passed in are constants at namespace scope and meet this; a local
  // array would not.
  return std::make_unique<Method>(
      LeafAttr{.description = description, .queryOnly = true}, Rows(Leaf("select", EnumParam(ChoicesOf(table), ""))),
      Rows(Leaf("result", MeasuredParam())), nullptr,
      [table, hold, get](ScpiItem& method) {
        const int code = CodeOf(table, ParamEnum(method, "select"), method);
        // Stays empty when no kind was given, so that no hold is made at all. Otherwise the hold
        // lives to the end of the handler and covers the board call, also when that call leaves by
        // an exception.
        std::optional<SweepHold> paused;
        if (hold) paused.emplace(*hold);
        // Starts at 0 so that the answer is defined even if the call returns without writing it.
        double value = 0;
        Call(method, A3, get, code, &value);
        SetOutput(method, "result", value);
      },
      std::vector<int>{kIllegal});
}

// The doublings that bring x to 1 or above, at most 16, less one.
long ScaleMargin(double x) {
  int k = 0;
  // The limit of 16 ends the loop for 0 and for negative input, which doubling never brings up to
  // 1; both give 15.
  while (x < 1.0 && k < 16) {
    x *= 2;
    ++k;
  }
  // Less one gives the doublings that still leave x below 1. For 0.3 the loop runs to 0.6 and 1.2,
  // so k is 2 and the answer 1. Input from 0.5 up to 1 gives 0, and input of 1 or more gives -1
  // however large it is.
  return k - 1;
}

void HoldData(ScpiItem& method) {
  double lo = 0;
  double hi = 0;
  // The channel comes from the command path: HDATa1 is channel 0, the other instance channel 1.
  // HoldDataNode uses the same mapping for CLEar, and the two must stay in step or a clear would
  // hit the other channel's data.
  Call(method, A3, &IA3CtrlEx::GetDetectorHdataData, method.AncestorIndex("HDATa") == 1 ? 0 : 1, &lo, &hi);
  SetOutput(method, "min", lo);
  SetOutput(method, "max", hi);
  SetOutput(method, "ofst", (lo + hi) * 0.5);
  // Margin of the signal as it stands, taken from the larger magnitude. For 0.1 and 0.3 that is
  // 0.3, which gives 1.
  SetOutput(method, "sclmgn_abs", ScaleMargin(std::max(std::fabs(lo), std::fabs(hi))));
  // Margin once the offset is taken out, from half the span. For 0.1 and 0.3 that is 0.1, which
  // passes 1 at the fourth doubling and gives 3, two more than with the offset left in.
  SetOutput(method, "sclmgn_pp", ScaleMargin((hi - lo) * 0.5));
}

// The DC level of channel (the leaf's suffix), the sweep held around it.
std::optional<double> DcLevel(ScpiItem& leaf, int channel) {
  // Declared first, so it is destroyed last: the hold spans set-up, start, wait and read, and ends
  // even if one of them throws.
  SweepHold hold;
  // Fetched once so that the four steps below address the same controller.
  IMeasCtrl& meas = Meas(leaf);
  Call(leaf, meas, &IMeasCtrl::A3DcMeasSetup, channel, 0.0, 0, 512, 200);
  Call(leaf, meas, &IMeasCtrl::StartMeasurement);
  // Has to stand between start and read. Its return value goes through Call like the others, so it
  // is treated as a status and not as a yes or no to loop on.
  Call(leaf, meas, &IMeasCtrl::IsMeasBusy, 300000);
  double value = 0;
  Call(leaf, meas, &IMeasCtrl::A3DcMeasRead, channel, &value);
  return value;
}

// The log goes to a file of the home's log folder: a bare file name only.
bool IsLogFileName(const std::string& name) {
  // Both kinds of slash and the colon are refused, so the name cannot point to another folder or
  // drive. "ddf.txt" passes; "logs/ddf.txt", "C:ddf.txt" and ".." do not. Dots inside a longer
  // name are allowed.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string::npos;
}

// The name is checked before the controller is fetched, so a refused name starts no log. The error
// raised is the one BuildA3 declares for LOGDdf; a different number here needs a change there too.
void LogDecimationTable(ScpiItem& leaf, const std::string& name) {
  if (!IsLogFileName(name)) ThrowScpiError(scpi_errors::kExecutionError, &leaf);
  Call(leaf, Meas, &IMeasCtrl::A3LogDdf, name);
}

// ---- memories -----------------------------------------------------------------

// The real or imaginary samples of a memory's last read: as many as the
// board kept, never more than the array holds.
class SequencerData final : public BrellScpiMeas::FnLeaf<ScpiVar_ARRAY> {
 public:
  // The set and get handlers are null because Update is overridden and does the reading itself.
  // The flag real picks the getter there, so RDATa and IDATa share this class.
  SequencerData(const char* description, Memory memory, bool real)
      : FnLeaf({.description = description, .queryOnly = true, .hardware = true}, nullptr, nullptr), memory_(memory), real_(real) {}
  // Sets the fixed capacity, not the number of samples present; that number comes from
  // CurrentCount.
  void Init() override {
    SetSize(kMaxSequencerPoints);
    InitAttr();
  }
  // The board getter receives a bare pointer and no length, so the buffer must be sized from
  // Points() before the call.
  void Update() override {
    std::vector<double> samples(static_cast<size_t>(Points()));
    // With no points the getter is skipped, as an empty vector may have no storage to point to.
    // The assignment below still runs and empties the leaf.
    if (!samples.empty()) {
      IA3Ctrl& a3 = A3(*this);
      Call(*this, a3, real_ ? &IA3CtrlEx::GetMemoryRsequencerRdata : &IA3CtrlEx::GetMemoryRsequencerIdata, memory_,
           samples.data());
    }
    // Replaces the whole content, so nothing is left from a longer earlier read: 40 samples after
    // 100 leave 40.
    Elements().assign(samples.begin(), samples.end());
  }

 protected:
  // Asks the board again instead of returning the size of the last update, so each use costs a
  // board call.
  int CurrentCount() override { return Points(); }

 private:
  // The count is clamped before it sizes anything: -1 becomes 0, which would otherwise turn into a
  // huge size_t, and 5000 becomes 2048. It starts at 0, so a call that returns without writing it
  // means no points.
  int Points() {
    int count = 0;
    Call(*this, A3, &IA3CtrlEx::GetMemoryRsequencerPoints, memory_, &count);
    return std::clamp(count, 0, kMaxSequencerPoints);
  }
  Memory memory_;
  bool real_;
};

// Starts a read of the memory; more points than the arrays hold are cut
// to their capacity, counts of 0 or less go on for the board to refuse.
std::unique_ptr<ScpiItem> SequencerStart(Memory memory) {
  // Takes three inputs and gives no output, and as the method is set-only its query handler is
  // null. The samples are fetched separately through RDATa and IDATa.
  return std::make_unique<Method>(
      LeafAttr{.description = memory == kZbt ? "Read Data from ZBT" : "Read Data from DDR",
               .save = false,
               .preset = false,
               .setOnly = true},
      Rows(Leaf("pos", IntParam()), Leaf("nop", IntParam()), Leaf("fft", BoolParam())), RowList{},
      [memory](ScpiItem& method) {
        // The cut is made in long, before the cast to int, so that an oversized count cannot
        // change its sign in the cast. A count of 5000 becomes 2048, while -3 stays -3.
        const long points = std::min<long>(ParamInt(method, "nop"), kMaxSequencerPoints);
        Call(method, A3, &IA3CtrlEx::StartMemoryRsequencer, memory, static_cast<int>(ParamInt(method, "pos")),
             static_cast<int>(points), ParamBool(method, "fft"));
      },
      nullptr);
}

// One board call fills all five figures, so they describe the same moment of asking. The output
// names are matched as text and must agree with the rows declared under WSEQuencer in MemoryRows.
void WriteSequencerStatus(ScpiItem& method, Memory memory) {
  int size = 0, interval = 0, post = 0, trigger = 0;
  bool wrap = false;
  Call(method, A3, &IA3CtrlEx::GetMemoryWsequencerStatus, memory, &size, &interval, &post, &trigger, &wrap);
  SetOutput(method, "framesize", static_cast<long>(size));
  SetOutput(method, "frameint", static_cast<long>(interval));
  SetOutput(method, "postframes", static_cast<long>(post));
  SetOutput(method, "trigpos", static_cast<long>(trigger));
  SetOutput(method, "wrap", wrap);
}

// Loops and failures come from a single call, so the failures can be set against the loop count
// beside them.
void TestCounts(ScpiItem& method, Memory memory) {
  int loops = 0;
  int fails = 0;
  Call(method, A3, &IA3CtrlEx::GetMemoryTestCount, memory, &loops, &fails);
  SetOutput(method, "loopcoun", static_cast<long>(loops));
  SetOutput(method, "failcoun", static_cast<long>(fails));
}

// Builds the same subtree for either memory; the index is bound into each leaf here, so no handler
// has to work it out from the command path. Only the descriptions and the DDR extras at the end
// differ.
RowList MemoryRows(Memory memory) {
  const bool zbt = memory == kZbt;
  // LENGth allows the full range of a 32-bit int, because a memory length may well exceed the
  // 65536 at which kPlainInt stops.
  RowList rows =
      Rows(Leaf("LENGth",
                Int({.description = zbt ? "A31 ZBT Memory Length" : "A31 DDR Memory Length",
                     .queryOnly = true,
                     .keepOnPreset = true},
                    {-2147483648.0, 2147483647.0, 0, 1}, nullptr,
                    Gets(A3, &IA3CtrlEx::GetMemoryLength, memory, kValue))),
           Leaf("TEST", Node(Leaf("MODE", CodeEnum({.attr = {.description =
                                                                 zbt ? "A31 ZBT Memory Test" : "A31 DDR Memory Test"},
                                                    .table = kMemoryTest,
                                                    .initial = "OFF",
                                                    .set = Sets(A3, &IA3CtrlEx::SetMemoryTestMode,
                                                                memory, kValue)})),
                             Leaf("COUNt",
                                  std::make_unique<Method>(
                                      LeafAttr{.description = zbt ? "A31 ZBT Memory Test Result"
                                                                  : "A31 DDR Memory Test Result",
                                               .queryOnly = true},
                                      RowList{}, Rows(Leaf("loopcoun", PlainParam()), Leaf("failcoun", PlainParam())),
                                      nullptr, [memory](ScpiItem& method) { TestCounts(method, memory); })))),
           Leaf("WSEQuencer",
                Node(Leaf(
                    "STATus",
                    std::make_unique<Method>(
                        LeafAttr{.description = zbt ? "A31 ZBT Write Sequencer Status"
                                                    : "A31 DDR Write Sequencer Status",
                                 .queryOnly = true},
                        RowList{},
                        Rows(Leaf("framesize", IntParam()), Leaf("frameint", IntParam()),
                             Leaf("postframes", IntParam()), Leaf("trigpos", IntParam()), Leaf("wrap", BoolParam())),
                        nullptr, [memory](ScpiItem& method) { WriteSequencerStatus(method, memory); })))),
           Leaf("RSEQuencer", Node(Leaf("STARt", SequencerStart(memory)),
                                   Leaf("RDATa", std::make_unique<SequencerData>("Real Data", memory, true)),
                                   Leaf("IDATa", std::make_unique<SequencerData>("Imag Data", memory, false)))));
  // The rows below are for DDR alone: their board calls take no memory index, so under ZBT they
  // would act on the DDR memory.
  if (zbt) return rows;
  rows.push_back(Leaf("RESet", Action({.description = "DDR Reset"}, Runs(A3, &IA3CtrlEx::SetMemoryDdrreset))));
  rows.push_back(Leaf("DELay", std::make_unique<Method>(
                                   LeafAttr{.description = "DDR Delay Value", .queryOnly = true},
                                   Rows(Leaf("blk", PlainParam())), Rows(Leaf("dly", PlainParam())), nullptr,
                                   [](ScpiItem& method) {
                                     // The block number is passed on as received; the only limit
                                     // set here is the range of PlainParam, -65536 to 65536.
                                     int delay = 0;
                                     Call(method, A3, &IA3CtrlEx::GetMemoryDdrdelay,
                                          static_cast<int>(ParamInt(method, "blk")), &delay);
                                     SetOutput(method, "dly", static_cast<long>(delay));
                                   })));
  return rows;
}

std::unique_ptr<ScpiItem> A31() {
  // The three measuring commands use different kinds of hold: the bus measurement kRestore, the
  // temperature kAbort and the debug function kStop. TRESet sits beside ZBT and DDR, not inside
  // them, because its call takes no memory index.
  return Node(
      Leaf("DCBus", Node(Leaf("MEASure", MeasureMethod("Measure A31 DC BUS", kA31DcBus, SweepHold::kRestore,
                                                       &IA3Ctrl::GetDcbusMeasureB)))),
      Leaf("TEMPerature", Node(Leaf("MEASure", MeasureMethod("Measure A31 temperature", kA31Temperature,
                                                             SweepHold::kAbort, &IA3Ctrl::GetTemperatureMeasure)))),
      Leaf("DEBug",
           Node(Leaf("FUNCtion",
                     Node(Leaf("EXECute",
                               std::make_unique<Method>(
                                   LeafAttr{.description = "Execute A31 Debug Function", .queryOnly = true},
                                   Rows(Leaf("select", PlainParam())), Rows(Leaf("result", PlainParam())), nullptr,
                                   [](ScpiItem& method) {
                                     // Read before the hold is made, so that a parameter that
                                     // cannot be read leaves the sweep alone.
                                     const long function = ParamInt(method, "select");
                                     // Needs a name: an unnamed temporary would be destroyed at
                                     // the semicolon, and the hold would be over before the
                                     // function runs.
                                     SweepHold stop(SweepHold::kStop);
                                     int word = 0;
                                     Call(method, A3, &IA3CtrlEx::GetDebugFunctionExecute, static_cast<int>(function),
                                          &word);
                                     SetOutput(method, "result", static_cast<long>(word));
                                   })))))),
      Leaf("MEMory", Node(Leaf("TRESet", Action({.description = "A31 Memory Test Reset"},
                                                Runs(A3, &IA3CtrlEx::SetMemoryTreset))),
                          Leaf("ZBT", Node(MemoryRows(kZbt))), Leaf("DDR", Node(MemoryRows(kDdr))))));
}

// ---- A32 and the detector -------------------------------------------------------

std::unique_ptr<ScpiItem> A32() {
  // Both clock switches have a setter but no getter, so their state is not read back from the
  // board. The bus measurement goes through GetDcbusMeasureA, whereas A31 uses GetDcbusMeasureB.
  return Node(
      Leaf("CLOCk",
           Node(Leaf("RESet", Bool({.description = "A32 clock reset", .keepOnPreset = true}, false,
                                   Sets(A3, &IA3CtrlEx::SetClockReset))),
                Leaf("OUTPut",
                     Bool({.description = "A32 clock monitor output enable/disable", .keepOnPreset = true}, false,
                          Sets(A3, &IA3CtrlEx::SetClockOutput))))),
      Leaf("DCBus", Node(Leaf("MEASure", MeasureMethod("Measure A32 DC BUS", kA32DcBus, SweepHold::kRestore,
                                                       &IA3Ctrl::GetDcbusMeasureA)))));
}

// Mode and band-pass are one board setting: each leaf keeps the other,
// and writes nothing when the board refused to tell it.
void SetDetector(ScpiItem& leaf, std::optional<int> mode, std::optional<int> bandPass) {
  // Read, change, write: the caller gives one of the two settings and passes nullopt for the
  // other, which is filled in from what the board reports.
  int oldMode = 0;
  int oldBandPass = 0;
  IA3Ctrl& a3 = A3(leaf);
  // With these zeros still in place, going on after a refusal would reset the setting nobody asked
  // to change: choosing a band-pass would put an FM detector back to NORMal.
  if (CallRefused(leaf, a3, &IA3CtrlEx::GetDetectorMode, &oldMode, &oldBandPass)) return;
  // If the board reports mode 1 and band-pass 3, a BPF command for N8 writes 1 and 2, so FM stays
  // selected.
  Call(leaf, a3, &IA3CtrlEx::SetDetectorMode, mode.value_or(oldMode), bandPass.value_or(oldBandPass));
}

// Setters and getters deal in board codes only; the translation to and from names happens here.
// The handlers are copied into the leaf, but the table is held as a view and must outlive it.
std::unique_ptr<ScpiItem> DetectorChoice(const char* description, std::span<const ChoiceCode> table,
                                         std::function<void(ScpiItem&, int)> set,
                                         std::function<int(ScpiItem&)> get) {
  // A code outside the table reads as the last choice.
  return Enum({.description = description}, ChoicesOf(table), table.front().name,
              [table, set](ScpiItem& leaf, const ScpiEnum& v) { set(leaf, CodeOf(table, v.str(), leaf)); },
              [table, get](ScpiItem& leaf) -> std::optional<ScpiEnum> {
                // NameOf gives null for a code the table lacks, and the fallback turns that into a
                // valid name. MODe never gets that far, since its getter has already reduced the
                // code to 0, 1 or 2.
                const char* name = NameOf(table, get(leaf));
                return ScpiEnum(name ? name : table.back().name);
              });
}

std::unique_ptr<ScpiItem> DetectorOffset(const char* description, int channel,
                                         AnaHw::Status (IA3Ctrl::*set)(int, double),
                                         AnaHw::Status (IA3Ctrl::*get)(int, double*)) {
  // kValue marks the place of the leaf's value in the argument list, after the channel that is
  // fixed when the tree is built.
  return Real({.description = description, .keepOnPreset = true}, {-1e300, 1e300, 0, 1e-15},
              Sets(A3, set, channel, kValue), Gets(A3, get, channel, kValue));
}

std::unique_ptr<ScpiItem> HoldDataNode(int instance) {
  // Bound into CLEar when the tree is built, whereas DATA finds its channel from the path at each
  // query.
  const int channel = instance == 1 ? 0 : 1;
  return Node(
      Leaf("CLEar", Action({.description = "Clear Hold Data."}, Runs(A3, &IA3CtrlEx::SetDetectorHdataClear, channel))),
      Leaf("DATA", std::make_unique<Method>(
                       LeafAttr{.description = "Detector Hold Data", .queryOnly = true}, RowList{},
                       Rows(Leaf("min", MeasuredParam()), Leaf("max", MeasuredParam()), Leaf("ofst", MeasuredParam()),
                            Leaf("sclmgn_abs", PlainParam()), Leaf("sclmgn_pp", PlainParam())),
                       nullptr, &HoldData)));
}

RowList DetectorRows() {
  // MODe and BPF read the same pair from the board and each drops the half it does not need; their
  // sets go through SetDetector to keep that other half. LPF is a setting of its own and is
  // written directly.
  return Rows(
      Leaf("MODe", DetectorChoice(
                       "Input Detector Mode", kDetectorMode,
                       [](ScpiItem& leaf, int code) { SetDetector(leaf, code, std::nullopt); },
                       [](ScpiItem& leaf) {
                         int mode = 0, bandPass = 0;
                         Call(leaf, A3, &IA3CtrlEx::GetDetectorMode, &mode, &bandPass);
                         // Unknown modes become 0 here, so a mode of 5 answers NORMal. Without
                         // this step DetectorChoice would answer AM, the last entry of the table.
                         return mode == 1 || mode == 2 ? mode : 0;
                       })),
      Leaf("BPF", DetectorChoice(
                      "Input Detector BPF", kDetectorBpf,
                      [](ScpiItem& leaf, int code) { SetDetector(leaf, std::nullopt, code); },
                      [](ScpiItem& leaf) {
                        int mode = 0, bandPass = 0;
                        Call(leaf, A3, &IA3CtrlEx::GetDetectorMode, &mode, &bandPass);
                        // Returned as it came, so an unlisted code reaches the fallback in
                        // DetectorChoice and reads as THRough.
                        return bandPass;
                      })),
      Leaf("LPF", DetectorChoice("Input Detector LPF", kDetectorLpf, Sets(A3, &IA3CtrlEx::SetDetectorLpf),
                                 [](ScpiItem& leaf) {
                                   int code = 0;
                                   Call(leaf, A3, &IA3CtrlEx::GetDetectorLpf, &code);
                                   return code;
                                 })),
      Leaf("OSCale", Int({.description = "Detector Output Scale: x2^(val)", .keepOnPreset = true}, kPlainInt,
                         Sets(A3, &IA3CtrlEx::SetDetectorOscale), Gets(A3, &IA3CtrlEx::GetDetectorOscale))),
      Family("AMOFst", 2,
             [](int i) {
               // The suffix counts from 1 and the board's channels from 0: AMOFst1 is channel 0
               // and AMOFst2 channel 1. FMOFst follows the same rule with its own pair of board
               // calls.
               return DetectorOffset("AM Detector Offset", i == 1 ? 0 : 1, &IA3Ctrl::SetDetectorAmofst,
                                     &IA3Ctrl::GetDetectorAmofst);
             }),
      Family("FMOFst", 2,
             [](int i) {
               return DetectorOffset("FM Detector Offset", i == 1 ? 0 : 1, &IA3Ctrl::SetDetectorFmofst,
                                     &IA3Ctrl::GetDetectorFmofst);
             }),
      Family("HDATa", 2, &HoldDataNode));
}

std::unique_ptr<ScpiItem> Register() {
  // The address is the input for both directions. The data row is declared as an output, but a set
  // also reads it as the value to write.
  return std::make_unique<Method>(
      LeafAttr{.description = "Write/Read analog register"}, Rows(Leaf("addr", IntParam())),
      Rows(Leaf("data", IntParam())),
      [](ScpiItem& method) {
        // The set and the query pass the same leading 0 and the same address, so a query after a
        // set asks for the register just written.
        Call(method, A3, &IA3CtrlEx::SetDregister, 0, static_cast<int>(ParamInt(method, "addr")),
             static_cast<int>(ParamInt(method, "data")));
      },
      [](ScpiItem& method) {
        int data = 0;
        Call(method, A3, &IA3CtrlEx::GetDregister, 0, static_cast<int>(ParamInt(method, "addr")), &data);
        SetOutput(method, "data", static_cast<long>(data));
      });
}

}  // namespace a3
}  // namespace

void BuildA3(ScpiNode& a3) {
  using namespace a3;
  // The leaves of the board itself are built in place, while the larger subtrees come from A31,
  // A32, DetectorRows and Register. Handlers fetch the board when a command runs, so building the
  // tree makes no board calls.
  AddRows(
      a3,
      Rows(
          Leaf("BDID", Int({.description = "A3 BD ID", .queryOnly = true, .keepOnPreset = true}, kPlainInt, nullptr,
                           Gets(A3, &IA3CtrlEx::GetBdid))),
          Leaf("RESet", Action({.description = "A3 Reset"}, Runs(A3, &IA3CtrlEx::Preset))),
          Leaf("DCBus", Node(Leaf("SELect", CodeEnum({.attr = {.description = "Select A3 DCBUS", .setOnly = true},
                                                      .table = kA3DcBus,
                                                      .initial = "OFF",
                                                      .set = Sets(A3, &IA3CtrlEx::SetRegister5Code)})))),
          Family("DCMeas", 2,
                 [](int i) {
                   // The suffix is turned into the channel here and captured by value, as the
                   // getter runs long after this builder has returned.
                   const int channel = i == 1 ? 0 : 1;
                   // The set handler is null and the getter is a complete DcLevel run, so a query
                   // is not a passive read: it holds the sweep and takes a new measurement.
                   return Real({.description = "Dc Level Measurement", .queryOnly = true, .keepOnPreset = true},
                               {-1e100, 1e100, 0, 0, nullptr, true}, nullptr,
                               [channel](ScpiItem& leaf) { return DcLevel(leaf, channel); });
                 }),
          Leaf("LOGDdf",
               Declares(Str({.description = "log ddf table to specified file", .keepOnPreset = true, .setOnly = true},
                            {}, &LogDecimationTable),
                        {scpi_errors::kExecutionError})),
          Leaf("A31", A31()), Leaf("A32", A32()), Leaf("DETector", Node(DetectorRows())),
          Leaf("SEGTable",
               Node(Leaf("AVERage", Node(Leaf("STATe", Bool({.description = "Segment Average ON/OFF"}, true,
                                                           Sets(A3, &IA3CtrlEx::SetSegtableAverageState),
                                                           Gets(A3, &IA3CtrlEx::GetSegtableAverageState))))))),
          Leaf("DREGister", Register())));
}

}  // namespace BrellDiag
