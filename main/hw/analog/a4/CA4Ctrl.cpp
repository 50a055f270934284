/*
 * Runs one A4 channel by sending DSP commands through cmd_ and, for the board id and the PLL FPGA,
 * by using access_ and slot_ directly. SetFolders comes before Initialize and LoadConfig, which
 * build their file paths from the stored folders. LoadConfig starts from defaults, overlays what
 * the files give and sends the result; Preset does this and then presets the registers. The
 * composed operations check their ranges first and then go through ReadRegByIndex and
 * WriteRegByIndex. A status other than ANA_S_OK stops most sequences, but Preset goes on to its
 * second step and ExerciseAlc ignores statuses.
 */
#include "hw/analog/a4/CA4Ctrl.h"

#include <cmath>

#include "anapci/IanaAccess.h"
#include "hw/analog/a4/CA4DspCmd.h"
#include "hw/analog/a4/CPllFpgaCfg.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/HwPath.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "stx/string.h"

namespace A4 = AnaHw::A4;

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// Counted in 32-bit words, so 0x8000 stands for 131072 bytes.
constexpr int kRbtWordLimit = 0x8000;
// The largest 12-bit value, used for the reference adjust values and the tuning DAC; it agrees
// with the 0xfff mask on reading back.
constexpr int kMaxDac = 4095;
constexpr int kMaxAlcLevel = 255;
constexpr int kAlcOutputs = 4;

// Register indices the controller reads and writes itself.
constexpr int kIndexVcxoRef = 4;
constexpr int kIndexTuneDac = 6;
constexpr int kIndexStatus = 12;
constexpr int kIndexAlcOut = 21;
constexpr int kIndexDacCtl = 23;
// The first of four consecutive registers: outputs 0 to 3 use 24 to 27.
constexpr int kIndexDac0 = 24;

// The order is that of config_.refAdj, and so of values 6 to 11 in the configuration command;
// reordering the keys would send values to the wrong places.
constexpr const char* kRefAdjKeys[6] = {"REFADJ_DAC",       "REFADJ_DAC_LOW",       "REFADJ_DAC_HIGH",
                                        "REFADJ_DAC_SHIFT", "REFADJ_DAC_SHIFT_LOW", "REFADJ_DAC_SHIFT_HIGH"};

// Add 0.5 and truncate, within the int range.
int Rounded(double value) {
  // NaN would pass both range tests below, and converting it to int is undefined, so it is
  // answered first.
  if (std::isnan(value)) return 0;
  const double r = std::trunc(value + 0.5);
  if (r >= 2147483647.0) return 2147483647;
  // Written as a subtraction because 2147483648 does not fit an int literal.
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(r);
}

void ReportCalibration(const std::wstring& file, std::string_view tag) {
  IAnlgEvent* events = nullptr;
  IgnoreResult(GetAnlgEvent(&events), Unchecked::kReadBack);
  // Without an event sink the report is dropped. The tag is copied into a string because a
  // string_view need not end in a null character.
  if (events) events->ForwardInvalidSyscalData(file.c_str(), std::string(tag).c_str());
}

// ALC output states: 0, 1, 2 are stored as 2, 0, 1; read 0 is state 1,
// 1 state 2, 2 and 3 state 0.
constexpr int kAlcStateBits[3] = {2, 0, 1};
// The inverse of kAlcStateBits; its fourth entry lets any two-bit field index the table without a
// check.
constexpr int kAlcBitsState[4] = {1, 2, 0, 0};

}  // namespace

// cmd_ exists for the whole life of the object, while access_ stays null until Initialize.
CA4Ctrl::CA4Ctrl(int channel) : channel_(channel), cmd_(std::make_unique<CA4DspCmd>(channel)) {}

// Defined here because unique_ptr needs the complete CA4DspCmd to delete it, and the header only
// declares that class.
CA4Ctrl::~CA4Ctrl() = default;

AnaHw::Status CA4Ctrl::SetFolders(const wchar_t* dataFolder, const wchar_t* calibrationFolder,
                            const wchar_t* waitTimeFolder) {
  // A null folder is stored as an empty string, since a wstring cannot be assigned a null pointer.
  dataFolder_ = dataFolder ? dataFolder : L"";
  calFolder_ = calibrationFolder ? calibrationFolder : L"";
  waitFolder_ = waitTimeFolder ? waitTimeFolder : L"";
  return ANA_S_OK;
}

