#pragma once
// The SCPI lexer: turns the input codes of one session into tokens.
//
// Each call consumes at least one code. A token ends at the first code that
// does not belong to it, which is pushed back; so is a terminator or GET at
// which an error is found, so that the parser sees where the message ends.
// A stream event (device clear, the two stream conditions, end of file) met
// where a token or inside a token is expected is returned as its happening.
#include <cstddef>
#include <cstdint>

#include "kpx/driver.h"
#include "kpx/token.h"

class Kpx_Scratch;

namespace scpi_lp {

class Lexer {
 public:
  // Longest string and longest non-decimal number, and the text buffer the
  // lexer needs for them (with the NUL).
  static constexpr uint32_t kMaxString = 2000;
  static constexpr uint32_t kMaxNondecimalDigits = 2001;
  static constexpr size_t kTextBufferSize = kMaxNondecimalDigits + 1;
  // A program mnemonic of up to 12 characters is always read; a keyword
  // table with longer long forms raises the limit to its longest
  // (SetMaxMnemonic). A longer mnemonic is -112.
  static constexpr uint32_t kMinMnemonicLimit = 12;

  explicit Lexer(char* textBuffer) : text_(textBuffer) {}

  void SetMaxMnemonic(uint32_t length) {
    maxMnemonic_ = length < kMinMnemonicLimit ? kMinMnemonicLimit : length < kMaxString ? length : kMaxString;
  }

  void Attach(Kpx_Driver* in, Kpx_Scratch* scratch) {
    in_ = in;
    scratch_ = scratch;
  }
  // Called when the scratch area is reset for a new program message, and
  // for the next unit of one.
  void StartMessage() {
    overflowArea_ = nullptr;
    consumed_ = 0;
  }
  void StartUnit() { overflowArea_ = nullptr; }
  // The codes read since the message started (block data read by the
  // converters not counted).
  size_t Consumed() const { return consumed_; }

  // Reads the next token into `token`: 0, or the happening of a malformed
  // token or a stream event.
  Kpx_Happening Next(Scpi_Token& token);

  Kpx_Code Read() {
    ++consumed_;
    return in_->ReadCode();
  }
  void PushBack() {
    if (consumed_ > 0) --consumed_;
    in_->PushBackCode();
  }

 private:
  Kpx_Happening Stop(Kpx_Happening h, Kpx_Code c);
  Kpx_Happening EndAt(Kpx_Code c);

  Kpx_Happening WhiteSpace(Scpi_Token& t);
  Kpx_Happening Mnemonic(Kpx_Code first, Scpi_Token& t);
  Kpx_Happening Number(Kpx_Code first, Scpi_Token& t);
  Kpx_Happening Exponent(Kpx_Code c, int& written, Kpx_Code& next);
  Kpx_Happening Suffix(Kpx_Code first, Scpi_NumericToken& n, Kpx_Code& next);
  Kpx_Happening String(Kpx_Code quote, Scpi_Token& t);
  // The input's rule that a line feed ends a program message (LAN ports).
  bool NewlineEndsMessage() const;
  Kpx_Happening Hash(Scpi_Token& t);
  Kpx_Happening Nondecimal(uint8_t radix, Scpi_Token& t);
  Kpx_Happening BlockHeader(Kpx_Code first, Scpi_Token& t);
  Kpx_Happening Macro(Scpi_Token& t);
  bool KeepOverflowDigit(uint32_t index, char digit);

  Kpx_Driver* in_ = nullptr;
  Kpx_Scratch* scratch_ = nullptr;
  char* text_;
  char* overflowArea_ = nullptr;
  size_t consumed_ = 0;
  uint32_t maxMnemonic_ = kMinMnemonicLimit;
};

// The happening of a stream event code (259 to 262), 0 for other codes.
Kpx_Happening EventHappening(Kpx_Code c);

}  // namespace scpi_lp
