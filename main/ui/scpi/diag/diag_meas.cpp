// SERVice:MEAS: the measurement controller's frequency measurement on the
// internal frequency bus at four points, and the settle times of the
// wait-time file.
#include <array>
#include <string>

#include "hw/analog/IMeasCtrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {
namespace meas {

// The gate time of a frequency-bus measurement (s).
constexpr double kFbusGate = 0.001;

// What SELect<n> measures: the bus signal (2 the FN VCO, 3 the sampler
// reference) of an A4 channel (1 or 2).
struct FbusPoint {
  int signal;
  int channel;
};
constexpr std::array<FbusPoint, 4> kFbusPoints = {{{2, 1}, {3, 1}, {2, 2}, {3, 2}}};

// The query measures; the result also goes to the sibling "data", which
// keeps the last result of this point.
std::unique_ptr<ScpiItem> FbusPointNode(const FbusPoint& point) {
  auto execute = [point](ScpiItem& leaf) -> std::optional<double> {
    double value = 0;
    Call(leaf, Meas, &IMeasCtrl::MeasureFbus, point.signal, kFbusGate, &value, point.channel);
    SetOutput(*leaf.Parent(), "data", value);
    return value;
  };
  return Node(Leaf("EXECute", Real({.description = "SEL1: Ch1_FNVCO, SEL2: CH1_SMPL_REF, SEL3: CH2_FNVCO, "
                                                   "SEL3: CH2_SMPL_REF",
                                    .queryOnly = true},
                                   kMeasured, nullptr, execute)),
              Leaf("data", Real({}, kMeasured)));
}

void ReadWaitTime(ScpiItem& method) {
  double seconds = 0;
  Call(method, Meas, &IMeasCtrl::GetWaitTime, ParamStr(method, "Name"), &seconds);
  SetOutput(method, "time", seconds);
}

}  // namespace meas
}  // namespace

void BuildMeasService(ScpiNode& node) {
  using namespace meas;
  AddRows(node, Rows(Leaf("FBUS", Node(Family("SELect", static_cast<int>(kFbusPoints.size()), [](int n) {
                            return FbusPointNode(kFbusPoints[static_cast<size_t>(n - 1)]);
                          }))),
                     Leaf("WTIME", std::make_unique<Method>(
                                       LeafAttr{.description = "Read wait time from waittime.xml file"},
                                       Rows(Leaf("Name", StrParam())), Rows(Leaf("time", RealParam())),
                                       nullptr, &ReadWaitTime))));
}

}  // namespace BrellDiag