AnaHw::Status CA4Ctrl::Initialize(IanaAccess* access, int slot) {
  GetDbgOut("init_log.txt").Write("CA4Ctrl::Initialize slot = ").Write(static_cast<double>(slot)).Write("\n");
  // Both are stored before LoadPllFpga, which builds its loader from them.
  access_ = access;
  slot_ = slot;
  if (HRESULT hr = cmd_->Initialize(slot); hr != ANA_S_OK) return hr;
  if (!LoadPllFpga()) return ANA_E_FAIL;
  // Reached only when the command builder and the FPGA load both succeeded.
  installed_ = true;
  return ANA_S_OK;
}

// The bit file is read and loaded with the program pulse and the wait for
// done; a failing register access ends the sequence.
bool CA4Ctrl::LoadPllFpga() {
  std::filesystem::path path;
  if (!AnaHw::ResolveHwFile(stx::WideToUtf8(dataFolder_ + L"\\a4\\pllctrl.rbt"), path)) return false;
  CPllFpgaCfg cfg(access_, slot_);
  try {
    // The load runs only after the file was read; the two flags ask for the program pulse and the
    // wait for done.
    return cfg.ReadRbt(path, kRbtWordLimit) && cfg.Load(true, true);
  } catch (const AnaHw::BoardError&) {
    // Initialize turns this false into ANA_E_FAIL, the same answer as for a file that cannot be
    // found or read.
    return false;
  }
}

// The configuration first; the registers are preset whatever the board
// answered to it, and the first step it did not take is the answer.
AnaHw::Status CA4Ctrl::Preset() {
  // Only the PC copy goes back to its initial value here; no SetFreqSequence command is sent.
  sequence_ = 31;
  AnaHw::FirstFailure steps;
  // The << operator evaluates its left side first, so LoadConfig has finished before
  // PresetRegisters starts.
  steps << LoadConfig() << PresetRegisters();
  return steps.Result();
}

// The registers, the loop bandwidths, the channel and its frequency; the
// first step the board does not take ends them.
AnaHw::Status CA4Ctrl::PresetRegisters() {
  if (HRESULT hr = cmd_->PresetRegisters(); hr != ANA_S_OK) return hr;
  if (HRESULT hr = SetChannelFrcnbw(1, false); hr != ANA_S_OK) return hr;
  if (HRESULT hr = SetChannelSamplerBw(0, false); hr != ANA_S_OK) return hr;
  // The object's own channel is selected before its frequency is set to 600 MHz.
  if (HRESULT hr = SelectChannel(channel_); hr != ANA_S_OK) return hr;
  return SetChannelFrequency(600e6);
}

AnaHw::Status CA4Ctrl::Close() {
  const HRESULT hr = cmd_->Close();
  // The access is dropped only after a successful close, so a failed one can be tried again;
  // afterwards GetChannelBdid answers ANA_E_FAIL.
  if (hr == ANA_S_OK) access_ = nullptr;
  return hr;
}

// Tells whether an Initialize has ever succeeded; Close does not take it back.
bool CA4Ctrl::IsInstalled() { return installed_; }

// ---- configuration -----------------------------------------------------------------

std::wstring CA4Ctrl::CalFile(const wchar_t* name) const { return calFolder_ + L"\\a4\\" + name; }

void CA4Ctrl::SetDefaults() {
  // The default table keeps the rules of a table read from file: five rows, rising frequencies,
  // values within 0..4095.
  pfd_ = {{625e6, 1700, 1700}, {750e6, 1950, 1950}, {900e6, 1700, 1700}, {1.05e9, 1900, 1900}, {1.25e9, 3000, 3000}};
  config_ = A4BoardConfig{};
}

AnaHw::Status CA4Ctrl::LoadConfig() {
  // The loaders overwrite only what they can read, so the defaults must come first; otherwise
  // values of an earlier load would survive a missing file.
  SetDefaults();
  LoadPfdTable();
  LoadRefAdj();
  LoadSettleTimes();
  LoadBoardConfig();
  return SendConfig();
}

