#pragma once
// CA4Ctrl: the controller of one channel of the A4 board (IA4Ctrl). It owns
// the channel's configuration and calibration files, loads the PLL FPGA,
// and turns every other operation into one A4 DSP command through its
// builder (CA4DspCmd); a few go to the board registers directly. The
// factory of the hardware controllers makes one per channel.
//
// Files (folder names as the measurement controller gives them, plus):
// data "\a4\pllctrl.rbt"; calibration "\a4\a4ccPfd_ch1.csv" / "_ch2.csv",
// "\a4\a4_cal_ch1.xml" / "_ch2.xml", "\a4\a4_cfg.xml"; wait times
// "\waittime.xml". Bad or missing calibration data never fails LoadConfig:
// the defaults stay and the problem is reported as invalid calibration data;
// LoadConfig answers whether the board took the configuration it sends.
//
// A board id that cannot be read is answered with E_FAIL: no exception
// crosses the controller interface.
//
// Thread: the UI thread and the measurement controller; each command is one
// locked transaction of the transport, a read-modify-write of two commands
// is not atomic. No lock of its own.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hw/analog/a4/A4PfdFile.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A4Commands.h"

class CA4DspCmd;

// What LoadConfig sends with the PFD table: the fourteen values of the
// configuration command, in its order.
struct A4BoardConfig {
  int refmodeSettle = 100000;
  int samplerLocalSettle = 5000;
  int samplerLocal2Settle = 5000;
  int pretuneSettle = 0;
  int samplerPllSettle = 2000;
  bool frcn10M = true;
  std::array<int, 6> refAdj = {1310, 1310, 1310, 1310, 1310, 1310};
  int revision = 2;
  bool tempCorrection = true;
};

class CA4Ctrl final : public IA4Ctrl {
 public:
  explicit CA4Ctrl(int channel);
  ~CA4Ctrl() override;
  CA4Ctrl(const CA4Ctrl&) = delete;
  CA4Ctrl& operator=(const CA4Ctrl&) = delete;

