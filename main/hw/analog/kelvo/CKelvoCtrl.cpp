// The downconverter controller: construction, connection, reset, the
// forwarding operations, identification and board tests.
#include "hw/analog/kelvo/CKelvoCtrl.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#include "base/ProgramContext.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/kelvo/CBdTest.h"
#include "hw/analog/kelvo/CKelvoChannel.h"
#include "hw/analog/kelvo/CKelvoCorr.h"
#include "hw/analog/kelvo/CKelvoCtrlPriv.h"
#include "hw/analog/kelvo/CMsgWnd.h"
#include "hw/analog/kelvo/KelvoStatus.h"
#include "kelvo/kelvo_codes.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace Kelvo {
namespace {

class CRealSleeper final : public ISleeper {
 public:
  void SleepMs(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

constexpr const char* kBoards[6] = {"A4", "A14", "A5", "A15", "A6", "A12"};

bool IsByte(int value) { return value >= 0 && value <= 255; }

ConnectionTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return ConnectionTime{static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
                        static_cast<std::uint16_t>(tm.tm_wday),        static_cast<std::uint16_t>(tm.tm_mday),
                        static_cast<std::uint16_t>(tm.tm_hour),        static_cast<std::uint16_t>(tm.tm_min),
                        static_cast<std::uint16_t>(tm.tm_sec),         static_cast<std::uint16_t>(ms)};
}

std::unique_ptr<CKelvoApi> MakeApi(const KelvoEnv& env) {
  const std::string name = env.deviceName.empty() ? std::string(kKelvoDeviceName) : env.deviceName;
  return std::make_unique<CKelvoApi>(std::make_unique<CKelvoChannel>(name.c_str()));
}

}  // namespace

std::shared_ptr<ISleeper> RealSleeper() { return std::make_shared<CRealSleeper>(); }

CKelvoCtrl::CKelvoCtrl(KelvoEnv env) : CKelvoCtrl(env, MakeApi(env)) {}

CKelvoCtrl::CKelvoCtrl(KelvoEnv env, std::unique_ptr<CKelvoApi> api)
    : env_(std::move(env)), api_(std::move(api)), s_(std::make_unique<Settings>()) {
  if (!env_.sleeper) env_.sleeper = RealSleeper();
  if (!env_.messages)
    env_.messages = [](const std::string& message, const std::string& title) -> std::unique_ptr<IMsgWnd> {
      return std::make_unique<CMsgWnd>(message, title);
    };
  for (int c = 0; c < 2; ++c) {
    a4Corr_[c] = std::make_unique<CA4Corr>();
    a5Corr_[c] = std::make_unique<CA5Corr>();
    a6Corr_[c] = std::make_unique<CA6Corr>();
  }
  a12Corr_ = std::make_unique<CA12Corr>();
  tests_[0] = std::make_unique<CA4Test>(*this, 0);
  tests_[1] = std::make_unique<CA4Test>(*this, 1);
  tests_[2] = std::make_unique<CA5Test>(*this, 0);
  tests_[3] = std::make_unique<CA5Test>(*this, 1);
  tests_[4] = std::make_unique<CA6Test>(*this);
  tests_[5] = std::make_unique<CA12Test>(*this);
}

CKelvoCtrl::~CKelvoCtrl() {
  if (api_->IsOpen()) IgnoreResult(api_->Disconnect(), Unchecked::kRestore);
}

void CKelvoCtrl::Defaults() { *s_ = Settings{}; }
void CKelvoCtrl::Sleep(unsigned ms) { env_.sleeper->SleepMs(ms); }

void CKelvoCtrl::ShowMessage(const std::string& text, unsigned ms) {
  std::unique_ptr<IMsgWnd> window = env_.messages(text, "Kelvox");
  Sleep(ms);
}

// Life cycle -----------------------------------------------------------------

// Switched on, it runs a check; a check that failed leaves it as it was,
// so that a refused switch reads back what the controller does.
AnaHw::Status CKelvoCtrl::SetAutoConnectionCheck(bool on) {
  const bool was = autoCheck_.exchange(on);
  if (!on || was) return kS_OK;
  bool unchanged = false;
  const AnaHw::Status checked = CheckConnection(&unchanged);
  if (FAILED(checked)) autoCheck_ = was;
  return checked;
}

AnaHw::Status CKelvoCtrl::SetFolders(const wchar_t* dataFolder, const wchar_t* configFolder) {
  dataFolder_ = dataFolder ? std::wstring(dataFolder).substr(0, 259) : L"";
  configFolder_ = configFolder ? std::wstring(configFolder).substr(0, 259) : L"";
  return kS_OK;
}

// Every step runs whatever the one before answered. An accessory that
// cannot be opened is not there (none on the bus, or it went away, whose
// handle cannot close either): no failure, the instrument goes on without
// it. One that opened answers for closing its old handle, its start and its
// reset.
AnaHw::Status CKelvoCtrl::Reinitialise() {
  AnaHw::FirstFailure steps;
  const bool wasOpen = IsConnected();
  const AnaHw::Status closed = Disconnect();
  const AnaHw::Status opened = Connect();
  if (IsConnected()) steps << (wasOpen ? closed : AnaHw::Status()) << opened << StartDevice();
  ProgramLogicIfNeeded();
  const AnaHw::Status reset = SetReset();
  if (IsConnected()) steps << reset;
  return steps.Result();
}

AnaHw::Status CKelvoCtrl::Initialize() {
  const AnaHw::Status result = Reinitialise();
  initialised_ = true;
  return result;
}

AnaHw::Status CKelvoCtrl::CheckConnection(bool* unchanged) {
  *unchanged = autoCheck_ && initialised_ && IsConnected() && HeaderUnchanged();
  if (!autoCheck_ || !initialised_ || *unchanged) return kS_OK;
  return Reinitialise();
}

// Without a configuration store in the context the lookup fails (E_FAIL)
// and the values stay.
AnaHw::Status CKelvoCtrl::LoadConfig() {
  if (!AnaConfig::PublishedStore(BrellContext::Current())) return kE_FAIL;
  const std::wstring file = configFolder_ + L"\\waittime.xml";
  // Microseconds; a time beyond the longest settle time is the default's.
  const auto settle = [&file](const char* key, double def) {
    const double value = GetAnaConfigValue(key, def, file);
    return AnaHw::CheckedSettleTime(key, value, def, file, AnaHw::SettleUnit::kMicroseconds);
  };
  yigWait_ = static_cast<int>(settle("KELVO_A4_WAIT_YIG_TUNE", 0));
  pllWait_ = static_cast<int>(settle("KELVO_A4_WAIT_PLL_CONVERGE", 20000));
  resetWait_ = static_cast<unsigned>(settle("KELVO_WAIT_AFTER_RESET", 100000));
  sequenceInAccessory_ = static_cast<int>(GetAnaConfigValue("KELVO_A12_SEQUENCE", 1, file));
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::UsbReset() { return Forward(api_->UsbReset()); }
bool CKelvoCtrl::IsConnected() { return api_->IsOpen(); }

AnaHw::Status CKelvoCtrl::Connect() {
  const bool was = IsConnected();
  const HRESULT hr = api_->Connect();
  if (hr >= 0 && !was && IsConnected()) connectionTime_ = LocalNow();
  return Forward(hr);
}

AnaHw::Status CKelvoCtrl::StartDevice() { return Forward(api_->Start()); }
AnaHw::Status CKelvoCtrl::Disconnect() { return Forward(api_->Disconnect()); }

// The logic is programmed when the accessory says it is not.
void CKelvoCtrl::ProgramLogicIfNeeded() {
  if (!IsConnected()) return;
  std::uint8_t state = 0;
  if (api_->ReadProgramState(state) >= 0 && state == 1) return;
  const std::wstring path = dataFolder_ + L"\\kelvo\\measctrl.xsvf";
  std::unique_ptr<IMsgWnd> window = env_.messages("Loading Kelvox A12 B'd PLD data ...", "Kelvox");
  const HRESULT hr = SetCpldload(path.c_str());
  if (window) window->SetMessage(hr < 0 ? "Fail to load data" : "Successfully loaded");
  Sleep(2000);
}

HRESULT CKelvoCtrl::YigExercise() {
  const unsigned w = static_cast<unsigned>(yigWait_ / 1000 + 50);
  auto both = [&](std::uint16_t value) {
    if (api_->SetA4Dac(0, 0, value) < 0 || api_->SetA4Dac(1, 0, value) < 0) return false;
    Sleep(w);
    return true;
  };
  for (int i = 0; i < 3; ++i)
    if (!both(400) || !both(3600)) return kE_FAIL;
  return both(400) ? kS_OK : kE_FAIL;
}

HRESULT CKelvoCtrl::A4DacDefaults(int channel) {
  const std::pair<int, std::uint16_t> dacs[] = {{0, 0}, {4, 2000}, {2, 2000}, {3, 2000}, {1, 2000}};
  for (const auto& [dac, value] : dacs)
    if (api_->SetA4Dac(channel, dac, value) < 0) return kE_FAIL;
  return kS_OK;
}

HRESULT CKelvoCtrl::A5DacDefaults(int channel) {
  const CA5Corr& corr = *a5Corr_[channel ? 1 : 0];
  if (api_->SetA5Dac(channel, 0, corr.GetVtuneDac()) < 0) return kE_FAIL;
  return Forward(api_->SetA5Dac(channel, 1, corr.GetDcOffsetDac()));
}

// At most ten passes of clearing the unlock flags, waiting and reading the
// PLL states; the oven of a channel still unlocked is checked.
HRESULT CKelvoCtrl::LockWait() {
  int locked[2] = {0, 0};
  for (int pass = 0; pass < 10; ++pass) {
    if (api_->ClearA5PllUnlock(0) < 0 || api_->ClearA5PllUnlock(1) < 0) return kE_FAIL;
    Sleep(resetWait_ / 1000);
    if (api_->GetA5PllState(0, locked[0]) < 0 || api_->GetA5PllState(1, locked[1]) < 0) return kE_FAIL;
    if (locked[0] && locked[1]) return kS_OK;
  }
  IgnoreResult(OvenCheck(!locked[0], !locked[1]), Unchecked::kStep);
  if (api_->ClearA5PllUnlock(0) < 0 || api_->ClearA5PllUnlock(1) < 0) return kE_FAIL;
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::SetReset() {
  Defaults();
  if (LoadConfig() < 0) return kE_FAIL;
  if (!IsConnected()) return kS_OK;
  if (api_->ResetDevice() < 0) return kE_FAIL;
  if (ReloadWhenChanged() < 0 && !eepromMessageShown_) {
    eepromMessageShown_ = true;
    ShowMessage("Failed to read correction or limit data from EEPROM.", 2000);
  }
  if (YigExercise() < 0) return kE_FAIL;
  if (api_->SetA12Dac(0, a12Corr_->GetEfc1Shift()) < 0 || api_->SetA12Dac(1, a12Corr_->GetEfc2Shift()) < 0)
    return kE_FAIL;
  for (int c = 0; c < 2; ++c)
    if (A5DacDefaults(c) < 0) return kE_FAIL;
  for (int c = 0; c < 2; ++c)
    if (A4DacDefaults(c) < 0) return kE_FAIL;
  if (api_->SetA6Idac(0, 2083) < 0 || api_->SetA6Idac(1, 2083) < 0) return kE_FAIL;
  const double f1 = s_->loFrequency[0], f2 = s_->loFrequency[1];
  s_->loFrequency[0] = s_->loFrequency[1] = 0.0;
  if (SetLoFrequencies(f1, f2) < 0) return kE_FAIL;
  if (LockWait() < 0) return kE_FAIL;
  return Forward(api_->UnmaskStatusFlags(0x7F));
}

// Forwarding operations --------------------------------------------------------

AnaHw::Status CKelvoCtrl::GetFwrevision(std::string& text) { return Forward(api_->GetFirmwareRevision(text)); }
AnaHw::Status CKelvoCtrl::WriteAuxByte(std::uint8_t value) { return Forward(api_->WriteAuxByte(value)); }
AnaHw::Status CKelvoCtrl::ReadAuxFlag(int& flag) { return Forward(api_->ReadAuxFlag(flag)); }
AnaHw::Status CKelvoCtrl::SetAregister(int address, int value) {
  if (!IsByte(address) || !IsByte(value)) return kE_FAIL;
  return Forward(api_->WriteRegister(static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(value)));
}
AnaHw::Status CKelvoCtrl::GetAregister(int address, std::uint8_t& value) {
  if (!IsByte(address)) return kE_FAIL;
  return Forward(api_->ReadRegister(static_cast<std::uint8_t>(address), value));
}
AnaHw::Status CKelvoCtrl::WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values) {
  return Forward(api_->WriteRegisters(count, addresses, values));
}
AnaHw::Status CKelvoCtrl::TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in) {
  return Forward(api_->TransferBytes(count, out, in));
}
AnaHw::Status CKelvoCtrl::WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) {
  return Forward(api_->WriteBlock(address, length, bytes));
}
AnaHw::Status CKelvoCtrl::ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) {
  return Forward(api_->ReadBlock(address, length, bytes));
}
AnaHw::Status CKelvoCtrl::ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) {
  return Forward(api_->ReadAuxBytes(a, b, c));
}
AnaHw::Status CKelvoCtrl::SetCpldload(const wchar_t* path) { return Forward(api_->LoadProgramFile(path)); }
AnaHw::Status CKelvoCtrl::SetA12Reset() {
  if (api_->SetA12Dac(0, a12Corr_->GetEfc1Shift()) < 0 || api_->SetA12Dac(1, a12Corr_->GetEfc2Shift()) < 0)
    return kE_FAIL;
  return Forward(api_->UnmaskStatusFlags(0x7F));
}
AnaHw::Status CKelvoCtrl::SetA12Eeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) {
  return Forward(api_->WriteEeprom(address, length, bytes));
}
AnaHw::Status CKelvoCtrl::GetA12Eeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) {
  return Forward(api_->ReadEeprom(address, length, bytes));
}
AnaHw::Status CKelvoCtrl::SetA12Dacefc1(int dac, std::uint16_t value) { return Forward(api_->SetA12Dac(dac, value)); }
AnaHw::Status CKelvoCtrl::GetA12Dacefc1(int dac, std::uint16_t& value) { return Forward(api_->GetA12Dac(dac, value)); }
AnaHw::Status CKelvoCtrl::GetFbusmeasure(int source, double& frequency, bool& overflow) {
  int flag = 0;
  const HRESULT hr = api_->MeasureA12Fbus(source, frequency, flag);
  overflow = flag != 0;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::GetA12DcbusMeasureA(int period, int points) {
  return Forward(api_->StartDcbusMeasure(period, points));
}
AnaHw::Status CKelvoCtrl::GetA12DcbusMeasureB(int& count, std::uint16_t* samples) {
  std::uint16_t n = 0;
  const HRESULT hr = api_->ReadDcbusData(n, samples);
  count = n;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::SetDcbusSelectA12(int source, bool exclusive) {
  if (exclusive) {
    s_->a4Dcbus[0] = s_->a4Dcbus[1] = s_->a5Dcbus[0] = s_->a5Dcbus[1] = s_->a6Dcbus = -1;
  }
  s_->a12Dcbus = source;
  return Forward(api_->SelectA12Dcbus(source, exclusive));
}
AnaHw::Status CKelvoCtrl::GetA12DcbusSelect(int& source) { return Forward(api_->GetA12DcbusSelect(source)); }
AnaHw::Status CKelvoCtrl::SetA12Refmode(int mode) {
  const std::uint16_t efc1 = mode ? a12Corr_->GetEfc1Shift() : a12Corr_->GetEfc1Normal();
  const std::uint16_t efc2 = mode ? a12Corr_->GetEfc2Shift() : a12Corr_->GetEfc2Normal();
  if (api_->SetA12Dac(0, efc1) < 0) return kE_FAIL;
  return Forward(api_->SetA12Dac(1, efc2));
}
AnaHw::Status CKelvoCtrl::GetStatusFlags(int& flags) {
  flags = 0;
  if (!IsConnected()) return kS_OK;
  std::uint8_t value = 0;
  const HRESULT hr = api_->GetStatusFlags(value);
  flags = value;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::SetA4ChannelReset(int channel) {
  if (api_->PresetA4(channel) < 0 || YigExercise() < 0) return kE_FAIL;
  return A4DacDefaults(channel);
}
AnaHw::Status CKelvoCtrl::GetA4ChannelBdid(int channel, int& id) {
  std::uint8_t value = 0;
  const HRESULT hr = api_->GetA4BoardId(channel, value);
  id = value;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::GetA4ChannelStatus(int channel, int& status) {
  std::uint8_t value = 0;
  status = 0;
  const HRESULT hr = api_->GetA4Status(channel, value);
  status = value;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::SetA4ChannelSamplerIf(int channel, int v) { return Forward(api_->SetSamplerIf(channel, v)); }
AnaHw::Status CKelvoCtrl::SetA4ChannelSamplerPolarity(int channel, int v) {
  return Forward(api_->SetSamplerPolarity(channel, v));
}
AnaHw::Status CKelvoCtrl::SetA4ChannelSamplerGain(int channel, int v) { return Forward(api_->SetSamplerLoopGain(channel, v)); }
AnaHw::Status CKelvoCtrl::SetA4ChannelSamplerBw(int channel, int v) { return Forward(api_->SetSamplerZeroFreq(channel, v)); }
AnaHw::Status CKelvoCtrl::SetA4ChannelSamplerReference(int channel, int v) {
  return Forward(api_->SetSamplerReference(channel, v));
}
AnaHw::Status CKelvoCtrl::SetA4ChannelAttout1(int channel, double dB) {
  return Forward(api_->SetOutputAtt1(channel, static_cast<int>(dB * 2)));
}
AnaHw::Status CKelvoCtrl::SetA4ChannelAttout2(int channel, double dB) {
  return Forward(api_->SetOutputAtt2(channel, static_cast<int>(dB * 2)));
}
AnaHw::Status CKelvoCtrl::SetA4ChannelAttsmpl(int channel, double dB) {
  return Forward(api_->SetSamplerAtt(channel, static_cast<int>(dB * 2)));
}
AnaHw::Status CKelvoCtrl::SetA4ChannelDacpretune(int channel, int dac, std::uint16_t value) {
  return Forward(api_->SetA4Dac(channel, dac, value));
}
AnaHw::Status CKelvoCtrl::GetA4ChannelDacpretune(int channel, int dac, std::uint16_t& value) {
  return Forward(api_->GetA4Dac(channel, dac, value));
}
AnaHw::Status CKelvoCtrl::SetA4ChannelFbusselect(int channel, int source) {
  return Forward(api_->SetA4Fbus(channel, source));
}
AnaHw::Status CKelvoCtrl::SetDcbusSelectA4(int channel, int source, bool exclusive) {
  if (exclusive) {
    s_->a4Dcbus[0] = s_->a4Dcbus[1] = s_->a5Dcbus[0] = s_->a5Dcbus[1] = s_->a6Dcbus = -1;
    s_->a12Dcbus = 15;
  }
  s_->a4Dcbus[channel ? 1 : 0] = source;
  return Forward(api_->SelectA4Dcbus(channel, source, exclusive));
}
AnaHw::Status CKelvoCtrl::GetDcbusSelectA4(int channel, int& source) {
  source = s_->a4Dcbus[channel ? 1 : 0];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::SetA4ChannelIrqmask(int channel, bool masked) {
  return Forward(api_->SetA4IrqMask(channel, masked));
}
AnaHw::Status CKelvoCtrl::GetChannelLofrequency(int channel, double& frequency) {
  frequency = s_->loFrequency[channel ? 1 : 0];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetChannelLolevel(int channel, double& level) {
  level = s_->loLevel[channel ? 1 : 0];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetChannelLobw(int channel, int& bandwidth) {
  bandwidth = s_->loBandwidth[channel ? 1 : 0];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::PulseA4IrqMask() { return Forward(api_->PulseA4IrqMask()); }
AnaHw::Status CKelvoCtrl::SetA5ChannelReset(int channel) {
  if (api_->PresetA5(channel) < 0 || A5DacDefaults(channel) < 0) return kE_FAIL;
  Sleep(100);
  return SetA5ChannelPllunlkclr(channel);
}
AnaHw::Status CKelvoCtrl::GetA5ChannelBdid(int channel, int& id) {
  std::uint8_t value = 0;
  const HRESULT hr = api_->GetA5BoardId(channel, value);
  id = value;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::SetA5ChannelPllunlkclr(int channel) { return Forward(api_->ClearA5PllUnlock(channel)); }
AnaHw::Status CKelvoCtrl::SetA5ChannelPllgain(int channel, int gain) { return Forward(api_->SetA5PllGain(channel, gain)); }
AnaHw::Status CKelvoCtrl::GetA5ChannelPllstate(int channel, bool& locked) {
  int state = 0;
  const HRESULT hr = api_->GetA5PllState(channel, state);
  locked = state == 1;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::SetA5ChannelPllloop(int channel, bool open) { return Forward(api_->SetA5PllLoop(channel, open)); }
AnaHw::Status CKelvoCtrl::SetA5ChannelReference(int channel, int reference) {
  return Forward(api_->SetA5Reference(channel, reference));
}
AnaHw::Status CKelvoCtrl::SetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t value) {
  return Forward(api_->SetA5Dac(channel, dac, value));
}
AnaHw::Status CKelvoCtrl::GetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t& value) {
  return Forward(api_->GetA5Dac(channel, dac, value));
}
AnaHw::Status CKelvoCtrl::SetDcbusSelectA5(int channel, int source, bool exclusive) {
  if (exclusive) {
    s_->a4Dcbus[0] = s_->a4Dcbus[1] = s_->a5Dcbus[0] = s_->a5Dcbus[1] = s_->a6Dcbus = -1;
    s_->a12Dcbus = 15;
  }
  s_->a5Dcbus[channel ? 1 : 0] = source;
  return Forward(api_->SelectA5Dcbus(channel, source, exclusive));
}
AnaHw::Status CKelvoCtrl::GetDcbusSelectA5(int channel, int& source) {
  source = s_->a5Dcbus[channel ? 1 : 0];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::SetA6Reset() {
  if (api_->PresetA6() < 0 || api_->SetA6Idac(0, 2083) < 0) return kE_FAIL;
  return Forward(api_->SetA6Idac(1, 2083));
}
AnaHw::Status CKelvoCtrl::GetA6Bdid(int& id) {
  std::uint8_t value = 0;
  const HRESULT hr = api_->GetA6BoardId(value);
  id = value;
  return Forward(hr);
}
AnaHw::Status CKelvoCtrl::SetA6ChannelGain1(int channel, int gain) {
  if (gain == 3) return kE_FAIL;
  s_->a6Gain1[channel ? 1 : 0] = gain;
  return Forward(api_->SetA6Gain1(channel, gain));
}
AnaHw::Status CKelvoCtrl::SetA6ChannelGain2(int channel, int gain) {
  if (gain == 3) return kE_FAIL;
  const int c = channel ? 1 : 0;
  s_->a6Gain2[c] = gain;
  return s_->a6Port[c] == 1 ? Forward(api_->SetA6Gain2(channel, gain)) : kS_OK;
}
AnaHw::Status CKelvoCtrl::SetA6ChannelDport(int channel, int port) {
  const int c = channel ? 1 : 0;
  s_->a6Port[c] = port;
  return Forward(api_->SetA6Gain2(channel, port == 2 ? 3 : s_->a6Gain2[c]));
}
AnaHw::Status CKelvoCtrl::SetA6ChannelAttenuator(int channel, int setting) {
  s_->a6Att[channel ? 1 : 0] = setting;
  return Forward(api_->SetA6Att(channel, setting));
}
AnaHw::Status CKelvoCtrl::SetA6ChannelIdac(int channel, std::uint16_t value) { return Forward(api_->SetA6Idac(channel, value)); }
AnaHw::Status CKelvoCtrl::GetA6ChannelIdac(int channel, std::uint16_t& value) {
  return Forward(api_->GetA6Idac(channel, value));
}
AnaHw::Status CKelvoCtrl::SetDcbusSelectA6(int source, bool exclusive) {
  if (exclusive) {
    s_->a4Dcbus[0] = s_->a4Dcbus[1] = s_->a5Dcbus[0] = s_->a5Dcbus[1] = -1;
    s_->a12Dcbus = 15;
  }
  s_->a6Dcbus = source;
  return Forward(api_->SelectA6Dcbus(source, exclusive));
}
AnaHw::Status CKelvoCtrl::GetA6DcbusSelect(int& source) {
  source = s_->a6Dcbus;
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::SetChannelMixerBias(int channel, double bias) {
  const int c = channel ? 1 : 0;
  const std::uint16_t dac = a6Corr_[c]->GetBiasDac(bias);
  s_->mixerBias[c] = bias;
  return Forward(api_->SetA6Idac(channel, dac));
}
AnaHw::Status CKelvoCtrl::GetChannelMixerBias(int channel, double& bias) {
  bias = s_->mixerBias[channel ? 1 : 0];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetChannelIfgain(int channel, int& gain) {
  gain = s_->ifGain[channel ? 1 : 0];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::SetDcbusClear() {
  s_->a4Dcbus[0] = s_->a4Dcbus[1] = s_->a5Dcbus[0] = s_->a5Dcbus[1] = s_->a6Dcbus = s_->a12Dcbus = -1;
  return Forward(api_->ClearDcbus());
}
AnaHw::Status CKelvoCtrl::GetReferenceModeValue(int& mode) {
  mode = s_->referenceMode;
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetOvenStatus(int& status, bool measure) {
  if (measure) IgnoreResult(OvenCheck(true, true), Unchecked::kStep);
  status = s_->ovenStatus;
  return kS_OK;
}

// Identification -----------------------------------------------------------------

AnaHw::Status CKelvoCtrl::GetDconverterIdn(std::string& out) {
  if (!IsConnected()) {
    out = "0,0,0,0";
    return kS_OK;
  }
  std::string revision;
  if (api_->GetFirmwareRevision(revision) < 0) revision.clear();
  out = "Maxtrel Technologies,Kelvox," + SerialText() + "," + revision;
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::GetConnectionTime(ConnectionTime& time) {
  time = connectionTime_;
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::GetSerialNumber(std::string& serial) {
  serial = IsConnected() ? SerialText() : std::string();
  return serial.empty() ? kE_FAIL : kS_OK;
}

AnaHw::Status CKelvoCtrl::GetProgramAndFormatInfo(int& program, int& correctionFormat, int& limitFormat) {
  std::uint8_t state = 0;
  const HRESULT hr = api_->ReadProgramState(state);
  program = state;
  std::int32_t format = 0;
  std::memcpy(&format, headerCache_.data() + 72, 4);
  correctionFormat = format;
  std::memcpy(&format, headerCache_.data() + 136, 4);
  limitFormat = format;
  return Forward(hr);
}

// Corrections ----------------------------------------------------------------------

AnaHw::Status CKelvoCtrl::SetCorrFrequency(int channel, double harmonic, int lowSide) {
  const int c = channel ? 1 : 0;
  const int att = s_->a6Att[c];
  a6Corr_[c]->SetMixing(harmonic, lowSide != 0, s_->a6Gain1[c] == 2, s_->a6Gain2[c] == 2, att > 4);
  s_->corrScale[c] = CA6Corr::AttenuatorScale(att);
  return kS_OK;
}
std::unique_ptr<CA6Conversion> CKelvoCtrl::CurrentA6Conversion(int channel) const {
  const int c = channel ? 1 : 0;
  return std::make_unique<CA6Conversion>(*a6Corr_[c], s_->a6Gain1[c] == 2, s_->a6Gain2[c] == 2, s_->a6Att[c]);
}
AnaHw::Status CKelvoCtrl::GetCorrValueA(int channel, double a, double, double& value) {
  const int c = channel ? 1 : 0;
  value = a6Corr_[c]->GetIfMixerValue(a) * s_->corrScale[c];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetCorrValueB(int channel, double a, double, double& value) {
  const int c = channel ? 1 : 0;
  value = a6Corr_[c]->GetIfPathValue(a) * s_->corrScale[c];
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetMinCorrFactors(int channel, double& rf, double& ifMixer) {
  const CA6Corr& corr = *a6Corr_[channel ? 1 : 0];
  rf = corr.GetMinRfCoef();
  ifMixer = corr.GetMinIfMixerCoef();
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetCorrValueC(int channel, double, double b, double& value) {
  value = a6Corr_[channel ? 1 : 0]->GetRfValue(b);
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetCorrValueD(int channel, double, double b, double& value) {
  value = a6Corr_[channel ? 1 : 0]->GetThruPathValue(b);
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::GetCorrFreqRange(int channel, double& minimum, double& maximum) {
  minimum = a6Corr_[channel ? 1 : 0]->GetMinRfCoef();
  maximum = a6Corr_[channel ? 1 : 0]->GetMinIfMixerCoef();
  return kS_OK;
}

HRESULT CKelvoCtrl::BothA6(void (CA6Corr::*setter)(bool), bool on) {
  for (auto& corr : a6Corr_) (corr.get()->*setter)(on);
  return kS_OK;
}
AnaHw::Status CKelvoCtrl::SetCorrectionStateRf(bool on) { return BothA6(&CA6Corr::SetStateRf, on); }
AnaHw::Status CKelvoCtrl::SetCorrectionStateIfmixer(bool on) { return BothA6(&CA6Corr::SetStateIfmixer, on); }
AnaHw::Status CKelvoCtrl::SetCorrectionStateIfgainA(bool on) { return BothA6(&CA6Corr::SetStateIfgainA, on); }
AnaHw::Status CKelvoCtrl::SetCorrectionStateIfgainB(bool on) { return BothA6(&CA6Corr::SetStateIfgainB, on); }
AnaHw::Status CKelvoCtrl::SetCorrectionStateIfatt(bool on) { return BothA6(&CA6Corr::SetStateIfatt, on); }
AnaHw::Status CKelvoCtrl::SetCorrectionStateThrupath(bool on) { return BothA6(&CA6Corr::SetStateThrupath, on); }
AnaHw::Status CKelvoCtrl::SetCorrectionStateIfpath(bool on) { return BothA6(&CA6Corr::SetStateIfpath, on); }

AnaHw::Status CKelvoCtrl::GetCorrectionDatavalid(bool& valid) {
  valid = a12Corr_->IsDataValid();
  for (int c = 0; c < 2; ++c)
    valid = valid && a4Corr_[c]->IsDataValid() && a5Corr_[c]->IsDataValid() && a6Corr_[c]->IsDataValid();
  return kS_OK;
}

// Board tests --------------------------------------------------------------------

CBdTest* CKelvoCtrl::BoardTest(const char* board) {
  for (int i = 0; i < 6; ++i)
    if (board && std::strcmp(board, kBoards[i]) == 0) return tests_[i].get();
  return nullptr;
}

AnaHw::Status CKelvoCtrl::SetTestexecute(bool& pass) {
  pass = true;
  if (!IsConnected()) return kS_OK;
  for (auto& test : tests_) pass = test->Execute() && pass;
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::GetTestpassfail(bool& pass) {
  pass = true;
  if (!IsConnected()) return kS_OK;
  for (auto& test : tests_) pass = pass && test->GetFailCode() == 0;
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::GetBoardTestFailBits(const char* board, int& bits) {
  bits = 0;
  CBdTest* test = IsConnected() ? BoardTest(board) : nullptr;
  if (test) bits = test->GetFailCode();
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::SetTestdisplayA4(const char* board, std::string& text) {
  text.clear();
  if (CBdTest* test = BoardTest(board)) test->Report(text);
  return kS_OK;
}

AnaHw::Status CKelvoCtrl::GetTestlimitDatavalid(bool& valid) {
  valid = true;
  for (auto& test : tests_) valid = valid && test->LimitsValid();
  return kS_OK;
}

}  // namespace Kelvo

std::unique_ptr<IKelvoCtrl> AnaHw::CreateKelvoCtrl() { return std::make_unique<Kelvo::CKelvoCtrl>(); }
