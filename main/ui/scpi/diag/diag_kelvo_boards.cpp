// SERVice:KELVO's boards: the DC-bus node tables, the FBUS node, the LO
// boards A4/A14, the reference boards A5/A15, the IF board A6 and the
// reference board A12 with its DACs, DC-bus acquisition and EEPROM.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/IKelvoCtrl.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/KelvoRows.h"

namespace BrellDiag {
namespace {
namespace kelvo_boards {

// Turns the boards' driver calls into SCPI subtrees, with constexpr tables pairing each choice
// name with the code the driver takes. Small factories bind an IKelvoCtrl member function to a
// leaf, and the row builders at the end assemble those leaves for a caller to mount. The FBUS,
// DC-bus and EEPROM handlers keep no state of their own: they look up neighbouring or child leaves
// by name, so those leaves are the shared store and their names are part of the logic. For the A12
// DC bus, selection, period and point count must be set before MEASure, which fills the arrays
// that DATA later answers from.
constexpr int kIllegal = scpi_errors::kIllegalParameterValue;
// Full scale of a 12-bit converter. The limit also keeps each value inside the std::uint16_t that
// the DAC setters take.
constexpr NumRange kDac{0, 4095, 0, 1};

// ---- DC-bus node tables -----------------------------------------------------

constexpr std::array<ChoiceCode, 22> kA4Bus = {{
    {"OFF", -1},        {"P13R5VY", 0},  {"P13R5VA", 1},   {"P7R7VA", 2},    {"P5VA", 3},     {"P5VD", 4},
    {"N13R5VA", 5},     {"N5VA", 6},     {"DAC_PRETUNE", 7}, {"DAC_PFD", 8}, {"DAC_ATT1", 9}, {"DAC_ATT2", 10},
    {"DAC_SMPL", 11},   {"YIG_FM", 12},  {"YIG_MAIN", 13}, {"INTEG_OUT", 14}, {"PFD_OUT", 15}, {"RF_OUT", 16},
    {"RF_SMPL", 17},    {"SMPL_IF", 18}, {"GND", 19},      {"NC", 20},
}};
// OFF is -1 because 0 is already a real node, P5V. The array size must match the number of
// entries: a larger size would compile and leave value-initialised entries at the end.
constexpr std::array<ChoiceCode, 11> kA5Bus = {{
    {"OFF", -1}, {"P5V", 0}, {"P13V", 1}, {"N13V", 2}, {"TEMP", 3}, {"LVL100MHZ", 4},
    {"LVL20MHZ", 5}, {"LVL10MHZ", 6}, {"VCTRL", 7}, {"VTUNE", 8}, {"DETOUT", 9},
}};
constexpr std::array<ChoiceCode, 9> kA6Bus = {{
    {"OFF", -1}, {"P5VA_CH1", 0}, {"P5VA_CH2", 1}, {"N5VA", 2}, {"LEVEL_CH1", 3},
    {"LEVEL_CH2", 4}, {"IDAC_CH1", 5}, {"IDAC_CH2", 6}, {"ACOM", 7},
}};
// The digits in the NC names are not codes, and no fixed offset links them: NC20 is 8 but NC43 is
// 27. Always go through the table.
constexpr std::array<ChoiceCode, 33> kA12Bus = {{
    {"OFF", -1},          {"P12V_MPS_CH1", 0}, {"P5V_MPS_CH1", 1},  {"N12V_MPS_CH1", 2}, {"P33V_MPS_CH1", 3},
    {"P15V_PS_CH1", 4},   {"P9V_PS_CH1", 5},   {"N15V_PS_CH1", 6},  {"P12V_CH1", 7},     {"NC20", 8},
    {"N12V_CH1", 9},      {"P5V_CH1", 10},     {"NC23", 11},        {"OVEN_MON_CH1", 12}, {"OVEN_MON_CH2", 13},
    {"GND", 14},          {"EXT", 15},         {"P12V_MPS_CH2", 16}, {"P5V_MPS_CH2", 17}, {"N12V_MPS_CH2", 18},
    {"P33V_MPS_CH2", 19}, {"P15V_PS_CH2", 20}, {"P9V_PS_CH2", 21},  {"N15V_PS_CH2", 22}, {"P12V_CH2", 23},
    {"EFC_CH1", 24},      {"EFC_CH2", 25},     {"ADVREF", 26},      {"NC43", 27},        {"NC44", 28},
    {"NC45", 29},         {"NC46", 30},        {"NC47", 31},
}};

// ---- FBUS ---------------------------------------------------------------------

constexpr std::array<ChoiceCode, 8> kFbusSources = {
    {{"OFF", -1}, {"A4", 0}, {"A5", 1}, {"A14", 2}, {"A15", 3}, {"A6", 4}, {"CLK24M", 5}, {"RES", 6}}};

// The source its own parent's SELect names; a failed measurement is the
// System error.
void MeasureFbus(ScpiItem& method) {
  // The method's parent is the node built by KelvoFbusNode, where SELect and MEASure sit side by
  // side, so "SEL" finds the neighbour of this method.
  ScpiEnum source;
  ScpiLeafOnly("SEL", method.Parent()).Query() >> source;
  double hz = 0;
  bool overflow = false;
  IKelvoCtrl& ctrl = Kelvo(method);
  // The chosen name becomes its code here, for example A14 becomes 2 and OFF becomes -1. The
  // outputs are set only after this call returns, so a failure leaves data and fovr as they were.
  Call(method, ctrl, &IKelvoCtrl::GetFbusmeasure, CodeOf(kFbusSources, source.str(), method), hz, overflow);
  SetOutput(method, "data", hz);
  SetOutput(method, "fovr", overflow);
}

// ---- register-level leaves of a board ---------------------------------------------

// A query-only identifier or status byte; a read that fails keeps the
// value held (ReadBack).
using ChannelByteGet = AnaHw::Status (IKelvoCtrl::*)(int channel, int& value);
// The null setter goes with queryOnly. kChannel and kValue stand in the order of the driver
// function's own parameters, channel first and then the reference that receives the value.
std::unique_ptr<ScpiItem> ChannelByte(const char* description, ChannelByteGet get) {
  return Int({.description = description, .queryOnly = true}, kPlainInt, nullptr, Gets(Kelvo, get, kChannel, kValue));
}

using ChannelCodeSet = AnaHw::Status (IKelvoCtrl::*)(int channel, int code);
// An enumeration leaf of a channel whose choice goes to the board as its
// code; the query answers the choice last set.
std::unique_ptr<ScpiItem> ChannelChoice(const char* description, std::span<const ChoiceCode> table,
                                        const char* initial, ChannelCodeSet set) {
  // No getter is given, so a change made on the board by other means, such as a reset, does not
  // show in the answer. The table is passed as a span, which owns nothing: callers must hand in an
  // array of static lifetime, as the constexpr tables here are.
  return CodeEnum({.attr = {.description = description},
                   .table = table,
                   .initial = initial,
                   .set = Sets(Kelvo, set, kChannel, kValue)});
}

using ChannelDacSet = AnaHw::Status (IKelvoCtrl::*)(int channel, int dac, std::uint16_t value);
using ChannelDacGet = AnaHw::Status (IKelvoCtrl::*)(int channel, int dac, std::uint16_t& value);
// The DAC number is fixed when the leaf is built, while channel and value are filled in at each
// call. Setter and getter share that one number, so both must count the DACs the same way.
std::unique_ptr<ScpiItem> ChannelDac(const char* description, int dac, ChannelDacSet set, ChannelDacGet get) {
  return Int({.description = description}, kDac, Sets(Kelvo, set, kChannel, dac, kValue),
             Gets(Kelvo, get, kChannel, dac, kValue));
}

// Fits any driver call that takes just a channel and carries no value, so PllRows also uses it to
// clear the unlock flag.
std::unique_ptr<ScpiItem> ChannelReset(const char* description, AnaHw::Status (IKelvoCtrl::*reset)(int channel)) {
  return Action({.description = description}, Runs(Kelvo, reset, kChannel));
}

// ---- A4 / A14 -----------------------------------------------------------------------

constexpr std::array<ChoiceCode, 2> kSamplerIf = {{{"D1", 0}, {"D3", 1}}};
constexpr std::array<ChoiceCode, 2> kSamplerPolarity = {{{"POSitive", 0}, {"NEGative", 1}}};
// The codes do not follow the listing order: OPEN comes first but is 4, while WD1 is 0. Reordering
// the entries is harmless, renumbering them is not.
constexpr std::array<ChoiceCode, 5> kSamplerGain = {{{"OPEN", 4}, {"WD1", 0}, {"WD3", 1}, {"ND1", 2}, {"ND3", 3}}};
constexpr std::array<ChoiceCode, 2> kSamplerBw = {{{"WB", 0}, {"NB", 1}}};
constexpr std::array<ChoiceCode, 3> kSamplerReference = {{{"D8", 0}, {"D10", 1}, {"D12", 2}}};
// OFF reaches SetA4ChannelFbusselect as -1; it is a code like the others and gets no special
// handling on the way.
constexpr std::array<ChoiceCode, 3> kA4Fbus = {{{"OFF", -1}, {"SMPL_IF", 0}, {"REF", 1}}};

using AttSet = AnaHw::Status (IKelvoCtrl::*)(int channel, double dB);
// The attenuation goes to the driver in dB as a double, not as a step count, so 10.5 is passed as
// 10.5. Half-dB resolution over 0 to 31.5 gives 64 settings.
std::unique_ptr<ScpiItem> A4Attenuator(const char* description, AttSet set) {
  return Real({.description = description}, {0, 31.5, 31.5, 0.5}, Sets(Kelvo, set, kChannel, kValue));
}

// The five switches are independent: each has its own driver call, and nothing here ties one to
// another or sets an order between them.
RowList SamplerRows() {
  return Rows(Leaf("IF", ChannelChoice("Sampler IF selection", kSamplerIf, "D1", &IKelvoCtrl::SetA4ChannelSamplerIf)),
              Leaf("POLarity", ChannelChoice("Sampler lock polarity", kSamplerPolarity, "POSitive",
                                             &IKelvoCtrl::SetA4ChannelSamplerPolarity)),
              Leaf("GAIN", ChannelChoice("Sampler loop gain switch", kSamplerGain, "OPEN",
                                         &IKelvoCtrl::SetA4ChannelSamplerGain)),
              Leaf("BW", ChannelChoice("Sampler zero frequency switch", kSamplerBw, "WB",
                                       &IKelvoCtrl::SetA4ChannelSamplerBw)),
              Leaf("REFerence", ChannelChoice("Sampler reference frequency switch", kSamplerReference, "D8",
                                              &IKelvoCtrl::SetA4ChannelSamplerReference)));
}

RowList A4DacRows() {
  // Despite its name, this driver pair serves all five DACs below; the number 0 to 4 given to
  // ChannelDac decides which one is written or read.
  constexpr ChannelDacSet set = &IKelvoCtrl::SetA4ChannelDacpretune;
  constexpr ChannelDacGet get = &IKelvoCtrl::GetA4ChannelDacpretune;
  return Rows(Leaf("PRETune", ChannelDac("Write A4 DAC PRETUNE", 0, set, get)),
              Leaf("PFDGain", ChannelDac("Write A4 DAC PFD GAIN", 1, set, get)),
              Leaf("ATT1", ChannelDac("Write A4 DAC ATT1", 2, set, get)),
              Leaf("ATT2", ChannelDac("Write A4 DAC ATT2", 3, set, get)),
              Leaf("SRFLevel", ChannelDac("Write A4 DAC Sampler RF level", 4, set, get)));
}

// ---- A5 / A15 -----------------------------------------------------------------------

constexpr std::array<ChoiceCode, 2> kPllGain = {{{"LOW", 1}, {"HIGH", 2}}};
// The code says whether the loop is open, so CLOSe is 0. Reading it as an enable bit would invert
// the meaning.
constexpr std::array<ChoiceCode, 2> kPllLoop = {{{"OPEN", 1}, {"CLOSe", 0}}};
// These codes start at 1, unlike the sampler tables, so 0 is not a valid choice for the reference
// input.
constexpr std::array<ChoiceCode, 2> kA5Reference = {{{"INTernal", 1}, {"EXTernal", 2}}};

// STATe is the only row that reads the board. GAIN and LOOP have no getter and answer the choice
// last set, and clearing the unlock flag is a separate command from querying it.
RowList PllRows() {
  return Rows(Leaf("UNLKCLR", ChannelReset("Clear PLL unlock IRQ flag", &IKelvoCtrl::SetA5ChannelPllunlkclr)),
              Leaf("GAIN", ChannelChoice("PLL loop gain switch", kPllGain, "LOW", &IKelvoCtrl::SetA5ChannelPllgain)),
              Leaf("STATe", Bool({.description = "Read PLL unlock flag", .queryOnly = true}, false, nullptr,
                                 Gets(Kelvo, &IKelvoCtrl::GetA5ChannelPllstate, kChannel, kValue))),
              Leaf("LOOP", CodeEnum({.attr = {.description = "PLL loop Open/Close"},
                                     .table = kPllLoop,
                                     .initial = "CLOSe",
                                     .set = Sets(Kelvo, &IKelvoCtrl::SetA5ChannelPllloop, kChannel, kValue)})));
}

// ---- A6 -------------------------------------------------------------------------------

constexpr std::array<ChoiceCode, 2> kA6Gain1 = {{{"GAIN0", 1}, {"GAIN20", 2}}};
// Code 2 means GAIN10 here but GAIN20 in kA6Gain1, so the two tables cannot stand in for each
// other even though their GAIN0 codes agree.
constexpr std::array<ChoiceCode, 2> kA6Gain2 = {{{"GAIN0", 1}, {"GAIN10", 2}}};
constexpr std::array<ChoiceCode, 2> kA6Port = {{{"MIXer", 1}, {"THRU", 2}}};

// Builds the same subtree for either channel; the channel number is not a parameter because the
// kChannel placeholder supplies it at call time. Only IDAC can be read back from the board. The
// attenuator moves in whole steps from 0 to 31, unlike the half-dB steps on A4.
std::unique_ptr<ScpiItem> A6Channel() {
  return Node(
      Leaf("GAIN1", ChannelChoice("gain path selecter", kA6Gain1, "GAIN0", &IKelvoCtrl::SetA6ChannelGain1)),
      Leaf("GAIN2", ChannelChoice("gain path selecter", kA6Gain2, "GAIN0", &IKelvoCtrl::SetA6ChannelGain2)),
      Leaf("DPORt", ChannelChoice("DUT port selecter", kA6Port, "MIXer", &IKelvoCtrl::SetA6ChannelDport)),
      Leaf("ATTenuator", Int({.description = "Set step attenuator"}, {0, 31, 31, 1},
                             Sets(Kelvo, &IKelvoCtrl::SetA6ChannelAttenuator, kChannel, kValue))),
      Leaf("IDAC", Int({.description = "Write A6 IDAC"}, kDac,
                       Sets(Kelvo, &IKelvoCtrl::SetA6ChannelIdac, kChannel, kValue),
                       Gets(Kelvo, &IKelvoCtrl::GetA6ChannelIdac, kChannel, kValue))));
}

// ---- A12 ------------------------------------------------------------------------------

constexpr std::array<ChoiceCode, 2> kRefMode = {{{"NORMal", 0}, {"SHIFt", 1}}};
// These codes never go to the board. InFormat and A12BusData compare against 0, 1 and 2 directly,
// so a new or renumbered format needs both changed.
constexpr std::array<ChoiceCode, 3> kDcbusFormat = {{{"SBUS", 0}, {"ADCV", 1}, {"ADCR", 2}}};
// Ties the POINts leaf to the sample arrays: A12DcbusNode registers this name on POINts, and
// SampleArray hands it to every array leaf.
constexpr char kPointsVar[] = "KELVO_A12_DCBUS_POINTS";
// The most samples one acquisition delivers; the reading always has room
// for them, whatever POINts holds.
constexpr int kMaxSamples = 4096;

// Has no channel placeholder: the DAC number alone picks the output. The driver pair named for
// EFC1 serves numbers 0 to 3, which KelvoA12Rows hands out.
std::unique_ptr<ScpiItem> A12Dac(const char* description, int dac) {
  return Int({.description = description}, kDac, Sets(Kelvo, &IKelvoCtrl::SetA12Dacefc1, dac, kValue),
             Gets(Kelvo, &IKelvoCtrl::GetA12Dacefc1, dac, kValue));
}

// A raw code in the format DFORmat names: the bus node's voltage, the
// converter input voltage, or the code itself.
double InFormat(const ScpiItem& leaf, IKelvoCtrl& ctrl, int format, double raw) {
  // Starts as the raw code, so a format matching neither test below returns the code unchanged. At
  // most one driver conversion runs, and format 2 needs none.
  double volts = raw;
  if (format == 0) Call(leaf, ctrl, &IKelvoCtrl::GetA12DcbusMeasureC, raw, volts);
  if (format == 1) Call(leaf, ctrl, &IKelvoCtrl::GetA12DcbusData, raw, volts);
  return format == 2 ? raw : volts;
}

// Works only for a leaf that shares its parent with DFORmat, as MEASure and DATA do.
int FormatOf(ScpiItem& leaf) {
  ScpiEnum format;
  ScpiLeafOnly("DFOR", leaf.Parent()).Query() >> format;
  return CodeOf(kDcbusFormat, format.str(), leaf);
}

// One acquisition: the samples go to rdata (codes) and bdata (bus volts),
// the average answers in the current format. No sample keeps every value;
// a count other than POINts is refused with -200, the values kept.
std::optional<double> MeasureA12Bus(ScpiItem& leaf) {
  // These starting values equal the lower limits of POINts and PERiod and are replaced by the two
  // queries that follow.
  long points = 1;
  double period = 1e-4;
  ScpiLeafOnly("POIN", leaf.Parent()).Query() >> points;
  ScpiLeafOnly("PER", leaf.Parent()).Query() >> period;
  IKelvoCtrl& ctrl = Kelvo(leaf);
  // The driver takes the period in whole microseconds, so 1e-4 s is sent as 100. This call starts
  // the run with period and count; the samples are fetched by the separate call below, which must
  // come second.
  Call(leaf, ctrl, &IKelvoCtrl::GetA12DcbusMeasureA, static_cast<int>(period * 1e6), static_cast<int>(points));
  // GetA12DcbusMeasureB gets a bare pointer and no length, so the buffer has to hold the largest
  // delivery and not just the requested points. It must not shrink below the upper limit of
  // POINts, which is also 4096.
  std::vector<std::uint16_t> samples(kMaxSamples, 0);
  int count = 0;
  Call(leaf, ctrl, &IKelvoCtrl::GetA12DcbusMeasureB, count, samples.data());
  // Tested before the comparison with points, so an empty run is not reported as an error; it also
  // keeps the division at the end away from zero.
  if (count <= 0) return std::nullopt;
  // Stands ahead of the array writes, so a short or long run cannot replace the samples of the
  // previous one.
  if (count != points) ThrowScpiError(scpi_errors::kExecutionError, &leaf);
  ScpiArray raw, bus;
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double code = samples[static_cast<std::size_t>(i)];
    // The average is taken over raw codes and converted once at the end. Codes 100, 101 and 103
    // sum to 304 and average 101.33, so even the ADCR answer may have a fraction.
    sum += code;
    raw.push_back(code);
    // Bus volts are stored whatever DFORmat says, which lets the format change later without a new
    // run. Each sample costs one driver call, so 4096 points mean 4096 conversions.
    bus.push_back(InFormat(leaf, ctrl, 0, code));
  }
  (ScpiLeafOnly("rdata", leaf.Parent()) << raw).Command();
  (ScpiLeafOnly("bdata", leaf.Parent()) << bus).Command();
  // The arrays are already stored at this point, so if this last conversion fails they hold the
  // new run although MEASure itself gives no average.
  return InFormat(leaf, ctrl, FormatOf(leaf), sum / count);
}

// The last acquisition's samples in the current format, without a new one.
std::optional<ScpiArray> A12BusData(ScpiItem& leaf) {
  // SBUS answers bdata and ADCR answers rdata, both as stored. ADC volts are not stored anywhere,
  // so ADCV loads rdata and converts each code again on every query.
  const int format = FormatOf(leaf);
  ScpiArray values;
  ScpiLeafOnly(format == 0 ? "bdata" : "rdata", leaf.Parent()).Query() >> values;
  if (format == 1) {
    IKelvoCtrl& ctrl = Kelvo(leaf);
    for (double& v : values) v = InFormat(leaf, ctrl, 1, v);
  }
  // With nothing stored this returns an empty list, not nullopt; the two are different results for
  // the optional.
  return values;
}

// With an update function the leaf refreshes itself on query, as DATA does. Without one it is
// plain storage that another handler fills, as rdata and bdata are. The description argument
// overrides any description in attr.
std::unique_ptr<ScpiItem> SampleArray(const char* description, const LeafAttr& attr = {}, UpdateFn<ScpiArray> update = {}) {
  LeafAttr withText = attr;
  withText.description = description;
  // Must be evaluated before update is moved from in the return statement, since a moved-from
  // callable no longer tells whether one was given.
  withText.hardware = static_cast<bool>(update);
  return std::make_unique<ArrayLeaf>(withText, 0, kPointsVar, nullptr, std::move(update));
}

// PERiod, POINts and DFORmat have no setter: changing them sends nothing to the board, and they
// count from the next MEASure or DATA. The handlers find these leaves as POIN, PER, DFOR, rdata
// and bdata, so renaming one here breaks the lookup. rdata and bdata are not marked query-only,
// because MeasureA12Bus fills them through Command().
std::unique_ptr<ScpiItem> A12DcbusNode() {
  auto points = std::make_unique<BrellScpiMeas::IntLeaf>(LeafAttr{.description = "DC Bus measurement points"},
                                                         NumRange{1, 4096, 1, 1}, nullptr, nullptr);
  // Has to happen while points is still held as an IntLeaf; once it is moved into the row below,
  // the pointer is null.
  points->AddVarName(kPointsVar);
  return Node(
      Leaf("SELect", KelvoBusSelect("select A12 B'd DC Bus Source", KelvoBus::kA12,
                                    Sets(Kelvo, &IKelvoCtrl::SetDcbusSelectA12, kValue, false), &GetA12BusSelect)),
      Leaf("PERiod", Real({.description = "DC Bus measurement period"}, {1e-4, 1.28e-3, 1e-4, 1e-5, "s"})),
      Leaf("POINts", std::move(points)),
      Leaf("MEASure", Declares(Real({.description = "Measure DC Bus and return averaged data", .queryOnly = true},
                                    kMeasured, nullptr, &MeasureA12Bus),
                               {scpi_errors::kExecutionError})),
      Leaf("DATA", SampleArray("DC Bus measurement data array", {.queryOnly = true}, &A12BusData)),
      Leaf("DFORmat", CodeEnum({.attr = {.description = "DC Bus voltage data format (Selected Bus voltage, ADC "
                                                        "voltage, ADC raw)"},
                                .table = kDcbusFormat,
                                .initial = "SBUS",
                                .labels = "Selected DC Bus\nVoltage|ADC Voltage|ADC Raw"})),
      Leaf("rdata", SampleArray("DC Bus measurement data array (ADC raw data 0 - 65535)")),
      Leaf("bdata", SampleArray("DC Bus measurement data array (selected bus data)")));
}

// The EEPROM holds 32768 bytes; a range past its end is refused before
// anything is sent, as is a write whose block is shorter than len.
constexpr long kEepromBytes = 32768;

// Only the upper end is tested; the lower limits come from the ranges of addr and len in
// EepromMethod. Address 32767 with length 1 gives 32768 and passes, length 2 is refused. The
// largest possible sum, 65535, fits in a long.
void CheckEepromRange(ScpiItem& method, long addr, long len) {
  if (addr + len > kEepromBytes) ThrowScpiError(kIllegal, &method);
}

// Takes its bytes from the method's own data child, the same leaf that ReadEeprom fills.
void WriteEeprom(ScpiItem& method) {
  const long addr = ParamInt(method, "addr");
  const long len = ParamInt(method, "len");
  ScpiBlock bytes;
  ScpiLeafOnly("data", &method).Query() >> bytes;
  // The driver reads len bytes from the block's memory, so a shorter block would be read past its
  // end. A longer one is accepted and only its first len bytes are sent: 10 bytes with len 4
  // writes 4.
  if (bytes.size() < static_cast<std::size_t>(len)) ThrowScpiError(kIllegal, &method);
  CheckEepromRange(method, addr, len);
  // Both narrowing casts keep the value: an address is at most 32767 and a length at most 32768,
  // which still fits an unsigned 16-bit number.
  Call(method, Kelvo, &IKelvoCtrl::SetA12Eeprom, static_cast<std::uint16_t>(addr), static_cast<std::uint16_t>(len),
       bytes.data());
}

// The range is checked before the buffer is allocated, and the data leaf is written only after the
// driver call returns, so a failed read leaves the earlier block in place.
void ReadEeprom(ScpiItem& method) {
  const long addr = ParamInt(method, "addr");
  const long len = ParamInt(method, "len");
  CheckEepromRange(method, addr, len);
  // Sized to exactly len bytes, since the driver fills it through a bare pointer.
  ScpiBlock bytes(static_cast<std::size_t>(len), 0);
  Call(method, Kelvo, &IKelvoCtrl::GetA12Eeprom, static_cast<std::uint16_t>(addr), static_cast<std::uint16_t>(len),
       bytes.data());
  (ScpiLeafOnly("data", &method) << bytes).Command();
}

// The block child of the EEPROM method: it holds what was read or sent.
class EepromBytes final : public brell_ScpiVar<ScpiVar_BLOCK> {
 public:
  // Sets up nothing; the contents come from a client's write or from ReadEeprom.
  void Init() override {}
};

// One method serves both directions: the command form runs WriteEeprom and the query form
// ReadEeprom. That is why data is listed among the outputs yet is read as input on a write. The
// final list declares the error that both handlers raise for a bad range.
std::unique_ptr<ScpiItem> EepromMethod() {
  return std::make_unique<Method>(
      LeafAttr{.description = "Read/Write EEPROM"},
      Rows(Leaf("addr", Int({}, {0, 32767, 0, 1})), Leaf("len", Int({}, {1, 32768, 0, 1}))),
      Rows(Leaf("data", std::make_unique<EepromBytes>())), &WriteEeprom, &ReadEeprom, std::vector<int>{kIllegal});
}

}  // namespace kelvo_boards
}  // namespace

