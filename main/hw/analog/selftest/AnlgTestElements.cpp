/*
 * Builds the self test's six lists of elements and runs each element's measurement against its
 * limits. MakeAnlgTestLists turns the row tables into objects. An element's Test calls its
 * Measure, which sets up the board where needed, reads one quantity and puts the changed settings
 * back. Value elements then scale the reading and compare it with their limits, while status
 * elements answer pass or fail directly. A reading that could not be taken is passed on as NaN,
 * which no limit comparison accepts, so errors need no separate channel. Elements share boards, so
 * settings left behind by one would reach the next.
 */
#include "hw/analog/selftest/AnlgTestElements.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "anapci/IanaAccess.h"
#include "base/DebugOut.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/dspif/A2DcBus.h"
#include "stx/assert.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// NaN survives the scale and offset in Test and makes both limit comparisons false, so an element
// without a reading fails whatever its limits are.
constexpr double kNothing = std::numeric_limits<double>::quiet_NaN();
constexpr int kDcBusCount = 100;
constexpr double kFbusGate = 0.001;
// Passed for DC bus points that do not lie on an A4 board.
constexpr int kNoA4Board = -1;

double DcBus(int code, int a4Board) {
  IMeasCtrl* meas = nullptr;
  IgnoreResult(GetMeasCtrl(&meas), Unchecked::kReadBack);
  // The status of the call is dropped on purpose: the preset NaN stands for "no reading" when
  // there is no controller or the call writes nothing.
  double value = kNothing;
  if (meas) IgnoreResult(meas->MeasureDcBus(code, kDcBusCount, &value, a4Board), Unchecked::kReadBack);
  return value;
}

double Fbus(int select, int a4Board) {
  IMeasCtrl* meas = nullptr;
  IgnoreResult(GetMeasCtrl(&meas), Unchecked::kReadBack);
  // Preset for the same reason as in DcBus.
  double value = kNothing;
  if (meas) IgnoreResult(meas->MeasureFbus(select, kFbusGate, &value, a4Board), Unchecked::kReadBack);
  return value;
}

// ---- A1, A2 and A6 DC bus elements ----------------------------------------------

struct DcbusRow {
  const char* name;
  // One bit per element, different from the others in the same table.
  int32_t code;
  // The code handed to MeasureDcBus, which is unrelated to the bit above.
  int channel;
};

constexpr DcbusRow kA1Rows[] = {
    {"A1_DCBUS_GND", 0x1, 0x1005}, {"A1_DCBUS_P12V", 0x2, 0x1000}, {"A1_DCBUS_N12V", 0x4, 0x1001},
    {"A1_DCBUS_P5V", 0x8, 0x1002}, {"A1_DCBUS_P3V", 0x10, 0x1003},
};

constexpr DcbusRow kA6Rows[] = {
    {"A6_DCBUS_CH1_P13V", 0x1, 0x6001},  {"A6_DCBUS_CH1_P7V", 0x2, 0x6002},  {"A6_DCBUS_CH1_P5V", 0x4, 0x6003},
    {"A6_DCBUS_CH1_N5V", 0x8, 0x6004},   {"A6_DCBUS_CH1_N13V", 0x10, 0x6005}, {"A6_DCBUS_CH2_P13V", 0x20, 0x6006},
    {"A6_DCBUS_CH2_P7V", 0x40, 0x6007},  {"A6_DCBUS_CH2_P5V", 0x80, 0x6008},  {"A6_DCBUS_CH2_N5V", 0x100, 0x6009},
    {"A6_DCBUS_CH2_N13V", 0x200, 0x600a},
};

class CDcbusTest final : public CAnlgTestElementValType_ {
 public:
  CDcbusTest(std::string name, int32_t code, int channel)
      : CAnlgTestElementValType_(std::move(name), code), channel_(channel) {}
  explicit CDcbusTest(const DcbusRow& row) : CDcbusTest(row.name, row.code, row.channel) {}

 protected:
  // Needs no set-up, so there is nothing to restore afterwards.
  double Measure() override { return DcBus(channel_, kNoA4Board); }

 private:
  int channel_;
};

