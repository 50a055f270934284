// The measurement controller's life cycle: construction, folders, the board
// check, Open, Reset, Close, the configuration and calibration loads.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "anapci/IanaAccess.h"
#include "base/IInstrEvent.h"
#include "base/brell_ver.h"
#include "fs/home.h"
#include "hw/analog/CFllCorr.h"
#include "hw/analog/CTRCalcParam.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/selftest/IAnlgTest.h"
#include "win/win.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// Board order of the check: A1, A2, A3, A4, A5 (the A4 of channel 2), A6.
constexpr int kA1 = 0, kA2 = 1, kA3 = 2, kA4 = 3, kA5 = 4, kA6 = 5;
constexpr int kSlots[2][6] = {{4, 6, 1, 2, 3, 5}, {4, 3, 1, 2, 6, 5}};

// The identification codes each board answers with (bits 0..3 of
// register 0 after writing 7 to it).
bool IdFits(int board, uint32_t id) {
  switch (board) {
    case kA1: return id == 1;
    case kA2: return id == 2;
    case kA3: return id == 3 || id == 9;
    case kA4:
    case kA5: return id == 4 || id == 8 || id == 10;
    default: return id == 6 || id == 11;
  }
}

std::vector<AnaHw::DconvSubband> DefaultSubbands() {
  return {{1, 3.6e9, 750e6, 150e6, 35e6, 1},  {1, 4.9e9, 750e6, 150e6, 35e6, 0},
          {1, 10e9, 775e6, 150e6, 35e6, 0},   {3, 10e9, 875e6, 100e6, 85e6, 1},
          {3, 15.5e9, 775e6, 100e6, 85e6, 0}, {3, 26.5e9, 875e6, 100e6, 85e6, 0}};
}

IA1Ctrl* A1() {
  IA1Ctrl* out = nullptr;
  IgnoreResult(GetA1Ctrl(&out), Unchecked::kReadBack);
  return out;
}
IA2Ctrl* A2() {
  IA2Ctrl* out = nullptr;
  IgnoreResult(GetA2Ctrl(&out), Unchecked::kReadBack);
  return out;
}
IA3Ctrl* A3() {
  IA3Ctrl* out = nullptr;
  IgnoreResult(GetA3Ctrl(&out), Unchecked::kReadBack);
  return out;
}
IA4Ctrl* A4(int channel) {
  IA4Ctrl* out = nullptr;
  IgnoreResult(GetA4Ctrl(channel, &out), Unchecked::kReadBack);
  return out;
}
IA6Ctrl* A6() {
  IA6Ctrl* out = nullptr;
  IgnoreResult(GetA6Ctrl(&out), Unchecked::kReadBack);
  return out;
}
IAnlgEvent* Events() {
  IAnlgEvent* out = nullptr;
  IgnoreResult(GetAnlgEvent(&out), Unchecked::kReadBack);
  return out;
}
IAnlgTest* SelfTest() {
  IAnlgTest* out = nullptr;
  IgnoreResult(GetAnlgTest(&out), Unchecked::kReadBack);
  return out;
}

// The hardware layer names its files as instrument names ("\syscal\...",
// backslashes, relative to the home); a host folder inside the home is
// turned into that form so that file names can be appended to it.
std::wstring InstrumentFolder(const wchar_t* folder) {
  const std::wstring text = folder ? folder : L"";
  if (!text.starts_with(L"/")) return text;
  const std::filesystem::path home = torva_fs::InstrumentHome().lexically_normal();
  const std::filesystem::path relative = std::filesystem::path(text).lexically_normal().lexically_relative(home);
  if (relative.empty() || relative.native().starts_with("..")) return text;
  if (relative == ".") return L"";
  std::wstring out;
  for (const auto& part : relative) out += L"\\" + part.wstring();
  return out;
}

// The configuration value, written into the loaded document when absent.
double OrCreate(const char* key, double def, const std::wstring& file = {}) {
  return AnaHw::GetAnaConfigValueOrCreate(key, def, file);
}

}  // namespace

