#pragma once
// The tokens of the SCPI lexer, as the parser and the parameter converters
// see them. Token texts live in the lexer's buffer and stay valid until the
// next token is read; converters copy what they keep into scratch memory.
#include <cstdint>

#include "kpx/driver.h"
#include "kpx/value.h"

enum class Scpi_TokenType : uint8_t {
  semicolon,
  terminator,  // newline, END, or newline with END
  get,
  whiteSpace,
  closeParen,
  at,
  comma,
  asterisk,
  question,
  colon,
  nondecimal,  // #H, #Q, #B number
  decimal,     // decimal number with its suffix
  string,
  openParen,
  macroParam,  // "$" and a digit 1 to 9
  block,       // block header: length or the indefinite mark
  mnemonic,
  mnemonicQuery,  // mnemonic followed directly by "?"
  mnemonicColon,  // mnemonic followed directly by ":"
};

// Parameter kinds: the index into a descriptor's converter and list tables.
enum Scpi_ParamKind : uint8_t {
  scpi_kindDecimal = 0,
  scpi_kindString = 1,
  scpi_kindCharData = 2,
  scpi_kindBlock = 3,
  scpi_kindNondecimal = 4,
  scpi_kindExpression = 5,
  scpi_kindCount = 6,
};

// Longest suffix of a number (13 characters, upper case).
inline constexpr int scpi_maxSuffix = 13;

struct Scpi_NumericToken {
  Kpx_Decimal number;
  char suffix[scpi_maxSuffix + 1];  // NUL-terminated, upper case
  uint16_t suffixLength;
};

struct Scpi_Token {
  Scpi_TokenType type;
  Kpx_Code lastCode;  // the code that ended a terminator or GET token
  // decimal
  Scpi_NumericToken numeric;
  // mnemonic (upper case), string (delimiters removed), nondecimal digits
  // (upper case, leading zeros removed, "0" for zero)
  const char* text;
  uint32_t length;
  // nondecimal: 16, 8 or 2
  uint8_t radix;
  // block: the declared length; indefinite blocks have `indefinite` set
  bool indefinite;
  uint32_t blockLength;
  // macro parameter digit
  uint8_t macroDigit;
};
