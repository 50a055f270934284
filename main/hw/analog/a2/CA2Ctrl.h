#pragma once
// The A2 board's controller (DC power and control outputs): its DSP
// commands through the A2 builder, a few registers directly for the
// service commands and the self test. The measurement controller sets the
// folders, initialises it with the board access and slot, presets it
// (which first sends the configuration record) and closes it.
//
// The record: "Kp" .. "Vocneg" from "\a2\a2_cfg.xml" under the calibration
// folder (all required; the first missing key is reported once through the
// analog event source and the rest keep their defaults), the three waits
// from "\waittime.xml" under the wait-time folder (defaults 20, 5, 20 ms),
// words 10 and 11 (offset corrections) 0.0.
//
// Register 7 changes only through command 0x1120015, whose handler keeps
// the register's copy; registers 1, 2, 3, 5, 6 and 0 are accessed here.
// Every operation but the folders, Initialize, Preset, Close, LoadConfig
// and Reserved21 answers E_FAIL before a successful Initialize. A register
// read that fails answers E_FAIL and leaves the output unchanged.
//
// Thread: the measurement controller's thread and the service commands'
// (the UI thread); the transport serialises the commands.
#include <memory>
#include <string>

#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/common/ana_status.h"

class CA2DspCmd;

class CA2Ctrl final : public IA2Ctrl {
 public:
  CA2Ctrl();
  ~CA2Ctrl() override;

  HRESULT SetFolders(const wchar_t* syscalFolder, const wchar_t* waitTimeFolder) override;
  HRESULT Initialize(IanaAccess* access, int slot) override;
  HRESULT Preset() override;
  HRESULT Close() override;
  HRESULT LoadConfig() override;
  HRESULT GetBdid(int* id) override;
  HRESULT SetReset(bool on) override;
  HRESULT SetPdac(int code) override;
  HRESULT SetCdac16(int code) override;
  HRESULT SetCdac12(int code) override;
  HRESULT SetSwitch(int position) override;
  HRESULT SetIrqmask(int mask) override;
  HRESULT SetState(int value) override;
  HRESULT GetState(int* value) override;
  HRESULT SetLnoise(bool on) override;
  HRESULT SetOsense(bool on) override;
  HRESULT SetOcancel(bool on) override;
  HRESULT SetDcbusSelect(int code) override;
  HRESULT SetLnmode(bool on) override;
  HRESULT GetLnmode(bool* on) override;
  HRESULT Reserved21() override;
  HRESULT SetDebugcurr(int mode) override;

  // Beyond the interface, straight to the builder (E_FAIL when not
  // opened): the DC bus selection, its read-back and the scaling of a
  // reading.
  HRESULT SelectDcbus(int code);
  HRESULT GetSelectedDcbus(int* code);
  HRESULT ScaleDcbus(int code, float reading, float* volts);

  bool IsOpened() const { return opened_; }

 private:
  HRESULT LoadDac(int code, uint32_t strobe);
  HRESULT SendControlBits(uint16_t mask, uint16_t value);

  std::wstring syscalFolder_;
  std::wstring waitTimeFolder_;
  IanaAccess* access_ = nullptr;
  int slot_ = 0;
  bool opened_ = false;
  std::unique_ptr<CA2DspCmd> cmd_;
};