void CA4Ctrl::LoadPfdTable() {
  const std::wstring file = CalFile(channel_ == 0 ? L"a4ccPfd_ch1.csv" : L"a4ccPfd_ch2.csv");
  std::filesystem::path path;
  // A path that cannot be resolved counts as an open error. On any failure pfd_ is left alone and
  // keeps the default rows.
  const AnaHw::A4PfdResult result = AnaHw::ResolveHwFile(stx::WideToUtf8(file), path)
                                        ? AnaHw::ReadA4PfdFile(path, pfd_)
                                        : AnaHw::A4PfdResult::kOpenError;
  if (result != AnaHw::A4PfdResult::kOk) ReportCalibration(file, AnaHw::A4PfdTag(result));
}

// Each key holds exactly one value 0..4095 (rounded); another count is
// reported, a value out of range quietly keeps the default.
void CA4Ctrl::LoadRefAdj() {
  const std::wstring file = CalFile(channel_ == 0 ? L"a4_cal_ch1.xml" : L"a4_cal_ch2.xml");
  for (size_t i = 0; i < config_.refAdj.size(); ++i) {
    const std::vector<double> values = GetAnaConfigValues(kRefAdjKeys[i], file);
    if (values.size() != 1) {
      // The key itself serves as the tag, so the report names the entry; the loop goes on with the
      // remaining keys.
      ReportCalibration(file, kRefAdjKeys[i]);
      continue;
    }
    const int value = Rounded(values[0]);
    // The range is tested after rounding: 4095.4 becomes 4095 and is taken, 4095.5 becomes 4096
    // and is not.
    if (value >= 0 && value <= kMaxDac) config_.refAdj[i] = value;
  }
}

double CA4Ctrl::ChannelValue(const char* key, double def, const std::wstring& file) const {
  const std::vector<double> values = GetAnaConfigValues(key, file);
  if (values.empty()) {
    // Writing the default back makes the key present in the loaded configuration after its first
    // use.
    SetAnaConfigValue(key, def, file);
    return def;
  }
  // With values 10 and 20 channel 0 gets 10 and channel 1 gets 20; with 10 alone both get 10.
  // Further values are ignored.
  return channel_ != 0 && values.size() >= 2 ? values[1] : values[0];
}

// Microseconds; a time beyond the longest settle time is the default's.
void CA4Ctrl::LoadSettleTimes() {
  const std::wstring file = waitFolder_ + L"\\waittime.xml";
  const auto settle = [&](const char* key, double def) {
    // The default is used twice: for a missing key and for a time that fails the check.
    return Rounded(AnaHw::CheckedSettleTime(key, ChannelValue(key, def, file), def, file,
                                            AnaHw::SettleUnit::kMicroseconds));
  };
  config_.refmodeSettle = settle("A4_SETTLE_TIME_REFMODE", 100000);
  config_.samplerLocalSettle = settle("A4_SETTLE_TIME_SMPL_LOCAL", 5000);
  config_.samplerLocal2Settle = settle("A4_SETTLE_TIME_SMPL_LOCAL2", 5000);
  config_.pretuneSettle = settle("A4_SETTLE_TIME_PRETUNE", 0);
  config_.samplerPllSettle = settle("A4_SETTLE_TIME_SMPL_PLL", 2000);
}

// A revision other than 0 or 1 is 2, whose fractional-N reference is
// always 10 MHz.
void CA4Ctrl::LoadBoardConfig() {
  const std::wstring file = CalFile(L"a4_cfg.xml");
  config_.revision = Rounded(ChannelValue("A4_BOARD_REVISION", 2, file));
  // The value is rounded before the test, so 0.4 counts as false and 0.5 as true.
  config_.frcn10M = Rounded(ChannelValue("A4_FRCN_PAREN_REF_FREQ_IS10M", 1, file)) != 0;
  // This comes after both reads because it overrides the second: revision 3 with a reference flag
  // of 0 ends as revision 2 with the flag true. Revisions 0 and 1 keep the flag from the file.
  if (config_.revision != 0 && config_.revision != 1) {
    config_.revision = 2;
    config_.frcn10M = true;
  }
  config_.tempCorrection = Rounded(ChannelValue("A4_REFADJ_DAC_TEMP_CORR", 1, file)) != 0;
}

