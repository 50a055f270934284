#pragma once
// CA3DspCtrl: the A3 board's controller in the host execution (see
// IA3DspCtrl.h). It drives the board through a board function set
// (A3DspCtrlFunc.h, made at Open for the board's kind), the driver of the
// board's own DSP (CA3DspDrv.h, made at Initialize1) and board-access
// waits. Life cycle: not open -> Open -> Initialize1 (driver) ->
// Initialize2 (initialised); Close returns to not open.
//
// Deferred update: an apply request sends the DSP's apply op (1280) at
// once, or only marks it pending while defer is set; the set-ups set defer
// for their whole run through a DeferScope, which restores it on every way
// out (exceptions included) and flushes what is pending when it restores
// false.
//
// Thread: see IA3DspCtrl.h.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "hw/analog/a21dsp/a3/A3Deadline.h"
#include "hw/analog/a21dsp/a3/CA3DspDrv.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA3DspCtrl.h"

class IA3DspCtrlFunc;
class IInstrDspEvent;
class IanaAccess;

namespace AnaHw {
class CA3MeasUtil;
}

class CA3DspCtrl final : public IA3DspCtrl {
 public:
  // events: the instrument DSP event sink (borrowed).
  explicit CA3DspCtrl(IInstrDspEvent* events);
  ~CA3DspCtrl() override;
  CA3DspCtrl(const CA3DspCtrl&) = delete;
  CA3DspCtrl& operator=(const CA3DspCtrl&) = delete;

#include "hw/analog/a21dsp/IA3DspCtrl_overrides.inc"

  AnaHw::Status Reinitialize() override;

  AnaHw::Status SetDdfFrequency1(int ch, double hz) override;
  AnaHw::Status GetDdfFrequency(int ch, int stages, double* hz) override;
  AnaHw::Status SetDdfStages1(int ch, int stages) override;
  AnaHw::Status SetOp1424(int ch, int value) override;
  AnaHw::Status SetOp1426(int ch, int value) override;
  AnaHw::Status SetOp1410(int ch, int value) override;
  AnaHw::Status SetOp1432(int value) override;
  AnaHw::Status GetDdfLevel(int ch, double* level) override;
  AnaHw::Status SetInputSelect(int ch, int value) override;
  AnaHw::Status SetChannelMode(int mode) override;
  AnaHw::Status SetDdfFrequency2(int ch, double hz) override;
  AnaHw::Status SetDdfStages2(int ch, int stages) override;
  AnaHw::Status SetOp1420(int ch, double value) override;
  AnaHw::Status SetOp1408(int ch, int value) override;
  AnaHw::Status SetOp1465(int ch, int kind) override;
  AnaHw::Status SetOp1458(bool on) override;
  AnaHw::Status GetOp1459(bool* on) override;
  AnaHw::Status StartOp364() override;
  AnaHw::Status StartOp456() override;
  AnaHw::Status WaitDone(int milliseconds) override;
  AnaHw::Status WaitDoneResult(int milliseconds, int* result) override;
  AnaHw::Status StopOp457() override;
  AnaHw::Status SetOp469(int ch) override;
  AnaHw::Status SetOp470(int ch, int a, int b) override;
  AnaHw::Status SetMeasMode(int mode) override;
  AnaHw::Status SetChannelSet(int value) override;
  AnaHw::Status SetDdfTableCount(int count) override;
  AnaHw::Status GetDdfTableCount(int* count) override;
  AnaHw::Status SetDdfTableEntry(int index, const uint32_t words[4]) override;
  AnaHw::Status GetDdfTableEntry(int index, uint32_t words[4]) override;
  AnaHw::Status SetSegTableCount(int count) override;
  AnaHw::Status GetSegTableCount(int* count) override;
  AnaHw::Status SetSegTableEntry(int index, const uint32_t words[4]) override;
  AnaHw::Status GetSegTableEntry(int index, uint32_t words[4]) override;
  AnaHw::Status SetOp460(int value) override;
  AnaHw::Status GetOp459(int* value) override;
  AnaHw::Status SetOp462(bool on) override;
  AnaHw::Status GetOp461(bool* on) override;
  AnaHw::Status SetOp374(bool on) override;
  AnaHw::Status GetOp373(bool* on) override;
  AnaHw::Status SetOp1488(bool on) override;
  AnaHw::Status GetOp1489(bool* on) override;
  AnaHw::Status GetOp1443(int ch, int* value) override;
  AnaHw::Status FetchAdcData(int ch, int32_t* dst, int room, int* parts, int* count) override;
  AnaHw::Status FetchDdfData(int ch, float* dst, int* parts, int* count) override;
  AnaHw::Status FetchOp1440(int ch, int a, int b, double first[4], int* count, double* values) override;
  AnaHw::Status GetOp1441(int ch, double* value) override;
  AnaHw::Status SetupPnMeasurement(double start, double stop, int blocks, int window, int fewer, int offset) override;
  AnaHw::Status SetOp464(bool on) override;
  AnaHw::Status GetOp465(bool* on) override;
  AnaHw::Status GetPnSegmentFrequencies(int* count, float* dst) override;
  AnaHw::Status SetupSpMeasurement(int ch, double centre, double span, int stages, int op1426, int kind, int op1444,
                             int points) override;
  AnaHw::Status SetupMode7(int ch, double hz, int stages, int fftPoints, int op1426, int op1464, double low,
                     double high) override;
  AnaHw::Status SetupMode7Default(int ch, double hz, int stages, int fftPoints, int op1426, int op1464) override;
  AnaHw::Status SetupMode6(int ch, double hz, int stages, int op1424, int op1426) override;
  AnaHw::Status SetupMode3(int ch, double hz, int stages, int op1426) override;
  AnaHw::Status FetchOp1442(int* count, uint32_t* dst) override;

