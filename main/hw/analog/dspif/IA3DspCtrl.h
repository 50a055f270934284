#pragma once
// IA3DspCtrl: the DSP-side controller of the A3 board in the host
// execution of the DSP commands. It serves the commands of the A3 group
// (their operations come from a3_dsp_commands.tsv) and is the A3 controller
// of the DSP-side measurement handlers, which call its signal-chain
// operations directly. Its host execution (a21dsp/DspHostParts.h) owns the
// one instance.
//
// Commands' meanings: Initialize2's status words are the DSP's three status
// registers (count 3) when it did not start, count 0 when no driver was
// there; flash words are addressed from the flash window at DSP address
// 0x4000000; WriteFlashBlock programs (verify false) or compares (verify
// true) count words; StartMemoryRsequencer answers 2 * points words
// (points 1 .. kMaxRsequencerPoints, else E_FAIL).
//
// Every operation returns 0 or an error (E_FAIL). Channel codes: 0 channel
// 0, 1 channel 1, 3 both (channel 0 first, then channel 1); any other code
// fails unless an operation says otherwise. "Init" operations fail until
// Initialize2 has succeeded. Apart from the flash, memory and wait
// operations, a DSP op that goes unanswered is not an error.
//
// Thread: the thread that runs the DSP command (under the transport's
// command mutex and the analog lock) or a measurement handler holding the
// analog lock; one call at a time.
#include <cstdint>

#include "hw/analog/common/ana_status.h"

class IA3DspCtrl {
 public:
  virtual ~IA3DspCtrl() = default;

#include "hw/analog/dspif/IA3DspCtrl_ops.inc"

  // ---- called by the measurement handlers -------------------------------------------
  // Re-initialisation of the board: the host execution does not serve its
  // command.
  virtual AnaHw::Status Reinitialize() = 0;

  // DDF and measurement ops.
  virtual AnaHw::Status SetDdfFrequency1(int ch, double hz) = 0;
  virtual AnaHw::Status GetDdfFrequency(int ch, int stages, double* hz) = 0;
  virtual AnaHw::Status SetDdfStages1(int ch, int stages) = 0;
  virtual AnaHw::Status SetOp1424(int ch, int value) = 0;
  virtual AnaHw::Status SetOp1426(int ch, int value) = 0;
  virtual AnaHw::Status SetOp1410(int ch, int value) = 0;
  virtual AnaHw::Status SetOp1432(int value) = 0;
  virtual AnaHw::Status GetDdfLevel(int ch, double* level) = 0;
  virtual AnaHw::Status SetInputSelect(int ch, int value) = 0;
  virtual AnaHw::Status SetChannelMode(int mode) = 0;
  virtual AnaHw::Status SetDdfFrequency2(int ch, double hz) = 0;
  virtual AnaHw::Status SetDdfStages2(int ch, int stages) = 0;
  virtual AnaHw::Status SetOp1420(int ch, double value) = 0;
  virtual AnaHw::Status SetOp1408(int ch, int value) = 0;
  virtual AnaHw::Status SetOp1465(int ch, int kind) = 0;
  virtual AnaHw::Status SetOp1458(bool on) = 0;
  virtual AnaHw::Status GetOp1459(bool* on) = 0;
  virtual AnaHw::Status StartOp364() = 0;
  virtual AnaHw::Status StartOp456() = 0;
  virtual AnaHw::Status WaitDone(int milliseconds) = 0;
  virtual AnaHw::Status WaitDoneResult(int milliseconds, int* result) = 0;
  virtual AnaHw::Status StopOp457() = 0;
  virtual AnaHw::Status SetOp469(int ch) = 0;
  virtual AnaHw::Status SetOp470(int ch, int a, int b) = 0;
  virtual AnaHw::Status SetMeasMode(int mode) = 0;
  virtual AnaHw::Status SetChannelSet(int value) = 0;
  virtual AnaHw::Status SetDdfTableCount(int count) = 0;
  virtual AnaHw::Status GetDdfTableCount(int* count) = 0;
  virtual AnaHw::Status SetDdfTableEntry(int index, const uint32_t words[4]) = 0;
  virtual AnaHw::Status GetDdfTableEntry(int index, uint32_t words[4]) = 0;
  virtual AnaHw::Status SetSegTableCount(int count) = 0;
  virtual AnaHw::Status GetSegTableCount(int* count) = 0;
  virtual AnaHw::Status SetSegTableEntry(int index, const uint32_t words[4]) = 0;
  virtual AnaHw::Status GetSegTableEntry(int index, uint32_t words[4]) = 0;
  virtual AnaHw::Status SetOp460(int value) = 0;
  virtual AnaHw::Status GetOp459(int* value) = 0;
  virtual AnaHw::Status SetOp462(bool on) = 0;
  virtual AnaHw::Status GetOp461(bool* on) = 0;
  virtual AnaHw::Status SetOp374(bool on) = 0;
  virtual AnaHw::Status GetOp373(bool* on) = 0;
  virtual AnaHw::Status SetOp1488(bool on) = 0;
  virtual AnaHw::Status GetOp1489(bool* on) = 0;
  virtual AnaHw::Status GetOp1443(int ch, int* value) = 0;
  // room: words dst holds; each part is at most 2048 words.
  virtual AnaHw::Status FetchAdcData(int ch, int32_t* dst, int room, int* parts, int* count) = 0;
  // dst holds 8192 floats.
  virtual AnaHw::Status FetchDdfData(int ch, float* dst, int* parts, int* count) = 0;
  // values (may be null) holds 15 doubles.
  virtual AnaHw::Status FetchOp1440(int ch, int a, int b, double first[4], int* count, double* values) = 0;
  virtual AnaHw::Status GetOp1441(int ch, double* value) = 0;
  virtual AnaHw::Status SetupPnMeasurement(double start, double stop, int blocks, int window, int fewer, int offset) = 0;
  virtual AnaHw::Status SetOp464(bool on) = 0;
  virtual AnaHw::Status GetOp465(bool* on) = 0;
  // dst holds 2048 floats.
  virtual AnaHw::Status GetPnSegmentFrequencies(int* count, float* dst) = 0;
  virtual AnaHw::Status SetupSpMeasurement(int ch, double centre, double span, int stages, int op1426, int kind, int op1444,
                                     int points) = 0;
  virtual AnaHw::Status SetupMode7(int ch, double hz, int stages, int fftPoints, int op1426, int op1464, double low,
                             double high) = 0;
  virtual AnaHw::Status SetupMode7Default(int ch, double hz, int stages, int fftPoints, int op1426, int op1464) = 0;
  virtual AnaHw::Status SetupMode6(int ch, double hz, int stages, int op1424, int op1426) = 0;
  virtual AnaHw::Status SetupMode3(int ch, double hz, int stages, int op1426) = 0;
  // dst holds 8192 words.
  virtual AnaHw::Status FetchOp1442(int* count, uint32_t* dst) = 0;