// The A2 control output at a fixed DAC setting, with the output switched
// back afterwards. A setting the board did not take measures nothing, and
// a board not switched back fails too: the element does not pass a board
// it leaves otherwise than it found it.
class CA2CtrlOutTest final : public CAnlgTestElementValType_ {
 public:
  CA2CtrlOutTest() : CAnlgTestElementValType_("A2_VCTRL_OUT", 0x100) {}

 protected:
  double Measure() override {
    IA2Ctrl* a2 = nullptr;
    IgnoreResult(GetA2Ctrl(&a2), Unchecked::kReadBack);
    if (!a2) return kNothing;
    AnaHw::FirstFailure setup;
    // The chained calls run from left to right and all of them are made, even after a refused one;
    // setup keeps the first failure for the check below.
    setup << a2->SetLnoise(false) << a2->SetSwitch(5) << a2->SetCdac12(0x800) << a2->SetCdac16(0xffff);
    // Comes between the DAC settings and the reading, and also runs when a setting failed. It is
    // skipped when there is no access object.
    if (IanaAccess* access = GetAnaAccess()) access->AnaIfCall6(20000);
    const double value = SUCCEEDED(setup.Result()) ? DcBus(AnaHw::kA2DcBusVControl, kNoA4Board) : kNothing;
    AnaHw::FirstFailure back;
    // Runs after a failed set-up as well, since some of the settings may have been taken. It must
    // follow the reading, because it takes the 16-bit DAC from 0xffff back to 0.
    back << a2->SetCdac12(0x800) << a2->SetCdac16(0) << a2->SetLnoise(true);
    return SUCCEEDED(back.Result()) ? value : kNothing;
  }
};

// ---- A3 elements ------------------------------------------------------------------

using A3Reading = AnaHw::Status (IA3Ctrl::*)(int, double*);

// Names a reading by member pointer, so one element class covers the A and B DC buses and the
// temperatures.
struct A3Row {
  const char* name;
  int32_t code;
  A3Reading reading;
  int argument;
};

// The last column is the selector the reading method takes, not the row's position: the CH1 5 V
// row uses 5 although it is the third of its group.
const A3Row kA3Rows[] = {
    {"A31_DCBUS_P3.3V", 0x1, &IA3Ctrl::GetDcbusMeasureB, 0},
    {"A31_DCBUS_P2.5V", 0x2, &IA3Ctrl::GetDcbusMeasureB, 1},
    {"A31_DCBUS_P1.8V", 0x4, &IA3Ctrl::GetDcbusMeasureB, 2},
    {"A31_DCBUS_P1.2V", 0x8, &IA3Ctrl::GetDcbusMeasureB, 3},
    {"A31_DCBUS_P2.5VH", 0x100000, &IA3Ctrl::GetDcbusMeasureB, 4},
    {"A31_DCBUS_P1.2VH", 0x200000, &IA3Ctrl::GetDcbusMeasureB, 5},
    {"A32_DCBUS_P1.8V_CH1", 0x10, &IA3Ctrl::GetDcbusMeasureA, 0},
    {"A32_DCBUS_P3.3V_CH1", 0x20, &IA3Ctrl::GetDcbusMeasureA, 2},
    {"A32_DCBUS_P5V_CH1", 0x40, &IA3Ctrl::GetDcbusMeasureA, 5},
    {"A32_DCBUS_P3.3V_CH2", 0x100, &IA3Ctrl::GetDcbusMeasureA, 3},
    {"A32_DCBUS_P1.8V_CH2", 0x200, &IA3Ctrl::GetDcbusMeasureA, 1},
    {"A32_DCBUS_P5V_CH2", 0x400, &IA3Ctrl::GetDcbusMeasureA, 6},
    {"A32_DCBUS_P6V", 0x1000, &IA3Ctrl::GetDcbusMeasureA, 4},
    {"A31_TEMP_CASE", 0x10000, &IA3Ctrl::GetTemperatureMeasure, 0},
    {"A31_TEMP_FPGA", 0x20000, &IA3Ctrl::GetTemperatureMeasure, 1},
    {"A31_TEMP_DSP", 0x40000, &IA3Ctrl::GetTemperatureMeasure, 2},
    {"A31_TEMP_DIMM", 0x80000, &IA3Ctrl::GetTemperatureMeasure, 3},
};

class CA3ReadingTest final : public CAnlgTestElementValType_ {
 public:
  explicit CA3ReadingTest(const A3Row& row) : CAnlgTestElementValType_(row.name, row.code), row_(row) {}

