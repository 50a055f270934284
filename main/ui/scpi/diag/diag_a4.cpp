// SERVice:A4: the two reference and sampler PLL boards, one per channel:
// the board-wide output frequency, loop bandwidth and reference mode, and
// per channel the identifier, reset, bus monitors, VCXO switches, sampler
// and FRCN bandwidths, the sampler LO synthesizer, the output frequency,
// the frequency set-up sequence, the lock status bits and the ALC loops
// with their calibration data.
#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {
namespace a4 {

constexpr int kIllegal = scpi_errors::kIllegalParameterValue;

constexpr std::array<ChoiceCode, 14> kA4DcBus = {{
    {"OFF", 0x4000},
    {"VCXO_ADJ", 0x4001},
    {"VCXO_VC", 0x4002},
    {"FRCN_VC", 0x4003},
    {"SMPL_VC", 0x4004},
    {"PFD_ADJ", 0x4005},
    {"ALC_F_INT", 0x4006},
    {"ALC_F_DET", 0x4007},
    {"ALC_2F_INT", 0x4008},
    {"ALC_2F_DET", 0x4009},
    {"ALC_4F_INT", 0x400A},
    {"ALC_4F_DET", 0x400B},
    {"ALC_8F_INT", 0x400C},
    {"ALC_8F_DET", 0x400D},
}};
constexpr std::array<ChoiceCode, 4> kA4FrequencyBus = {{{"OFF", 0}, {"VCXO", 1}, {"FNVCO", 2}, {"SMPL_REF", 3}}};
constexpr std::array<ChoiceCode, 3> kReferenceSelect = {{{"INTernal", 0}, {"EXTernal", 1}, {"GND", 2}}};
// Two-way switches whose second choice is the controller's true (or 1).
constexpr std::array<ChoiceCode, 2> kRefMode = {{{"LOCK", 0}, {"SHIFt", 1}}};
constexpr std::array<ChoiceCode, 2> kInternalRef = {{{"OCXO", 0}, {"A5", 1}}};
// The controller takes 1 for narrow.
constexpr std::array<ChoiceCode, 2> kBandwidth = {{{"NARRow", 1}, {"WIDE", 0}}};

constexpr NumRange kOutputFrequency{9765625, 7.5e9, 0, 1e-15, "Hz"};

IA4Ctrl& Board(const ScpiItem& leaf) { return A4(leaf, ChannelOf(leaf)); }

// A chosen name that starts with "NA" (NARRow).
bool IsNarrow(const std::string& name) { return name.rfind("NA", 0) == 0; }

using BoolSet = AnaHw::Status (IA4Ctrl::*)(bool);
using BoolGet = AnaHw::Status (IA4Ctrl::*)(bool*);
std::unique_ptr<ScpiItem> Switch(const char* description, BoolSet set, BoolGet get) {
  return Bool({.description = description}, false, Sets(Board, set), Gets(Board, get));
}

// ---- board-wide ---------------------------------------------------------------

IA4Ctrl& FirstBoard(const ScpiItem& leaf) { return A4(leaf, 0); }
IA4Ctrl& SecondBoard(const ScpiItem& leaf) { return A4(leaf, 1); }

// The loop bandwidth stored under LOBW goes to the FRCN of both boards
// (the second only when installed), then both channels tune to f.
void TuneBoth(ScpiItem& leaf, const double& hz) {
  Call(leaf, Meas, &IMeasCtrl::ClearPnLock);
  ScpiEnum bandwidth;
  Scpi("DIAG:SERV:A4:LOBW").Query() >> bandwidth;
  const bool narrow = IsNarrow(bandwidth.str());
  Call(leaf, FirstBoard, &IA4Ctrl::SetChannelFrcnbw, narrow, false);
  if (IA4Ctrl& second = SecondBoard(leaf); second.IsInstalled())
    Call(leaf, second, &IA4Ctrl::SetChannelFrcnbw, narrow, false);
  Call(leaf, FirstBoard, &IA4Ctrl::SetFrequency, hz, hz);
}

// LOCK: the first board on the external reference in lock mode, the second
// board's internal reference output 2 on; SHIFt the opposite.
void ReferenceModeBoth(ScpiItem& leaf, int code) {
  const bool shift = code != 0;
  Call(leaf, FirstBoard, &IA4Ctrl::SetChannelVcxoextref, !shift);
  Call(leaf, FirstBoard, &IA4Ctrl::SetChannelVcxorefmode, shift);
  Call(leaf, SecondBoard, &IA4Ctrl::SetChannelVcxoi2Ref, !shift);
}

RowList BoardWideRows() {
  return Rows(
      Leaf("FREQuency",
           Real({}, {9765625, 7.5e9, 1e9, 1e-15, "Hz"}, &TuneBoth, Gets(FirstBoard, &IA4Ctrl::GetFrequency))),
      Leaf("LOBW", Enum({.description = "set/get Bandwidth"}, "NARRow|WIDE", "NARRow")),
      Leaf("VCXO",
           Node(Leaf("REFMode", CodeEnum({.attr = {.description = "A4 VCXO REFMode LOCK or SHIFT", .setOnly = true},
                                          .table = kRefMode,
                                          .set = &ReferenceModeBoth})))));
}

// ---- per channel --------------------------------------------------------------

// The mode the board reads back as SHIFt (true) or LOCK; a leaf without a
// choice yet starts at LOCK.
void GetReferenceMode(ScpiItem& leaf, int* code) {
  bool shift = *code == 1;
  Call(leaf, Board, &IA4Ctrl::GetChannelVcxorefmode, &shift);
  *code = shift ? 1 : 0;
}

// A two-way choice whose code the board reads back as 1 where isOne
// says so, else as 0.
using CodeGet = AnaHw::Status (IA4Ctrl::*)(int*);
std::function<void(ScpiItem&, int*)> TwoWay(CodeGet get, bool (*isOne)(int code)) {
  return [get, isOne](ScpiItem& leaf, int* code) {
    Call(leaf, Board, get, code);
    *code = isOne(*code) ? 1 : 0;
  };
}

RowList VcxoRows() {
  return Rows(
      Leaf("EXTRef",
           Switch("External Reference Switch", &IA4Ctrl::SetChannelVcxoextref, &IA4Ctrl::GetChannelVcxoextref)),
      Leaf("ADJust", Declares(Int({.description = "Set VCXO Adjust DAC"}, {0, 4095, 0, 1},
                                  Sets(Board, &IA4Ctrl::SetVcxoTuningDac), Gets(Board, &IA4Ctrl::GetChannelVcxoadjust)),
                              {kIllegal})),
      Leaf("REFMode", CodeEnum({.attr = {.description = "Set VCXO Reference Lock/Shift."},
                                .table = kRefMode,
                                .set = Sets(Board, &IA4Ctrl::SetChannelVcxorefmode),
                                .get = &GetReferenceMode})),
      Leaf("I2Ref",
           Switch("Internal Reference Out2 Switch", &IA4Ctrl::SetChannelVcxoi2Ref, &IA4Ctrl::GetChannelVcxoi2Ref)),
      Leaf("REFSelect", CodeEnum({.attr = {.description = "Select VCXO Reference"},
                                  .table = kReferenceSelect,
                                  .set = Sets(Board, &IA4Ctrl::SetChannelVcxorefselect),
                                  .get = Gets(Board, &IA4Ctrl::GetChannelVcxorefselect)})),
      Leaf("INTRef", CodeEnum({.attr = {.description = "Select Internal Reference"},
                               .table = kInternalRef,
                               .set = Sets(Board, &IA4Ctrl::SetChannelVcxointref),
                               // Any code but 0 reads as A5.
                               .get = TwoWay(&IA4Ctrl::GetChannelVcxointref, [](int code) { return code != 0; })})),
      Leaf("INTA1",
           Switch("Internal Reference Out to A1 Switch", &IA4Ctrl::SetChannelVcxointa1, &IA4Ctrl::GetChannelVcxointa1)),
      Leaf("INTOut",
           Switch("Internal Reference Out Switch", &IA4Ctrl::SetChannelVcxointout, &IA4Ctrl::GetChannelVcxointout)),
      Leaf("PLLInteg",
           Switch("REF PLL Integ C Switch", &IA4Ctrl::SetChannelVcxopllinteg, &IA4Ctrl::GetChannelVcxopllinteg)),
      Leaf("PLLBw", CodeEnum({.attr = {.description = "REF PLL BW"},
                              .table = kBandwidth,
                              .set = Sets(Board, &IA4Ctrl::SetChannelVcxopllbw),
                              // Any code but 1 reads as WIDE.
                              .get = TwoWay(&IA4Ctrl::GetChannelVcxopllbw, [](int code) { return code == 1; })})),
      Leaf("EFCShift",
           Switch("OCXO EFC Voltage Switch", &IA4Ctrl::SetChannelVcxoefcshift, &IA4Ctrl::GetChannelVcxoefcshift)));
}

// Programs the sampler LO from the three stored siblings of the command.
void ExecuteSynthesizer(ScpiItem& command) {
  ScpiEnum divider;
  ScpiEnum bandwidth;
  double hz = 0;
  ScpiLeafOnly("LODIV", command.Parent()).Query() >> divider;
  ScpiLeafOnly("FN_BW", command.Parent()).Query() >> bandwidth;
  ScpiLeafOnly("FFN_VCO", command.Parent()).Query() >> hz;
  Call(command, Board, &IA4Ctrl::SetChannelSamplerSynthloExecute, divider.str() == "D11", !IsNarrow(bandwidth.str()),
       hz);
}

RowList SamplerRows() {
  return Rows(
      Leaf("BW", CodeEnum({.attr = {.description = "Set Sampler BW", .setOnly = true},
                           .table = kBandwidth,
                           .initial = "NARRow",
                           .set = Sets(Board, &IA4Ctrl::SetChannelSamplerBw, kValue, true)})),
      Leaf("SYNThlo", Node(Leaf("LODIV", Enum({.description = "set/get lo_div"}, "D11|D12", "D11")),
                           Leaf("FFN_VCO", Real({.description = "set/get ffn_vco"}, {6e8, 1.2e9, 1e9, 1e-15})),
                           Leaf("FN_BW", Enum({.description = "set/get FN_BW"}, "NARRow|WIDE", "NARRow")),
                           Leaf("EXECute", Action({.description = "Execute SYNTH_SMPL_LO"}, &ExecuteSynthesizer)))));
}

// A step of the frequency set-up: its bit of the board's sequence mask,
// the other bits kept (nothing written when the board refused to tell
// them).
std::unique_ptr<ScpiItem> SequenceStep(const char* description, int bit) {
  return Bool({.description = description}, true, [bit](ScpiItem& leaf, const bool& on) {
    IA4Ctrl& board = Board(leaf);
    int mask = 0;
    if (CallRefused(leaf, board, &IA4Ctrl::GetFreqSequence, &mask)) return;
    Call(leaf, board, &IA4Ctrl::SetFreqSequence, on ? (mask | bit) : (mask & ~bit));
  });
}

RowList SequenceRows() {
  return Rows(Leaf("OUTPut", SequenceStep("Frequencey Setup Sequence OUTPUT", 1)),
              Leaf("SLOCal", SequenceStep("Frequencey Setup Sequence SMPL_LOCAL", 2)),
              Leaf("S2LOcal", SequenceStep("Frequencey Setup Sequence SMPL_LOCAL2", 4)),
              Leaf("PRETune", SequenceStep("Frequencey Setup Sequence PRETUNE", 8)),
              Leaf("SPLL", SequenceStep("Frequencey Setup Sequence SMPL_PLL", 16)));
}

std::unique_ptr<ScpiItem> StatusBit(const char* description, BoolGet get) {
  return Bool({.description = description, .queryOnly = true}, false, nullptr, Gets(Board, get));
}

RowList StatusRows() {
  return Rows(Leaf("EXTRefin", StatusBit("Extref Status", &IA4Ctrl::GetChannelStatusExtrefin)),
              Leaf("VCXOlock", StatusBit(nullptr, &IA4Ctrl::GetChannelStatusVcxolock)),
              Leaf("SMPLplllock", StatusBit(nullptr, &IA4Ctrl::GetChannelStatusSmplplllock)));
}

std::unique_ptr<ScpiItem> Channel(int) {
  return Node(
      Leaf("BDID", Int({.description = "A4 BD ID", .queryOnly = true}, kPlainInt, nullptr,
                       Gets(Board, &IA4Ctrl::GetChannelBdid))),
      Leaf("RESet", Action({.description = "A4 Reset"}, Runs(Board, &IA4Ctrl::Preset))),
      Leaf("DCBus", CodeEnum({.attr = {.description = "Select A4 DCBUS", .setOnly = true},
                              .table = kA4DcBus,
                              .initial = "OFF",
                              .set = Sets(Board, &IA4Ctrl::SetChannelDcbus)})),
      Leaf("FBUS", CodeEnum({.attr = {.description = "Select A4 FBUS", .setOnly = true},
                             .table = kA4FrequencyBus,
                             .initial = "OFF",
                             .set = Sets(Board, &IA4Ctrl::SetChannelFbus)})),
      Leaf("ALC", BuiltNode(&BuildA4Alc)), Leaf("VCXO", Node(VcxoRows())), Leaf("SAMPler", Node(SamplerRows())),
      Leaf("FRCN", Node(Leaf("BW", CodeEnum({.attr = {.description = "Set FRCN BW", .setOnly = true},
                                             .table = kBandwidth,
                                             .initial = "NARRow",
                                             .set = Sets(Board, &IA4Ctrl::SetChannelFrcnbw, kValue, true)})))),
      Leaf("FREQuency", Real({.description = "set/get A4 Output Frequency"}, kOutputFrequency,
                             Sets(Board, &IA4Ctrl::SetChannelFrequency), Gets(Board, &IA4Ctrl::GetFrequency))),
      Leaf("FSEQuence", Node(SequenceRows())), Leaf("STATus", Node(StatusRows())),
      Leaf("FOFF", Action({.description = "Frequency Output Off"}, Runs(Board, &IA4Ctrl::SetChannelFrequency, -1.0))));
}

// ---- ALC ----------------------------------------------------------------------

constexpr std::array<ChoiceCode, 3> kAlcOutputState = {{{"OPEN", 0}, {"CLOSE", 1}, {"HOLD", 2}}};
constexpr int kCalValues = 10;
// The largest level a calibration value may be (a byte).
constexpr int kMaxLevel = 255;

// The loop of an ALC_x node: 0 for F, 1 for 2F, 2 for 4F, 3 for 8F.
RowList AlcLoopRows(int loop) {
  return Rows(Leaf("OUTStat", CodeEnum({.attr = {.description = "Select A4 ALC Output State", .setOnly = true},
                                        .table = kAlcOutputState,
                                        .initial = "OPEN",
                                        .set = Sets(Board, &IA4Ctrl::SetChannelAlcalcfoutstat, loop, kValue)})),
              Leaf("ADJust", Declares(Int({.description = "Set ALC Adjust DAC", .keepOnPreset = true}, {0, 255, 0, 1},
                                          Sets(Board, &IA4Ctrl::SetAlcDac, loop, kValue),
                                          Gets(Board, &IA4Ctrl::GetChannelAlcalcfadjust, loop, kValue)),
                                      {kIllegal})));
}

// The ten calibration values: a set truncates them to integers, which the
// board takes only within 0 … 255 (else -224, nothing stored), then stores
// them in its EEPROM (a failed store is 76). A query recalls the record and
// answers the values the board now holds; when the recall failed (the
// defaults after a wrong sum) it answers them and then raises 75.
class AlcCalData final : public BrellScpiMeas::FnLeaf<ScpiVar_ARRAY> {
 public:
  AlcCalData() : FnLeaf({.description = "Set ALC Cal Data", .hardware = true}, nullptr, nullptr) {}
  void Init() override {
    SetSize(kCalValues);
    InitAttr();
    for (int number : {kIllegal, scpi_errors::kRecallFailed, scpi_errors::kSaveFailed}) AddErrorNumber(number);
  }
  // A level outside a byte is -224 (nothing sent); levels the board
  // refused the System error.
  void Apply() override {
    int levels[kCalValues] = {};
    for (size_t i = 0; i < kCalValues && i < value_.size(); ++i) levels[i] = static_cast<int>(value_[i]);
    if (std::any_of(std::begin(levels), std::end(levels), [](int level) { return level < 0 || level > kMaxLevel; }))
      ThrowScpiError(kIllegal, this);
    IA4Ctrl& board = Board(*this);
    Call(*this, board, &IA4Ctrl::SetChannelAlccaldataA, levels);
    if (board.SetChannelAlccaldataB() != 0) ThrowScpiError(scpi_errors::kSaveFailed, this);
  }
  void Update() override {
    IA4Ctrl& board = Board(*this);
    recalled_ = board.GetChannelAlccaldataB() == 0;
    int levels[kCalValues] = {};
    Call(*this, board, &IA4Ctrl::GetChannelAlccaldataA, levels);
    value_.assign(levels, levels + kCalValues);
  }
  void Query(ScpiArgs& args) override {
    FnLeaf::Query(args);
    if (!recalled_) args.RaiseAfterAnswer(ScpiErrorCode(scpi_errors::kRecallFailed));
  }

 private:
  bool recalled_ = true;
};

}  // namespace a4
}  // namespace

void BuildA4(ScpiNode& a4) {
  using namespace a4;
  AddRows(a4, BoardWideRows());
  AddRows(a4, Rows(Family("CHANnel", 2, &Channel)));
}

void BuildA4Alc(ScpiNode& alc) {
  using namespace a4;
  AddRows(alc, Rows(Leaf("ALC_F", Node(AlcLoopRows(0))), Leaf("ALC_2F", Node(AlcLoopRows(1))),
                    Leaf("ALC_4F", Node(AlcLoopRows(2))), Leaf("ALC_8F", Node(AlcLoopRows(3))),
                    Leaf("CALData", std::make_unique<AlcCalData>())));
}

}  // namespace BrellDiag
