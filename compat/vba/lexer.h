#pragma once
// Splits macro source into tokens: names (keywords are names the parser
// recognises without regard to case), numbers, texts, operators and ends
// of statements (a line end or ":"). Comments (' and Rem) and line
// continuations (" _" at a line's end) are dropped.
//
// Thread: any (no shared state).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace compat_vba {

enum class Tok : uint8_t { Name, Number, Text, Op, End, Eof };

struct Token {
  Tok kind;
  std::string text;  // a name as written, an operator, a text's contents
  double number = 0;
  bool whole = false;  // a number without fraction or exponent
  int line = 1;
  bool lineStart = false;  // the first token of a source line
};

// Throws RuntimeError (Syntax error) for a character that starts no token
// or an unterminated text.
std::vector<Token> Tokenize(std::string_view source);

// Case-insensitive comparison of ASCII names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace compat_vba