 protected:
  double Measure() override {
    IA3Ctrl* a3 = nullptr;
    IgnoreResult(GetA3Ctrl(&a3), Unchecked::kReadBack);
    // Stays NaN when the board's controller is missing or the reading writes nothing.
    double value = kNothing;
    if (a3) IgnoreResult((a3->*row_.reading)(row_.argument, &value), Unchecked::kReadBack);
    return value;
  }

 private:
  // A reference, so the row must outlive the element; the entries of kA3Rows do.
  const A3Row& row_;
};

// The DDR memory test: up to four attempts, each waiting up to 5 s for one
// loop of the board's test; a reset of the DDR interface before each retry.
// The value is the fail count of the last attempt, -1 when it never looped;
// a test mode, reset or count the board did not take measures nothing (no
// attempt waits for a test that was not started), and so does a test the
// board did not stop.
class CA3MemDDRTest final : public CAnlgTestElementValType_ {
 public:
  explicit CA3MemDDRTest(AnaHw::ISelfTestClock& clock) : CAnlgTestElementValType_("A31_MEM_DDR", 0x400000), clock_(clock) {}

 protected:
  double Measure() override {
    IA3Ctrl* a3 = nullptr;
    IgnoreResult(GetA3Ctrl(&a3), Unchecked::kReadBack);
    if (!a3) return kNothing;
    double result = -1;
    // Only a completed loop with no fails, or NaN, ends the series early. A positive fail count or
    // -1 leads to a reset and another attempt, so fail counts of 3 and then 0 give 0, and four
    // timeouts give -1 after about 20 s.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (attempt > 0) {
        BrellDebug::OutputDebugText(StrFormat("A3 DDR Reset Retry. count=%d\n", attempt));
        // Without the reset a further attempt would repeat the same conditions, so the element
        // gives up with no reading.
        if (FAILED(a3->SetMemoryDdrreset())) return kNothing;
        clock_.SleepMs(100);
      }
      result = Attempt(*a3);
      if (result == 0 || std::isnan(result)) break;
    }
    return result;
  }

 private:
  static constexpr int kAttempts = 4;
  static constexpr int kDdr = 1;
  static constexpr uint32_t kLimitMs = 5000;

  double Attempt(IA3Ctrl& a3) {
    AnaHw::FirstFailure setup;
    // Mode 0 and the test reset come before mode 2, so the counts read below start from a reset
    // test.
    setup << a3.SetMemoryTestMode(kDdr, 0) << a3.SetMemoryTreset();
    clock_.SleepMs(10);
    // Mode 2 is requested only when the preparation was taken; its own status joins the same
    // result and decides whether to poll at all.
    if (SUCCEEDED(setup.Result())) setup << a3.SetMemoryTestMode(kDdr, 2);
    int loops = 0;
    int fails = 0;
    uint32_t start = clock_.TickMs();
    // False means that no count can be relied on, either because the test was not started or
    // because a count was refused.
    bool counted = SUCCEEDED(setup.Result());
    while (counted) {
      if (FAILED(a3.GetMemoryTestCount(kDdr, &loops, &fails))) {
        counted = false;
        break;
      }
      // Tested before the time limit, so a loop that completes by the last poll still counts.
      if (loops >= 1) break;
      const uint32_t now = clock_.TickMs();
      // The tick is 32 bits wide and can wrap. With start = 4294967000 and now = 200, the interval
      // restarts at 200, which lengthens the wait but cannot end it early by mistake.
      if (now < start) start = now;  // the tick went back: the interval starts again
      if (now - start >= kLimitMs) break;
      clock_.SleepMs(10);
    }
    AnaHw::FirstFailure back;
    // The test is stopped on every path, including a refused start and a timeout, before the
    // result is judged.
    back << a3.SetMemoryTestMode(kDdr, 0) << a3.SetMemoryTreset();
    if (!counted || FAILED(back.Result())) return kNothing;
    // A timeout is -1 and not 0, so it cannot be taken for a loop without fails.
    return loops >= 1 ? fails : -1;
  }

  AnaHw::ISelfTestClock& clock_;
};

// ---- A4 elements: a set-up of the channel's controller, then one probe --------