using namespace kelvo_boards;

// kA12 leaves the switch and meets the final return, so every path returns a table. An enumerator
// added without its own case would silently get the A12 nodes. The spans stay valid because the
// tables have static lifetime.
std::span<const ChoiceCode> KelvoBusTable(KelvoBus bus) {
  switch (bus) {
    case KelvoBus::kA4: return kA4Bus;
    case KelvoBus::kA5: return kA5Bus;
    case KelvoBus::kA6: return kA6Bus;
    case KelvoBus::kA12: break;
  }
  return kA12Bus;
}

// The preset -1 is the code for OFF, so a call that leaves the value untouched reads as no node
// selected. code must not be null.
void GetA12BusSelect(ScpiItem& leaf, int* code) {
  *code = -1;
  Call(leaf, Kelvo, &IKelvoCtrl::GetA12DcbusSelect, *code);
}

// Unlike ChannelChoice, this leaf takes a getter, so its query can follow the board. kRefuse
// covers a code read back that the table does not list, such as 9 on A6, whose codes end at 7.
std::unique_ptr<ScpiItem> KelvoBusSelect(const char* description, KelvoBus bus,
                                         std::function<void(ScpiItem& leaf, int code)> set,
                                         std::function<void(ScpiItem& leaf, int* code)> get) {
  return CodeEnum({.attr = {.description = description},
                   .table = KelvoBusTable(bus),
                   .initial = "OFF",
                   .set = std::move(set),
                   .get = std::move(get),
                   .unknown = UnknownCode::kRefuse});
}

