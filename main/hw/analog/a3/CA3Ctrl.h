#pragma once
// CA3Ctrl: the hardware controller of the A3 board (IA3Ctrl). It owns the
// command builder (CA3DspCmd) and the flash and FPGA loader (CA3Loader);
// its operations send one A3 command each, except Initialize (opens the
// board, loads the host FPGA and the flash, starts the board's DSP),
// Preset, LoadConfig, GetBdid (register reads only) and the kept
// read-sequencer data.
//
// Initialize reports a failed Open, Initialize1 or Initialize2 in a
// message box with OK and Cancel: OK answers the command's error, Cancel
// ends the process at once (abort). Loader failures answer E_FAIL.
//
// Thread: the measurement controller's and the service commands' thread;
// the controller has no lock of its own (each command holds the
// transport's).
#include <memory>
#include <string>
#include <vector>

#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/common/ana_status.h"

class CA3DspCmd;
class CA3Loader;

class CA3Ctrl final : public IA3CtrlEx {
 public:
  CA3Ctrl();
  ~CA3Ctrl() override;
  CA3Ctrl(const CA3Ctrl&) = delete;
  CA3Ctrl& operator=(const CA3Ctrl&) = delete;

  HRESULT SetFolders(const wchar_t* calibrationFolder, const wchar_t* limitFolder,
                     const wchar_t* waitTimeFolder) override;
  HRESULT Initialize(IanaAccess* access, int slot) override;
  HRESULT Preset() override;
  HRESULT Close() override;
  HRESULT LoadConfig() override;
  HRESULT SetParam(int index, int value) override;
  HRESULT GetDregister(int base, int offset, int* value) override;
  HRESULT SetDregister(int base, int offset, int value) override;
  HRESULT GetBdid(int* id) override;
  HRESULT SetRegister5Code(int code) override;
  HRESULT GetRegister5Code(int* code) override;
  HRESULT GetDcbusMeasureA(int channel, double* value) override;
  HRESULT GetDcbusMeasureB(int channel, double* value) override;
  HRESULT GetTemperatureMeasure(int sensor, double* value) override;
  HRESULT ReadIdEeprom(int* bytes) override;
  HRESULT SetClockReset(bool on) override;
  HRESULT SetClockOutput(bool on) override;
  HRESULT SetDetectorMode(int mode, int bandPass) override;
  HRESULT GetDetectorMode(int* mode, int* bandPass) override;
  HRESULT SetDetectorLpf(int value) override;
  HRESULT GetDetectorLpf(int* value) override;
  HRESULT SetDetectorOscale(int value) override;
  HRESULT GetDetectorOscale(int* value) override;
  HRESULT SetDetectorHdataClear(int channel) override;
  HRESULT GetDetectorHdataData(int channel, double* first, double* second) override;
  HRESULT GetDetectorMean(int channel, bool removeMean, int* exponent, double* mean) override;
  HRESULT SetDetectorAmofst(int channel, double offset) override;
  HRESULT GetDetectorAmofst(int channel, double* offset) override;
  HRESULT SetDetectorFmofst(int channel, double offset) override;
  HRESULT GetDetectorFmofst(int channel, double* offset) override;
  HRESULT SetSegtableAverageState(bool on) override;
  HRESULT GetSegtableAverageState(bool* on) override;
  HRESULT GetDebugFunctionExecute(int function, int* result) override;
  HRESULT SetMemoryTreset() override;
  HRESULT SetMemoryTestMode(int memory, int mode) override;
  HRESULT GetMemoryTestMode(int memory, int* mode) override;
  HRESULT GetMemoryTestCount(int memory, int* first, int* second) override;
  HRESULT GetMemoryLength(int memory, int* length) override;
  HRESULT GetMemoryWsequencerStatus(int memory, int* a, int* b, int* c, int* d, bool* flag) override;
  HRESULT StartMemoryRsequencer(int memory, int position, int points, bool fft) override;
  HRESULT GetMemoryRsequencerPoints(int memory, int* count) override;
  HRESULT GetMemoryRsequencerRdata(int memory, double* values) override;
  HRESULT GetMemoryRsequencerIdata(int memory, double* values) override;
  HRESULT SetMemoryDdrreset() override;
  HRESULT GetMemoryDdrdelay(int which, int* value) override;
  HRESULT SetDdrOp1858(int a, bool b, int c) override;
  HRESULT Reinitialize() override;

  // State a test reads.
  bool IsA31() const { return a31_; }
  bool IsA31WithoutId() const { return a31WithoutId_; }
  int DecimationWaitCount() const { return waitCount_; }
  const std::wstring& DataFolder() const { return dataFolder_; }
  CA3Loader& Loader() { return *loader_; }
  CA3DspCmd& Commands() { return *cmd_; }

 private:
  uint32_t ReadRegister(int reg);
  // The blocking error box of a failed step (Cancel ends the process).
  HRESULT FatalBox(HRESULT hr, const std::string& lines, const char* caption);
  HRESULT OpenBoard();
  HRESULT StartBoard();

  std::wstring calibrationFolder_;
  std::wstring dataFolder_;
  std::wstring limitFolder_;
  std::wstring waitTimeFolder_;
  std::unique_ptr<CA3DspCmd> cmd_;
  std::unique_ptr<CA3Loader> loader_;
  IanaAccess* access_ = nullptr;
  int slot_ = 0;
  bool a31_ = true;
  bool a31WithoutId_ = false;
  int waitCount_ = 0;
  // Read-sequencer data by memory (0 ZBT, 1 DDR).
  std::vector<double> rdata_[2];
  std::vector<double> idata_[2];
};
