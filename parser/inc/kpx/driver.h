#pragma once
// The I/O driver interface shared by every stream of the library: the string
// driver, the remote-port drivers and the debug tee that wraps them.
//
// Input is a stream of 16-bit codes: 0 to 255 are message bytes, the codes
// above are stream events. Output takes bytes and kpx_codeNewlineEnd.
// The parser uses ReadCode, PushBackCode, ReadBlock, WriteCode, WriteBlock
// and Control; the happening reporter uses the status-byte operations.
//
// Kpx_StreamDriver is what the drivers made over a memory manager share;
// each overrides only what it does differently.
//
// Thread: a driver is used by its session's worker thread; the status-byte
// operations may be called from any thread that posts a happening (each
// driver says how it guards them).
#include <cstddef>
#include <cstdint>

#include "kpx/module.h"

using Kpx_Code = char16_t;

inline constexpr Kpx_Code kpx_codeNewline = 10;
inline constexpr Kpx_Code kpx_codeEnd = 256;           // END (EOI) without newline
inline constexpr Kpx_Code kpx_codeNewlineEnd = 257;    // newline with END
inline constexpr Kpx_Code kpx_codeGet = 258;           // group execute trigger
inline constexpr Kpx_Code kpx_codeDeviceClear = 259;   // DCAS
inline constexpr Kpx_Code kpx_codeUnterminated = 260;  // stream: query unterminated
inline constexpr Kpx_Code kpx_codeInterrupted = 261;   // stream: query interrupted
inline constexpr Kpx_Code kpx_codeEndOfFile = 262;
// Output only: a newline sent with END (0x10A).
inline constexpr Kpx_Code kpx_codeOutNewlineEnd = 266;

// Control items the parser passes to Control().
inline constexpr uint32_t kpx_controlInputReset = 6;    // input: after DCAS or a stream condition
inline constexpr uint32_t kpx_controlMessageDone = 7;   // output: after a program message
inline constexpr uint32_t kpx_controlFirstResponse = 8;  // output: before a message's first response

class Kpx_Driver : public Kpx_Module {
 public:
  using CallFunction = Kpx_Happening (*)(void* user);

  virtual Kpx_Happening Open() = 0;
  virtual Kpx_Happening Close() = 0;
  // The next input code; kpx_codeEndOfFile when the input has ended.
  virtual Kpx_Code ReadCode() = 0;
  // Moves the input back by one code.
  virtual void PushBackCode() = 0;
  // Copies up to n input bytes; returns how many were copied: 0 when a
  // stream event or the end of the input comes next. A driver whose data
  // arrive in pieces hands out what has arrived (at least one byte).
  virtual size_t ReadBlock(uint8_t* buffer, size_t n) = 0;
  virtual Kpx_Happening WriteCode(Kpx_Code code) = 0;
  virtual Kpx_Happening WriteBlock(const uint8_t* data, size_t n) = 0;
  virtual Kpx_Happening WriteBlock2(const uint8_t* data, size_t n) = 0;
  virtual Kpx_Happening Call(CallFunction function, void* user) = 0;
  virtual Kpx_Happening Flush() = 0;
  virtual Kpx_Happening Control(uint32_t item) = 0;
  virtual int32_t Status(uint32_t item) = 0;
  virtual void SetStatusBits(uint8_t mask) = 0;
  virtual void ClearStatusBits(uint8_t mask) = 0;
  virtual uint8_t ReadStatusByte() = 0;
  virtual void SetServiceRequestEnable(uint8_t mask) = 0;
  virtual uint8_t ReadServiceRequestEnable() = 0;
};

// The base of the drivers made over a memory manager (Kpx_New): Destroy
// frees the driver through that manager. By default a driver opens and
// closes without doing anything, writes both kinds of block the same way,
// runs a call at once on the calling thread, has nothing to flush, no
// control or status items (0) and no status byte (bits and enable ignored,
// both read 0).
class Kpx_StreamDriver : public Kpx_Driver {
 public:
  void Destroy() final;

  Kpx_Happening Open() override { return 0; }
  Kpx_Happening Close() override { return 0; }
  Kpx_Happening WriteBlock2(const uint8_t* data, size_t n) override { return WriteBlock(data, n); }
  Kpx_Happening Call(CallFunction function, void* user) override { return function ? function(user) : 0; }
  Kpx_Happening Flush() override { return 0; }
  Kpx_Happening Control(uint32_t) override { return 0; }
  int32_t Status(uint32_t) override { return 0; }
  void SetStatusBits(uint8_t) override {}
  void ClearStatusBits(uint8_t) override {}
  uint8_t ReadStatusByte() override { return 0; }
  void SetServiceRequestEnable(uint8_t) override {}
  uint8_t ReadServiceRequestEnable() override { return 0; }

 protected:
  explicit Kpx_StreamDriver(Kpx_MemMgr& mm) : mm_(mm) {}
  ~Kpx_StreamDriver() override = default;
  Kpx_MemMgr& Memory() const { return mm_; }

 private:
  Kpx_MemMgr& mm_;
};
