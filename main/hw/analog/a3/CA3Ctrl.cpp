/*
 * Brings one A3 or A31 board into service and then passes commands on to its DSP. Initialize needs
 * the folders from SetFolders first: it hands the data folder to the loader, identifies the board
 * from its registers, opens the command channel and runs the loader's and the DSP's start steps in
 * alternation. Preset then sends the wait count and the basic settings. After that a call is
 * mostly a thin pass to cmd_, with float results widened to double. A memory read is the
 * exception: its samples stay here per memory until separate getters copy them out.
 */
#include "hw/analog/a3/CA3Ctrl.h"

#include <cmath>
#include <cstdlib>

#include "anapci/IanaAccess.h"
#include "hw/analog/a3/CA3DspCmd.h"
#include "hw/analog/a3/CA3Loader.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "win/win.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

constexpr const char* kSourcePath = "hw\\analog\\a3\\CA3Ctrl";
// Must match the number of doubles LoadConfig passes by pointer; it passes the address of a single
// one, so a higher count needs an array there.
constexpr int kConfigParams = 1;  // A3_CFG_PARAM_NUM

void LogLine(const std::string& text) {
  AnaDbgOut::IAnaDbgOut& log = GetDbgOut("init_log.txt");
  log.Write(text + "\n");
  // Flushed line by line, so the log still shows the last step reached when FatalBox aborts the
  // process.
  log.Flush();
}

// The folder as a narrow string of at most 260 bytes.
std::string Narrow(const std::wstring& text) {
  std::string out;
  // Each wchar_t gives exactly one byte, with '?' for anything beyond ASCII, so the cut at 260
  // can't split a character.
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  if (out.size() > 260) out.resize(260);
  return out;
}

}  // namespace

// The loader is given cmd_'s raw pointer, so cmd_ has to be declared before loader_ in the class:
// members are built in declaration order and destroyed in reverse.
CA3Ctrl::CA3Ctrl() : cmd_(std::make_unique<CA3DspCmd>()), loader_(std::make_unique<CA3Loader>(cmd_.get())) {}
CA3Ctrl::~CA3Ctrl() = default;

AnaHw::Status CA3Ctrl::SetFolders(const wchar_t* calibrationFolder, const wchar_t* limitFolder,
                            const wchar_t* waitTimeFolder) {
  // Null becomes an empty string, since a wstring can't be built from a null pointer. The data
  // folder is derived here: C:\cal gives C:\cal\a3.
  calibrationFolder_ = calibrationFolder ? calibrationFolder : L"";
  dataFolder_ = calibrationFolder_ + L"\\a3";
  limitFolder_ = limitFolder ? limitFolder : L"";
  waitTimeFolder_ = waitTimeFolder ? waitTimeFolder : L"";
  return ANA_S_OK;
}

// Answers 0 when there is no access object, which OpenBoard would take for an A31 without
// identification.
uint32_t CA3Ctrl::ReadRegister(int reg) {
  uint32_t value = 0;
  if (access_) access_->ReadReg(slot_, reg, &value);
  return value;
}

HRESULT CA3Ctrl::FatalBox(HRESULT hr, const std::string& lines, const char* caption) {
  const std::string text = std::string(kSourcePath) + "\n" + lines + "Fatal error occurred.\n\nContinue this program?\n";
  // Blocks until the user answers. Cancel ends the process; OK retries nothing and only hands hr
  // back, so the caller still fails with it.
  if (MessageBox(nullptr, text.c_str(), caption, MB_OKCANCEL | MB_ICONERROR) == IDCANCEL) std::abort();
  return hr;
}

// Steps 1-5: the log, the board's kind and revision, Open.
HRESULT CA3Ctrl::OpenBoard() {
  // The low four bits of register 0 tell the kind: 3 is an A3, whose revision is in register 1.
  // Otherwise it is an A31 with the revision in bits 4 to 7, so 0x24 gives revision 2. These reads
  // go through the access object and therefore work before cmd_ is opened.
  const uint32_t id = ReadRegister(0);
  LogLine(StrFormat("A3 Board ID Register=0x%x", id & 0xFFFF));
  if ((id & 0xF) == 3) {
    a31_ = false;
    LogLine("A3 board is installed.");
    loader_->SetBoard(false, static_cast<uint16_t>(ReadRegister(1) & 0xF));
  } else {
    a31_ = true;
    LogLine("A31 board is installed.");
    const uint32_t again = ReadRegister(0);
    loader_->SetBoard(true, static_cast<uint16_t>((again & 0xFF) >> 4));
    // All 16 low bits zero marks a board without identification; GetDcbusMeasureB relies on this
    // flag.
    a31WithoutId_ = (again & 0xFFFF) == 0;
  }
  if (const HRESULT hr = cmd_->Open(slot_); hr != ANA_S_OK) return FatalBox(hr, "", "m_pA3drv->Open(slot)");
  return ANA_S_OK;
}

