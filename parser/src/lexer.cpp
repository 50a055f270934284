#include "lexer.h"

#include <algorithm>
#include <array>

#include "kpx/portdriver.h"
#include "kpx/scratch.h"

namespace scpi_lp {
namespace {

enum CharClass : uint8_t {
  kInvalid,
  kLetter,
  kDigit,
  kUnderscore,
  kWhite,
  kNewline,
  kHash,
  kQuote,
  kPunctuation,  // a token of its own: the character alone
  kSign,
  kPoint,
  kDollar,
  kSlash,
  kEnd,    // 256 and 257
  kGet,    // 258
  kEvent,  // 259 to 262
};

constexpr size_t kClassCount = 264;

constexpr std::array<uint8_t, kClassCount> MakeClasses() {
  std::array<uint8_t, kClassCount> t{};
  for (size_t c = 0; c <= 32; ++c) t[c] = kWhite;
  t[10] = kNewline;
  for (size_t c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  for (size_t c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
  for (size_t c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['_'] = kUnderscore;
  t['#'] = kHash;
  t['"'] = kQuote;
  t['\''] = kQuote;
  for (char c : {':', ';', '?', '(', ')', '*', ',', '@'}) t[static_cast<unsigned char>(c)] = kPunctuation;
  t['+'] = kSign;
  t['-'] = kSign;
  t['.'] = kPoint;
  t['$'] = kDollar;
  t['/'] = kSlash;
  t[256] = kEnd;
  t[257] = kEnd;
  t[258] = kGet;
  for (size_t c = 259; c <= 262; ++c) t[c] = kEvent;
  // 127 to 255, 263 and the printable characters not named stay invalid.
  return t;
}

constexpr std::array<uint8_t, kClassCount> kClasses = MakeClasses();

CharClass ClassOf(Kpx_Code c) { return c < kClassCount ? static_cast<CharClass>(kClasses[c]) : kInvalid; }

// The token of a punctuation character.
Scpi_TokenType PunctuationToken(Kpx_Code c) {
  switch (c) {
    case ':': return Scpi_TokenType::colon;
    case ';': return Scpi_TokenType::semicolon;
    case '?': return Scpi_TokenType::question;
    case '(': return Scpi_TokenType::openParen;
    case ')': return Scpi_TokenType::closeParen;
    case '*': return Scpi_TokenType::asterisk;
    case ',': return Scpi_TokenType::comma;
    default: return Scpi_TokenType::at;
  }
}

bool IsTerminatorOrGet(Kpx_Code c) {
  const CharClass k = ClassOf(c);
  return k == kNewline || k == kEnd || k == kGet;
}

char Upper(Kpx_Code c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

bool IsMnemonicChar(Kpx_Code c) {
  const CharClass k = ClassOf(c);
  return k == kLetter || k == kDigit || k == kUnderscore;
}

bool IsSuffixStart(Kpx_Code c) { return ClassOf(c) == kLetter || c == '/'; }

bool IsSuffixChar(Kpx_Code c) { return ClassOf(c) == kLetter || ClassOf(c) == kDigit || c == '-' || c == '.' || c == '/'; }

int DigitValue(Kpx_Code c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

constexpr int kSaturation = 100000;  // counters stop here; every limit is below it

}  // namespace

Kpx_Happening EventHappening(Kpx_Code c) {
  switch (c) {
    case kpx_codeDeviceClear:
      return hap_deviceClear;
    case kpx_codeUnterminated:
      return hap_queryUnterminated;
    case kpx_codeInterrupted:
      return hap_queryInterrupted;
    case kpx_codeEndOfFile:
      return hap_endOfFile;
    default:
      return 0;
  }
}

// An error found at code c, after the token's first code: a stream event is
// returned in its place; any other code is left in the input, so that the
// parser, skipping to the end of the unit, sees a ";" or terminator there.
Kpx_Happening Lexer::Stop(Kpx_Happening h, Kpx_Code c) {
  if (Kpx_Happening e = EventHappening(c)) return e;
  PushBack();
  return h;
}

// A token ended at code c, which belongs to what follows.
Kpx_Happening Lexer::EndAt(Kpx_Code c) {
  if (Kpx_Happening e = EventHappening(c)) return e;
  PushBack();
  return 0;
}

Kpx_Happening Lexer::Next(Scpi_Token& t) {
  const Kpx_Code c = Read();
  t.lastCode = c;
  switch (ClassOf(c)) {
    case kLetter:
      return Mnemonic(c, t);
    case kDigit:
    case kSign:
    case kPoint:
      return Number(c, t);
    case kWhite:
      return WhiteSpace(t);
    case kNewline:
    case kEnd:
      t.type = Scpi_TokenType::terminator;
      return 0;
    case kGet:
      t.type = Scpi_TokenType::get;
      return 0;
    case kEvent:
      return EventHappening(c);
    case kHash:
      return Hash(t);
    case kQuote:
      return String(c, t);
    case kDollar:
      return Macro(t);
    case kPunctuation:
      t.type = PunctuationToken(c);
      return 0;
    case kUnderscore:
    case kSlash:
    case kInvalid:
      return hap_invalidCharacter;
  }
  return hap_invalidCharacter;
}

Kpx_Happening Lexer::WhiteSpace(Scpi_Token& t) {
  Kpx_Code c = Read();
  while (ClassOf(c) == kWhite) c = Read();
  t.type = Scpi_TokenType::whiteSpace;
  return EndAt(c);
}

Kpx_Happening Lexer::Mnemonic(Kpx_Code first, Scpi_Token& t) {
  uint32_t n = 0;
  bool tooLong = false;
  text_[n++] = Upper(first);
  Kpx_Code c = Read();
  for (; IsMnemonicChar(c); c = Read()) {
    if (n < maxMnemonic_)
      text_[n++] = Upper(c);
    else
      tooLong = true;
  }
  text_[n] = '\0';
  t.text = text_;
  t.length = n;
  if (tooLong) return Stop(hap_mnemonicTooLong, c);
  if (c == '?') {
    t.type = Scpi_TokenType::mnemonicQuery;
    return 0;
  }
  if (c == ':') {
    t.type = Scpi_TokenType::mnemonicColon;
    return 0;
  }
  t.type = Scpi_TokenType::mnemonic;
  return EndAt(c);
}

// Digits beyond the 16 kept go to an overflow area taken from the scratch
// memory on first need in a message; false when none can be had.
bool Lexer::KeepOverflowDigit(uint32_t index, char digit) {
  if (!overflowArea_) {
    overflowArea_ = scratch_ ? static_cast<char*>(scratch_->Allocate(kMaxNondecimalDigits)) : nullptr;
    if (!overflowArea_) return false;
  }
  if (index < kMaxNondecimalDigits) overflowArea_[index] = digit;
  return true;
}

Kpx_Happening Lexer::Number(Kpx_Code first, Scpi_Token& t) {
  Scpi_NumericToken& n = t.numeric;
  n = Scpi_NumericToken{};
  t.type = Scpi_TokenType::decimal;
  Kpx_Code c = first;
  if (c == '+' || c == '-') {
    n.number.negative = c == '-';
    c = Read();
  }
  // Mantissa: pointPosition counts the significant digits before the point
  // (leading zeros after the point count negative).
  int kept = 0;
  int overflowDigits = 0;
  int pointPosition = 0;
  bool point = false;
  bool anyDigit = false;
  bool noMemory = false;
  for (;; c = Read()) {
    if (c == '.') {
      if (point) return Stop(hap_badCharInNumber, c);
      point = true;
      continue;
    }
    if (ClassOf(c) != kDigit) break;
    anyDigit = true;
    if (kept == 0 && overflowDigits == 0 && c == '0') {
      if (point) pointPosition = std::max(pointPosition - 1, -kSaturation);
      continue;
    }
    if (kept < 16) {
      n.number.digits[kept++] = static_cast<uint8_t>(c - '0');
    } else {
      if (c != '0') n.number.overflow = 1;
      if (!KeepOverflowDigit(static_cast<uint32_t>(overflowDigits), static_cast<char>(c))) noMemory = true;
      overflowDigits = std::min(overflowDigits + 1, kSaturation);
    }
    if (!point) pointPosition = std::min(pointPosition + 1, kSaturation);
  }
  if (!anyDigit) return Stop(hap_badCharInNumber, c);

  int written = 0;
  if (c == 'E' || c == 'e') {
    Kpx_Code after = Read();
    Kpx_Code start = after;
    while (ClassOf(start) == kWhite) start = Read();
    if (start == '+' || start == '-' || ClassOf(start) == kDigit) {
      if (Kpx_Happening h = Exponent(start, written, c)) return h;
    } else if (ClassOf(after) == kWhite) {
      // "E" and white space without an exponent: the "E" is the suffix.
      n.suffix[0] = 'E';
      n.suffixLength = 1;
      c = start;
    } else {
      // "E" directly followed by something else starts the suffix ("1EXHZ").
      n.suffix[0] = 'E';
      n.suffixLength = 1;
      if (Kpx_Happening h = Suffix(after, n, c)) return h;
    }
  }
  if (n.suffixLength == 0) {
    while (ClassOf(c) == kWhite) c = Read();
    if (IsSuffixStart(c)) {
      if (Kpx_Happening h = Suffix(c, n, c)) return h;
    }
  }
  if (Kpx_Happening h = EndAt(c)) return h;

  if (noMemory) return hap_outOfMemory;
  if (kept == 0) return 0;  // zero: the exponent does not matter
  if (pointPosition < -32767 || pointPosition > 32766) return hap_tooManyDigits;
  const int exponent = pointPosition - 16 + written;
  if (written > 32759 || exponent < -32768 || exponent > 32767) return hap_exponentTooLarge;
  n.number.exponent = static_cast<int16_t>(exponent);
  return 0;
}

// Reads an exponent starting at code c (sign or digit); `next` receives the
// code after its digits.
Kpx_Happening Lexer::Exponent(Kpx_Code c, int& written, Kpx_Code& next) {
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = Read();
  }
  if (ClassOf(c) != kDigit) return Stop(hap_badCharInNumber, c);
  int value = 0;
  for (; ClassOf(c) == kDigit; c = Read()) value = std::min(value * 10 + (c - '0'), kSaturation);
  written = negative ? -value : value;
  next = c;
  return 0;
}

// Appends suffix characters from `first` on; `next` receives the code after
// them. At most 13 characters.
Kpx_Happening Lexer::Suffix(Kpx_Code first, Scpi_NumericToken& n, Kpx_Code& next) {
  bool tooLong = false;
  Kpx_Code c = first;
  for (; IsSuffixChar(c); c = Read()) {
    if (n.suffixLength < scpi_maxSuffix)
      n.suffix[n.suffixLength++] = Upper(c);
    else
      tooLong = true;
  }
  n.suffix[n.suffixLength] = '\0';
  if (tooLong) return Stop(hap_suffixTooLong, c);
  next = c;
  return 0;
}

bool Lexer::NewlineEndsMessage() const { return in_->Status(kpx_statusNewlineIsEnd) == 1; }

Kpx_Happening Lexer::String(Kpx_Code quote, Scpi_Token& t) {
  uint32_t n = 0;
  bool tooLong = false;
  for (;;) {
    Kpx_Code c = Read();
    if (c == quote) {
      const Kpx_Code after = Read();
      if (after != quote) {
        if (Kpx_Happening e = EndAt(after)) return e;
        break;
      }
    } else if (Kpx_Happening e = EventHappening(c)) {
      return e;
    } else if (IsTerminatorOrGet(c) && c != kpx_codeNewline) {
      return Stop(hap_invalidStringData, c);
    } else if (c > 0xFF) {
      return Stop(hap_invalidStringData, c);
    } else if (c == kpx_codeNewline && NewlineEndsMessage()) {
      // Where a line feed ends the message, a string left open ends with
      // it: the units before it are answered and the session goes on.
      return Stop(hap_invalidStringData, c);
    }
    // A doubled delimiter stands for itself; elsewhere a newline byte is
    // ordinary.
    if (n < kMaxString)
      text_[n++] = static_cast<char>(c);
    else
      tooLong = true;
  }
  text_[n] = '\0';
  t.type = Scpi_TokenType::string;
  t.text = text_;
  t.length = n;
  return tooLong ? hap_tooMuchData : 0;
}

Kpx_Happening Lexer::Hash(Scpi_Token& t) {
  const Kpx_Code c = Read();
  switch (c) {
    case 'H':
    case 'h':
      return Nondecimal(16, t);
    case 'Q':
    case 'q':
      return Nondecimal(8, t);
    case 'B':
    case 'b':
      return Nondecimal(2, t);
    default:
      break;
  }
  if (ClassOf(c) == kDigit) return BlockHeader(c, t);
  return Stop(hap_badHashCharacter, c);
}

Kpx_Happening Lexer::Nondecimal(uint8_t radix, Scpi_Token& t) {
  uint32_t n = 0;
  bool anyDigit = false;
  bool badDigit = false;
  bool tooMany = false;
  Kpx_Code c = Read();
  for (; ClassOf(c) == kLetter || ClassOf(c) == kDigit; c = Read()) {
    const int v = DigitValue(c);
    if (v < 0 || v >= radix) {
      badDigit = true;
      continue;
    }
    anyDigit = true;
    if (n == 0 && v == 0) continue;  // leading zero
    if (n < kMaxNondecimalDigits)
      text_[n++] = Upper(c);
    else
      tooMany = true;
  }
  if (badDigit || !anyDigit) return Stop(hap_badNondecimalDigit, c);
  if (tooMany) return Stop(hap_dataOutOfRange, c);
  if (n == 0) text_[n++] = '0';
  text_[n] = '\0';
  t.type = Scpi_TokenType::nondecimal;
  t.text = text_;
  t.length = n;
  t.radix = radix;
  return EndAt(c);
}

Kpx_Happening Lexer::BlockHeader(Kpx_Code first, Scpi_Token& t) {
  t.type = Scpi_TokenType::block;
  t.blockLength = 0;
  t.indefinite = first == '0';
  if (t.indefinite) return 0;
  for (int digits = first - '0'; digits > 0; --digits) {
    const Kpx_Code c = Read();
    if (ClassOf(c) != kDigit) return Stop(hap_invalidBlockData, c);
    t.blockLength = t.blockLength * 10 + static_cast<uint32_t>(c - '0');
  }
  return 0;
}

Kpx_Happening Lexer::Macro(Scpi_Token& t) {
  const Kpx_Code c = Read();
  if (c < '1' || c > '9') return Stop(hap_invalidCharacter, c);
  t.type = Scpi_TokenType::macroParam;
  t.macroDigit = static_cast<uint8_t>(c - '0');
  return 0;
}

}  // namespace scpi_lp
