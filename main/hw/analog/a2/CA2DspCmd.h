#pragma once
// The host's builder of the A2 commands: each slot of IA2DspCtrl sends its
// command through the DSP command transport, which Initialize takes from
// CreateDspCmdIf. Before Initialize every slot answers E_FAIL and sends
// nothing. Slot 17 (CalcSupplyCurrent) has no command: it answers 0 and
// writes nothing. Pops keep the values the command delivered.
//
// Thread: the threads that drive the A2 board (the transport serialises).
#include "hw/analog/dspif/IA2DspCtrl.h"

class IDspCmdIf;

class CA2DspCmd final : public IA2DspCtrl {
 public:
  HRESULT Initialize(int32_t slot) override;
  HRESULT Preset() override;
  HRESULT Close() override;
  HRESULT LoadConfig(const float* words) override;
  HRESULT SetOutput(int32_t channel, bool on, float level, int32_t applyMode) override;
  HRESULT GetOutput(int32_t channel, bool* on, float* level) override;
  HRESULT ReapplyOutput(int32_t channel) override;
  HRESULT ApplyLevel(int32_t channel, float level) override;
  HRESULT SetLnmode(bool on) override;
  HRESULT GetLnmode(bool* on) override;
  HRESULT SetCalMode(int32_t mode) override;
  HRESULT SetOffsetCorr(float a, float b, float c, float d) override;
  HRESULT SetOffsetCorrUse(bool on) override;
  HRESULT SetDcbusSelect(int32_t code) override;
  HRESULT GetDcbusSelect(int32_t* code) override;
  HRESULT ScaleDcbus(int32_t code, float reading, float* volts) override;
  HRESULT CalcSupplyCurrent(float a, float b, float* current) override;
  HRESULT MaskIrq(bool masked) override;
  HRESULT GetStateBits(bool* bit0, bool* bit1, bool* bit2) override;
  HRESULT ClearState() override;
  HRESULT OutputOff(int32_t channel) override;
  HRESULT GetRange(int32_t* range) override;
  HRESULT SetDebugcurr(int32_t mode) override;
  HRESULT SetControlBits(uint16_t mask, uint16_t value) override;

 private:
  IDspCmdIf* cmd_ = nullptr;
};