// SELect has no setter, so choosing a source sends nothing; MeasureFbus picks it up when MEASure
// is queried. The null handler means there is no command form. The limits of 1e300 either way keep
// the data leaf from restricting a measured frequency.
std::unique_ptr<ScpiItem> KelvoFbusNode() {
  return Node(Leaf("SELect", Enum({.description = "Select A12 FBUS"}, ChoicesOf(kFbusSources), "OFF")),
              Leaf("MEASure", std::make_unique<Method>(
                                  LeafAttr{.description = "Measure FBUS frequency"}, RowList{},
                                  Rows(Leaf("data", Real({}, {-1e300, 1e300, 0, 0})), Leaf("fovr", Bool({}, false))),
                                  nullptr, &MeasureFbus)));
}

// Holds the rows of one channel, for A4 and A14 alike. No channel number is passed in, so the rows
// must be mounted where kChannel can be resolved.
RowList KelvoA4ChannelRows() {
  using K = IKelvoCtrl;
  return Rows(
      Leaf("RESet", ChannelReset("Reset A4 or A14 B'd", &IKelvoCtrl::SetA4ChannelReset)),
      Leaf("BDID", ChannelByte("Query A4 B'd ID", &IKelvoCtrl::GetA4ChannelBdid)),
      Leaf("STATus", Int({.description = "Read A4 B'd Status", .queryOnly = true}, kPlainInt, nullptr,
                         Reads(Kelvo, &IKelvoCtrl::GetA4ChannelStatus, kChannel, kValue))),
      Leaf("SAMPler", Node(SamplerRows())),
      Leaf("IRQMask", Bool({.description = "set IRQ mask"}, false,
                           Sets(Kelvo, &IKelvoCtrl::SetA4ChannelIrqmask, kChannel, kValue))),
      Leaf("DAC", Node(A4DacRows())),
      Leaf("ATT", Node(Leaf("OUT1", A4Attenuator("A4 step attenuator output 1", &IKelvoCtrl::SetA4ChannelAttout1)),
                       Leaf("OUT2", A4Attenuator("A4 step attenuator output 2", &IKelvoCtrl::SetA4ChannelAttout2)),
                       Leaf("SMPL", A4Attenuator("A4 step attenuator smpl ", &IKelvoCtrl::SetA4ChannelAttsmpl)))),
      Leaf("FBUS",
           Node(Leaf("SELect", ChannelChoice("Select A4 FBUS", kA4Fbus, "OFF", &IKelvoCtrl::SetA4ChannelFbusselect)))),
      Leaf("DCBus", Node(Leaf("SELect", KelvoBusSelect("select A4 B'd DC Bus Source", KelvoBus::kA4,
                                                       Sets(Kelvo, &K::SetDcbusSelectA4, kChannel, kValue, false),
                                                       Gets(Kelvo, &K::GetDcbusSelectA4, kChannel, kValue))))));
}