HRESULT CA4Ctrl::SendConfig() {
  std::vector<double> hz;
  std::vector<int> a;
  std::vector<int> b;
  // The rows are split into three parallel vectors, where one index stands for one row.
  for (const AnaHw::A4PfdRow& row : pfd_) {
    hz.push_back(row.hz);
    a.push_back(row.a);
    b.push_back(row.b);
  }
  const A4BoardConfig& c = config_;
  // The command knows its values by position alone. With the defaults, value 0 is 100000, value 5
  // is 1.0 for the flag, values 6 to 11 are 1310, value 12 is 2 and value 13 is 1.0.
  const double values[A4::kConfigValues] = {
      double(c.refmodeSettle), double(c.samplerLocalSettle), double(c.samplerLocal2Settle),
      double(c.pretuneSettle), double(c.samplerPllSettle),   c.frcn10M ? 1.0 : 0.0,
      double(c.refAdj[0]),     double(c.refAdj[1]),          double(c.refAdj[2]),
      double(c.refAdj[3]),     double(c.refAdj[4]),          double(c.refAdj[5]),
      double(c.revision),      c.tempCorrection ? 1.0 : 0.0};
  // The table goes first; when it is refused the configuration is not sent.
  if (HRESULT hr = cmd_->SetPfdTable(hz, a, b); hr != ANA_S_OK) return hr;
  return cmd_->SetConfig(values);
}

// ---- operations of one command -------------------------------------------------------