CMeasCtrl::CMeasCtrl(AnaHw::MeasCtrlEnv env)
    : env_(std::move(env)),
      clock_(env_.clock ? env_.clock : std::shared_ptr<AnaHw::IMeasClock>(AnaHw::MakeSteadyMeasClock())),
      dsp_(std::make_unique<CMeasDspCmd>(env_.transport)),
      fp_(std::make_unique<CMeasFPDspCmd>(env_.transport)),
      outputDelay_(*clock_),
      boards_{{{"A1", 255, false}, {"A2", 255, false}, {"A3", 255, false},
               {"A4", 255, false}, {"A5", 255, false}, {"A6", 255, false}}} {
  for (int ch = 0; ch < 2; ++ch) {
    ifCorr_[ch] = std::make_unique<CIfCorr>();
    rfCorr_[ch] = std::make_unique<CRfCorr>();
    pllCorr_[ch] = std::make_unique<CPllCorr>();
    fllCorr_[ch] = std::make_unique<CFllCorr>();
    if (!brell_ver_is_model_rev_b()) {
      ifCorr_[ch]->SetLayout(1);
      rfCorr_[ch]->SetLayout(1);
    }
  }
  for (auto& grid : grids_) grid = std::make_unique<CTRCalcParam>();
  SetTrDsp(dsp_.get());
  for (auto& table : subbands_) table = DefaultSubbands();
  pnCal_.fill(true);
  amCal_.fill(true);
  if (!env_.exitProcess) env_.exitProcess = [](int code) { std::exit(code); };
  if (!env_.ask)
    env_.ask = [](const std::string& text, const char* caption) {
      return MessageBox(nullptr, text.c_str(), caption, MB_OKCANCEL | MB_ICONWARNING);
    };
}

CMeasCtrl::~CMeasCtrl() = default;

void CMeasCtrl::Log(const char* step) {
  AnaDbgOut::IAnaDbgOut& out = GetDbgOut("init_log.txt");
  out.Write(std::string(step) + "\n");
  out.Flush();
}

IKelvoCtrl* CMeasCtrl::Kelvo() {
  IKelvoCtrl* kelvo = nullptr;
  IgnoreResult(GetKelvoCtrl(&kelvo), Unchecked::kReadBack);
  return kelvo;
}

IKelvoCtrl* CMeasCtrl::ConnectedKelvo() {
  IKelvoCtrl* kelvo = Kelvo();
  return kelvo && kelvo->IsConnected() ? kelvo : nullptr;
}

