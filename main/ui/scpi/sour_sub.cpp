// SOURce:VOLTage:CONTrol:AFC: target, tolerance, tuning sensitivity,
// iteration count, band, control-voltage limits and maximum input level of
// the automatic frequency control, and its run on request. A setting equal
// to the stored one changes nothing and pauses nothing; any other change
// pauses the measurement only while the AFC acts on it (AfcRestartGuard).
#include "ui/scpi/sour_sub.h"

#include <functional>
#include <memory>

#include "ScpiMgr/ScpiError.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/Afc.h"
#include "instr/InstrBase.h"
#include "stx/assert.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/NumEntries.h"

namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::IntLeaf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::RealLeaf;

// Sets a stored AFC value unless it already holds it.
template <class T>
void AfcChange(const ScpiItem& leaf, bool force, const T& stored, const T& value, const std::function<void()>& set) {
  if (stored == value) return;
  STX_ASSERT_MSG(leaf.GetUserAttr(), "GetUserAttr().bMeasRestart");
  AfcRestartGuard guard(force);
  set();
}

// The band codes of the analyzer's own input (0, 1, 8) choose LOW or HIGH,
// the downconverter's BAND3 or BAND4.
bool AfcOwnInput() {
  int band = 0;
  BrellScpiMeas::MeasCtrl().GetDconvBand(&band);
  return band == 0 || band == 1 || band == 8;
}

// A sensitivity strictly inside (-100, 100) Hz/V becomes 100 with its sign
// (0 counts as positive).
double OutsideDeadBand(double hzPerVolt) {
  if (hzPerVolt > -100 && hzPerVolt < 100) return hzPerVolt < 0 ? -100 : 100;
  return hzPerVolt;
}

void AddAfcBand(ScpiNode& afc) {
  afc.Add<EnumLeaf>(
      "FBANd", LeafAttr{.description = "frequency band", .restart = true, .securityMask = 1}, "LOW|HIGH|BAND3|BAND4",
      "HIGH",
      [](ScpiItem& leaf, const ScpiEnum& value) {
        if (AfcOwnInput()) {
          const int band = value.str() == "LOW" ? 0 : 1;
          AfcChange(leaf, false, GetAfcBandPathGroup1(), band, [&] { SetAfcBandPathGroup1(band); });
        } else {
          const int band = value.str() == "BAND4" ? 1 : 0;
          AfcChange(leaf, false, GetAfcBandPathGroup2(), band, [&] { SetAfcBandPathGroup2(band); });
        }
      },
      [](ScpiItem&) -> std::optional<ScpiEnum> {
        const bool own = AfcOwnInput();
        const int band = own ? GetAfcBandPathGroup1() : GetAfcBandPathGroup2();
        if (!STX_VERIFY_MSG(band == 0 || band == 1, "0")) return std::nullopt;
        static constexpr const char* kBands[2][2] = {{"BAND3", "BAND4"}, {"LOW", "HIGH"}};
        return ScpiEnum(kBands[own ? 1 : 0][band]);
      },
      "10M - 1.5GHz|250M - 7GHz|3G - 10GHz|9G - 26.5GHz");
}

void AddAfcLimits(ScpiNode& afc) {
  afc.Add<FnNode>("LIMit", [](ScpiNode& limit) {
    limit.Add<RealLeaf>(
        "HIGH", LeafAttr{.description = "AFC Vcontrol high limit", .restart = true, .label = "Max Voltage"},
        NumRange{-15, 35, 35, 1e-4, "V"},
        [](ScpiItem& leaf, const double& v) {
          AfcChange(leaf, false, GetAfcHighLimit(), v, [&] { SetAfcHighLimit(v); });
        },
        [](ScpiItem&) -> std::optional<double> { return GetAfcHighLimit(); });
    limit.Add<RealLeaf>(
        "LOW", LeafAttr{.description = "AFC Vcontrol low limit.", .restart = true, .label = "Min Voltage"},
        NumRange{-15, 35, -15, 1e-4, "V"},
        [](ScpiItem& leaf, const double& v) {
          AfcChange(leaf, false, GetAfcLowLimit(), v, [&] { SetAfcLowLimit(v); });
        },
        [](ScpiItem&) -> std::optional<double> { return GetAfcLowLimit(); });
  });
}

