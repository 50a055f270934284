// The group dispatchers of the measurement and FP groups, over the host
// execution's measurement handlers.
#include <span>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasDspGen.h"
#include "hw/analog/common/ana_status.h"

namespace Meas = AnaHw::Meas;

namespace {

// Each base is the id of row 0 in its group's generated table, so it must match the offsets
// MeasRows and FpRows are built on; id 0x1400002 runs measurement row 2.
constexpr uint32_t kMeasBase = 0x1400000;
constexpr uint32_t kFpBase = 0x1420000;

template <class Row, class Handler>
AnaHw::Status RunRow(std::span<const Row> rows, uint32_t offset, Handler& handler, CDspParamBuf& buffer) {
  // The offset is unsigned, so an id below the base wraps (0x13FFFFF gives 0xFFFFFFFF) and fails
  // the size test, which must come before the null test that reads the row.
  if (offset >= rows.size() || !rows[offset]) return ANA_E_FAIL;
  return rows[offset](handler, buffer);
}

}  // namespace

AnaHw::Status ExecMeasDspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer) {
  return RunRow(Meas::MeasRows(), id - kMeasBase, static_cast<IMeasDspCtrl&>(parts.Meas()), buffer);
}

// Bypasses the row table: words arrive by pointer, ExecExtended matches the full id, and the last
// argument is ignored.
AnaHw::Status ExecMeasDspCommandEx(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount, const int32_t* params,
                             uint32_t resultCount, int32_t* results, uint32_t) {
  return Meas::ExecExtended(parts.Meas(), id, paramCount, params, resultCount, results);
}

AnaHw::Status ExecFpDspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer) {
  return RunRow(Meas::FpRows(), id - kFpBase, static_cast<IMeasFPDspCtrl&>(parts.Fp()), buffer);
}