  AnaHw::Status SetChannelConfigA(int channel, int input, int offset, int second, double rate, double op1420) override;
  AnaHw::Status SetChannelFrequencies(int channel, double timeOffset, double second) override;
  AnaHw::Status SetChannelKind(int channel, int kind) override;
  AnaHw::Status SetChannelPair(double offset) override;
  AnaHw::Status SetChannelConfigB(int channel, double ddf1, int stages1, int op1424, int op1410, int x4, int a,
                            int b) override;
  AnaHw::Status ApplyChannelConfig(int ch) override;
  AnaHw::Status GetChannelConfig(int channel, int values[7], double* level, double* freqs) override;
  AnaHw::Status FetchDdfDataN(int ch, int room, float* dst, int* parts, int* count) override;
  AnaHw::Status SetDelayCalibration(int count, const double* values) override;

  AnaHw::Status SetPllLoopMode(int ch, int mode) override;
  AnaHw::Status SetPllThreshold(int ch, double threshold) override;
  AnaHw::Status SetPllFrequency(int ch, double hz) override;
  AnaHw::Status SetPllLoopFilter(int ch, double gain, double corner1, double corner2) override;
  AnaHw::Status GetPllLoopValues(int ch, double* gain, double* corner1, double* corner2) override;
  AnaHw::Status GetPllFrequency(int ch, double* hz) override;
  AnaHw::Status GetPllStatus(int ch, int* status) override;
  AnaHw::Status ClearPllStatus(int value) override;


  bool IsA31() override { return kind_ != 3; }
  double GetSampleRate() override;
  double GetScaleA() override;
  double GetScaleB() override;
  double GetScaleK() override;


  // The timers of the handler's waits (a test sets their clock).
  AnaHw::A3Deadlines& Clocks() { return clocks_; }

  // State a test reads.
  bool Initialised() const { return initialised_; }
  int Slot() const { return slot_; }
  int DecimationWaitCount() const { return waitCount_; }
  int ParamEntry(int index) const { return params_[index & 0xFF]; }
  bool Defer() const { return defer_; }
  bool Pending() const { return pending_; }

  // Keeps defer set for its life and restores the value it found; a
  // restored false flushes the pending apply.
  class DeferScope {
   public:
    explicit DeferScope(CA3DspCtrl& ctrl) : ctrl_(ctrl), saved_(ctrl.defer_) { ctrl.defer_ = true; }
    ~DeferScope();
    DeferScope(const DeferScope&) = delete;
    DeferScope& operator=(const DeferScope&) = delete;

