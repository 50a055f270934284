#include "stx/autoindent.h"

#include <utility>

namespace stx {

autoindentsbuf::autoindentsbuf(std::streambuf* target, std::string_view brackets, std::string indent)
    : target_(target),
      open_(brackets.substr(0, brackets.size() / 2)),
      close_(brackets.substr(brackets.size() / 2)),
      indent_(std::move(indent)) {}

bool autoindentsbuf::Put(char c) {
  if (!target_) return false;
  if (close_.find(c) != std::string::npos) --depth_;
  if (atLineStart_) {
    atLineStart_ = false;
    for (int i = 0; i < depth_; ++i)
      if (target_->sputn(indent_.data(), static_cast<std::streamsize>(indent_.size())) !=
          static_cast<std::streamsize>(indent_.size()))
        return false;
  }
  if (open_.find(c) != std::string::npos) ++depth_;
  if (traits_type::eq_int_type(target_->sputc(c), traits_type::eof())) return false;
  if (c == '\n') atLineStart_ = true;
  return true;
}

autoindentsbuf::int_type autoindentsbuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return Put(traits_type::to_char_type(c)) ? c : traits_type::eof();
}

std::streamsize autoindentsbuf::xsputn(const char* s, std::streamsize n) {
  std::streamsize written = 0;
  while (written < n && Put(s[written])) ++written;
  return written;
}

int autoindentsbuf::sync() { return target_ ? target_->pubsync() : -1; }

autoindentstream::autoindentstream(std::ostream& target, std::string_view brackets, std::string indent)
    : std::ostream(nullptr), buf_(target.rdbuf(), brackets, std::move(indent)) {
  rdbuf(&buf_);
}

}  // namespace stx
