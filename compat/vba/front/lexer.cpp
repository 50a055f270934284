#include "vba/front/lexer.h"

#include <cctype>
#include <charconv>
#include <utility>

#include "stx/string.h"
#include "vba/host/errors.h"
#include "vba/library/dates.h"

namespace compat_vba {

namespace {

// Names are ASCII: only A to Z have another case.
char FoldedChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameName(std::string_view a, std::string_view b) { return stx::EqualsNoCase(a, b); }

std::string FoldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = FoldedChar(c);
  return out;
}

namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

[[noreturn]] void SyntaxAt(int line) {
  Raise(ErrorNumber(VbaError::kSyntax), std::string(ErrorText(VbaError::kSyntax)) + " (line " +
                                            std::to_string(line) + ")");
}

}  // namespace

Token Lexer::Next() {
  while (!ready_) {
    if (at_ < src_.size()) {
      Step();
    } else if (!finished_) {
      finished_ = true;
      Emit(Tok::End, "");
    } else {
      Token eof;
      eof.kind = Tok::Eof;
      eof.line = line_;
      return eof;
    }
  }
  ready_ = false;
  return std::move(next_);
}

void Lexer::Emit(Tok kind, std::string text) {
  Token t;
  t.kind = kind;
  t.text = std::move(text);
  Emit(std::move(t));
}

void Lexer::Emit(Token t) {
  t.line = line_;
  t.lineStart = lineStart_;
  lineStart_ = false;
  given_ = true;
  ended_ = t.kind == Tok::End;
  beforeLast_.swap(last_);
  if (t.kind == Tok::Name || t.kind == Tok::Op) last_.assign(t.text);
  else last_.clear();
  next_ = std::move(t);
  ready_ = true;
}

// A line end or ":" ends the statement once: empty lines and repeated
// separators give no further End.
void Lexer::EndStatement(const char* text) {
  if (!given_ || !ended_) Emit(Tok::End, text);
}

void Lexer::SkipComment() {
  while (at_ < src_.size() && src_[at_] != '\n') ++at_;
}

void Lexer::Step() {
  const char c = src_[at_];
  if (c == '\n') {
    ++at_;
    EndStatement("");
    ++line_;
    lineStart_ = true;
  } else if (c == ' ' || c == '\t' || c == '\r') {
    ++at_;
  } else if (c == '\'') {
    SkipComment();
  } else if (c == '_' && IsContinuation()) {
    SkipContinuation();
  } else if (IsNameStart(c)) {
    ReadName();
  } else if (std::isdigit(static_cast<unsigned char>(c)) ||
             (c == '.' && at_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[at_ + 1])))) {
    ReadNumber();
  } else if (c == '&' && at_ + 1 < src_.size() && (src_[at_ + 1] == 'H' || src_[at_ + 1] == 'h')) {
    ReadRadix(16);
  } else if (c == '&' && at_ + 1 < src_.size() && (src_[at_ + 1] == 'O' || src_[at_ + 1] == 'o')) {
    ReadRadix(8);
  } else if (c == '"') {
    ReadText();
  } else if (c == ':' && at_ + 1 < src_.size() && src_[at_ + 1] == '=') {
    // A named argument's "name:=value".
    at_ += 2;
    Emit(Tok::Op, ":=");
  } else if (c == ':') {
    ++at_;
    EndStatement(":");
  } else {
    ReadOperator();
  }
}

// "_" after a blank and before the line end joins the next line.
bool Lexer::IsContinuation() const {
  if (at_ == 0 || (src_[at_ - 1] != ' ' && src_[at_ - 1] != '\t')) return false;
  size_t k = at_ + 1;
  while (k < src_.size() && (src_[k] == ' ' || src_[k] == '\t' || src_[k] == '\r')) ++k;
  return k >= src_.size() || src_[k] == '\n';
}

void Lexer::SkipContinuation() {
  while (at_ < src_.size() && src_[at_] != '\n') ++at_;
  if (at_ < src_.size()) ++at_;
  ++line_;
}

void Lexer::ReadName() {
  const size_t start = at_;
  while (at_ < src_.size() && IsNameChar(src_[at_])) ++at_;
  std::string name(src_.substr(start, at_ - start));
  if (SameName(name, "Rem") && (!given_ || ended_)) {
    SkipComment();
    return;
  }
  // A type character after a name is kept apart from it.
  char suffix = 0;
  if (at_ < src_.size() && std::string_view("$%&!#@").find(src_[at_]) != std::string_view::npos &&
      (at_ + 1 >= src_.size() || !IsNameChar(src_[at_ + 1])))
    suffix = src_[at_++];
  Token t;
  t.kind = Tok::Name;
  t.text = std::move(name);
  t.suffix = suffix;
  Emit(std::move(t));
}

