#pragma once
// An output stream buffer that indents the lines written through it by the
// depth of the brackets left open so far, for generated source text:
//
//   stx::autoindentstream out(file, "{}", "\t");
//   out << "struct A {\nint x;\n};\n";   // "struct A {\n\tint x;\n};\n"
//
// Every character is looked at on its own: a closing character lowers the
// depth before the line's indent is written (so a line that begins with
// "}" stands one level out), an opening one raises it after. The very
// first line is never indented; a depth below zero writes no indent.
//
// Thread: one writer at a time, like any stream.
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace stx {

class autoindentsbuf : public std::streambuf {
 public:
  // brackets: opening characters in its first half, closing in the second
  // ("{}", "{[]}"); indent: the text written once per level.
  autoindentsbuf(std::streambuf* target, std::string_view brackets, std::string indent);

  int depth() const { return depth_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool Put(char c);

  std::streambuf* target_;
  std::string open_;
  std::string close_;
  std::string indent_;
  int depth_ = 0;
  bool atLineStart_ = false;
};

// An std::ostream over an autoindentsbuf that forwards to target's buffer.
class autoindentstream : public std::ostream {
 public:
  autoindentstream(std::ostream& target, std::string_view brackets, std::string indent);

 private:
  autoindentsbuf buf_;
};

}  // namespace stx