RowList KelvoA5ChannelRows() {
  // One driver pair serves both DACs here as well. The numbers run against the row order: DCOFfset
  // is 1 and VTUNe is 0.
  constexpr ChannelDacSet set = &IKelvoCtrl::SetA5ChannelDacdcoffset;
  constexpr ChannelDacGet get = &IKelvoCtrl::GetA5ChannelDacdcoffset;
  using K = IKelvoCtrl;
  return Rows(
      Leaf("RESet", ChannelReset("Reset A5 or A15 B'd", &IKelvoCtrl::SetA5ChannelReset)),
      Leaf("BDID", ChannelByte("Query A5 B'd ID", &IKelvoCtrl::GetA5ChannelBdid)), Leaf("PLL", Node(PllRows())),
      Leaf("REFerence",
           ChannelChoice("Select reference 10MHz input", kA5Reference, "INTernal", &IKelvoCtrl::SetA5ChannelReference)),
      Leaf("DAC", Node(Leaf("DCOFfset", ChannelDac("Write A5 DAC DC Offset", 1, set, get)),
                       Leaf("VTUNe", ChannelDac("Write A5 DAC VCXO tuning", 0, set, get)))),
      Leaf("DCBus", Node(Leaf("SELect", KelvoBusSelect("select A5 B'd DC Bus Source", KelvoBus::kA5,
                                                       Sets(Kelvo, &K::SetDcbusSelectA5, kChannel, kValue, false),
                                                       Gets(Kelvo, &K::GetDcbusSelectA5, kChannel, kValue))))));
}

