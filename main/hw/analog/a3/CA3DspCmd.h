#pragma once
// CA3DspCmd: the builder of the A3 board's DSP commands (group 0x1140000).
// Each operation builds exactly one command: Lock, the parameter pushes in
// the command's order, Execute(id, true, 0, 0), the result pops, Unlock
// (also when something throws), and answers Execute's status. Before Open
// has taken the transport every operation fails (E_FAIL) without a
// command. The words each command pushes and pops are the contract with
// the host execution's dispatcher (a21dsp/a3/A3Dispatch.h).
//
// Thread: any thread that runs DSP commands; the transport's command
// mutex serialises whole commands.
#include <cstdint>

#include "hw/analog/common/ana_status.h"

class IDspCmdIf;

class CA3DspCmd {
 public:
  static constexpr uint32_t kGroup = 0x1140000;
  // Status words Initialize2 answers at most.
  static constexpr int kStatusWords = 3;
  // Read-sequencer points at most: 2 * points result words must fit the
  // transport's buffer.
  static constexpr int kMaxRsequencerPoints = 0x8000;

  CA3DspCmd() = default;
  virtual ~CA3DspCmd() = default;
  CA3DspCmd(const CA3DspCmd&) = delete;
  CA3DspCmd& operator=(const CA3DspCmd&) = delete;

  // Takes the transport of the configured mode, then binds the slot.
  virtual HRESULT Open(int slot);
  virtual HRESULT Initialize1();
  // count: the status words the board answered (at most kStatusWords kept).
  virtual HRESULT Initialize2(int* count, int32_t status[kStatusWords]);
  virtual HRESULT Reinitialize();
  virtual HRESULT Close();
  virtual HRESULT SetConfigParams(int count, const double* values);
  virtual HRESULT SetDregister(int address, int value);
  virtual HRESULT GetDregister(int address, int* value);
  virtual HRESULT ReadFlashWord(int address, uint16_t* value);
  virtual HRESULT WriteFlashWord(int address, uint16_t value);
  virtual HRESULT ProgramFlashWord(int address, uint16_t value);
  virtual HRESULT EraseFlashSector(int address);
  virtual HRESULT WriteFlashBlock(int address, int count, const uint16_t* words, bool verify, bool* ok);
  virtual HRESULT SetParam(int index, int value);
  virtual HRESULT Preset();

  HRESULT SetRegister5Code(int code);
  HRESULT GetRegister5Code(int* code);
  HRESULT GetDcbusMeasureB(int channel, double* value);
  HRESULT GetTemperatureMeasure(int sensor, double* value);
  // Pops up to 256 words, stopping at the first failed pop; answers how
  // many arrived in count.
  HRESULT ReadIdEeprom(int* bytes, int* count);
  HRESULT GetDcbusMeasureA(int channel, double* value);
  HRESULT SetClockReset(bool on);
  HRESULT SetClockOutput(bool on);
  HRESULT SetDetectorMode(int mode, int bandPass);
  HRESULT GetDetectorMode(int* mode, int* bandPass);
  HRESULT SetDetectorLpf(int value);
  HRESULT GetDetectorLpf(int* value);
  HRESULT SetDetectorOscale(int value);
  HRESULT GetDetectorOscale(int* value);
  HRESULT SetDetectorHdataClear(int channel);
  HRESULT GetDetectorHdataData(int channel, float* first, float* second);
  HRESULT GetDetectorMean(int channel, bool removeMean, int* exponent, float* mean);
  HRESULT SetDetectorAmofst(int channel, float offset);
  HRESULT GetDetectorAmofst(int channel, float* offset);
  HRESULT SetDetectorFmofst(int channel, float offset);
  HRESULT GetDetectorFmofst(int channel, float* offset);
  HRESULT SetSegtableAverageState(bool on);
  HRESULT GetSegtableAverageState(bool* on);
  HRESULT GetDebugFunctionExecute(int function, int* result);
  HRESULT SetMemoryTreset();
  HRESULT SetMemoryTestMode(int memory, int mode);
  HRESULT GetMemoryTestMode(int memory, int* mode);
  HRESULT GetMemoryTestCount(int memory, int* first, int* second);
  HRESULT GetMemoryLength(int memory, int* length);
  HRESULT GetMemoryWsequencerStatus(int memory, int words[4], bool* flag);
  // words: 2 * points (points 1 .. kMaxRsequencerPoints, else E_FAIL
  // without a command).
  HRESULT StartMemoryRsequencer(int memory, int position, int points, bool fft, int32_t* words);
  HRESULT SetMemoryDdrreset();
  HRESULT GetMemoryDdrdelay(int which, int* value);
  HRESULT SetDdrOp1858(int a, bool b, int c);

  // The transport taken by Open (null before; tests).
  IDspCmdIf* Transport() const { return cmd_; }

 private:
  // One command: pushes, Execute, pops under the transport's lock.
  template <class Push, class Pop>
  HRESULT Run(uint32_t offset, Push push, Pop pop);
  template <class Push>
  HRESULT Send(uint32_t offset, Push push);

  IDspCmdIf* cmd_ = nullptr;
};
