#pragma once
// The emulation buffer of the host execution: the 0x10000 words through
// which the host transport hands a command's parameters to the group
// dispatchers and takes their results back, with the two cursors that the
// dispatchers read and write through. Parameters occupy words 0 .. n-1;
// results are written from word 0 over the parameters already read, so the
// read cursor must never be behind the write cursor when a word is read.
//
// Encodings as on the host transport: a double is two words, least
// significant first; a bool any non-zero word; a 16-bit value the low half
// of a word.
//
// Nothing moves past the area: a read that does not fit (a count taken
// from a table that the area cannot hold) reads nothing and fails; a write
// that does not fit is refused and reported as a broken invariant. Either
// marks the command overrun, which makes it fail (E_FAIL).
//
// Thread: the thread that runs the command, under the transport's command
// mutex and the analog lock; the buffer has no lock of its own.
#include <cstddef>
#include <cstdint>
#include <vector>

class CDspParamBuf {
 public:
  static constexpr uint32_t kWords = 0x10000;

  CDspParamBuf();

  // The host transport's side: the parameters in at word 0, results out
  // from a word on; false when the range does not fit.
  bool CopyIn(uint32_t count, const int32_t* src);
  bool CopyOut(uint32_t firstWord, uint32_t count, int32_t* dst) const;
  // Both cursors to word 0 and the overrun mark cleared: a new command.
  void Rewind();
  bool Overrun() const { return overrun_; }
  // Word index of the cursors (tests).
  uint32_t ReadCursor() const { return rd_; }
  uint32_t WriteCursor() const { return wr_; }

  bool PopInt(int32_t& value);
  bool PopBool(bool& value);
  bool PopShort(int16_t& value);
  bool PopDouble(double& value);
  bool PopInts(uint32_t count, int32_t* dst);
  bool PopShorts(uint32_t count, int16_t* dst);
  bool PopDoubles(uint32_t count, double* dst);
  // Arrays inside the buffer, without a copy: the address of the next
  // parameter word, whose count words are then read (the 16-bit form packs
  // their low halves from that address on, two per word).
  bool PopIntsInPlace(uint32_t count, int32_t** out);
  bool PopShortsInPlace(uint32_t count, int16_t** out);
  bool PopDoublesInPlace(uint32_t count, double** out);

  bool PushInt(int32_t value);
  bool PushInts(uint32_t count, const int32_t* src);
  bool PushFloats(uint32_t count, const float* src);
  bool PushDoubles(uint32_t count, const double* src);

 private:
  // Checks that count words can be read from the read cursor; reports a
  // read behind the written results.
  bool CanRead(uint64_t count);
  bool CanWrite(uint64_t count);
  int32_t Word(uint32_t index) const;
  void SetWord(uint32_t index, int32_t value);
  std::byte* At(uint32_t index) { return data_.data() + 4 * size_t{index}; }

  // The words as bytes: handlers receive typed arrays inside it.
  std::vector<std::byte> data_;
  uint32_t rd_ = 0;
  uint32_t wr_ = 0;
  bool overrun_ = false;
};