// Steps 6-9: the host FPGA, the DSP's start, the flash, its second step.
HRESULT CA3Ctrl::StartBoard() {
  // A loader failure ends the start with ANA_E_FAIL and no box from here, while a failed DSP
  // command goes through FatalBox.
  if (!loader_->LoadIniFile()) return ANA_E_FAIL;
  LogLine("Programing A3 FPGA Host...");
  if (!loader_->ProgramFpgaHost()) return ANA_E_FAIL;
  LogLine("Initializing A3 part1...");
  if (const HRESULT hr = cmd_->Initialize1(); hr != ANA_S_OK) return FatalBox(hr, "", "m_pA3drv->Initialize1()");
  if (!loader_->UpdateFlash()) return ANA_E_FAIL;
  LogLine("Programing A3 FPGA Digital IF...");
  LogLine("Initializing A3 part2...");
  // Initialize2 fills both; on failure the box lists one line per status word. The count must stay
  // within kStatusWords, as the loop indexes by it.
  int count = 0;
  int32_t status[CA3DspCmd::kStatusWords] = {};
  if (cmd_->Initialize2(&count, status) == ANA_S_OK) return ANA_S_OK;
  std::string lines;
  for (int i = 0; i < count; ++i) lines += StrFormat("stat%d = %08x\n", i, static_cast<uint32_t>(status[i]));
  return FatalBox(ANA_E_FAIL, lines, "m_pA3drv->Initialize2()");
}

AnaHw::Status CA3Ctrl::Initialize(IanaAccess* access, int slot) {
  LogLine(StrFormat("CA3Ctrl::Initialize slot = %d", slot));
  // Access and slot are stored before OpenBoard because ReadRegister uses them, and the loader
  // gets its folder before StartBoard has it load the ini file.
  access_ = access;
  slot_ = slot;
  loader_->SetIniFolder(Narrow(dataFolder_));
  loader_->SetBoardAccess(access, slot);
  if (const HRESULT hr = OpenBoard(); hr != ANA_S_OK) return hr;
  return StartBoard();
}

// Every step runs; the first the DSP did not take is the answer.
AnaHw::Status CA3Ctrl::Preset() {
  AnaHw::FirstFailure steps;
  // C++17 evaluates the operands of << from left to right, so the wait count goes out first, then
  // register 5, then the DSP's preset.
  steps << LoadConfig() << cmd_->SetRegister5Code(0x3000) << cmd_->Preset();
  return steps.Result();
}

AnaHw::Status CA3Ctrl::Close() {
  IgnoreResult(cmd_->Close(), Unchecked::kStep);
  return ANA_S_OK;
}

AnaHw::Status CA3Ctrl::LoadConfig() {
  const double value = GetAnaConfigValue("A3_WAIT_DECFLT_COUN", 25, waitTimeFolder_ + L"\\waittime.xml");
  // Rounds to the nearest whole count, 24.6 + 0.5 giving 25. The rounded number is what gets sent,
  // so the DSP and waitCount_ agree.
  waitCount_ = static_cast<int>(value + 0.5);
  const double sent = waitCount_;
  return cmd_->SetConfigParams(kConfigParams, &sent);
}

AnaHw::Status CA3Ctrl::SetParam(int index, int value) { return cmd_->SetParam(index, value); }
AnaHw::Status CA3Ctrl::GetDregister(int base, int offset, int* value) { return cmd_->GetDregister(base + offset, value); }
AnaHw::Status CA3Ctrl::SetDregister(int base, int offset, int value) { return cmd_->SetDregister(base + offset, value); }

AnaHw::Status CA3Ctrl::GetBdid(int* id) {
  const uint32_t reg0 = ReadRegister(0);
  // Both kinds answer in one layout, revision in the high four bits and kind in the low: an A3
  // with register 1 at 2 gives 0x23.
  if ((reg0 & 0xF) == 3)
    *id = static_cast<int>(((ReadRegister(1) & 0xF) << 4) | (reg0 & 0xF));
  else
    *id = static_cast<int>(reg0 & 0xFF);
  return ANA_S_OK;
}