  // Channel configuration.
  virtual AnaHw::Status SetChannelConfigA(int channel, int input, int offset, int second, double rate, double op1420) = 0;
  virtual AnaHw::Status SetChannelFrequencies(int channel, double timeOffset, double second) = 0;
  virtual AnaHw::Status SetChannelKind(int channel, int kind) = 0;
  virtual AnaHw::Status SetChannelPair(double offset) = 0;
  virtual AnaHw::Status SetChannelConfigB(int channel, double ddf1, int stages1, int op1424, int op1410, int x4, int a,
                                    int b) = 0;
  virtual AnaHw::Status ApplyChannelConfig(int ch) = 0;
  // values: x4, a, b, s, S1, op 1424 value, op 1410 value; freqs: S1 + 1.
  virtual AnaHw::Status GetChannelConfig(int channel, int values[7], double* level, double* freqs) = 0;
  virtual AnaHw::Status FetchDdfDataN(int ch, int room, float* dst, int* parts, int* count) = 0;
  virtual AnaHw::Status SetDelayCalibration(int count, const double* values) = 0;

  // Digital PLL.
  virtual AnaHw::Status SetPllLoopMode(int ch, int mode) = 0;
  virtual AnaHw::Status SetPllThreshold(int ch, double threshold) = 0;
  virtual AnaHw::Status SetPllFrequency(int ch, double hz) = 0;
  virtual AnaHw::Status SetPllLoopFilter(int ch, double gain, double corner1, double corner2) = 0;
  virtual AnaHw::Status GetPllLoopValues(int ch, double* gain, double* corner1, double* corner2) = 0;
  virtual AnaHw::Status GetPllFrequency(int ch, double* hz) = 0;
  virtual AnaHw::Status GetPllStatus(int ch, int* status) = 0;
  virtual AnaHw::Status ClearPllStatus(int value) = 0;

  // Board facts.
  virtual bool IsA31() = 0;
  virtual double GetSampleRate() = 0;
  virtual double GetScaleA() = 0;
  virtual double GetScaleB() = 0;
  virtual double GetScaleK() = 0;

  // The read sequencer's largest point count: its 2 * points result words
  // must fit the DSP command transport's buffer.
  static constexpr int kMaxRsequencerPoints = 0x8000;
};