void Lexer::ReadNumber() {
  const size_t start = at_;
  bool whole = true;
  while (at_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[at_]))) ++at_;
  if (at_ < src_.size() && src_[at_] == '.') {
    whole = false;
    ++at_;
    while (at_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[at_]))) ++at_;
  }
  if (at_ < src_.size() && (src_[at_] == 'E' || src_[at_] == 'e')) {
    size_t k = at_ + 1;
    if (k < src_.size() && (src_[k] == '+' || src_[k] == '-')) ++k;
    if (k < src_.size() && std::isdigit(static_cast<unsigned char>(src_[k]))) {
      whole = false;
      at_ = k;
      while (at_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[at_]))) ++at_;
    }
  }
  Token t;
  t.kind = Tok::Number;
  t.text = std::string(src_.substr(start, at_ - start));
  std::from_chars(t.text.data(), t.text.data() + t.text.size(), t.number);
  if (at_ < src_.size() && std::string_view("%&!#@").find(src_[at_]) != std::string_view::npos)
    t.suffix = src_[at_++];
  if (t.suffix == '#' || t.suffix == '!' || t.suffix == '@') whole = false;
  t.whole = whole;
  Emit(std::move(t));
}

// &H and &O literals: without a suffix four hex digits (or an octal value
// up to 177777) or fewer are an Integer, so &HFFFF is -1; "&" makes a Long.
void Lexer::ReadRadix(int radix) {
  at_ += 2;
  const size_t start = at_;
  const auto isDigit = [radix](char c) {
    return radix == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '7';
  };
  while (at_ < src_.size() && isDigit(src_[at_])) ++at_;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(src_.data() + start, src_.data() + at_, v, radix);
  if (at_ == start || ec != std::errc() || v > 0xFFFFFFFFu) SyntaxAt(line_);
  Token t;
  t.kind = Tok::Number;
  t.text = std::string(src_.substr(start, at_ - start));
  if (at_ < src_.size() && (src_[at_] == '&' || src_[at_] == '%')) t.suffix = src_[at_++];
  const bool shortForm = t.suffix != '&' && v <= 0xFFFF;
  t.number =
      shortForm ? static_cast<int16_t>(static_cast<uint16_t>(v)) : static_cast<int32_t>(static_cast<uint32_t>(v));
  t.whole = true;
  Emit(std::move(t));
}

void Lexer::ReadText() {
  std::string text;
  ++at_;
  for (;;) {
    if (at_ >= src_.size() || src_[at_] == '\n') SyntaxAt(line_);
    if (src_[at_] == '"') {
      if (at_ + 1 < src_.size() && src_[at_ + 1] == '"') {
        text += '"';
        at_ += 2;
        continue;
      }
      ++at_;
      break;
    }
    text += src_[at_++];
  }
  Emit(Tok::Text, std::move(text));
}

void Lexer::ReadOperator() {
  static constexpr std::string_view kTwo[] = {"<>", "<=", ">="};
  for (std::string_view op : kTwo) {
    if (src_.substr(at_, 2) == op) {
      at_ += 2;
      Emit(Tok::Op, std::string(op));
      return;
    }
  }
  const char c = src_[at_];
  if (c == '#' && ReadDateLiteral()) return;
  // "#" marks a file number (Print #1, Input(n, #f)).
  if (std::string_view("+-*/\\^&=<>(),.;#").find(c) == std::string_view::npos) SyntaxAt(line_);
  ++at_;
  Emit(Tok::Op, std::string(1, c));
}

namespace {

// The words after which "#" starts a file number: the file statements'
// (Print but Debug.Print, Line Input's Input, Open's As).
bool FileNumberFollows(std::string_view last, std::string_view beforeLast) {
  static constexpr std::string_view kWords[] = {"Print", "Write", "Input", "Get",   "Put",   "Close",
                                                "As",    "Seek",  "Lock",  "Unlock", "Width"};
  for (std::string_view word : kWords)
    if (SameName(last, word)) return !(SameName(word, "Print") && beforeLast == ".");
  return false;
}

bool DateLiteralChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '\t' || c == '/' || c == '-' || c == ':' ||
         c == ',' || c == '.';
}

}  // namespace

// A date literal: "#", a date or time as dates.h reads them (month
// first, whatever the locale), "#" on the same line. A "#" that starts a
// file number is left to the operators; text between two "#" that reads
// as no date where a file number cannot stand is a syntax error.
bool Lexer::ReadDateLiteral() {
  if (FileNumberFollows(last_, beforeLast_)) return false;
  size_t end = at_ + 1;
  bool digit = false;
  while (end < src_.size() && DateLiteralChar(src_[end])) {
    digit = digit || std::isdigit(static_cast<unsigned char>(src_[end]));
    ++end;
  }
  if (end >= src_.size() || src_[end] != '#' || !digit) return false;
  const std::string_view text = src_.substr(at_ + 1, end - at_ - 1);
  double date = 0;
  if (!ParseDateText(text, date)) {
    // "Input(n, #f, #" and the like: a file number after "," or "(".
    if (last_ == "," || last_ == "(") return false;
    SyntaxAt(line_);
  }
  at_ = end + 1;
  Token t;
  t.kind = Tok::Date;
  t.text = std::string(text);
  t.number = date;
  Emit(std::move(t));
  return true;
}

}  // namespace compat_vba