AnaHw::Status CA4Ctrl::SetChannelFrcnbw(int value, bool apply) { return cmd_->SetFrcnBw(value, apply); }
// The operations in this group pass their arguments on unchecked and return the command's status
// as it is.
AnaHw::Status CA4Ctrl::GetChannelFrcnbw(int* value) { return cmd_->GetFrcnBw(value); }
AnaHw::Status CA4Ctrl::SetChannelSamplerBw(int value, bool apply) { return cmd_->SetSamplerBw(value, apply); }
AnaHw::Status CA4Ctrl::GetChannelSamplerBw(int* value) { return cmd_->GetSamplerBw(value); }
AnaHw::Status CA4Ctrl::SetChannelFrequency(double hz) { return cmd_->SetFrequency(hz); }
AnaHw::Status CA4Ctrl::GetFrequency(double* hz) { return cmd_->GetFrequency(hz); }
// Both channels' frequencies go out in one command, whichever channel this object controls.
AnaHw::Status CA4Ctrl::SetFrequency(double channel0Hz, double channel1Hz) {
  return cmd_->SetFrequencyPair(channel0Hz, channel1Hz);
}
AnaHw::Status CA4Ctrl::SetChannelVcxorefmode(bool on) { return cmd_->SetRefMode(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxorefmode(bool* on) { return cmd_->GetRefMode(on); }
AnaHw::Status CA4Ctrl::SetChannelVcxoextref(bool on) { return cmd_->SetExtRef(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxoextrefSetting(bool* on) { return cmd_->GetExtRefSetting(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxoextref(bool* on) { return cmd_->GetExtRef(on); }
AnaHw::Status CA4Ctrl::SetChannelVcxoi2Ref(bool on) { return cmd_->SetI2Ref(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxoi2Ref(bool* on) { return cmd_->GetI2Ref(on); }
AnaHw::Status CA4Ctrl::SelectChannel(int channel) { return cmd_->SelectChannel(channel); }
AnaHw::Status CA4Ctrl::GetSelectedChannel(int* channel) { return cmd_->GetSelectedChannel(channel); }
AnaHw::Status CA4Ctrl::SetReg81(bool on) { return cmd_->SetReg81(on); }
AnaHw::Status CA4Ctrl::GetReg81(bool* on) { return cmd_->GetReg81(on); }
AnaHw::Status CA4Ctrl::GetFrcnRatio(double* ratio) { return cmd_->GetFrcnRatio(ratio); }
AnaHw::Status CA4Ctrl::GetPretuneValue(double* value) { return cmd_->GetPretuneValue(value); }
AnaHw::Status CA4Ctrl::SetChannelVcxorefselect(int select) { return cmd_->SetRefSelect(select); }
AnaHw::Status CA4Ctrl::GetChannelVcxorefselect(int* select) { return cmd_->GetRefSelect(select); }
AnaHw::Status CA4Ctrl::SetChannelVcxointref(int value) { return cmd_->SetIntRef(value); }
AnaHw::Status CA4Ctrl::GetChannelVcxointref(int* value) { return cmd_->GetIntRef(value); }
AnaHw::Status CA4Ctrl::SetChannelVcxointa1(bool on) { return cmd_->SetIntA1(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxointa1(bool* on) { return cmd_->GetIntA1(on); }
AnaHw::Status CA4Ctrl::SetChannelVcxointout(bool on) { return cmd_->SetIntOut(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxointout(bool* on) { return cmd_->GetIntOut(on); }
AnaHw::Status CA4Ctrl::SetChannelVcxopllinteg(bool on) { return cmd_->SetPllInteg(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxopllinteg(bool* on) { return cmd_->GetPllInteg(on); }
AnaHw::Status CA4Ctrl::SetChannelVcxopllbw(int value) { return cmd_->SetPllBw(value); }
AnaHw::Status CA4Ctrl::GetChannelVcxopllbw(int* value) { return cmd_->GetPllBw(value); }
AnaHw::Status CA4Ctrl::SetChannelVcxoefcshift(bool on) { return cmd_->SetEfcShift(on); }
AnaHw::Status CA4Ctrl::GetChannelVcxoefcshift(bool* on) { return cmd_->GetEfcShift(on); }
AnaHw::Status CA4Ctrl::GetStatus(int* status) { return cmd_->GetStatus(status); }
AnaHw::Status CA4Ctrl::ClearStatus() { return cmd_->ClearStatus(); }
AnaHw::Status CA4Ctrl::SetChannelDcbus(int code) { return cmd_->SetDcBus(code); }
AnaHw::Status CA4Ctrl::GetDcBus(int* code) { return cmd_->GetDcBus(code); }
AnaHw::Status CA4Ctrl::SetChannelFbus(int select) { return cmd_->SetFBus(select); }
AnaHw::Status CA4Ctrl::GetFBus(int* select) { return cmd_->GetFBus(select); }
// Despite the Set and Get names, this pair stores and reloads the ALC levels and carries no data;
// SetChannelAlccaldataA and GetChannelAlccaldataA transfer the levels.
AnaHw::Status CA4Ctrl::SetChannelAlccaldataB() { return cmd_->StoreAlcCalData(); }
AnaHw::Status CA4Ctrl::GetChannelAlccaldataB() { return cmd_->LoadAlcCalData(); }
// The checked operations below rest on this pair, which tests neither index nor value itself.
AnaHw::Status CA4Ctrl::WriteRegByIndex(int index, int value) { return cmd_->WriteRegByIndex(index, value); }
AnaHw::Status CA4Ctrl::ReadRegByIndex(int index, int* value) { return cmd_->ReadRegByIndex(index, value); }
AnaHw::Status CA4Ctrl::SetChannelSamplerSynthloExecute(bool a, bool b, double hz) { return cmd_->ExecuteSynthLo(a, b, hz); }

// ---- checked and composed operations ------------------------------------------------

AnaHw::Status CA4Ctrl::GetChannelBdid(int* id) {
  uint32_t value = 0;
  // The id is read from board register 0 without a DSP command, and its low eight bits are the
  // answer: 0x1234 gives 0x34. On failure *id is not written.
  if (!access_ || !access_->ReadReg(slot_, 0, &value)) return ANA_E_FAIL;
  *id = static_cast<int>(value & 0xff);
  return ANA_S_OK;
}

AnaHw::Status CA4Ctrl::SetChannelAlccaldataA(const int* levels) {
  // All levels are checked before anything is sent, so one bad level leaves the board as it was.
  for (int i = 0; i < A4::kAlcLevels; ++i)
    if (levels[i] < 0 || levels[i] > kMaxAlcLevel) return ANA_E_FAIL;
  // The span only views the caller's array, which must hold kAlcLevels integers.
  return cmd_->SetAlcCalData(std::span<const int, A4::kAlcLevels>(levels, A4::kAlcLevels));
}

AnaHw::Status CA4Ctrl::GetChannelAlccaldataA(int* levels) {
  return cmd_->GetAlcCalData(std::span<int, A4::kAlcLevels>(levels, A4::kAlcLevels));
}

AnaHw::Status CA4Ctrl::SetChannelAlcalcfoutstat(int output, int state) {
  if (output < 0 || output >= kAlcOutputs || state < 0 || state > 2) return ANA_E_FAIL;
  int value = 0;
  if (HRESULT hr = ReadRegByIndex(kIndexAlcOut, &value); hr != ANA_S_OK) return hr;
  // Each output owns two bits. Output 2 in state 0 with register value 0x55 clears bits 4 and 5 to
  // give 0x45, then adds 2 << 4 to give 0x65.
  const int shift = 2 * output;
  value = (value & ~(3 << shift)) | kAlcStateBits[state] << shift;
  return WriteRegByIndex(kIndexAlcOut, value);
}

AnaHw::Status CA4Ctrl::GetAlcOutputState(int output, int* state) {
  if (output < 0 || output >= kAlcOutputs) return ANA_E_FAIL;
  int value = 0;
  // The field is shifted down and masked before the lookup: for output 2, 0x65 >> 4 is 6, its low
  // two bits are 2, and that is state 0. The state means something only when the returned status
  // is ANA_S_OK.
  const HRESULT hr = ReadRegByIndex(kIndexAlcOut, &value);
  *state = kAlcBitsState[value >> 2 * output & 3];
  return hr;
}

// The DAC channel is selected with load high, written, and loaded with
// load low; the first failing write ends it.
// A level takes four writes: the output's control off, the level, the
// control that loads it, off again. A write refused part-way puts back the
// level the output had (all four writes again), so that the DAC holds and
// reads back what it did before.
AnaHw::Status CA4Ctrl::SetAlcDac(int output, int level) {
  if (output < 0 || output >= kAlcOutputs || level < 0 || level > kMaxAlcLevel) return ANA_E_FAIL;
  int before = 0;
  // Read before the first write: without the old level there would be nothing to put back, so a
  // failed read ends the call with the DAC untouched.
  if (HRESULT hr = GetChannelAlcalcfadjust(output, &before); hr != ANA_S_OK) return hr;
  const HRESULT hr = WriteAlcLevel(output, level);
  // The caller gets the status of the failed write, not that of the restore.
  if (hr != ANA_S_OK) IgnoreResult(WriteAlcLevel(output, before), Unchecked::kRestore);
  return hr;
}

AnaHw::Status CA4Ctrl::WriteAlcLevel(int output, int level) {
  // Level 200 on output 1 writes 5 to register 23, 200 to register 25, then 1 and 5 to register
  // 23. Adding 4 to the output number is the off state, so the sequence starts and ends there.
  const int writes[4][2] = {
      {kIndexDacCtl, output + 4}, {kIndexDac0 + output, level}, {kIndexDacCtl, output}, {kIndexDacCtl, output + 4}};
  for (const auto& w : writes)
    if (HRESULT hr = WriteRegByIndex(w[0], w[1]); hr != ANA_S_OK) return hr;
  return ANA_S_OK;
}

AnaHw::Status CA4Ctrl::GetChannelAlcalcfadjust(int output, int* level) {
  if (output < 0 || output >= kAlcOutputs) return ANA_E_FAIL;
  int value = 0;
  // The answer is cut to eight bits, the range SetAlcDac accepts, so a level read here can be
  // written back.
  const HRESULT hr = ReadRegByIndex(kIndexDac0 + output, &value);
  *level = value & 0xff;
  return hr;
}

AnaHw::Status CA4Ctrl::SetVcxoTuningDac(int value) {
  if (value < 0 || value > kMaxDac) return ANA_E_FAIL;
  return WriteRegByIndex(kIndexTuneDac, value);
}

AnaHw::Status CA4Ctrl::GetChannelVcxoadjust(int* value) {
  int word = 0;
  // Only the low 12 bits are the DAC value, matching the limit in SetVcxoTuningDac.
  const HRESULT hr = ReadRegByIndex(kIndexTuneDac, &word);
  *value = word & 0xfff;
  return hr;
}

AnaHw::Status CA4Ctrl::SetExtRefDirect(bool on) {
  int value = 0;
  // The register is read first so that only bit 0 changes: 0x0e with on true becomes 0x0f. A
  // failed read writes nothing.
  if (HRESULT hr = ReadRegByIndex(kIndexVcxoRef, &value); hr != ANA_S_OK) return hr;
  return WriteRegByIndex(kIndexVcxoRef, (value & ~1) | (on ? 1 : 0));
}

// The mask is kept on the PC before it is sent, so a failed command still
// changes what GetFreqSequence answers.
AnaHw::Status CA4Ctrl::SetFreqSequence(int mask) {
  sequence_ = mask;
  return cmd_->SetFreqSequence(mask);
}

AnaHw::Status CA4Ctrl::GetFreqSequence(int* mask) {
  *mask = sequence_;
  // Answered from the PC copy without asking the board, so it succeeds even before Initialize.
  return ANA_S_OK;
}

AnaHw::Status CA4Ctrl::GetChannelStatusExtrefin(bool* on) {
  // This and the next two readers test one bit each of register 12. A word of 5 makes all three
  // true, a word of 2 makes all three false.
  int value = 0;
  const HRESULT hr = ReadRegByIndex(kIndexStatus, &value);
  *on = (value & 1) != 0;
  return hr;
}

AnaHw::Status CA4Ctrl::GetChannelStatusVcxolock(bool* on) {
  int value = 0;
  // Bit 1 has the opposite sense: clear means locked. A word still 0 after a failed read would
  // therefore look locked, so the status must be checked before the flag.
  const HRESULT hr = ReadRegByIndex(kIndexStatus, &value);
  *on = (value & 2) == 0;
  return hr;
}

AnaHw::Status CA4Ctrl::GetChannelStatusSmplplllock(bool* on) {
  int value = 0;
  const HRESULT hr = ReadRegByIndex(kIndexStatus, &value);
  *on = (value & 4) != 0;
  return hr;
}

// Stores and reloads the ALC levels, exercises the output states and the
// DAC range checks and the synthesizer; statuses are not examined.
AnaHw::Status CA4Ctrl::ExerciseAlc() {
  int levels[A4::kAlcLevels] = {};
  IgnoreResult(GetChannelAlccaldataA(levels), Unchecked::kReadBack);
  IgnoreResult(SetChannelAlccaldataB(), Unchecked::kStep);
  // New levels of 100, 110, 120 and so on replace those stored just before; 16 of them would still
  // fit the limit of 255.
  for (int i = 0; i < A4::kAlcLevels; ++i) levels[i] = 100 + 10 * i;
  IgnoreResult(SetChannelAlccaldataA(levels), Unchecked::kStep);
  int cleared[A4::kAlcLevels] = {};
  IgnoreResult(GetChannelAlccaldataA(cleared), Unchecked::kReadBack);
  // Reloading brings the stored levels back over the test levels, and the read after it fetches
  // them.
  IgnoreResult(GetChannelAlccaldataB(), Unchecked::kReadBack);
  IgnoreResult(GetChannelAlccaldataA(cleared), Unchecked::kReadBack);
  const int states[4][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}};
  for (const auto& s : states) IgnoreResult(SetChannelAlcalcfoutstat(s[0], s[1]), Unchecked::kStep);
  // Of these only output 2 with level 0 passes the range check; 4095, 1452 and -2 are refused
  // before any register access.
  const int dacs[4][2] = {{1, 4095}, {2, 0}, {0, 1452}, {3, -2}};
  for (const auto& d : dacs) IgnoreResult(SetAlcDac(d[0], d[1]), Unchecked::kStep);
  IgnoreResult(SetChannelSamplerSynthloExecute(true, true, 100), Unchecked::kStep);
  return ANA_S_OK;
}