void AddAfcInputLevel(ScpiNode& afc) {
  afc.Add<FnNode>("INPut", [](ScpiNode& input) {
    input.Add<FnNode>("LEVel", [](ScpiNode& level) {
      auto& maximum = level.Add<RealLeaf>(
          "MAXimum", LeafAttr{.description = "Max Input Level", .restart = true, .label = "Max Input Level"},
          NumRange{-45, 30, 0, 0.1, "dBm"},
          [](ScpiItem& leaf, const double& dBm) {
            STX_ASSERT_MSG(leaf.GetUserAttr(), "GetUserAttr().bMeasRestart");
            AfcRestartGuard guard(false);
            SetAfcMaxInputLevel(dBm);
          },
          [](ScpiItem&) -> std::optional<double> { return GetAfcMaxInputLevel(); });
      maximum.SetNumEntry(std::make_unique<ArithmeticalEntry>(1, 10));
    });
  });
}

void BuildAfc(ScpiNode& afc) {
  auto& state = afc.Add<BoolLeaf>(
      "STATe", LeafAttr{.description = "set/get the AFC state for PN/SP.", .restart = true}, false,
      [](ScpiItem& leaf, const bool& on) { AfcChange(leaf, true, GetAfcState(), on, [&] { SetAfcState(on); }); },
      nullptr);
  state.SetOptional();
  afc.Add<ActionLeaf>(
      "IMMediate", LeafAttr{.description = "Execute AFC Immediate", .restart = true},
      [](ScpiItem& leaf) {
        bool done = false;
        BrellScpiMeas::WithRestart(leaf, nullptr, [&] {
          CInstrBase* active = BrellScpiMeas::ActiveInstr();
          done = ExecuteAfc(true, active ? active->GetAfcMeasParam() : 1);
        });
        if (!done) ThrowScpiError(scpi_errors::kAfcFailed, &leaf);
      },
      std::vector<int>{scpi_errors::kAfcFailed});
  AddAfcBand(afc);
  afc.Add<RealLeaf>(
      "TARGet", LeafAttr{.description = "set/get the target freq for AFC", .restart = true, .securityMask = 1},
      NumRange{10e6, 337e9, 1e9, 0.1, "Hz"},
      [](ScpiItem& leaf, const double& hz) {
        AfcChange(leaf, false, GetAfcTargetFrequency(), hz, [&] { SetAfcTargetFrequency(hz); });
      },
      [](ScpiItem&) -> std::optional<double> { return GetAfcTargetFrequency(); });
  afc.Add<RealLeaf>(
      "TOLerance",
      LeafAttr{.description = "set/get the allowable difference between the target freq. and the acctual setting "
                              "freq in AFC",
               .restart = true,
               .securityMask = 1},
      NumRange{20, 10e6, 1000, 0.1, "Hz"},
      [](ScpiItem& leaf, const double& hz) {
        AfcChange(leaf, false, GetAfcTolerance(), hz, [&] { SetAfcTolerance(hz); });
      },
      nullptr);
  auto& sensitivity = afc.Add<RealLeaf>(
      "SENSitivity",
      LeafAttr{.description = "set/get the DUT's approximate tuning sensitivity used in AFC",
               .restart = true,
               .securityMask = 3},
      NumRange{-5e9, 5e9, 10e6, 1, "Hz/V"},
      [](ScpiItem& leaf, const double& value) {
        const double hzPerVolt = OutsideDeadBand(value);
        AfcChange(leaf, false, GetAfcSensitivity(), hzPerVolt, [&] { SetAfcSensitivity(hzPerVolt); });
      },
      // The stored value, moved out of the dead band.
      [](ScpiItem&) -> std::optional<double> { return GetAfcSensitivity(); });
  sensitivity.SetNumEntry(std::make_unique<AFCSensEntry>());
  afc.Add<IntLeaf>(
      "ITERation",
      LeafAttr{.description = "set/get the maximum number of times that the measurement and calculation are "
                              "repeated in AFC",
               .restart = true,
               .label = "Max Iteration Count"},
      NumRange{1, 99, 10, 1},
      [](ScpiItem& leaf, const long& n) {
        AfcChange(leaf, false, GetAfcIterations(), static_cast<int>(n), [&] { SetAfcIterations(static_cast<int>(n)); });
      },
      nullptr);
  AddAfcLimits(afc);
  AddAfcInputLevel(afc);
}

}  // namespace

namespace BrellScpiMeas {

void AddAutomaticFrequencyControl(ScpiNode& control) { control.Add<FnNode>("AFC", &BuildAfc); }

}  // namespace BrellScpiMeas
