#pragma once
// The board access: register and DSP access of the analog boards over the
// analog interface and DSP objects of the board server. The analog board
// layer implements it (CanaAccess, hw/analog/common/CanaAccess.h); the
// registry opens it once the board is open and the measurement controller
// publishes it for the DSP command transport and its host execution.
//
// Every operation answers false (or does nothing) while the access is not
// open; a failing server call is reported as false, never raised. Board
// numbers run 1..6, registers 0..255; registers are 16 bits wide and
// callers use only the low 16 bits of a value read.
//
// Thread: any thread that holds the DSP command transport's lock or the
// analog lock; the event reads take the access's own lock.
#include <cstdint>
#include <vector>

class IanaAccess {
 public:
  virtual ~IanaAccess() = default;
  virtual bool ReadReg(int board, int reg, uint32_t* value) = 0;
  virtual bool WriteReg(int board, int reg, uint32_t value) = 0;
  // Waits the given time on the board's timer.
  virtual bool AnaIfCall6(uint32_t microseconds) = 0;
  // Runs a DSP command whose parameters are in the DSP's parameter area;
  // result: the command's return word.
  virtual bool DspExec(uint32_t id, uint32_t paramCount, uint32_t reserved, int32_t* result, bool wait) = 0;
  // A DSP command with its parameters and results passed by pointer.
  virtual bool DspExecEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                         int32_t* results, int32_t* result, bool wait) = 0;
  virtual bool ClearDspEvents() = 0;
  virtual bool AbortDsp() = 0;
  virtual bool DspCall19(uint32_t word) = 0;
  virtual bool DspCall20(uint32_t word) = 0;
  // count words of the DSP's memory from a byte offset.
  virtual bool ReadDspWords(uint32_t byteOffset, uint32_t count, int32_t* dst) = 0;
  // The parameter words of the next command, from word 0 of the area.
  virtual bool WriteDspWords(uint32_t count, const int32_t* src) = 0;
  virtual bool GetDspStatus(uint32_t* high, uint32_t* low) = 0;
  virtual bool ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) = 0;
  virtual bool GetEventFlags(bool* dataReady, bool* event) = 0;
  // Clears the flags whose argument is true.
  virtual bool ClearEventFlags(bool dataReady, bool event) = 0;
  virtual bool SetIntEnable(bool on) = 0;
  virtual bool GetIntEnable(bool* on) = 0;
  // One word of the board's event queue; false when none is pending.
  virtual bool WaitBoardEvent(uint32_t* word) = 0;
  // Appends every pending event word.
  virtual void DrainBoardEvents(std::vector<uint32_t>& words) = 0;
  // valid non-zero: a message from the DSP waits and count words are
  // copied; otherwise the destination is left alone.
  virtual bool ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) = 0;
  virtual bool AckMailbox() = 0;
  virtual bool WriteMailbox(uint32_t count, const int32_t* src) = 0;
  virtual bool GetAnaIfFlag(bool* on) = 0;
  virtual bool DspQuery42(uint32_t selector, bool* answer) = 0;
  virtual bool SetDspFlag36(bool on) = 0;
  virtual bool GetDspFlag37(bool* on) = 0;
  virtual bool DspCall26(uint32_t a, uint32_t b) = 0;
  virtual bool DspCall25(uint32_t a, uint32_t b) = 0;
};
