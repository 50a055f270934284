#pragma once
// CMeasTRDspCtrl: the transient engine of the host execution. A set-up
// routes channel 0 through the A6 RF divider and channel 1 through the A6
// IF path on a local oscillator, configures the A3 channels and keeps the
// state block that GetTrState answers; the data reads come from the A3.
// A kind or span code outside its table makes the set-up invalid (E_FAIL,
// nothing configured).
//
// Thread: the thread that runs the command (under the command mutex and
// the analog lock).
#include <cstdint>

#include "hw/analog/a21dsp/meas/MeasBoards.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/MeasDspRecords.h"

class CMeasDspCtrl;

namespace AnaHw::Meas {
// The wait at the end of a set-up until LoadTrTable sets it (microseconds).
inline constexpr int32_t kTrPresetSettleUs = 30000;
// The channel-1 IF offset of a span code at a carrier; false for a code
// outside 0..5.
bool TrIfOffset(int32_t spanCode, double carrierHz, double* offset);
// The A1 attenuator index of a level in dB (0..35 dB, 5 dB steps).
int32_t TrAttenuatorIndex(double db);
}  // namespace AnaHw::Meas

class CMeasTRDspCtrl {
 public:
  explicit CMeasTRDspCtrl(const AnaHw::Meas::MeasBoards& boards) : boards_(boards) {}

  void Initialize(const AnaHw::Meas::MeasBoards& boards);
  void Reset();
  AnaHw::Status LoadTable(int32_t n, const double* values);
  AnaHw::Status Setup(CMeasDspCtrl& meas, const AnaHw::Meas::TrSetup& rq);
  const AnaHw::Meas::TrState& State() const { return state_; }
  AnaHw::Status ReadData(int32_t n, float* values);
  AnaHw::Status ReadBlock(int32_t n, float* values);
  int32_t SettleWait() const { return settleUs_; }

 private:
  struct Channels {
    bool used0 = false;
    bool used1 = false;
    int32_t kind = 0;
  };
  static Channels ChannelsOf(const AnaHw::Meas::TrSetup& rq);
  void SetA4Loops(bool used1);
  void ApplyA3Channels(const AnaHw::Meas::TrSetup& rq, bool used0, bool used1);
  void SetupChannel0(const AnaHw::Meas::TrSetup& rq, int32_t kindCode);
  void SetupChannel1(CMeasDspCtrl& meas, const AnaHw::Meas::TrSetup& rq, int32_t kindCode);

  AnaHw::Meas::MeasBoards boards_;
  AnaHw::Meas::TrState state_{};
  int32_t settleUs_ = AnaHw::Meas::kTrPresetSettleUs;
};