// Reset, board ID and bus selection belong to the whole board and carry no channel placeholder.
// The CHANnel family ignores its instance number, because the leaves inside A6Channel get the
// channel through kChannel.
RowList KelvoA6Rows() {
  return Rows(
      Leaf("RESet", Action({.description = "Reset A6 B'd"}, Runs(Kelvo, &IKelvoCtrl::SetA6Reset))),
      Leaf("BDID", Int({.description = "Query A6 B'd ID", .queryOnly = true}, kPlainInt, nullptr,
                       Gets(Kelvo, &IKelvoCtrl::GetA6Bdid))),
      Leaf("DCBus", Node(Leaf("SELect", KelvoBusSelect("select A6 B'd DC Bus Source", KelvoBus::kA6,
                                                       Sets(Kelvo, &IKelvoCtrl::SetDcbusSelectA6, kValue, false),
                                                       Gets(Kelvo, &IKelvoCtrl::GetA6DcbusSelect))))),
      Family("CHANnel", 2, [](int) { return A6Channel(); }));
}

// The four DAC outputs are numbered across two kinds of row: EFC1 is 0, EFC2 is 1, and the
// REServed family, whose instances count from 1, maps instance 1 to 2 and instance 2 to 3. Here
// the instance does matter, since A12Dac has no channel placeholder to tell the two apart.
RowList KelvoA12Rows() {
  return Rows(
      Leaf("RESet", Action({.description = "Reset A12 B'd"}, Runs(Kelvo, &IKelvoCtrl::SetA12Reset))),
      Leaf("DAC",
           Node(Leaf("EFC1", A12Dac("Write A12 DAC EFC CH1(DAC A)", 0)),
                Leaf("EFC2", A12Dac("Write A12 DAC EFC CH2(DAC B)", 1)),
                Family("REServed", 2,
                       [](int instance) { return A12Dac("Write A12 DAC (Reserved 1/2)", instance == 1 ? 2 : 3); }))),
      Leaf("FBUS", KelvoFbusNode()), Leaf("DCBus", A12DcbusNode()), Leaf("EEPRom", EepromMethod()),
      Leaf("REFMode", CodeEnum({.attr = {.description = "OCXO frequency mode"},
                                .table = kRefMode,
                                .initial = "SHIFt",
                                .set = Sets(Kelvo, &IKelvoCtrl::SetA12Refmode)})));
}

}  // namespace BrellDiag