enum class A4Setup {
  kTuneDac,          // tuning DAC mid-scale
  kTuneDacIntRef,    // and the external reference off
  kSynthLo,          // the fractional-N synthesizer programmed directly
  kPretuneSequence,  // frequency with the sequence mask 15, restored to 31 after the probe
  kFrequency,        // frequency with the mask as it is
};
// The probe also decides the element class: the two status probes make a pass/fail element, the
// others a measured value.
enum class A4Probe { kDcBusReading, kFbusReading, kStatusBitClear, kStatusBitSet };

struct A4Row {
  const char* name;
  int32_t code;
  A4Setup setup;
  bool synthA;  // first flag of the synthesizer programming
  // Left at 0 in the tuning DAC rows, whose set-ups do not use it.
  double hz;
  A4Probe probe;
  int argument;  // DC bus code, F bus selection or status bit
};

constexpr int kA4StatusIndex = 12;

// Both A4 boards use this one table; the board number is added when the element is built. Many
// rows differ only in the set-up: A4_PRETUNE_DCBUS_F_VINT and A4_SAMPLER_DCBUS_F_VINT both read
// 0x4006 at 875 MHz, the first under sequence mask 15 and the second under the mask as it stands.
constexpr A4Row kA4Rows[] = {
    {"A4_VCXO_ADJ", 0x1, A4Setup::kTuneDac, false, 0, A4Probe::kDcBusReading, 0x4001},
    {"A4_VCXO_VC", 0x2, A4Setup::kTuneDacIntRef, false, 0, A4Probe::kDcBusReading, 0x4002},
    {"A4_VCXO_UNLK", 0x4, A4Setup::kTuneDacIntRef, false, 0, A4Probe::kStatusBitClear, 0x2},
    {"A4_FRCN_VC_880", 0x8, A4Setup::kSynthLo, true, 880000000.0, A4Probe::kDcBusReading, 0x4003},
    {"A4_FRCN_FNVCO_880", 0x10, A4Setup::kSynthLo, true, 880000000.0, A4Probe::kFbusReading, 2},
    {"A4_FRCN_VC_960", 0x20, A4Setup::kSynthLo, false, 960000000.0, A4Probe::kDcBusReading, 0x4003},
    {"A4_FRCN_FNVCO_960", 0x40, A4Setup::kSynthLo, false, 960000000.0, A4Probe::kFbusReading, 2},
    {"A4_FBUS_SMPL_REF", 0x80, A4Setup::kPretuneSequence, false, 1e9, A4Probe::kFbusReading, 3},
    {"A4_PDF_GAIN_ADJ", 0x100, A4Setup::kPretuneSequence, false, 1e9, A4Probe::kDcBusReading, 0x4005},
    {"A4_SMPL_VC", 0x200, A4Setup::kPretuneSequence, false, 1e9, A4Probe::kDcBusReading, 0x4004},
    {"A4_SMPL_UNLK_PRET", 0x400, A4Setup::kPretuneSequence, false, 1e9, A4Probe::kStatusBitSet, 0x4},
    {"A4_SMPL_UNLK_SMPL", 0x800, A4Setup::kFrequency, false, 1e9, A4Probe::kStatusBitSet, 0x4},
    {"A4_PRETUNE_DCBUS_F_VINT", 0x1000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x4006},
    {"A4_PRETUNE_DCBUS_F_VDET", 0x2000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x4007},
    {"A4_PRETUNE_DCBUS_2F_VINT", 0x4000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x4008},
    {"A4_PRETUNE_DCBUS_2F_VDET", 0x8000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x4009},
    {"A4_PRETUNE_DCBUS_4F_VINT", 0x10000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x400a},
    {"A4_PRETUNE_DCBUS_4F_VDET", 0x20000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x400b},
    {"A4_PRETUNE_DCBUS_8F_VINT", 0x40000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x400c},
    {"A4_PRETUNE_DCBUS_8F_VDET", 0x80000, A4Setup::kPretuneSequence, false, 875e6, A4Probe::kDcBusReading, 0x400d},
    {"A4_SAMPLER_DCBUS_F_VINT", 0x100000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x4006},
    {"A4_SAMPLER_DCBUS_F_VDET", 0x200000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x4007},
    {"A4_SAMPLER_DCBUS_2F_VINT", 0x400000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x4008},
    {"A4_SAMPLER_DCBUS_2F_VDET", 0x800000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x4009},
    {"A4_SAMPLER_DCBUS_4F_VINT", 0x1000000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x400a},
    {"A4_SAMPLER_DCBUS_4F_VDET", 0x2000000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x400b},
    {"A4_SAMPLER_DCBUS_8F_VINT", 0x4000000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x400c},
    {"A4_SAMPLER_DCBUS_8F_VDET", 0x8000000, A4Setup::kFrequency, false, 875e6, A4Probe::kDcBusReading, 0x400d},
};

