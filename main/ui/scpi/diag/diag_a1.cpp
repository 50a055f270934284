// SERVice:A1: the RF input board's identifier, DC-bus monitor, frequency
// counter, power detector, the two input attenuators, the ADC input and
// the start and flag registers, each leaf straight to the A1 controller.
#include <array>
#include <cmath>
#include <cstdint>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {
namespace a1 {

constexpr std::array<ChoiceCode, 6> kA1DcBus = {{
    {"GND", 0x1005},
    {"P12V", 0x1000},
    {"N12V", 0x1001},
    {"P5V", 0x1002},
    {"P3V", 0x1003},
    {"EXTernal", 0x1004},
}};

constexpr std::array<ChoiceCode, 6> kA1AdcInput = {{
    {"GND", 4},
    {"G05", 0},
    {"G20", 3},
    {"DCBUs", 2},
    {"TEMP", 1},
    {"AUTO", 5},
}};

constexpr std::array<ChoiceCode, 2> kA1CounterInput = {{{"DUT", 0}, {"FBUS", 1}}};

// The measurement of kind 3: the DC bus at the selected source.
constexpr int kDcBusMeasurement = 3;

using IntGetter = AnaHw::Status (IA1Ctrl::*)(int*);
using IntSetter = AnaHw::Status (IA1Ctrl::*)(int);

// A register read before every answer.
std::unique_ptr<ScpiItem> Register(const char* description, IntGetter get, const NumRange& range = kPlainInt) {
  return Int({.description = description, .queryOnly = true, .keepOnPreset = true}, range, nullptr, Gets(A1, get));
}

// A count of the board answered as a real.
std::unique_ptr<ScpiItem> Count(const char* description, IntGetter get) {
  return Real({.description = description, .queryOnly = true, .keepOnPreset = true}, kMeasured, nullptr,
              Reads(A1, get));
}

// A register written on set, never read.
std::unique_ptr<ScpiItem> WriteOnly(const char* description, const NumRange& range, IntSetter set,
                                    bool keep = false) {
  return Int({.description = description, .keepOnPreset = keep, .setOnly = true}, range, Sets(A1, set));
}

// The averaged DC-bus measurement: the sibling AVERage count goes to the
// board, then a measurement of the DC bus runs and its result is read.
std::optional<double> MeasureDcBus(ScpiItem& leaf) {
  long count = 0;
  ScpiLeafOnly("AVERage", leaf.Parent()).Query() >> count;
  IA1Ctrl& a1 = A1(leaf);
  Call(leaf, a1, &IA1Ctrl::SetDcbusAverage, static_cast<int>(count));
  Call(leaf, a1, &IA1Ctrl::SetMeasMode, kDcBusMeasurement);
  Call(leaf, a1, &IA1Ctrl::Measure);
  double volts = 0;
  Call(leaf, a1, &IA1Ctrl::GetDcbusVoltage, &volts);
  return volts;
}

RowList DcBusRows() {
  return Rows(
      Leaf("SELect",
           CodeEnum({.attr = {.description = "select DCBUS Source"},
                     .table = kA1DcBus,
                     .initial = "GND",
                     .set = Sets(A1, &IA1Ctrl::SetDcbusSelect),
                     .get = Gets(A1, &IA1Ctrl::GetDcbusSelect),
                     .unknown = UnknownCode::kBroken,
                     .labels = "GND|P12V|N12V|P5V|P3V|External"})),
      Leaf("MEASure", Real({.description = "Measure DC Bus", .queryOnly = true, .keepOnPreset = true}, kMeasured,
                           nullptr, &MeasureDcBus)),
      Leaf("AVERage", Int({.description = "Dc Bus Average Count"}, {0, 1000, 100, 1})),
      // The value is in steps of 1 us; rounding keeps a representation
      // error of the real from losing a microsecond.
      Leaf("WAIT", Real({.description = "Dc Bus Wait time"}, {0, 1, 1e-5, 1e-6, "s"},
                        [](ScpiItem& leaf, const double& seconds) {
                          Call(leaf, A1, &IA1Ctrl::SetDcbusWait, static_cast<int32_t>(std::lround(seconds * 1e6)));
                        })));
}

RowList CounterRows() {
  return Rows(
      Leaf("DATA", Count("FDATA", &IA1Ctrl::GetFreqdata)),
      Leaf("SELect",
           CodeEnum({.attr = {.description = "FBUS Select DUT or FBUS", .setOnly = true},
                     .table = kA1CounterInput,
                     .initial = "DUT",
                     .set = Sets(A1, &IA1Ctrl::SetFreqselect)})),
      Leaf("MTIMe", WriteOnly("FREQ_MEAS_T", {0, 1023, 100, 1}, &IA1Ctrl::SetFreqmtime)),
      Leaf("CTRL", Register("FCTL?", &IA1Ctrl::GetFreqctrl)));
}

RowList PowerRows() {
  return Rows(Leaf("DATA", Count("PDATA?", &IA1Ctrl::GetPowerData)),
              Leaf("MTIMe", WriteOnly("PowerMeasT", {0, 1023, 0, 1}, &IA1Ctrl::SetPowerMtime, true)),
              Leaf("CTRL", Register("PCtrl?", &IA1Ctrl::GetPowerCtrl, {0, 65535, 0, 1})));
}

// Steps of 5 dB from 0 to 35; a value between the steps is refused by
// the board, and so is a failed read.
std::unique_ptr<ScpiItem> Attenuator() {
  return Declares(
      Int({.description = "Attenuator", .keepOnPreset = true}, {0, 35, 0, 1},
          [](ScpiItem& leaf, const long& dB) {
            if (A1(leaf).SetChannelAttenuator(ChannelOf(leaf) == 1, static_cast<int>(dB)) != 0)
              ThrowScpiError(scpi_errors::kIllegalParameterValue, &leaf);
          },
          ReadBack<long, int>([](ScpiItem& leaf, int* dB) {
            if (A1(leaf).GetChannelAttenuator(ChannelOf(leaf) == 1, dB) != 0)
              ThrowScpiError(scpi_errors::kIllegalParameterValue, &leaf);
          })),
      {scpi_errors::kIllegalParameterValue});
}

}  // namespace a1
}  // namespace

void BuildA1(ScpiNode& a1) {
  using namespace a1;
  AddRows(a1, Rows(Leaf("BDID", Register("BDID", &IA1Ctrl::GetBdid)), Leaf("DCBus", Node(DcBusRows())),
                   Leaf("FREQ", Node(CounterRows())), Leaf("POWer", Node(PowerRows())),
                   Family("CHANnel", 2, [](int) { return Node(Leaf("ATTenuator", Attenuator())); }),
                   Leaf("ADCSel", CodeEnum({.attr = {.description = "ADC_SEL", .setOnly = true},
                                            .table = kA1AdcInput,
                                            .initial = "GND",
                                            .set = Sets(A1, &IA1Ctrl::SetAdcSelect)})),
                   Leaf("STARt", Int({.description = "START?", .keepOnPreset = true}, {0, 3, 0, 1},
                                     Sets(A1, &IA1Ctrl::SetStart), Gets(A1, &IA1Ctrl::GetStart))),
                   Leaf("FLAG", Register("Flag?", &IA1Ctrl::GetFlag, {0, 3, 0, 1})),
                   Leaf("TEMPerature", Real({.queryOnly = true, .keepOnPreset = true}, kMeasured, nullptr,
                                            Gets(A1, &IA1Ctrl::GetTemperature)))));
}

}  // namespace BrellDiag
