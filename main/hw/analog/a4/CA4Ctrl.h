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
// the defaults stay and the problem is reported as invalid calibration data.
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

  HRESULT SetFolders(const wchar_t* dataFolder, const wchar_t* calibrationFolder, const wchar_t* waitTimeFolder) override;
  HRESULT Initialize(IanaAccess* access, int slot) override;
  HRESULT Preset() override;
  HRESULT Close() override;
  HRESULT LoadConfig() override;
  bool IsInstalled() override;
  HRESULT SetChannelFrcnbw(int value, bool apply) override;
  HRESULT GetChannelFrcnbw(int* value) override;
  HRESULT SetChannelSamplerBw(int value, bool apply) override;
  HRESULT GetChannelSamplerBw(int* value) override;
  HRESULT SetChannelFrequency(double hz) override;
  HRESULT GetFrequency(double* hz) override;
  HRESULT SetFrequency(double channel0Hz, double channel1Hz) override;
  HRESULT SetChannelVcxorefmode(bool on) override;
  HRESULT GetChannelVcxorefmode(bool* on) override;
  HRESULT SetChannelVcxoextref(bool on) override;
  HRESULT GetChannelVcxoextrefSetting(bool* on) override;
  HRESULT GetChannelVcxoextref(bool* on) override;
  HRESULT SetChannelVcxoi2Ref(bool on) override;
  HRESULT GetChannelVcxoi2Ref(bool* on) override;
  HRESULT SelectChannel(int channel) override;
  HRESULT GetSelectedChannel(int* channel) override;
  HRESULT SetReg81(bool on) override;
  HRESULT GetReg81(bool* on) override;
  HRESULT GetFrcnRatio(double* ratio) override;
  HRESULT GetPretuneValue(double* value) override;
  HRESULT SetChannelVcxorefselect(int select) override;
  HRESULT GetChannelVcxorefselect(int* select) override;
  HRESULT SetChannelVcxointref(int value) override;
  HRESULT GetChannelVcxointref(int* value) override;
  HRESULT SetChannelVcxointa1(bool on) override;
  HRESULT GetChannelVcxointa1(bool* on) override;
  HRESULT SetChannelVcxointout(bool on) override;
  HRESULT GetChannelVcxointout(bool* on) override;
  HRESULT SetChannelVcxopllinteg(bool on) override;
  HRESULT GetChannelVcxopllinteg(bool* on) override;
  HRESULT SetChannelVcxopllbw(int value) override;
  HRESULT GetChannelVcxopllbw(int* value) override;
  HRESULT SetChannelVcxoefcshift(bool on) override;
  HRESULT GetChannelVcxoefcshift(bool* on) override;
  HRESULT GetStatus(int* status) override;
  HRESULT ClearStatus() override;
  HRESULT ExerciseAlc() override;
  HRESULT GetChannelBdid(int* id) override;
  HRESULT SetChannelDcbus(int code) override;
  HRESULT GetDcBus(int* code) override;
  HRESULT SetChannelFbus(int select) override;
  HRESULT GetFBus(int* select) override;
  HRESULT SetChannelAlccaldataA(const int* levels) override;
  HRESULT GetChannelAlccaldataA(int* levels) override;
  HRESULT SetChannelAlccaldataB() override;
  HRESULT GetChannelAlccaldataB() override;
  HRESULT SetChannelAlcalcfoutstat(int output, int state) override;
  HRESULT GetAlcOutputState(int output, int* state) override;
  HRESULT SetAlcDac(int output, int level) override;
  HRESULT GetChannelAlcalcfadjust(int output, int* level) override;
  HRESULT SetVcxoTuningDac(int value) override;
  HRESULT GetChannelVcxoadjust(int* value) override;
  HRESULT SetExtRefDirect(bool on) override;
  HRESULT SetFreqSequence(int mask) override;
  HRESULT GetFreqSequence(int* mask) override;
  HRESULT SetChannelSamplerSynthloExecute(bool a, bool b, double hz) override;
  HRESULT GetChannelStatusExtrefin(bool* on) override;
  HRESULT GetChannelStatusVcxolock(bool* on) override;
  HRESULT GetChannelStatusSmplplllock(bool* on) override;
  HRESULT WriteRegByIndex(int index, int value) override;
  HRESULT ReadRegByIndex(int index, int* value) override;

  // What LoadConfig last took (tests and the service pages).
  const std::vector<AnaHw::A4PfdRow>& PfdTable() const { return pfd_; }
  const A4BoardConfig& Config() const { return config_; }

 private:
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
