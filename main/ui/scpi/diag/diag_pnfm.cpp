// SERVice:PN:FM, the FM discriminator path (its IF frequency and polarity
// per IF, fixed IF gain, detector offset adjustment, input detector
// filters, IF-carrier results), and SERVice:PN:IFCarrier, the IF-carrier
// measurement's harmonics, IF frequencies and results.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/IMeasCtrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/PnLeaves.h"

namespace BrellDiag {
namespace {
namespace pnfm {

// The FM path's IF band: the fourth.
constexpr int kFmBand = 3;

// ---- IF frequency as centre and offset ---------------------------------------------

double Sibling(ScpiItem& leaf, const char* name) {
  double value = 0;
  ScpiLeafOnly(name, leaf.Parent()).Query() >> value;
  return value;
}

void SetSibling(ScpiItem& leaf, const char* name, double value) {
  ScpiLeafOnly(name, leaf.Parent()).operator<<(value).Command();
}

// The IF frequency becomes centre + offset (clipped by iffreq_); offset_
// absorbs the clipping, so centre + offset stays the frequency applied.
void ApplyFrequency(ScpiItem& leaf, double centre, double offset) {
  SetSibling(leaf, "iffreq_", centre + offset);
  SetSibling(leaf, "offset_", Sibling(leaf, "iffreq_") - centre);
}

double Centre(ScpiItem& leaf) { return Sibling(leaf, "iffreq_") - Sibling(leaf, "offset_"); }

RowList FrequencyRows(int ifIndex) {
  auto centre = Real({.description = "IF frequency"}, {1e6, 100e6, 0, 0, "Hz"},
                     [](ScpiItem& leaf, const double& m) { ApplyFrequency(leaf, m, Sibling(leaf, "offset_")); },
                     [](ScpiItem& leaf) -> std::optional<double> { return Centre(leaf); });
  auto offset = Real({.description = "IF frequency Offset"}, {-10e6, 10e6, 0, 0, "Hz"},
                     [](ScpiItem& leaf, const double& d) { ApplyFrequency(leaf, Sibling(leaf, "CENTer"), d); },
                     [](ScpiItem& leaf) -> std::optional<double> { return Sibling(leaf, "offset_"); });
  // The same IF frequency for the first and the second sweep.
  auto frequency = Real(
      {}, {1e6, 100e6, 0, 0},
      [ifIndex](ScpiItem& leaf, const double& hz) {
        IMeasCtrl& meas = Meas(leaf);
        Call(leaf, meas, &IMeasCtrl::SetPnFmIfFreq, ifIndex, kFmBand, 0, hz);
        Call(leaf, meas, &IMeasCtrl::SetPnFmIfFreq, ifIndex, kFmBand, 1, hz);
      },
      Gets(Meas, &IMeasCtrl::GetPnFmIfFreq, ifIndex, kFmBand, 0, kValue));
  return Rows(Leaf("CENTer", std::move(centre)), Leaf("OFFSet", std::move(offset)),
              Leaf("iffreq_", std::move(frequency)), Leaf("offset_", Real({}, {-1e300, 1e300, 0, 0})));
}

constexpr std::array<ChoiceCode, 2> kPolarities = {{{"POSitive", 1}, {"NEGative", -1}}};

std::unique_ptr<ScpiItem> Polarity(int ifIndex) {
  return FallbackEnum(
      {.description = "IF polarity"}, kPolarities, "",
      Sets(Meas, &IMeasCtrl::SetPnFmIfPolarity, ifIndex, kFmBand, kValue),
      [ifIndex](ScpiItem& leaf, int* code) {
        Call(leaf, Meas, &IMeasCtrl::GetPnFmIfPolarity, ifIndex, kFmBand, code);
        *code = *code > 0 ? 1 : -1;
      },
      "NEGative");
}

std::unique_ptr<ScpiItem> FmIf(int instance) {
  const int ifIndex = instance - 1;
  return Node(Leaf("BAND4", Node(Leaf("FREQuency", Node(FrequencyRows(ifIndex))),
                                 Leaf("POLarity", Polarity(ifIndex)))));
}

// ---- fixed IF gain, filters ------------------------------------------------------

constexpr std::array<ChoiceCode, 4> kGainLowPass = {{{"LOW", 0}, {"MID", 1}, {"HIGH", 2}, {"F100M", 3}}};
constexpr std::array<ChoiceCode, 5> kBandPass = {{{"AUTO", 4}, {"N2", 0}, {"N4", 1}, {"N8", 2}, {"THRough", 3}}};
constexpr std::array<ChoiceCode, 5> kLowPass = {{{"AUTO", 4}, {"N1", 0}, {"N2", 1}, {"N4", 2}, {"THRough", 3}}};

RowList FixedGainRows() {
  return Rows(
      Leaf("STATe", ServiceBool(17, {.description = "FM/AM IF Gain Fixed - link PN/AM setting"}, false)),
      Family("GAIN", 2,
             [](int n) {
               return ServiceReal(17 + n, {.description = "IF GAIN FIXED MODE GAIN"}, {0, 30, 0, 2.5},
                                  ReadBackAs::kRound);
             }),
      Family("ATTLvl", 2,
             [](int n) {
               return ServiceInt(19 + n, {.description = "IF GAIN FIXED MODE Att Lvl"}, {0, 15, 0, 1},
                                 ReadBackAs::kRound);
             }),
      Family("LPF", 2, [](int n) {
        return ServiceCode(21 + n, {.description = "IF Gain FIXED MODE LPF"}, kGainLowPass, "LOW", "F100M");
      }));
}

// ---- IF-carrier results --------------------------------------------------------------

// The controller's result selector, the most values it may hand (a count
// above that, or below 0, is bounded by the room) and the array's size
// before its first query.
std::unique_ptr<ScpiItem> CarrierResult(int selector, int capacity, int initialSize) {
  return Array({.description = "Get Vop data array", .queryOnly = true}, initialSize,
               [selector, capacity](ScpiItem& leaf) -> std::optional<ScpiArray> {
                 std::vector<double> values(static_cast<size_t>(capacity));
                 int count = capacity;
                 Call(leaf, Meas, &IMeasCtrl::GetPnIfCarrierResult, selector, &count, values.data());
                 count = std::clamp(count, 0, capacity);
                 return ScpiArray(values.data(), static_cast<size_t>(count));
               });
}

constexpr int kVopCapacity = 15;
constexpr int kFmResultCapacity = 32;

// Only odd harmonic numbers reach the controller: an even one is lowered
// by one and held so.
std::unique_ptr<ScpiItem> Harmonics() {
  return Int({.description = "Max. Harmonics number for calc. phase detector sensitivity"}, {1, 15, 9, 1},
             [](ScpiItem& leaf, const long& v) {
               long& held = const_cast<long&>(v);
               if (held % 2 == 0) --held;
               Call(leaf, Meas, &IMeasCtrl::SetPnIfCarrierHarmonics, static_cast<int>(held));
             });
}

std::unique_ptr<ScpiItem> CarrierIf(int band) {
  return Real(
      {.description = "IF frequency for IF Carrier measurement (index1-4 is for Band1-4", .keepOnPreset = true},
      {1, 40e6, 0, 0}, Sets(Meas, &IMeasCtrl::SetPnIfCarrierIf, band, 0, kValue),
      Gets(Meas, &IMeasCtrl::GetPnIfCarrierIf, band, 0, kValue));
}

}  // namespace pnfm
}  // namespace

std::unique_ptr<ScpiItem> PnFmNode() {
  using namespace pnfm;
  return Node(
      Family("IF", 2, &FmIf),
      Leaf("DOFSet", Node(Leaf("STATe", ServiceBool(16, {.description = "FM Detector Offset Adjust ON/OFF."}, false)))),
      Leaf("IFGain", Node(Leaf("FIXed", Node(FixedGainRows())))),
      Leaf("IFCarrier", Node(Family("RESult", 2, [](int n) { return CarrierResult(1 + n, kFmResultCapacity, kFmResultCapacity); }))),
      Leaf("DBPF", ServiceCode(24, {.description = "Input Detector BPF - link PN/AM setting"}, kBandPass, "AUTO", "AUTO")),
      Leaf("DLPF", ServiceCode(25, {.description = "Input Detector LPF - link PN/AM setting"}, kLowPass, "AUTO", "AUTO")));
}

std::unique_ptr<ScpiItem> PnIfCarrierNode() {
  using namespace pnfm;
  return Node(Leaf("MHARmonics", Harmonics()), Family("IF", 4, [](int n) { return CarrierIf(n - 1); }),
              Family("VOP", 2, [](int n) { return CarrierResult(n - 1, kVopCapacity, 20); }));
}

}  // namespace BrellDiag