bool IsBoolRow(const A4Row& row) { return row.probe == A4Probe::kStatusBitClear || row.probe == A4Probe::kStatusBitSet; }

// The controller of an A4 board number (1 or 2); anything else is a broken
// invariant.
IA4Ctrl* A4Of(int board) {
  if (!STX_VERIFY_MSG(board == 1 || board == 2, "A4 board number other than 1 or 2")) return nullptr;
  IA4Ctrl* a4 = nullptr;
  // Board numbers count from 1 here, while the getter's index counts from 0.
  IgnoreResult(GetA4Ctrl(board - 1, &a4), Unchecked::kReadBack);
  return a4;
}

// The first step the board did not take is the answer: the probe then
// measures nothing.
AnaHw::Status A4SetUp(IA4Ctrl& a4, const A4Row& row) {
  // Later steps of a chain are still carried out after a failure, so a failed set-up can leave
  // settings changed.
  AnaHw::FirstFailure steps;
  switch (row.setup) {
    case A4Setup::kTuneDacIntRef:
      steps << a4.SetVcxoTuningDac(2048) << a4.SetChannelVcxoextref(false);
      break;
    case A4Setup::kTuneDac:
      steps << a4.SetVcxoTuningDac(2048);
      break;
    case A4Setup::kSynthLo:
      steps << a4.SetChannelSamplerSynthloExecute(row.synthA, true, row.hz);
      break;
    case A4Setup::kPretuneSequence:
      // The mask goes first so that the frequency is set under it. A4TearDown has to undo this
      // one.
      steps << a4.SetFreqSequence(15) << a4.SetChannelFrequency(row.hz);
      break;
    case A4Setup::kFrequency:
      steps << a4.SetChannelFrequency(row.hz);
      break;
  }
  return steps.Result();
}

// The sequence mask back after the probe; a board not put back fails the
// element.
AnaHw::Status A4TearDown(IA4Ctrl& a4, const A4Row& row) {
  // The other set-ups have nothing undone here, so the next element finds their DAC, reference or
  // frequency settings still in place.
  return row.setup == A4Setup::kPretuneSequence ? a4.SetFreqSequence(31) : ANA_S_OK;
}

// Carries the A4 board number and the row of its test.
class CA4TestElementValType_ final : public CAnlgTestElementValType_ {
 public:
  CA4TestElementValType_(const A4Row& row, int board)
      : CAnlgTestElementValType_(row.name, row.code), row_(row), board_(board) {}

 protected:
  double Measure() override {
    IA4Ctrl* a4 = A4Of(board_);
    if (!a4) return kNothing;
    const bool set = SUCCEEDED(A4SetUp(*a4, row_));
    // The reading has to be finished before the tear-down below changes the mask. After a failed
    // set-up neither bus is touched, but the tear-down still runs, because the mask may already
    // have been written.
    const double value = !set                                    ? kNothing
                         : row_.probe == A4Probe::kFbusReading ? Fbus(row_.argument, board_)
                                                               : DcBus(row_.argument, board_);
    return SUCCEEDED(A4TearDown(*a4, row_)) ? value : kNothing;
  }

 private:
  // Refers into kA4Rows, which lives as long as the program; a temporary row would leave it
  // dangling.
  const A4Row& row_;
  int board_;
};

class CA4TestElementBoolType_ final : public CAnlgTestElementBoolType_ {
 public:
  CA4TestElementBoolType_(const A4Row& row, int board)
      : CAnlgTestElementBoolType_(row.name, row.code), row_(row), board_(board) {}

