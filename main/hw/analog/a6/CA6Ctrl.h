#pragma once
// The A6 board's controller (two-channel IF board): most operations are
// A6 commands through the A6 builder; the board id, reset, serial DAC and
// its clear act on the registers directly (0 id, 1 reset, 33 the serial
// DAC port). The measurement controller sets the folders (the first kept,
// the second the calibration folder), initialises it with the board access
// and slot (which reads the board's type and revision), presets it (which
// first sends the offset-cancel tables of "\a6\a6_ch1.xml" and
// "\a6\a6_ch2.xml" under the calibration folder: 88 entries each, 66 on a
// type-6 board; a missing key or a list of another length is reported
// once through the analog event source, with " size" after the key for a
// length, and the preset answers E_FAIL without its command) and closes it.
// The configuration key A6_REVISION of ana_cfg.xml (default 3) chooses the
// G1L encoding.
//
// A channel outside 0 and 1 is a broken invariant of the callers: it is
// reported and answered with E_FAIL, nothing sent; so is a frequency
// outside 9e6 to 8e9 Hz. Encoders that refuse a value answer E_FAIL and
// send nothing.
//
// Thread: the measurement controller's thread and the service commands'
// (the UI thread); the transport serialises the commands.
#include <array>
#include <memory>
#include <string>

#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/common/ana_status.h"

class CA6DspCmd;

class CA6Ctrl final : public IA6CtrlEx {
 public:
  CA6Ctrl();
  ~CA6Ctrl() override;

  HRESULT SetFolders(const wchar_t* firstFolder, const wchar_t* calibrationFolder) override;
  HRESULT Initialize(IanaAccess* access, int slot) override;
  HRESULT Preset() override;
  HRESULT Close() override;
  HRESULT LoadConfig() override;
  HRESULT GetChannelFunctionalRfband(int ch, int* band) override;
  HRESULT SetChannelFunctionalIflpf(int ch, int column, bool apply) override;
  HRESULT GetChannelFunctionalIflpf(int ch, int* column) override;
  HRESULT SetChannelIfhpf(int ch, int setting) override;
  HRESULT GetChannelIfhpf(int ch, int* setting) override;
  HRESULT SetChannelIffamp(int ch, int setting) override;
  HRESULT GetChannelIffamp(int ch, int* setting) override;
  HRESULT SetChannelIfacgain(int ch, double gain) override;
  HRESULT GetChannelIfacgain(int ch, double* gain) override;
  HRESULT SetDcblock(int mode) override;
  HRESULT GetDcblock(int* mode) override;
  HRESULT SetChannelFunctionalIfgain(int ch, double gain, int gainType, bool apply) override;
  HRESULT GetChannelFunctionalIfgain(int ch, double* gain, int* gainType) override;
  HRESULT SetPnenpathchange(bool on) override;
  HRESULT GetPnenpathchange(bool* on) override;
  HRESULT GetBdid(int* id) override;
  HRESULT SetReset(bool on) override;
  HRESULT SetChannelRfband(int ch, int band) override;
  HRESULT SetChannelRfpfd(bool on) override;
  HRESULT SetChannelRfdivlow(int ratio) override;
  HRESULT SetChannelRfdivhigh(int ratio) override;
  HRESULT SetChannelRfdivoff() override;
  HRESULT SetChannelIflpf(int ch, int code) override;
  HRESULT SetChannelIfg1H(int ch, int setting) override;
  HRESULT SetChannelIfg1L(int ch, int setting) override;
  HRESULT SetChannelIfg2(int ch, int setting) override;
  HRESULT SetChannelIfg3(int ch, int setting) override;
  HRESULT SetChannelIfextendStatus(int ch, bool on) override;
  HRESULT SetChannelIfdacRef3(int channelFlag, bool on) override;
  HRESULT SetChannelIfdacRef2(int channelFlag, bool on) override;
  HRESULT SetChannelIfdacRef1(int channelFlag, bool on) override;
  HRESULT WriteIfdacDirect(int channelFlag, int value) override;
  HRESULT SetDacclear() override;
  HRESULT SetDcbusSelect(int code) override;
  HRESULT SetChannelOfscancelTableParameterLpf(int ch, int column) override;
  HRESULT SetChannelOfscancelTableParameterGain(int ch, double gain, int gainType) override;
  HRESULT SetChannelOfscancelTableParameterSval(int ch, int offset) override;
  HRESULT GetChannelOfscancelTableValueSwvref(int ch, int which, bool* on) override;
  HRESULT GetChannelOfscancelTableValueVdac(int ch, int* code) override;
  HRESULT GetChannelOfscancelTableValueGifga(int ch, double* value) override;
  HRESULT GetChannelOfscancelVref(int ch, int which, double* value) override;
  HRESULT SetChannelFunctionalRfband(int ch, int band) override;
  HRESULT SetChannelIfdac(int ch, int value, bool ref1, bool ref2, bool ref3) override;
  HRESULT GetChannelIfdac(int ch, int* value, bool* ref1, bool* ref2, bool* ref3) override;
  HRESULT SetChannelPathMode(int ch, int mode) override;
  HRESULT GetChannelPathMode(int ch, int* mode) override;
  HRESULT SetChannelRfbandSelect(int ch, int selection) override;
  HRESULT GetChannelRfbandSelect(int ch, int* selection) override;
  HRESULT SetChannelFrequency(int ch, double hz) override;
  HRESULT GetChannelFrequency(int ch, double* hz) override;
  HRESULT SetChannelRfdivEnable(int ch, bool on) override;
  HRESULT GetChannelRfdivEnable(int ch, bool* on) override;
  HRESULT SetChannelRfdiv(int ch, int range, int ratio) override;
  HRESULT GetChannelRfdiv(int ch, int* range, int* ratio) override;
  HRESULT SetChannelOfscancelMode(int ch, int mode) override;
  HRESULT GetChannelOfscancelMode(int ch, int* mode) override;
  HRESULT SetChannelOfscancelOffset(int ch, int steps) override;
  HRESULT GetChannelOfscancelOffset(int ch, int* steps) override;
  HRESULT CalcChannelOfscancelSteps(int ch, double volts, int column, double gain, int gainType, int* steps) override;
  HRESULT SelectDcbus(int code) override;

  bool IsNotType6() const { return notType6_; }

 private:
  struct Query {
    int column = 0;
    int gainType = 1;
    double gain = 0.0;
    int offset = 0;
  };
  HRESULT LoadChannel(int ch);
  HRESULT ModifyRf(int ch, int mask, int value);
  HRESULT ModifyIf(int ch, int mask, int value);
  HRESULT SetRef(int channelFlag, bool on, int mask1, int mask0);
  void WriteSerial(uint16_t value);
  // The offset-cancel entry of the channel's stored query.
  HRESULT LookupQuery(int ch, int* dac, bool (&refs)[3], double* kdc);
  bool Revision3() const;

  std::wstring firstFolder_;
  std::wstring calibrationFolder_;
  std::array<Query, 2> query_{};
  IanaAccess* access_ = nullptr;
  int slot_ = -1;
  std::unique_ptr<CA6DspCmd> cmd_;
  bool notType6_ = true;
  int revision_ = 0;
};
