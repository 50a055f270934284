#pragma once
// The string stream driver ("strdrv Rev 3.10"): a driver whose input is a
// text in memory and whose output is a buffer in memory. The STRING port
// runs the parser over it; tests use it to feed program messages.
//
// Cells are bytes or 16-bit codes (wide mode). In wide mode a caller can put
// stream events (256 to 262) into the text, so a text ending in the cell
// 0x0101 ends with newline-and-END. Every setup call sets the mode for both
// directions. Output cells are followed by a 0 cell; the capacity is the
// buffer size minus one, and codes beyond it are dropped. In byte mode a
// code above 255 is stored as its low byte. A block read copies data bytes
// only: in wide mode it stops before a stream event.
//
// Input and output buffers belong to the caller and must outlive their use.
// Thread: one thread at a time.
#include <cstddef>
#include <cstdint>

#include "kpx/driver.h"

class Kpx_StringDriver final : public Kpx_StreamDriver {
 public:
  // Null when the manager has no memory.
  static Kpx_Ptr<Kpx_StringDriver> Create(Kpx_MemMgr& mm);
  explicit Kpx_StringDriver(Kpx_MemMgr& mm) : Kpx_StreamDriver(mm) {}

  int Version() const override { return 310; }

  // Setup.
  size_t OutputCount() const { return written_; }
  void SetOutput(char* buffer, size_t size);
  void SetInput(const char* text);
  void SetInput(const char* cells, size_t count);
  void SetOutput(char16_t* buffer, size_t size);
  void SetInput(const char16_t* text);
  void SetInput(const char16_t* cells, size_t count);

  Kpx_Code ReadCode() override;
  void PushBackCode() override;
  size_t ReadBlock(uint8_t* buffer, size_t n) override;
  Kpx_Happening WriteCode(Kpx_Code code) override;
  Kpx_Happening WriteBlock(const uint8_t* data, size_t n) override;

 private:
  ~Kpx_StringDriver() override = default;

  void StoreCell(Kpx_Code code);

  bool wide_ = false;
  const void* input_ = nullptr;  // bytes or char16_t cells
  size_t inPos_ = 0;
  size_t inCount_ = 0;
  bool atEnd_ = false;  // the last read found the end of the input
  void* output_ = nullptr;
  size_t capacity_ = 0;  // output buffer size minus one
  size_t written_ = 0;
};
