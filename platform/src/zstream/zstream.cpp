#include "zstream/zstream.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <istream>
#include <ostream>

namespace zlib {
namespace {
constexpr size_t kBlock = 64 * 1024;
}  // namespace

struct zstreambuf::State {
  z_stream z{};
  bool open = false;
  bool ended = false;   // inflate saw the stream end
  bool failed = false;  // a data error, a short input, the limit or a refused write
  bool overLimit = false;
  std::uint64_t limit = UINT64_MAX;  // the most text an inflation gives
  std::array<char, kBlock> text{};  // put area (deflate) or get area (inflate)
  std::array<char, kBlock> packed{};  // compressed bytes on their way
};

zstreambuf::zstreambuf(std::ios& ios, int level)
    : zstr_(std::make_unique<State>()), pr_str_buf_(ios.rdbuf()), ios_(&ios), level_(level) {
  ios.rdbuf(this);
}

zstreambuf::~zstreambuf() { Detach(); }

void zstreambuf::Detach() {
  if (!attached_) return;
  // An output stream that was given no text still gets a (empty) stream.
  if (mode_ == Mode::kNone && dynamic_cast<std::ostream*>(ios_) && !dynamic_cast<std::istream*>(ios_))
    SwitchTo(Mode::kDeflate);
  Finish();
  attached_ = false;
  ios_->rdbuf(pr_str_buf_);
  if (zstr_->failed) ios_->setstate(std::ios::badbit);
}

bool zstreambuf::Failed() const { return zstr_->failed; }
bool zstreambuf::AtStreamEnd() const { return zstr_->ended; }
void zstreambuf::LimitText(std::uint64_t most) { zstr_->limit = most; }
bool zstreambuf::OverLimit() const { return zstr_->overLimit; }

void zstreambuf::SwitchTo(Mode mode) {
  if (mode_ == mode) return;
  Finish();
  State& s = *zstr_;
  s.z = z_stream{};
  s.ended = false;
  if (mode == Mode::kDeflate) {
    s.open = deflateInit(&s.z, level_) == Z_OK;
    setp(s.text.data(), s.text.data() + s.text.size());
  } else {
    s.open = inflateInit(&s.z) == Z_OK;
    setg(s.text.data(), s.text.data(), s.text.data());
  }
  if (!s.open) s.failed = true;
  mode_ = mode;
}

// Deflates the put area's text with the given flush and hands every byte
// made to the wrapped buffer.
bool zstreambuf::Deflate(int flush) {
  State& s = *zstr_;
  if (!s.open) return false;
  s.z.next_in = reinterpret_cast<Bytef*>(pbase());
  s.z.avail_in = static_cast<uInt>(pptr() - pbase());
  int result = Z_OK;
  do {
    s.z.next_out = reinterpret_cast<Bytef*>(s.packed.data());
    s.z.avail_out = static_cast<uInt>(s.packed.size());
    result = deflate(&s.z, flush);
    if (result == Z_STREAM_ERROR) {
      s.failed = true;
      return false;
    }
    const std::streamsize made = static_cast<std::streamsize>(s.packed.size() - s.z.avail_out);
    if (made > 0 && pr_str_buf_->sputn(s.packed.data(), made) != made) {
      s.failed = true;
      return false;
    }
  } while (s.z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  setp(s.text.data(), s.text.data() + s.text.size());
  return true;
}

zstreambuf::int_type zstreambuf::overflow(int_type c) {
  SwitchTo(Mode::kDeflate);
  if (zstr_->failed || !Deflate(Z_NO_FLUSH)) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int zstreambuf::sync() {
  if (mode_ != Mode::kDeflate) return 0;
  return Deflate(Z_NO_FLUSH) && pr_str_buf_->pubsync() == 0 ? 0 : -1;
}

// The text one read may inflate: a block, or less near the limit, where one
// byte past it is room enough to show that the stream goes on.
unsigned zstreambuf::Room() const {
  const State& s = *zstr_;
  const std::uint64_t made = s.z.total_out;
  if (s.limit == UINT64_MAX || s.limit - made >= s.text.size()) return static_cast<unsigned>(s.text.size());
  return static_cast<unsigned>(s.limit - made + 1);
}

zstreambuf::int_type zstreambuf::underflow() {
  SwitchTo(Mode::kInflate);
  State& s = *zstr_;
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!s.open || s.ended || s.failed) return traits_type::eof();
  const unsigned room = Room();
  s.z.next_out = reinterpret_cast<Bytef*>(s.text.data());
  s.z.avail_out = room;
  while (s.z.avail_out == room) {
    if (s.z.avail_in == 0) {
      const std::streamsize got = pr_str_buf_->sgetn(s.packed.data(), static_cast<std::streamsize>(s.packed.size()));
      if (got <= 0) {
        s.failed = true;  // the data ended inside the stream
        break;
      }
      s.z.next_in = reinterpret_cast<Bytef*>(s.packed.data());
      s.z.avail_in = static_cast<uInt>(got);
    }
    const int result = inflate(&s.z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      s.ended = true;
      break;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      s.failed = true;
      break;
    }
  }
  if (s.z.total_out > s.limit) {
    s.failed = s.overLimit = true;
    setg(s.text.data(), s.text.data(), s.text.data());
    return traits_type::eof();
  }
  const size_t made = room - s.z.avail_out;
  setg(s.text.data(), s.text.data(), s.text.data() + made);
  return made ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

void zstreambuf::Finish() {
  State& s = *zstr_;
  if (mode_ == Mode::kDeflate) {
    if (s.open) Deflate(Z_FINISH);
    if (s.open) deflateEnd(&s.z);
    setp(nullptr, nullptr);
  } else if (mode_ == Mode::kInflate) {
    while (s.open && !s.ended && !s.failed) {
      setg(s.text.data(), s.text.data(), s.text.data());
      if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
    }
    if (s.open) inflateEnd(&s.z);
    setg(nullptr, nullptr, nullptr);
  }
  s.open = false;
  mode_ = Mode::kNone;
}

}  // namespace zlib