AnaHw::Status CMeasCtrl::Init(const wchar_t* programFolder, const wchar_t* dataRootFolder, const wchar_t* configFolder) {
  const std::wstring program = InstrumentFolder(programFolder);
  const std::wstring data = InstrumentFolder(dataRootFolder);
  calFolder_ = data + L"\\syscal";
  configFolder_ = InstrumentFolder(configFolder);
  const std::wstring limit = data + L"\\limit";
  TrInit(program, calFolder_, configFolder_);
  const wchar_t* p = program.c_str();
  const wchar_t* cal = calFolder_.c_str();
  const wchar_t* config = configFolder_.c_str();
  if (IA3Ctrl* a3 = A3()) IgnoreResult(a3->SetFolders(p, cal, config), Unchecked::kStep);
  if (IA1Ctrl* a1 = A1()) IgnoreResult(a1->SetFolders(p, cal), Unchecked::kStep);
  if (IA2Ctrl* a2 = A2()) IgnoreResult(a2->SetFolders(cal, config), Unchecked::kStep);
  for (int ch = 0; ch < 2; ++ch)
    if (IA4Ctrl* a4 = A4(ch)) IgnoreResult(a4->SetFolders(p, cal, config), Unchecked::kStep);
  if (IA6Ctrl* a6 = A6()) IgnoreResult(a6->SetFolders(p, cal), Unchecked::kStep);
  if (IKelvoCtrl* kelvo = Kelvo()) IgnoreResult(kelvo->SetFolders(p, config), Unchecked::kStep);
  if (IAnlgTest* test = SelfTest()) IgnoreResult(test->SetFolder(limit.c_str()), Unchecked::kStep);
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::SetAnaAccess(IanaAccess* access) {
  access_ = access;
  PublishAnaAccess(access);
  return ANA_S_OK;
}

// The boards answer their identification in register 0 once 7 is written
// to it; a board that does not answer (or answers another id) is missing,
// and the user decides whether the program goes on.
void CMeasCtrl::CheckBoards() {
  const bool swapped = GetAnaConfigValue("SWAP_A2A5", 0) != 0;
  std::string missing;
  for (int b = 0; b < 6; ++b) {
    AnaHw::BoardSlot& board = boards_[b];
    board.slot = kSlots[swapped ? 1 : 0][b];
    uint32_t value = 0;
    const bool read = access_ && access_->WriteReg(board.slot, 0, 7) && access_->ReadReg(board.slot, 0, &value);
    board.found = IdFits(b, read ? value & 0xF : 0);
    if (!board.found) missing += std::string(board.name) + " is not found in slot " + std::to_string(board.slot) + "\n";
  }
  if (missing.empty()) return;
  missing += "\nContinue this program?\n";
  if (env_.ask(missing, "BOARD REV ID") != IDOK) env_.exitProcess(1);
}

// Every step runs whatever the one before answered; the answer is the
// first failure of the downconverter's initialisation, the DSP's and the
// FP's, and the measurement's defaults (a board whose own initialisation
// fails says so when it is used).
AnaHw::Status CMeasCtrl::Open(IInstrEvent* sink) {
  Log("Check analog board ID and Revision");
  CheckBoards();
  Log("Initializing Kelvo...");
  IKelvoCtrl* kelvo = Kelvo();
  AnaHw::FirstFailure steps;
  if (kelvo) steps << kelvo->Initialize();
  Log("Initializing Kelvo event handler...");
  if (IAnlgEvent* events = Events()) events->Start(access_, kelvo, sink);
  dconvInUse_ = false;
  dconvInput_ = 1;
  dconvMixer_ = 0;
  InitDefaults();
  struct Step {
    const char* text;
    int board;
  };
  for (const Step& s : {Step{"Initializing A3...", kA3}, Step{"Initializing A2...", kA2},
                        Step{"Initializing A4(1)...", kA4}, Step{"Initializing A4(2)...", kA5},
                        Step{"Initializing A1...", kA1}, Step{"Initializing A6...", kA6}}) {
    Log(s.text);
    const int slot = boards_[s.board].slot;
    switch (s.board) {
      case kA3:
        if (IA3Ctrl* a3 = A3()) IgnoreResult(a3->Initialize(access_, slot), Unchecked::kStep);
        break;
      case kA2:
        if (IA2Ctrl* a2 = A2()) IgnoreResult(a2->Initialize(access_, slot), Unchecked::kStep);
        break;
      case kA4:
        if (IA4Ctrl* a4 = A4(0)) IgnoreResult(a4->Initialize(access_, slot), Unchecked::kStep);
        break;
      case kA5:
        if (IA4Ctrl* a4 = A4(1)) IgnoreResult(a4->Initialize(access_, slot), Unchecked::kStep);
        break;
      case kA1:
        if (IA1Ctrl* a1 = A1()) IgnoreResult(a1->Initialize(access_, slot), Unchecked::kStep);
        break;
      default:
        if (IA6Ctrl* a6 = A6()) IgnoreResult(a6->Initialize(access_, slot), Unchecked::kStep);
        break;
    }
  }
  Log("Initializing DSP control...");
  steps << dsp_->InitDsp() << fp_->InitFp();
  TrOpen();
  Log("Reset measurement");
  steps << ApplyMeasDefaults();
  return steps.Result();
}

// The values that Open and every Reset start from.
void CMeasCtrl::InitDefaults() {
  loFreq_ = {2.975e9, 2.975e9};
  loLevel_ = {};
  ifGain_ = {};
  biasCurrent_ = {};
  biasOn_ = {};
  ifDelta_[0] = ifDelta_[1] = 0;
  inputAttenuation_ = spareParam_ = triggerSource_ = 1;
  forceInternalRef_ = false;
  ref1External_ = ref2External_ = 0;
  fLocalCorrOn_ = false;
  pnFreqBand_ = 3;
  pnNoiseGain_ = 20.0;
  pnIfRange_ = 0;
  pnAttenuation_[0] = -1;
  pnAttenuation_[1] = 0;
  pnPointCount_ = bbPointCount_ = amPointCount_ = 1;
  pnEnbw_ = true;
  pnModeFlag_ = false;
  pnCalDisp_ = bbCalDisp_ = amCalDisp_ = 1;
  pnPrescalerDiv_ = 1;
  pnPrescalerPower_ = 0.0;
  pnSpur100MMode_ = 0;
  pnSpur100MShift_ = 8;
  amFastMeas_ = false;
  amFirstSweep_ = true;
  lockInValues_[0] = 1000.0;
  lockInValues_[1] = 125e6;
  lockInValues_[2] = 3e9;
  pllLoop_ = {1e8, 5000, 1000, 100, 1000, 350, 10, 50, 50, 20};
  tau_ = 2e-8;
  afterPll_[0] = 1000;
  afterPll_[1] = 62.5e6;
  nfLogMode_ = false;
  nfLogChannel_ = 0;
  nfLogResolution_ = 10;
  nfLogW_.clear();
  nfLogN1_.clear();
  nfLogN_.clear();
  nfMeasChannel_ = 0;
  nfMeasTime_ = 10000;
  nfMeasResolution_ = 10;
  nfMeas_.clear();
}

// Through the interface, so that the stored values and the DSP agree.
// Every step runs; the first the DSP did not take is the answer.
AnaHw::Status CMeasCtrl::ApplyMeasDefaults() {
  AnaHw::FirstFailure steps;
  steps << SetInputAttenuation(1) << SetPnNoiseGain(pnNoiseGain_)
        << SetPnAttenuation(pnAttenuation_[0], pnAttenuation_[1]) << dsp_->SetPllBandwidth(pllLoop_);
  return steps.Result();
}

// Every step runs whatever the ones before answered, so that a board that
// did not reset leaves the others reset; the first step a board or the
// downconverter did not take is the answer (the reset's caller reports
// it). The self test's limits are a file: a bad entry reports itself.
AnaHw::Status CMeasCtrl::Reset() {
  InitDefaults();
  AnaHw::FirstFailure steps;
  if (IA3Ctrl* a3 = A3()) steps << a3->Preset();
  if (IA2Ctrl* a2 = A2()) steps << a2->Preset();
  if (IA4Ctrl* a4 = A4(0)) steps << a4->Preset();
  if (IA4Ctrl* a4 = A4(1); a4 && boards_[kA5].found) steps << a4->Preset();
  if (IA1Ctrl* a1 = A1()) steps << a1->Preset();
  if (IA6Ctrl* a6 = A6()) steps << a6->Preset();
  if (IKelvoCtrl* kelvo = Kelvo()) steps << kelvo->SetReset();
  const AnaHw::Status calibration = LoadCalibration();
  calibrationRefused_ = FAILED(calibration);
  steps << calibration << dsp_->ResetDsp() << fp_->ResetFp();
  TrReset();
  const AnaHw::Status defaults = ApplyMeasDefaults();
  defaultsRefused_ = FAILED(defaults);
  steps << defaults;
  if (firstReset_) {
    firstReset_ = false;
    if (IAnlgTest* test = SelfTest()) IgnoreResult(test->LoadLimits(), Unchecked::kReported);
  }
  return steps.Result();
}

AnaHw::Status CMeasCtrl::Close() {
  if (IA3Ctrl* a3 = A3()) IgnoreResult(a3->Close(), Unchecked::kStep);
  if (IA2Ctrl* a2 = A2()) IgnoreResult(a2->Close(), Unchecked::kStep);
  if (IA1Ctrl* a1 = A1()) IgnoreResult(a1->Close(), Unchecked::kStep);
  IgnoreResult(fp_->CloseFp(), Unchecked::kStep);
  if (IAnlgEvent* events = Events()) events->Stop();
  return ANA_S_OK;
}

// Every board's configuration and the calibration are read and sent again,
// whatever one of them answers; the answer is the first that failed.
AnaHw::Status CMeasCtrl::ReloadConfig() {
  CloseAnaConfigFile(WaitTimeFile());
  AnaHw::FirstFailure steps;
  if (IA1Ctrl* a1 = A1()) steps << a1->LoadConfig();
  if (IA2Ctrl* a2 = A2()) steps << a2->LoadConfig();
  if (IA3Ctrl* a3 = A3()) steps << a3->LoadConfig();
  if (IA4Ctrl* a4 = A4(0)) steps << a4->LoadConfig();
  if (IA4Ctrl* a4 = A4(1); a4 && boards_[kA5].found) steps << a4->LoadConfig();
  if (IA6Ctrl* a6 = A6()) steps << a6->LoadConfig();
  steps << LoadCalibration();
  if (IKelvoCtrl* kelvo = Kelvo()) steps << kelvo->LoadConfig();
  return steps.Result();
}

AnaHw::Status CMeasCtrl::GetWaitTime(std::string key, double* value) {
  *value = GetAnaConfigValue(key, 0, WaitTimeFile());
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::ReloadWaitTimes() {
  CloseAnaConfigFile(WaitTimeFile());
  return ANA_S_OK;
}

// The loop parameters, the correction files of both channels and the RF
// reference levels. A missing calibration entry is reported once (file and
// tag: its own error) and ends the load, the corrections left unloaded then
// correcting by 1.0 and the levels not sent; the answer is the first value
// the DSP did not take.
AnaHw::Status CMeasCtrl::LoadCalibration() {
  const std::wstring wait = WaitTimeFile();
  // The waits of the lock-in sequence, in microseconds; a time beyond the
  // longest settle time is the default's.
  const auto settle = [&wait](const char* key, double def) {
    return AnaHw::CheckedSettleTime(key, OrCreate(key, def, wait), def, wait, AnaHw::SettleUnit::kMicroseconds);
  };
  const double loop[18] = {
      OrCreate("PN_PLL_WB_FZ1_COEF", 0.25),        OrCreate("PN_PLL_WB_FZ2_COEF", 0.125),
      OrCreate("PN_PLL_NB_FZ1_COEF", 0.25),        OrCreate("PN_PLL_NB_FZ2_COEF", 0.125),
      OrCreate("PN_PLL_LOCAL_FORCE_WB_SW", 0),     OrCreate("PN_FLL_FZ1_COEF", 100),
      settle("PN_PLL_WAIT_RFCHK_PWR", 100),        settle("PN_PLL_WAIT_RFCHK_FREQ", 100),
      settle("PN_PLL_WAIT_IFCAR_DCPRE", 20000),    settle("PN_PLL_WAIT_IFCAR_IFCAR", 100000),
      settle("PN_PLL_WAIT_LOCKIN_WB_ANA", 20000),  settle("PN_PLL_WAIT_LOCKIN_WB_PLL", 2000),
      settle("PN_PLL_WAIT_LOCKIN_NB1_ANA", 2000),  settle("PN_PLL_WAIT_LOCKIN_NB1_PLL", 10000),
      settle("PN_PLL_WAIT_LOCKIN_NB_ANA", 2000),   settle("PN_PLL_WAIT_LOCKIN_NB_PLL", 10000),
      settle("PN_FLL_WAIT_SCALE_MEAS_PRE", 0),     settle("PN_FLL_WAIT_SCALE_MEAS", 1000)};
  AnaHw::FirstFailure sent;
  sent << dsp_->SetPnLoopParams(18, loop) << TrReloadConfig();
  try {
    LoadCorrectionFiles();
  } catch (const AnaConfig::TagError& error) {
    if (IAnlgEvent* events = Events()) events->ForwardInvalidSyscalData(error.file.c_str(), error.key.c_str());
    return sent.Result();
  }
  sent << SendRfCorrLevels();
  return sent.Result();
}

void CMeasCtrl::LoadCorrectionFiles() {
  const std::wstring sys = calFolder_ + L"\\sys\\";
  const wchar_t* ch[2] = {L"ch1.xml", L"ch2.xml"};
  for (int i = 0; i < 2; ++i) ifCorr_[i]->Load((sys + L"ifcal_" + ch[i]).c_str());
  for (int i = 0; i < 2; ++i) rfCorr_[i]->Load((sys + L"rfcal_" + ch[i]).c_str());
  for (int i = 0; i < 2; ++i) pllCorr_[i]->Load((sys + L"pllcal_" + ch[i]).c_str());
  for (int i = 0; i < 2; ++i) fllCorr_[i]->Load((sys + L"fllcal_" + ch[i]).c_str());
}

// 10 log10 of the smaller channel's smallest factor of the paths Low, High
// and IfDir at 0 dB attenuation; both RF corrections stay on IfDir, 0 dB.
AnaHw::Status CMeasCtrl::SendRfCorrLevels() {
  float levels[3] = {};
  const int paths[3] = {0, 1, 3};
  for (int k = 0; k < 3; ++k) {
    rfCorr_[0]->Select(paths[k], 0, 0);
    rfCorr_[1]->Select(paths[k], 0, 0);
    levels[k] = static_cast<float>(10.0 * std::log10(std::min(rfCorr_[0]->MinValue(), rfCorr_[1]->MinValue())));
  }
  return dsp_->SetRfCorrLevels(levels[0], levels[1], levels[2]);
}