AnaHw::Status CA3Ctrl::SetRegister5Code(int code) { return cmd_->SetRegister5Code(code); }
AnaHw::Status CA3Ctrl::GetRegister5Code(int* code) { return cmd_->GetRegister5Code(code); }
AnaHw::Status CA3Ctrl::GetDcbusMeasureA(int channel, double* value) { return cmd_->GetDcbusMeasureA(channel, value); }

// An A31 board without identification has no ADC behind channels 4 and 5:
// their nominal values answer.
AnaHw::Status CA3Ctrl::GetDcbusMeasureB(int channel, double* value) {
  if (a31WithoutId_ && (channel == 4 || channel == 5)) {
    *value = channel == 4 ? 2.5 : 1.2;
    return ANA_S_OK;
  }
  return cmd_->GetDcbusMeasureB(channel, value);
}

AnaHw::Status CA3Ctrl::GetTemperatureMeasure(int sensor, double* value) { return cmd_->GetTemperatureMeasure(sensor, value); }

AnaHw::Status CA3Ctrl::ReadIdEeprom(int* bytes) {
  // The count is not passed on, so the caller's buffer must have room for everything the command
  // writes.
  int count = 0;
  return cmd_->ReadIdEeprom(bytes, &count);
}

AnaHw::Status CA3Ctrl::SetClockReset(bool on) { return cmd_->SetClockReset(on); }
AnaHw::Status CA3Ctrl::SetClockOutput(bool on) { return cmd_->SetClockOutput(on); }
AnaHw::Status CA3Ctrl::SetDetectorMode(int mode, int bandPass) { return cmd_->SetDetectorMode(mode, bandPass); }
AnaHw::Status CA3Ctrl::GetDetectorMode(int* mode, int* bandPass) { return cmd_->GetDetectorMode(mode, bandPass); }
AnaHw::Status CA3Ctrl::SetDetectorLpf(int value) { return cmd_->SetDetectorLpf(value); }
AnaHw::Status CA3Ctrl::GetDetectorLpf(int* value) { return cmd_->GetDetectorLpf(value); }
AnaHw::Status CA3Ctrl::SetDetectorOscale(int value) { return cmd_->SetDetectorOscale(value); }
AnaHw::Status CA3Ctrl::GetDetectorOscale(int* value) { return cmd_->GetDetectorOscale(value); }
AnaHw::Status CA3Ctrl::SetDetectorHdataClear(int channel) { return cmd_->SetDetectorHdataClear(channel); }

AnaHw::Status CA3Ctrl::GetDetectorHdataData(int channel, double* first, double* second) {
  float a = 0;
  float b = 0;
  // The outputs are written even on failure, as 0 if the command stored nothing; the other float
  // getters below do the same.
  const HRESULT hr = cmd_->GetDetectorHdataData(channel, &a, &b);
  *first = a;
  *second = b;
  return hr;
}

AnaHw::Status CA3Ctrl::GetDetectorMean(int channel, bool removeMean, int* exponent, double* mean) {
  float m = 0;
  const HRESULT hr = cmd_->GetDetectorMean(channel, removeMean, exponent, &m);
  *mean = m;
  return hr;
}

AnaHw::Status CA3Ctrl::SetDetectorAmofst(int channel, double offset) {
  // The DSP command takes a float, so about seven significant digits survive and a value read back
  // may differ slightly from the double given.
  return cmd_->SetDetectorAmofst(channel, static_cast<float>(offset));
}

AnaHw::Status CA3Ctrl::GetDetectorAmofst(int channel, double* offset) {
  float value = 0;
  const HRESULT hr = cmd_->GetDetectorAmofst(channel, &value);
  *offset = value;
  return hr;
}

AnaHw::Status CA3Ctrl::SetDetectorFmofst(int channel, double offset) {
  return cmd_->SetDetectorFmofst(channel, static_cast<float>(offset));
}

AnaHw::Status CA3Ctrl::GetDetectorFmofst(int channel, double* offset) {
  float value = 0;
  const HRESULT hr = cmd_->GetDetectorFmofst(channel, &value);
  *offset = value;
  return hr;
}

