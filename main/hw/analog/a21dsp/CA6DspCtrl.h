#pragma once
// The A6 handler of the host execution: carries the A6 commands out on the
// A6 board's registers (map in dspif/A6Fields.h) and is the measurement
// handlers' A6. Its host execution (DspHostParts) owns the one handler.
//
// Registers 16 to 19 and 5 are written through copies (field writes keep
// the other bits); register 48 and the serial DAC port (33) directly. On a
// board of type 6 the path bits exist and the high-pass, amplifier and AC
// gain fields do not (nor on boards of revision 1 or below); the revision-3
// flag of Open chooses the G1L encoding.
//
// Every per-channel operation refuses a channel other than 0 and 1, and
// the table operations a column outside 0..3, with E_FAIL and nothing
// written. Field writes inside a sequence are not reported.
//
// Thread: the thread that runs the command or a measurement worker; no
// lock of its own (commands run under the analog lock).
#include <array>

#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

class CA6DspCtrl final : public IA6DspCtrl {
 public:
  CA6DspCtrl();

#include "hw/analog/a21dsp/IA6DspCtrl_overrides.inc"

  AnaHw::Status ApplyG1hForPath(int32_t ch, bool low) override;
  AnaHw::Status RestartDcBlock(int32_t waitUs) override;
  AnaHw::Status SetIfDacTotal(int32_t ch, double total) override;
  bool IsNotType6() override { return notType6_; }

  AnaHw::Status UpdateRfBand(int32_t ch);       // slot 47
  AnaHw::Status ApplyOffsetCancel(int32_t ch);  // slot 48

 private:
  struct Channel {
    int32_t pathMode = 0;
    double frequency = 1e7;
    int32_t bandSelect = 0;
    int32_t band = 0;
    int32_t ocMode = 1;
    int32_t hpf = 0;
    int32_t famp = 10;
    double acGain = 0.0;
    // The offset-cancel table and its query state.
    int32_t column = 2;
    double gain = 0.0;
    int32_t gainType = 1;
    int32_t row = 0;
    int32_t offset = 0;
    A6Ctrl::OffsetTable table;
    // The DAC and switches now set.
    int32_t dac = 0;
    std::array<bool, 3> switches{};
  };
  struct Lookup {
    int32_t dac = 0;
    std::array<bool, 3> switches{};
    double kdc = 0.0;
  };

  Channel* ChannelOf(int32_t ch);
  // A stored setting of channel 0 or 1; any other channel fails.
  template <class T>
  AnaHw::Status ReadChannel(int32_t ch, T Channel::*field, T* out) {
    const Channel* c = ChannelOf(ch);
    if (!c) return ANA_E_FAIL;
    *out = c->*field;
    return ANA_S_OK;
  }
  bool Fielded() const { return notType6_ && revision_ > 1; }
  AnaHw::RegShadow& RfReg(int32_t ch) { return ch == 0 ? rf0_ : rf1_; }
  AnaHw::RegShadow& IfReg(int32_t ch) { return ch == 0 ? if0_ : if1_; }
  AnaHw::Status WriteField(AnaHw::RegShadow& reg, const std::optional<A6Ctrl::Field>& field);
  AnaHw::Status WriteBand(int32_t ch, int32_t band);
  AnaHw::Status WriteLowPass(int32_t ch, int32_t code);
  void WritePathBits(int32_t ch, int32_t mode);
  void WriteGainRow(int32_t ch);
  AnaHw::Status WriteHpf(int32_t ch);
  void WriteFamp(int32_t ch);
  void WriteAcGain(int32_t ch);
  bool LookupEntry(const Channel& c, int32_t column, double gain, int32_t type, Lookup& out) const;
  void OffsetStep(const Channel& c, int32_t offset, Lookup& out) const;
  Lookup Split(const Channel& c, double total) const;
  void WriteDac(int32_t ch, int32_t value);
  void WriteSwitches(int32_t ch, const std::array<bool, 3>& switches);

  bool pathChange_ = true;
  std::array<Channel, 2> channels_;
  int32_t dcBlock_ = 0;
  bool dividerEnable_ = false;
  int32_t dividerRange_ = 1;
  int32_t dividerRatio_ = 64;
  int32_t slot_ = 0;
  AnaHw::RegShadow rf0_{16};
  AnaHw::RegShadow rf1_{17};
  AnaHw::RegShadow if0_{18};
  AnaHw::RegShadow if1_{19};
  AnaHw::RegShadow dcBlockReg_{5};
  bool notType6_ = true;
  uint16_t revision_ = 0;
  bool revision3_ = true;
};