 protected:
  // A status that never arrives fails either way (a refused read leaves
  // no status to judge, whatever it wrote).
  bool Measure() override {
    IA4Ctrl* a4 = A4Of(board_);
    if (!a4) return false;
    const bool wantSet = row_.probe == A4Probe::kStatusBitSet;
    const bool set = SUCCEEDED(A4SetUp(*a4, row_));
    int status = 0;
    // The read is skipped after a failed set-up. Its success is kept apart from status, whose
    // initial 0 would otherwise pass a row that wants its bit clear.
    const bool read = set && SUCCEEDED(a4->ReadRegByIndex(kA4StatusIndex, &status));
    const bool back = SUCCEEDED(A4TearDown(*a4, row_));
    // For A4_VCXO_UNLK, which wants bit 0x2 clear, a status of 0x4 passes and 0x6 fails. A refused
    // read or a failed tear-down fails the element whatever the status says.
    return read && back && ((status & row_.argument) != 0) == wantSet;
  }

 private:
  const A4Row& row_;
  int board_;
};

// ---- the lists ----------------------------------------------------------------------

template <size_t N>
void AddDcbus(AnaHw::AnlgTestList& list, const DcbusRow (&rows)[N]) {
  for (const DcbusRow& row : rows) list.push_back(std::make_unique<CDcbusTest>(row));
}

// The A2 board's sources that the self test measures, in the table's order.
void AddA2Dcbus(AnaHw::AnlgTestList& list) {
  // A source whose self-test bit is 0 gets no element; the others use that bit as their code.
  for (const AnaHw::A2DcBusSource& source : AnaHw::kA2DcBus)
    if (source.selfTestBit != 0)
      list.push_back(std::make_unique<CDcbusTest>(std::string("A2_DCBUS_") + source.choice, source.selfTestBit,
                                                  source.code));
}

AnaHw::AnlgTestList A4List(int board) {
  AnaHw::AnlgTestList list;
  // Elements keep the order of the table, with value and status types mixed in one list.
  for (const A4Row& row : kA4Rows) {
    if (IsBoolRow(row))
      list.push_back(std::make_unique<CA4TestElementBoolType_>(row, board));
    else
      list.push_back(std::make_unique<CA4TestElementValType_>(row, board));
  }
  return list;
}

class SystemClock final : public AnaHw::ISelfTestClock {
 public:
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  uint32_t TickMs() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so the tick wraps to 0 after about 49.7 days; callers must
    // allow for a value smaller than an earlier one.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }
};

}  // namespace

bool CAnlgTestElementValType_::Test() {
  // A disabled element passes without touching the hardware, and its value is reset so that no old
  // reading remains.
  if (!enabled_) {
    value_ = 0;
    return true;
  }
  // The stored value is the converted one: a raw 2.5 with scale 2 and offset 1 is kept and judged
  // as 6.
  value_ = Measure() * scale_ + offset_;
  // Both limits are inclusive. NaN fails here, and so does every value when lower is above upper.
  return lower_ <= value_ && value_ <= upper_;
}

// The limits apply after scale and offset, so they are given in converted units. They take effect
// at the next Test; a stored value is not judged again.
void CAnlgTestElementValType_::SetLimits(double lower, double upper, double scale, double offset) {
  lower_ = lower;
  upper_ = upper;
  scale_ = scale;
  offset_ = offset;
}

namespace AnaHw {

std::unique_ptr<ISelfTestClock> MakeSystemSelfTestClock() { return std::make_unique<SystemClock>(); }

// The list index is the contract with the caller: 0 is A1, 1 is A2, 2 is A3, 3 and 4 are the two
// A4 boards and 5 is A6. The DDR element keeps a reference to clock, so clock must outlive the
// returned lists.
std::vector<AnlgTestList> MakeAnlgTestLists(ISelfTestClock& clock) {
  std::vector<AnlgTestList> lists(kAnlgTestLists);
  AddDcbus(lists[0], kA1Rows);
  AddA2Dcbus(lists[1]);
  // Placed after the plain A2 readings, so they are taken before this element moves the DACs when
  // the list is run in order.
  lists[1].push_back(std::make_unique<CA2CtrlOutTest>());
  for (const A3Row& row : kA3Rows) lists[2].push_back(std::make_unique<CA3ReadingTest>(row));
  lists[2].push_back(std::make_unique<CA3MemDDRTest>(clock));
  lists[3] = A4List(1);
  lists[4] = A4List(2);
  AddDcbus(lists[5], kA6Rows);
  return lists;
}

}  // namespace AnaHw