AnaHw::Status CA3Ctrl::SetSegtableAverageState(bool on) { return cmd_->SetSegtableAverageState(on); }
AnaHw::Status CA3Ctrl::GetSegtableAverageState(bool* on) { return cmd_->GetSegtableAverageState(on); }
AnaHw::Status CA3Ctrl::GetDebugFunctionExecute(int function, int* result) {
  return cmd_->GetDebugFunctionExecute(function, result);
}
AnaHw::Status CA3Ctrl::SetMemoryTreset() { return cmd_->SetMemoryTreset(); }
AnaHw::Status CA3Ctrl::SetMemoryTestMode(int memory, int mode) { return cmd_->SetMemoryTestMode(memory, mode); }
AnaHw::Status CA3Ctrl::GetMemoryTestMode(int memory, int* mode) { return cmd_->GetMemoryTestMode(memory, mode); }
AnaHw::Status CA3Ctrl::GetMemoryTestCount(int memory, int* first, int* second) {
  return cmd_->GetMemoryTestCount(memory, first, second);
}
AnaHw::Status CA3Ctrl::GetMemoryLength(int memory, int* length) { return cmd_->GetMemoryLength(memory, length); }

AnaHw::Status CA3Ctrl::GetMemoryWsequencerStatus(int memory, int* a, int* b, int* c, int* d, bool* flag) {
  int words[4] = {};
  const HRESULT hr = cmd_->GetMemoryWsequencerStatus(memory, words, flag);
  *a = words[0];
  *b = words[1];
  *c = words[2];
  *d = words[3];
  return hr;
}

AnaHw::Status CA3Ctrl::StartMemoryRsequencer(int memory, int position, int points, bool fft) {
  // Checked before anything is sized or indexed: a negative count would turn into a huge size_t,
  // and memory selects one of two result buffers. A refused call leaves earlier samples in place.
  if (points <= 0 || (memory != 0 && memory != 1) || points > CA3DspCmd::kMaxRsequencerPoints) return ANA_E_FAIL;
  // Two words per point, real and imaginary in turn: 3 points need 6 words, and point 2 is words 4
  // and 5.
  std::vector<int32_t> words(2 * static_cast<size_t>(points));
  const HRESULT hr = cmd_->StartMemoryRsequencer(memory, position, points, fft, words);
  std::vector<double>& r = rdata_[memory];
  std::vector<double>& im = idata_[memory];
  // Done whatever the command answered, so a failed run replaces the previous samples with zeros
  // of the requested length instead of leaving old data to be read.
  r.assign(static_cast<size_t>(points), 0.0);
  im.assign(static_cast<size_t>(points), 0.0);
  if (hr == ANA_S_OK) {
    for (size_t i = 0; i < r.size(); ++i) {
      r[i] = words[2 * i];
      im[i] = words[2 * i + 1];
    }
  }
  return hr;
}

AnaHw::Status CA3Ctrl::GetMemoryRsequencerPoints(int memory, int* count) {
  if (memory != 0 && memory != 1) return ANA_E_FAIL;
  *count = static_cast<int>(rdata_[memory].size());
  return ANA_S_OK;
}

AnaHw::Status CA3Ctrl::GetMemoryRsequencerRdata(int memory, double* values) {
  if (memory != 0 && memory != 1) return ANA_E_FAIL;
  // Copies without a length check: the caller must provide as many doubles as
  // GetMemoryRsequencerPoints reports, and ask again after each new start on that memory.
  std::copy(rdata_[memory].begin(), rdata_[memory].end(), values);
  return ANA_S_OK;
}

AnaHw::Status CA3Ctrl::GetMemoryRsequencerIdata(int memory, double* values) {
  if (memory != 0 && memory != 1) return ANA_E_FAIL;
  // The same length as the real part, since StartMemoryRsequencer sizes both together.
  std::copy(idata_[memory].begin(), idata_[memory].end(), values);
  return ANA_S_OK;
}

AnaHw::Status CA3Ctrl::SetMemoryDdrreset() { return cmd_->SetMemoryDdrreset(); }
AnaHw::Status CA3Ctrl::GetMemoryDdrdelay(int which, int* value) { return cmd_->GetMemoryDdrdelay(which, value); }
AnaHw::Status CA3Ctrl::SetDdrOp1858(int a, bool b, int c) { return cmd_->SetDdrOp1858(a, b, c); }
// Calls the DSP command alone; the loader's steps of StartBoard and the wait count of LoadConfig
// are not repeated here.
AnaHw::Status CA3Ctrl::Reinitialize() { return cmd_->Reinitialize(); }