  AnaHw::Status SetFolders(const wchar_t* dataFolder, const wchar_t* calibrationFolder, const wchar_t* waitTimeFolder) override;
  AnaHw::Status Initialize(IanaAccess* access, int slot) override;
  AnaHw::Status Preset() override;
  AnaHw::Status Close() override;
  AnaHw::Status LoadConfig() override;
  bool IsInstalled() override;
  AnaHw::Status SetChannelFrcnbw(int value, bool apply) override;
  AnaHw::Status GetChannelFrcnbw(int* value) override;
  AnaHw::Status SetChannelSamplerBw(int value, bool apply) override;
  AnaHw::Status GetChannelSamplerBw(int* value) override;
  AnaHw::Status SetChannelFrequency(double hz) override;
  AnaHw::Status GetFrequency(double* hz) override;
  AnaHw::Status SetFrequency(double channel0Hz, double channel1Hz) override;
  AnaHw::Status SetChannelVcxorefmode(bool on) override;
  AnaHw::Status GetChannelVcxorefmode(bool* on) override;
  AnaHw::Status SetChannelVcxoextref(bool on) override;
  AnaHw::Status GetChannelVcxoextrefSetting(bool* on) override;
  AnaHw::Status GetChannelVcxoextref(bool* on) override;
  AnaHw::Status SetChannelVcxoi2Ref(bool on) override;
  AnaHw::Status GetChannelVcxoi2Ref(bool* on) override;
  AnaHw::Status SelectChannel(int channel) override;
  AnaHw::Status GetSelectedChannel(int* channel) override;
  AnaHw::Status SetReg81(bool on) override;
  AnaHw::Status GetReg81(bool* on) override;
  AnaHw::Status GetFrcnRatio(double* ratio) override;
  AnaHw::Status GetPretuneValue(double* value) override;
  AnaHw::Status SetChannelVcxorefselect(int select) override;
  AnaHw::Status GetChannelVcxorefselect(int* select) override;
  AnaHw::Status SetChannelVcxointref(int value) override;
  AnaHw::Status GetChannelVcxointref(int* value) override;
  AnaHw::Status SetChannelVcxointa1(bool on) override;
  AnaHw::Status GetChannelVcxointa1(bool* on) override;
  AnaHw::Status SetChannelVcxointout(bool on) override;
  AnaHw::Status GetChannelVcxointout(bool* on) override;
  AnaHw::Status SetChannelVcxopllinteg(bool on) override;
  AnaHw::Status GetChannelVcxopllinteg(bool* on) override;
  AnaHw::Status SetChannelVcxopllbw(int value) override;
  AnaHw::Status GetChannelVcxopllbw(int* value) override;
  AnaHw::Status SetChannelVcxoefcshift(bool on) override;
  AnaHw::Status GetChannelVcxoefcshift(bool* on) override;
  AnaHw::Status GetStatus(int* status) override;
  AnaHw::Status ClearStatus() override;
  AnaHw::Status ExerciseAlc() override;
  AnaHw::Status GetChannelBdid(int* id) override;
  AnaHw::Status SetChannelDcbus(int code) override;
  AnaHw::Status GetDcBus(int* code) override;
  AnaHw::Status SetChannelFbus(int select) override;
  AnaHw::Status GetFBus(int* select) override;
  AnaHw::Status SetChannelAlccaldataA(const int* levels) override;
  AnaHw::Status GetChannelAlccaldataA(int* levels) override;
  AnaHw::Status SetChannelAlccaldataB() override;
  AnaHw::Status GetChannelAlccaldataB() override;
  AnaHw::Status SetChannelAlcalcfoutstat(int output, int state) override;
  AnaHw::Status GetAlcOutputState(int output, int* state) override;
  AnaHw::Status SetAlcDac(int output, int level) override;
  AnaHw::Status GetChannelAlcalcfadjust(int output, int* level) override;
  AnaHw::Status SetVcxoTuningDac(int value) override;
  AnaHw::Status GetChannelVcxoadjust(int* value) override;
  AnaHw::Status SetExtRefDirect(bool on) override;
  AnaHw::Status SetFreqSequence(int mask) override;
  AnaHw::Status GetFreqSequence(int* mask) override;
  AnaHw::Status SetChannelSamplerSynthloExecute(bool a, bool b, double hz) override;
  AnaHw::Status GetChannelStatusExtrefin(bool* on) override;
  AnaHw::Status GetChannelStatusVcxolock(bool* on) override;
  AnaHw::Status GetChannelStatusSmplplllock(bool* on) override;
  AnaHw::Status WriteRegByIndex(int index, int value) override;
  AnaHw::Status ReadRegByIndex(int index, int* value) override;

  // What LoadConfig last took (tests and the service pages).
  const std::vector<AnaHw::A4PfdRow>& PfdTable() const { return pfd_; }
  const A4BoardConfig& Config() const { return config_; }

 private:
  // The four writes of an ALC level (SetAlcDac); the first failure.
  AnaHw::Status WriteAlcLevel(int output, int level);
  std::wstring CalFile(const wchar_t* name) const;
  void SetDefaults();
  void LoadPfdTable();
  void LoadRefAdj();
  void LoadSettleTimes();
  void LoadBoardConfig();
  // The per-channel rule: no value writes the default into the file's
  // memory copy; one value serves both channels; channel 1 takes a second.
  double ChannelValue(const char* key, double def, const std::wstring& file) const;
  HRESULT SendConfig();
  AnaHw::Status PresetRegisters();
  bool LoadPllFpga();

  const int channel_;
  IanaAccess* access_ = nullptr;
  int slot_ = 0;
  bool installed_ = false;
  std::wstring dataFolder_;
  std::wstring calFolder_;
  std::wstring waitFolder_;
  std::vector<AnaHw::A4PfdRow> pfd_;
  A4BoardConfig config_;
  int sequence_ = 31;
  std::unique_ptr<CA4DspCmd> cmd_;
};
