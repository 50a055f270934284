#pragma once
// A stream buffer that compresses what is written through it and
// decompresses what is read, as one zlib stream (RFC 1950), over the buffer
// of the stream it is attached to:
//
//   std::ofstream file(path, std::ios::binary);
//   {
//     zlib::zstreambuf z(file, -1);   // file now writes compressed
//     file << text;
//   }                                 // the stream is finished and detached
//
// Data moves in blocks: the put area gathers text and deflates it a block
// at a time; reading inflates a block of the wrapped stream at a time.
// Reading stops at the end of the zlib stream, at the end of the wrapped
// data, at a data error, or where the text would pass a limit the reader
// set (Failed() tells each of these from the stream's end).
//
// Thread: whoever owns the stream.
#include <cstdint>
#include <memory>
#include <streambuf>

namespace zlib {

class zstreambuf : public std::streambuf {
 public:
  // Attaches to ios, whose buffer it wraps until it is destroyed. Level -1
  // is the library's default compression.
  zstreambuf(std::ios& ios, int level);
  ~zstreambuf() override;
  zstreambuf(const zstreambuf&) = delete;
  zstreambuf& operator=(const zstreambuf&) = delete;

  // Finishes the stream (the final block of a compression; a decompression
  // reads on to its end) and gives the stream its own buffer back; the
  // destructor does the same when this was not called. An output-only
  // stream that was given no text still gets an empty zlib stream.
  void Detach();
  // Reading met something that is not a complete zlib stream or passed
  // the limit, or writing could not hand its bytes on.
  bool Failed() const;
  // A decompression reached the zlib stream's end.
  bool AtStreamEnd() const;
  // A decompression gives at most `most` bytes of text: one more fails it
  // (Failed, OverLimit) and ends the reading there, the bytes past the
  // limit never handed out. Each read inflates at most one block, so a
  // small stream that would inflate without end costs no more than the
  // limit. Set before reading; none by default.
  void LimitText(std::uint64_t most);
  bool OverLimit() const;

 protected:
  int_type overflow(int_type c) override;
  int_type underflow() override;
  int sync() override;

 private:
  struct State;
  enum class Mode { kNone, kInflate, kDeflate };
  bool Deflate(int flush);
  unsigned Room() const;
  void Finish();
  void SwitchTo(Mode mode);

  std::unique_ptr<State> zstr_;
  std::streambuf* pr_str_buf_;
  std::ios* ios_;
  int level_;
  Mode mode_ = Mode::kNone;
  bool attached_ = true;
};

}  // namespace zlib
