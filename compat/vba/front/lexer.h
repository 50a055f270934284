#pragma once
// Splits macro source into tokens: names (keywords are names the parser
// recognises without regard to case), numbers, texts, operators and ends
// of statements (a line end or ":"). Comments (' and Rem) and line
// continuations (" _" at a line's end) are dropped. The tokens come one at
// a time, so that a module's parse holds only the few it looks at.
//
// Thread: any (no shared state).
#include <cstdint>
#include <string>
#include <string_view>

namespace compat_vba {

// Date: a date literal (#1/2/2020#), its value in number.
enum class Tok : uint8_t { Name, Number, Text, Op, End, Eof, Date };

struct Token {
  Tok kind = Tok::Eof;
  std::string text;  // a name as written, an operator, a text's contents
  double number = 0;
  bool whole = false;  // a number without fraction or exponent
  // The type character after a name or number ($ % & ! # @), else 0.
  char suffix = 0;
  int line = 1;
  bool lineStart = false;  // the first token of a source line
};

class Lexer {
 public:
  // The source must outlive the lexer.
  explicit Lexer(std::string_view source) : src_(source) {}

  // The next token; after the source an End, then Eof at every call.
  // Throws RuntimeError (Syntax error) for a character that starts no
  // token or an unterminated text.
  Token Next();

 private:
  void Step();
  void Emit(Tok kind, std::string text);
  void Emit(Token t);
  void EndStatement(const char* text);
  void SkipComment();
  bool IsContinuation() const;
  void SkipContinuation();
  void ReadName();
  void ReadNumber();
  void ReadRadix(int radix);
  void ReadText();
  void ReadOperator();
  bool ReadDateLiteral();

  std::string_view src_;
  size_t at_ = 0;
  int line_ = 1;
  bool lineStart_ = true;
  bool given_ = false;    // a token was given
  bool ended_ = false;    // the last token given is an End
  bool finished_ = false;  // the closing End is given
  bool ready_ = false;    // next_ holds the token Step made
  // The last two tokens given, as far as a "#" after them needs: a file
  // number's after a file statement's word, else a date literal's.
  std::string last_, beforeLast_;
  Token next_;
};

// Case-insensitive comparison of ASCII names, and the form in which two
// names that compare equal are equal (a key for tables of names).
bool SameName(std::string_view a, std::string_view b);
std::string FoldedName(std::string_view name);

}  // namespace compat_vba