   private:
    CA3DspCtrl& ctrl_;
    bool saved_;
  };

  // One channel's configuration record (SetChannelConfigA/B, kind).
  struct ChannelRecord {
    int channel = 0;
    double ddf1 = 0;
    int stages1 = 0;
    int offset = 0;
    int second = 0;
    double rate = 0;
    int rateStages = 0;
    double op1420 = 0;
    int kind = 0;
    int a = 0;
    int b = 0;
    int x3 = 0;
    int x4 = 0;
    int input = 0;
    bool firstDelay = false;
    bool secondDelay = false;
    float ownSlope = 0;
    float ownOffset = 0;
    float crossSlope = 0;
    float crossOffset = 0;
  };
  const ChannelRecord& Record(int channel) const { return records_[channel & 1]; }

 private:
  bool Ready() const { return initialised_ && drv_; }
  // The driver's code of a channel code (0, 1, 2 for both); false for
  // another code.
  static bool DrvChannel(int ch, uint32_t& code);
  // The channels of a code in order (0, 1 or both); false for another code.
  static bool Channels(int ch, std::vector<int>& channels);
  bool Op(uint32_t code, std::initializer_list<uint32_t> params = {}, A3OpWords* results = nullptr);
  uint32_t OpWord(uint32_t code, std::initializer_list<uint32_t> params, int mailbox);
  void Wait(uint32_t microseconds);
  void ApplyRequest();
  void Flush(bool force);
  void ChainReset();
  void ReleaseDriver();
  AnaHw::Status FetchStatus(uint32_t status);
  AnaHw::Status SelectInputs();
  uint16_t ReadKind();

  // DDF planning (A3DspChain.cpp).
  AnaHw::Status Replan(int ch);
  AnaHw::Status ReplanChannel(int channel);
  AnaHw::Status DirectPlan(int ch, int stages1, double f1, int stages2, double f2);
  AnaHw::Status ChannelSetFor(int ch, bool bothGiveZero, int& set);
  AnaHw::Status ConfigureChannel(int k);
  double RecordDelay(int j, int k) const;
  AnaHw::Status WriteSegTable(double start, double span, double f0, double rate, int blocks, int kind, int points);
  AnaHw::Status SetupWindowed(int ch, double hz, int stages, int mode, int op1424, int op1426, int op1464, double low,
                        double high);
  AnaHw::Status FetchDdf(int ch, uint32_t room, float* dst, int* parts, int* count);
  // The PN set-up's table (A3PnSetup.cpp).
  AnaHw::Status WritePnTables(const AnaHw::CA3MeasUtil& util, int window);

  IInstrDspEvent* events_;
  AnaHw::A3Deadlines clocks_;
  IanaAccess* access_ = nullptr;
  std::unique_ptr<IA3DspCtrlFunc> func_;
  std::unique_ptr<CA3DspDrv> drv_;
  bool flashReady_ = false;
  bool channelsReady_ = false;
  int slot_ = -1;
  uint16_t kind_ = 0;
  bool initialised_ = false;
  // The PN set-up of the last build.
  double pnStart_ = 0;
  double pnStop_ = 0;
  int pnBlocks_ = 0;
  int pnFewer_ = 0;
  int pnOffset_ = 0;
  int pnStages_ = 0;
  int lastMode_ = 3;
  bool pnChanged_ = true;
  bool segAverage_ = true;
  bool defer_ = false;
  bool pending_ = false;
  double targets_[2][2] = {};  // [channel][first, second]
  int params_[256] = {};
  int channelMode_ = 1;
  int inputs_[2] = {};
  std::vector<float> pnSegmentFrequencies_;
  int waitCount_ = 0;
  ChannelRecord records_[2];
  double timeOffset_[2] = {};
  double timeSecond_[2] = {};
  int op1424Values_[2] = {};
  int op1410Values_[2] = {};
  double ddfRealised_[2] = {};
  double pairOffset_ = 0;
  double pll_[2][3] = {{1.0, 500.0, 250.0}, {1.0, 500.0, 250.0}};
};
