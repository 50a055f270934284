// The group dispatchers of the measurement and FP groups and the program
// context's measurement handlers.
#include <span>

#include "base/ProgramContext.h"
#include "hw/analog/a21dsp/CA1DspCtrl.h"
#include "hw/analog/a21dsp/CA2DspCtrl.h"
#include "hw/analog/a21dsp/CA6DspCtrl.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspGetters.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasDspGen.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA4DspCtrl.h"

namespace Meas = AnaHw::Meas;

namespace {

constexpr uint32_t kMeasBase = 0x1400000;
constexpr uint32_t kFpBase = 0x1420000;

// The measurement handlers of a program context; the FP handler goes
// first (it waits for its worker threads, which use the other).
struct MeasHandlers {
  CMeasDspCtrl meas;
  CMeasFPDspCtrl fp{meas};
};

MeasHandlers& Handlers() { return BrellContext::Current().Part<MeasHandlers>(); }

template <class Row, class Handler>
int32_t RunRow(std::span<const Row> rows, uint32_t offset, Handler& handler, CDspParamBuf& buffer) {
  if (offset >= rows.size() || !rows[offset]) return ANA_E_FAIL;
  return rows[offset](handler, buffer);
}

}  // namespace

Meas::MeasBoards Meas::HostBoards() {
  MeasBoards b;
  CA1DspCtrl* a1 = nullptr;
  CA2DspCtrl* a2 = nullptr;
  CA6DspCtrl* a6 = nullptr;
  GetA1DspCtrl(&a1);
  GetA2DspCtrl(&a2);
  GetA6DspCtrl(&a6);
  b.a1 = a1;
  b.a2 = a2;
  b.a6 = a6;
  GetA3DspCtrl(&b.a3);
  GetA4DspCtrl(0, &b.a4[0]);
  GetA4DspCtrl(1, &b.a4[1]);
  GetInstrDspEvent(&b.events);
  return b;
}

int32_t GetMeasDspCtrl(CMeasDspCtrl** out) {
  *out = &Handlers().meas;
  return ANA_S_OK;
}

int32_t GetMeasFPDspCtrl(CMeasFPDspCtrl** out) {
  *out = &Handlers().fp;
  return ANA_S_OK;
}

int32_t ExecMeasDspCommand(uint32_t id, CDspParamBuf& buffer) {
  return RunRow(Meas::MeasRows(), id - kMeasBase, static_cast<IMeasDspCtrl&>(Handlers().meas), buffer);
}

int32_t ExecMeasDspCommandEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                             int32_t* results, uint32_t) {
  return Meas::ExecExtended(Handlers().meas, id, paramCount, params, resultCount, results);
}

int32_t ExecFpDspCommand(uint32_t id, CDspParamBuf& buffer) {
  return RunRow(Meas::FpRows(), id - kFpBase, static_cast<IMeasFPDspCtrl&>(Handlers().fp), buffer);
}
