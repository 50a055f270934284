#pragma once
// CA4DspCmd: the host builder of the A4 DSP commands of one channel. Each
// method is one command: under the transport's lock it pushes the channel
// and the command's parameter words, executes the id waiting for it, pops
// the result words into the out arguments and unlocks (also when anything
// throws). Until Initialize has taken the transport every method answers
// E_FAIL and sends nothing.
//
// Words after the channel: int and bool one word, a 16-bit value one word
// (zero-extended), a double two words, a PFD frequency one float word.
//
// Thread: the caller of the controller (UI thread, measurement controller);
// the transport's lock serialises the commands.
#include <span>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/A4Commands.h"

class IDspCmdIf;

class CA4DspCmd {
 public:
  explicit CA4DspCmd(int channel) : channel_(channel) {}
  CA4DspCmd(const CA4DspCmd&) = delete;
  CA4DspCmd& operator=(const CA4DspCmd&) = delete;

  // Takes the transport of the configured mode (CreateDspCmdIf), keeps the
  // slot and sends Initialize with it.
  HRESULT Initialize(int slot);
  int Slot() const { return slot_; }
  bool HasTransport() const { return cmd_ != nullptr; }

  HRESULT PresetRegisters();
  HRESULT Close();
  HRESULT SetFrcnBw(int value, bool apply);
  HRESULT GetFrcnBw(int* value);
  HRESULT SetSamplerBw(int value, bool apply);
  HRESULT GetSamplerBw(int* value);
  HRESULT SetFrequency(double hz);
  // The value passed in travels with the command and is not used.
  HRESULT GetFrequency(double* hz);
  HRESULT SetFrequencyPair(double channel0Hz, double channel1Hz);
  HRESULT SetRefMode(bool on);
  HRESULT GetRefMode(bool* on);
  HRESULT SetExtRef(bool on);
  HRESULT GetExtRefSetting(bool* on);
  HRESULT GetExtRef(bool* on);
  HRESULT SetI2Ref(bool on);
  HRESULT GetI2Ref(bool* on);
  HRESULT SelectChannel(int channel);
  HRESULT GetSelectedChannel(int* channel);
  HRESULT SetReg81(bool on);
  HRESULT GetReg81(bool* on);
  HRESULT GetFrcnRatio(double* ratio);
  HRESULT GetPretuneValue(double* value);
  HRESULT SetRefSelect(int select);
  HRESULT GetRefSelect(int* select);
  HRESULT SetIntRef(int value);
  HRESULT GetIntRef(int* value);
  HRESULT SetIntA1(bool on);
  HRESULT GetIntA1(bool* on);
  HRESULT SetIntOut(bool on);
  HRESULT GetIntOut(bool* on);
  HRESULT SetPllInteg(bool on);
  HRESULT GetPllInteg(bool* on);
  HRESULT SetPllBw(int value);
  HRESULT GetPllBw(int* value);
  HRESULT SetEfcShift(bool on);
  HRESULT GetEfcShift(bool* on);
  HRESULT GetStatus(int* status);
  HRESULT ClearStatus();
  // Rows of frequency (Hz, sent as floats), value A, value B; at most 64.
  HRESULT SetPfdTable(std::span<const double> hz, std::span<const int> a, std::span<const int> b);
  HRESULT SetConfig(std::span<const double, AnaHw::A4::kConfigValues> values);
  HRESULT WriteRegByIndex(int index, int value);
  // The 16-bit value read; 0 when none came back.
  HRESULT ReadRegByIndex(int index, int* value);
  HRESULT SetDcBus(int code);
  HRESULT GetDcBus(int* code);
  HRESULT SetFBus(int select);
  HRESULT GetFBus(int* select);
  HRESULT SetAlcCalData(std::span<const int, AnaHw::A4::kAlcLevels> levels);
  HRESULT GetAlcCalData(std::span<int, AnaHw::A4::kAlcLevels> levels);
  HRESULT StoreAlcCalData();
  HRESULT LoadAlcCalData();
  HRESULT ExecuteSynthLo(bool a, bool b, double hz);
  HRESULT SetFreqSequence(double mask);

 private:
  template <class Push, class Pop>
  HRESULT Run(AnaHw::A4::Cmd command, Push push, Pop pop);
  HRESULT Send(AnaHw::A4::Cmd command);
  HRESULT SendInt(AnaHw::A4::Cmd command, int value);
  HRESULT SendBool(AnaHw::A4::Cmd command, bool value);
  HRESULT ReadInt(AnaHw::A4::Cmd command, int* value);
  HRESULT ReadBool(AnaHw::A4::Cmd command, bool* value);
  // A read whose command carries the bool passed in.
  HRESULT ReadBoolInOut(AnaHw::A4::Cmd command, bool* value);
  HRESULT ReadDouble(AnaHw::A4::Cmd command, double* value);

  const int channel_;
  int slot_ = 0;
  IDspCmdIf* cmd_ = nullptr;
};
