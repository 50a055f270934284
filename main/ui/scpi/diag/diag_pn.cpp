// SERVice:PN: the phase-noise chain's service settings. The lock-in and
// its sequence, the reference PLL's bandwidths and thresholds, the FLL,
// the analog service values, the calibration switches, gains and band,
// detection, window and spurs (shared with AM and BB), the spectrum
// monitor, correlation and the downconverter sub-band tables. The FM
// discriminator and IF carrier are in diag_pnfm.cpp, the noise-floor
// nodes in diag_pnnf.cpp.
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "instr/InstrOffset.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagRoot.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/PnLeaves.h"
#include "ui/scpi/diag/diag_pnfamily.h"

namespace BrellDiag {

// ---- service values and coded enumerations ------------------------------------

namespace {

// Builds the PN subtree: BuildPn adds the rows that PnRows joins from one function per topic. Most
// leaves pass their value to the measurement controller, either through a dedicated pair of
// operations or through a numbered service value, and the numbers are shared by all groups here.
// Other leaves write to every PN instrument and read the first. Service reads pass through
// ReadServiceValue, which starts from the leaf's own value, so a call that writes nothing back
// leaves that value standing. Lock-in and clear run inside a restart of the active measurement.
double ReadServiceValue(const ScpiItem& leaf, int id, double current) {
  Call(leaf, Meas, &IMeasCtrl::GetPnServiceValue, id, &current);
  return current;
}

// Add 0.5, then truncate toward zero.
int RoundedCode(double value) { return static_cast<int>(value + 0.5); }

}  // namespace

// The write sends the value as it is; the back argument shapes the read alone.
std::unique_ptr<ScpiItem> ServiceReal(int id, const LeafAttr& attr, const NumRange& range, ReadBackAs back) {
  return Real(
      attr, range, Sets(Meas, &IMeasCtrl::SetPnServiceValue, id, kValue),
      [id, back](ScpiItem& leaf) -> std::optional<double> {
        // The cast is unchecked and relies on Real having made a ScpiVar_REAL; this callback must
        // not be reused for another leaf type.
        const double v = ReadServiceValue(leaf, id, static_cast<ScpiVar_REAL&>(leaf).GetValue());
        // A controller value of 4.7 reads as 4 with kTruncate, as 5 with kRound and as 4.7
        // otherwise.
        if (back == ReadBackAs::kTruncate) return std::trunc(v);
        if (back == ReadBackAs::kRound) return static_cast<double>(RoundedCode(v));
        return v;
      });
}

std::unique_ptr<ScpiItem> ServiceInt(int id, const LeafAttr& attr, const NumRange& range, ReadBackAs back) {
  return Int(
      attr, range, Sets(Meas, &IMeasCtrl::SetPnServiceValue, id, kValue),
      [id, back](ScpiItem& leaf) -> std::optional<long> {
        const double current = static_cast<double>(static_cast<ScpiVar_INT&>(leaf).GetValue());
        const double v = ReadServiceValue(leaf, id, current);
        // A long has no fraction to keep, so everything but kRound truncates: 5.8 reads as 6 with
        // kRound and as 5 without.
        return back == ReadBackAs::kRound ? RoundedCode(v) : static_cast<long>(v);
      });
}

std::unique_ptr<ScpiItem> ServiceBool(int id, const LeafAttr& attr, bool initial) {
  return Bool(
      attr, initial,
      Sets(Meas, &IMeasCtrl::SetPnServiceValue, id, kValue),
      [id](ScpiItem& leaf) -> std::optional<bool> {
        // Service values travel as doubles, so the switch is sent in as 1.0 or 0.0 and decoded
        // again below.
        const double current = static_cast<ScpiVar_BOOL&>(leaf).GetValue() ? 1.0 : 0.0;
        // Any nonzero value counts as on, not just 1.
        return ReadServiceValue(leaf, id, current) != 0;
      });
}

// Wraps the getter so that a code without a name in the table is replaced by the fallback's code
// before CodeEnum sees it. The lambda holds the table as a span, which does not own its entries,
// so the table must outlive the leaf; the ones passed here are constants at namespace scope.
std::unique_ptr<ScpiItem> FallbackEnum(const LeafAttr& attr, std::span<const ChoiceCode> table, const char* initial,
                                       std::function<void(ScpiItem& leaf, int code)> set,
                                       std::function<void(ScpiItem& leaf, int* code)> get, const char* fallback) {
  // Stays empty when there is no getter, so CodeEnum also gets none. Wrapping an empty function
  // would throw at the first read.
  std::function<void(ScpiItem&, int*)> mapped;
  if (get)
    mapped = [table, read = std::move(get), fallback](ScpiItem& leaf, int* code) {
      read(leaf, code);
      // With kCalDisp and the fallback "OFF", a read code of 7 has no name and becomes 0, while 2
      // passes unchanged.
      if (!NameOf(table, *code)) *code = CodeOf(table, fallback, leaf);
    };
  return CodeEnum({.attr = attr, .table = table, .initial = initial, .set = std::move(set), .get = std::move(mapped)});
}

// The enumeration form of a service value. The code goes in as the current value, comes back as a
// double and is rounded before the table lookup, so a slightly inexact code still finds its name.
std::unique_ptr<ScpiItem> ServiceCode(int id, const LeafAttr& attr, std::span<const ChoiceCode> table,
                                      const char* initial, const char* fallback) {
  return FallbackEnum(
      attr, table, initial, Sets(Meas, &IMeasCtrl::SetPnServiceValue, id, kValue),
      [id](ScpiItem& leaf, int* code) { *code = RoundedCode(ReadServiceValue(leaf, id, *code)); }, fallback);
}

// For switches that have their own pair of controller operations taking a bool, as opposed to
// ServiceBool, which goes by number.
std::unique_ptr<ScpiItem> MeasSwitch(const LeafAttr& attr, bool initial, AnaHw::Status (IMeasCtrl::*set)(bool on),
                                     AnaHw::Status (IMeasCtrl::*get)(bool* on)) {
  return Bool(attr, initial, Sets(Meas, set), Gets(Meas, get));
}

namespace {
namespace pn {

// ---- LOCK -----------------------------------------------------------------------

constexpr std::array<ChoiceCode, 5> kLockModes = {
    {{"RFCHECK", 1}, {"IFCARRIER", 2}, {"LOCKIN", 4}, {"IF_LOCK", 6}, {"ALL", 7}}};

// Inside a restart guard on the active measurement, which also closes when
// the lock-in throws.
void LockIn(ScpiItem& leaf) {
  BrellScpiMeas::WithRestart(leaf, nullptr, [&] {
    // The lock-in comes first, as the status read below is meant to describe its outcome.
    Call(leaf, Meas, &IMeasCtrl::PnLockIn, 1);
    unsigned status = 0;
    // The status word itself is not used here. The call is made for its report, and a refusal
    // becomes an error on this leaf while the restart guard is still open.
    RaiseIfRefused(ReportPllStatus(&status), leaf);
  });
}

// Uses the same restart guard as LockIn but reads no status afterwards.
void ClearLock(ScpiItem& leaf) {
  BrellScpiMeas::WithRestart(leaf, nullptr, [&] { Call(leaf, Meas, &IMeasCtrl::ClearPnLock); });
}

// The full range of a signed 32-bit integer, for the query-only status leaves, where a narrower
// limit would have no meaning.
constexpr NumRange kWholeNumber{-2147483648.0, 2147483647.0, 0, 1};

// MODE is service value 0 and reads as ALL when the controller returns a code outside kLockModes.
RowList LockRows() {
  return Rows(Leaf("LOCKin", Action({.description = "PLL Lock-in", .restart = true}, &LockIn)),
              Leaf("CLEar", Action({.description = "Clear PLL Lock-in", .restart = true}, &ClearLock)),
              Leaf("SEQState", Int({.description = "PLL Lock-In Sequence Status", .queryOnly = true}, kWholeNumber,
                                   nullptr, Gets(Meas, &IMeasCtrl::GetPnLockSeqState))),
              Leaf("MODE", ServiceCode(0, {}, kLockModes, "ALL", "ALL")));
}

// ---- PLL ------------------------------------------------------------------------

constexpr std::array<ChoiceCode, 3> kPllBandwidths = {{{"AUTO", -1}, {"NARRow", 1}, {"WIDE", 0}}};

// A bandwidth or threshold of the controller's PLL record: its type,
// whether it is a whole number (dB), its range and description.
struct PllValueRow {
  const char* name;
  // The first argument of SetPllBandwidth and GetPllBandwidth. It differs from the row's position
  // (BWTHreshold is seventh but has type 0), so rows may move but must keep their type.
  unsigned type;
  // Picks the leaf type in PllValue: true gives an Int, false a Real.
  bool whole;
  NumRange range;
  const char* description;
};

constexpr NumRange kLoopBandwidth{1, 30e3, 0, 0, "Hz"};
constexpr NumRange kGainThreshold{0, 60, 0, 1, "dB"};
// The rows appear in the tree in this order. A new one needs a name and a type that no other row
// has.
constexpr std::array<PllValueRow, 10> kPllValues = {{
    {"WIDeband", 1, false, kLoopBandwidth, nullptr},
    {"NARRowband", 3, false, kLoopBandwidth, nullptr},
    {"LFWideband", 2, false, kLoopBandwidth, nullptr},
    {"LFNarrowband", 4, false, kLoopBandwidth, nullptr},
    {"LFUNarrowband", 6, false, kLoopBandwidth, nullptr},
    {"UNARrowband", 5, false, kLoopBandwidth, nullptr},
    {"BWTHreshold", 0, false, {9765625, 7.5e9, 0, 0, "Hz"}, nullptr},
    {"UTHReshold", 7, true, kGainThreshold, "Ultra narrow band gain threshold"},
    {"LFUThreshold", 8, true, kGainThreshold, "LF Ultra narrow band gain threshold"},
    {"VCXOthreshold", 9, true, kGainThreshold, "VCXO PLL BW gain threshold"},
}};

std::unique_ptr<ScpiItem> PllValue(const PllValueRow& row) {
  // The type is bound now and kValue marks the place of the leaf's value, so a write to NARRowband
  // calls SetPllBandwidth with 3 and the new value.
  auto set = Sets(Meas, &IMeasCtrl::SetPllBandwidth, row.type, kValue);
  auto get = Gets(Meas, &IMeasCtrl::GetPllBandwidth, row.type, kValue);
  // The same two callbacks serve either leaf type; what differs is whether the leaf holds a
  // fraction.
  if (!row.whole) return Real({.description = row.description}, row.range, set, get);
  return Int({.description = row.description}, row.range, set, get);
}

// The selection every PN instrument uses at its next sweep; no read-back.
std::unique_ptr<ScpiItem> PllBandwidthSelection() {
  return CodeEnum({.attr = {.description = "set/get PLL Bandwidth."},
                   .table = kPllBandwidths,
                   .initial = "AUTO",
                   .set = [](ScpiItem&, int code) {
                     // The cast inside is unchecked: the lookup proves a COffsetInstr and no more,
                     // so kPnFamily must name a mode whose instruments are CInstrPN. With no
                     // instrument present the write reaches nothing.
                     ForEachInstrument(kPnFamily, [code](BrellInstr::COffsetInstr& instr) {
                       static_cast<CInstrPN&>(instr).SetPllBandwidth(code);
                     });
                   }});
}

// Percent here, a fraction in the controller.
std::unique_ptr<ScpiItem> PllThreshold() {
  // Both directions must scale by the same factor: 50 % is sent as 0.5, and 0.5 is read back as
  // 50.
  return Real(
      {}, {0, 200, 0, 0, "%"},
      [](ScpiItem& leaf, const double& v) { Call(leaf, Meas, &IMeasCtrl::SetPllThreshold, v * 0.01); },
      [](ScpiItem& leaf) -> std::optional<double> {
        // The leaf's value is converted before it seeds the read, so an untouched variable turns
        // back into the same percentage.
        double fraction = static_cast<ScpiVar_REAL&>(leaf).GetValue() * 0.01;
        Call(leaf, Meas, &IMeasCtrl::GetPllThreshold, &fraction);
        return fraction * 100;
      });
}

// The raw status word; the first active condition goes to the status line.
std::unique_ptr<ScpiItem> PllState() {
  return Int({.description = "PLL Lock-in Status", .queryOnly = true}, kWholeNumber, nullptr,
             [](ScpiItem& leaf) -> std::optional<long> {
               unsigned status = 0;
               // Stands before the return so that a refused read ends in an error and not in a
               // status of 0.
               RaiseIfRefused(ReportPllStatus(&status), leaf);
               return static_cast<long>(status);
             });
}

// The fixed leaves frame the table: the bandwidth selection first, then a leaf per row of
// kPllValues, then the threshold and the state.
RowList PllRows() {
  RowList rows = Rows(Leaf("BANDwidth", PllBandwidthSelection()));
  for (const PllValueRow& row : kPllValues) rows.push_back(Leaf(row.name, PllValue(row)));
  rows.push_back(Leaf("THReshold", PllThreshold()));
  rows.push_back(Leaf("STATe", PllState()));
  return rows;
}

// Service values 11 and 12, which follow the block of 1 to 10 in kServiceValues.
RowList FllRows() {
  return Rows(Leaf("LOCK", ServiceBool(11, {.description = "FLL Lock ON/OFF - link PN/AM setting"}, true)),
              Leaf("BW", ServiceReal(12, {.description = "FLL BW - link PN/AM setting"}, {1, 1e6, 1000, 0, "Hz"})));
}

// ---- band, gain, analog service values ------------------------------------------

constexpr std::array<ChoiceCode, 4> kBands = {{{"BAND1", 0}, {"BAND2", 1}, {"BAND3", 2}, {"BAND4", 3}}};
constexpr std::array<ChoiceCode, 3> kCalDisp = {{{"OFF", 0}, {"ACTFreq", 1}, {"INTerpolation", 2}}};

// An unknown band code reads as BAND4, which is also the initial choice.
std::unique_ptr<ScpiItem> FrequencyBand() {
  return FallbackEnum({.description = "frequency band"}, kBands, "BAND4", Sets(Meas, &IMeasCtrl::SetPnFreqBand),
                      Gets(Meas, &IMeasCtrl::GetPnFreqBand), "BAND4");
}

// Lowered to a multiple of 5 dB, which the leaf then holds.
std::unique_ptr<ScpiItem> NoiseGain() {
  return Int({}, {0, 50, 20, 1, "dB"},
             [](ScpiItem& leaf, const long& v) {
               // The leaf's own value: the set stores the lowered one.
               long& held = const_cast<long&>(v);
               // Integer division drops the remainder: 23 / 5 is 4, so 23 dB becomes 20, and 4 dB
               // becomes 0. It precedes the call so that the leaf and the controller get the same
               // figure.
               held = held / 5 * 5;
               Call(leaf, Meas, &IMeasCtrl::SetPnNoiseGain, static_cast<double>(held));
             },
             Gets(Meas, &IMeasCtrl::GetPnNoiseGain));
}

// An analog service value: its name, number and leaf.
struct ServiceValueRow {
  const char* name;
  // The number shares one space with those written out elsewhere in this code (0, 11 to 14 and
  // 26), so a new row must avoid them too.
  int id;
  bool whole;
  NumRange range;
};

constexpr NumRange kCarrierFrequency{9765625, 7.5e9, 100e6, 0, "Hz"};
constexpr NumRange kLevel{1e-6, 1, 0.15, 0, "V"};
constexpr NumRange kDcCode{-4095, 4095, 0, 1};
// For these rows the number follows the position, but the code reads the id field and never the
// index.
constexpr std::array<ServiceValueRow, 10> kServiceValues = {{
    {"F0", 1, false, {9765625, 7.5e9, 0, 0, "Hz"}},
    {"P1", 2, false, {-30, 30, 0, 0, "dBm"}},
    {"CGAin", 3, true, {0, 30, 5, 1, "dB"}},
    {"CFReq", 4, false, kCarrierFrequency},
    {"CF1", 5, false, kCarrierFrequency},
    {"CF2", 6, false, kCarrierFrequency},
    {"V1", 7, false, kLevel},
    {"V2", 8, false, kLevel},
    {"DC1", 9, true, kDcCode},
    {"DC2", 10, true, kDcCode},
}};

// The whole flag chooses the leaf: CGAin becomes an Int on service value 3, P1 a Real on service
// value 2.
RowList ServiceValueRows() {
  RowList rows;
  for (const ServiceValueRow& row : kServiceValues)
    rows.push_back(Leaf(row.name, row.whole ? ServiceInt(row.id, {}, row.range) : ServiceReal(row.id, {}, row.range)));
  return rows;
}

// ---- calibration switches -------------------------------------------------------

struct CalSwitchRow {
  const char* name;
  const char* description;
  // Set and get of a row must belong to the same switch; the compiler checks their signatures, not
  // that they match.
  AnaHw::Status (IMeasCtrl::*set)(bool on);
  AnaHw::Status (IMeasCtrl::*get)(bool* on);
};

// Both rows carry the same name because the family adds the instance number. The position counts:
// the first row is instance 1, the second instance 2.
constexpr std::array<CalSwitchRow, 2> kCalPll = {{
    {"CALPll", "PLL Cal", &IMeasCtrl::SetPnCalPll, &IMeasCtrl::GetPnCalPll},
    {"CALPll", "PLL Cal", &IMeasCtrl::SetPnCalPll2, &IMeasCtrl::GetPnCalPll2},
}};
constexpr std::array<CalSwitchRow, 2> kCalFll = {{
    {"CALFll", "FLL Cal", &IMeasCtrl::SetPnCalFll, &IMeasCtrl::GetPnCalFll},
    {"CALFll", "FLL Cal", &IMeasCtrl::SetPnCalFll2, &IMeasCtrl::GetPnCalFll2},
}};
constexpr std::array<CalSwitchRow, 5> kCalSwitches = {{
    {"CFBPf", "FIR BPF Filter Cal", &IMeasCtrl::SetPnCalBpf, &IMeasCtrl::GetPnCalBpf},
    {"CFLPf", "FIR LPF Filter Cal", &IMeasCtrl::SetPnCalLpf, &IMeasCtrl::GetPnCalLpf},
    {"CDSCrm", "Discriminator sensitivity Cal", &IMeasCtrl::SetPnCalDiscrim, &IMeasCtrl::GetPnCalDiscrim},
    {"CDET", "Digital detector gain Cal", &IMeasCtrl::SetPnCalDet, &IMeasCtrl::GetPnCalDet},
    {"CFLat", "IF Flatness Cal", &IMeasCtrl::SetPnCalFlat, &IMeasCtrl::GetPnCalFlat},
}};

// Every switch built here starts as on.
std::unique_ptr<ScpiItem> CalSwitch(const CalSwitchRow& row) {
  return MeasSwitch({.description = row.description}, true, row.set, row.get);
}

// CALPll1/2 and CALFll1/2: the instance picks the table.
Row CalPair(const std::array<CalSwitchRow, 2>& pair) {
  // The lambda holds a reference to the table and not a copy, so the table must have static
  // lifetime, as kCalPll and kCalFll do; a local array would be gone if the lambda ran later.
  // Instance 1 takes entry 0, any other instance entry 1.
  return Family(pair[0].name, 2, [&pair](int instance) { return CalSwitch(pair[instance == 1 ? 0 : 1]); });
}

RowList CalibrationRows() {
  RowList rows = Rows(Leaf("CALCn", MeasSwitch({.description = "C/N Cal"}, true, &IMeasCtrl::SetPnCalCn,
                                               &IMeasCtrl::GetPnCalCn)),
                      CalPair(kCalPll), CalPair(kCalFll));
  for (const CalSwitchRow& row : kCalSwitches) rows.push_back(Leaf(row.name, CalSwitch(row)));
  return rows;
}

// Goes to the A6 board's controller, unlike the other switches here, which use the measurement
// controller.
std::unique_ptr<ScpiItem> PathChange() {
  return Bool({.description = "En Path change when divider enabled"}, true, Sets(A6, &IA6CtrlEx::SetPnenpathchange),
              Gets(A6, &IA6CtrlEx::GetPnenpathchange));
}

// ---- detection, monitor, spurs, correlation --------------------------------------

constexpr std::array<ChoiceCode, 3> kCorrelation = {{{"ON", 2}, {"OFF1", 0}, {"OFF2", 1}}};
constexpr std::array<ChoiceCode, 3> kSpur100M = {{{"AUTO", 0}, {"ON", 1}, {"OFF", 2}}};

// Asks for kKeep on an unknown code, so no fallback name is put in its place as FallbackEnum would
// do. The codes do not follow the order of the names: ON is 2, OFF1 is 0 and OFF2 is 1.
std::unique_ptr<ScpiItem> Correlation() {
  return CodeEnum(
      {.attr = {.description = "correlation ON/OFF1(ch1)/OFF2(ch2)"},
       .table = kCorrelation,
       .initial = "ON",
       .set = Sets(Meas, &IMeasCtrl::SetPnCorrelation),
       .get = Gets(Meas, &IMeasCtrl::GetPnCorrelation),
       .unknown = UnknownCode::kKeep});
}

// A flag of every PN instrument, read back from the first.
std::unique_ptr<ScpiItem> PnFlag(const char* description, bool initial, void (CInstrPN::*set)(bool),
                                 bool (CInstrPN::*get)() const) {
  return Bool({.description = description}, initial,
              [set](ScpiItem&, const bool& on) {
                // Capturing by reference is sound because ForEachInstrument calls the function
                // before it returns and does not store it.
                ForEachInstrument(kPnFamily,
                                  [&](BrellInstr::COffsetInstr& instr) { (static_cast<CInstrPN&>(instr).*set)(on); });
              },
              ReadBack<bool, bool>([get](ScpiItem&, bool* on) {
                // Without a first instrument the output stays as it was handed in.
                if (BrellInstr::COffsetInstr* first = FirstInstrument(kPnFamily))
                  *on = (static_cast<CInstrPN&>(*first).*get)();
              }));
}

RowList MonitorRows() {
  return Rows(Leaf("STATe", PnFlag("Spectrum monitor mode ON/OFF", false, &CInstrPN::SetSpectrumMonitorMode,
                                   &CInstrPN::GetSpectrumMonitorMode)),
              Leaf("CLEarmode", PnFlag("clear pll lock in SP mode", true, &CInstrPN::SetClearLockMode,
                                       &CInstrPN::GetClearLockMode)));
}

RowList Spur100MRows() {
  return Rows(Leaf("MODE", FallbackEnum({.description = "for 100MHz Spur Omit"}, kSpur100M, "AUTO",
                                        Sets(Meas, &IMeasCtrl::SetPnSpur100MMode),
                                        Gets(Meas, &IMeasCtrl::GetPnSpur100MMode), "AUTO")),
              Leaf("SHIFt", Int({.description = "for 100MHz Spur Omit Shift Num"}, {-20, 20, 8, 1},
                                Sets(Meas, &IMeasCtrl::SetPnSpur100MShift),
                                Gets(Meas, &IMeasCtrl::GetPnSpur100MShift))));
}

// Starts from the spur rows that the noise modes share and adds the 100 MHz node, which is
// particular to PN.
RowList SpurNodeRows() {
  RowList rows = SpurRows(kPnFamily);
  rows.push_back(Leaf("F100M", Node(Spur100MRows())));
  return rows;
}

// The initial choice and the fallback differ: the leaf starts at ACTFreq, but an unknown code from
// the controller reads as OFF.
std::unique_ptr<ScpiItem> CalDisp() {
  return FallbackEnum({.description = "Stimulus Cal for Fast Segment Table"}, kCalDisp, "ACTFreq",
                      Sets(Meas, &IMeasCtrl::SetPnCalDisp), Gets(Meas, &IMeasCtrl::GetPnCalDisp), "OFF");
}

// ---- the digital path shared with AM ----------------------------------------------

RowList DigitalPathRows() {
  // These service values are 13, 14 and 26; the last does not continue the sequence.
  return Rows(
      Leaf("DBFS", ServiceReal(13, {.description = "AD input full scale dBFS - link PN/AM setting"},
                               {-20, 0, -5, 0.1, "dBFS"})),
      Leaf("MSCale", ServiceReal(14,
                                 {.description = "Digital Gain Scale Margin - link PN/AM setting",
                                  .label = "Dig. Scl. Margin"},
                                 {-1, 15, 3, 1, "bit"})),
      Leaf("GOFS", ServiceReal(26, {.description = "IF Gain offset"}, {0, 10, 0, 1, "dB"})));
}

// Takes the second list by value so that its rows can be moved out. The leaves are handed over as
// unique_ptr, so moving passes on their ownership.
void Append(RowList& rows, RowList more) {
  for (Row& row : more) rows.push_back(std::move(row));
}

// The order of the calls is the order of the rows in the tree. Each helper returns a fresh list,
// so a group can be moved without touching the others.
RowList PnRows() {
  RowList rows = Rows(Leaf("LOCK", Node(LockRows())), Leaf("PLL", Node(PllRows())), Leaf("FLL", Node(FllRows())),
                      Leaf("FBANd", FrequencyBand()), Leaf("NGAin", NoiseGain()));
  Append(rows, ServiceValueRows());
  Append(rows, CalibrationRows());
  Append(rows, Rows(
      Leaf("NFLog", NfLogNode()), Leaf("NFMeasure", NfMeasureNode()), Leaf("ENPathchange", PathChange()),
      Leaf("CORRelation", Correlation()), Leaf("DETector", DetectorLeaf(kPnFamily)),
      Leaf("ENBW", Node(Leaf("STATe", MeasSwitch({.description = "ENBW normalize ON/OFF"}, false,
                                                 &IMeasCtrl::SetPnEnbwState, &IMeasCtrl::GetPnEnbwState)))),
      Leaf("SPMode", Node(MonitorRows())), Leaf("WINDow", WindowLeaf(kPnFamily)), Leaf("SPURs", Node(SpurNodeRows())),
      Leaf("CALDisp", CalDisp()), Leaf("IFCarrier", PnIfCarrierNode())));
  Append(rows, DigitalPathRows());
  rows.push_back(Leaf("FM", PnFmNode()));
  // The PLL and FLL nodes have the same shape and differ in the table given to SubbandRows.
  rows.push_back(Leaf("DCONverter", Node(Leaf("PLL", Node(SubbandRows(kPnPllSubbands))),
                                         Leaf("FLL", Node(SubbandRows(kPnFllSubbands))))));
  return rows;
}

}  // namespace pn
}  // namespace

void BuildPn(ScpiNode& pn) { AddRows(pn, pn::PnRows()); }

}  // namespace BrellDiag
