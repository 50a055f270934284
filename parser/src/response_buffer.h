#pragma once
// The answer of one query unit while its formatters write it: the parser
// passes it to the output stream only once it is whole, so that a failing
// formatter or a response beyond its limit leaves nothing of the unit in
// the response. The memory stays from message to message (no allocation
// once warmed up) unless an answer made it large.
//
// Thread: the owning parser's thread.
#include <cstddef>
#include <cstdint>

#include "kpx/driver.h"

namespace scpi_lp {

class ResponseBuffer final : public Kpx_StreamDriver {
 public:
  explicit ResponseBuffer(Kpx_MemMgr& mm) : Kpx_StreamDriver(mm) {}
  ~ResponseBuffer() override;
  ResponseBuffer(const ResponseBuffer&) = delete;
  ResponseBuffer& operator=(const ResponseBuffer&) = delete;

  int Version() const override { return 100; }

  // Empties the buffer for an answer of at most `room` bytes.
  void Start(size_t room);
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  // Gives the memory back when an answer made it larger than usual.
  void Trim();

  Kpx_Code ReadCode() override { return kpx_codeEndOfFile; }
  void PushBackCode() override {}
  size_t ReadBlock(uint8_t*, size_t) override { return 0; }
  // Bytes only (-56 for a stream code); -5 ("Out of memory") when the
  // answer would pass its room or memory runs out.
  Kpx_Happening WriteCode(Kpx_Code code) override;
  Kpx_Happening WriteBlock(const uint8_t* data, size_t n) override;

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t room_ = 0;
};

}  // namespace scpi_lp
