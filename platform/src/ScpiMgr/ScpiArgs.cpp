#include "ScpiMgr/ScpiArgs.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <iterator>
#include <ostream>

#include "MathUtil/NumText.h"
#include "ScpiMgr/ScpiError.h"
#include "stx/string.h"

using ScpiMgr::kScpiMissingParameter;
using ScpiMgr::kScpiParameterError;

namespace {

// A long as stream extraction reads it: leading blanks, an optional sign,
// decimal digits; the rest of the text is ignored. False when the text does
// not start with a number or the number does not fit.
bool ReadLeadingLong(const std::string& text, long& value) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = (*p++ == '-');
  unsigned long magnitude = 0;
  const auto [stop, ec] = std::from_chars(p, end, magnitude);
  if (ec != std::errc() || stop == p) return false;
  const unsigned long limit = static_cast<unsigned long>(LONG_MAX) + (negative ? 1 : 0);
  if (magnitude > limit) return false;
  value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
  return true;
}

std::string QuoteDoubled(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + '"';
}

[[noreturn]] void ThrowParameterError() { throw ScpiException(kScpiParameterError); }

}  // namespace

// ---- ScpiArg ----------------------------------------------------------------

ScpiArg ScpiArg::FromText(std::string text) {
  ScpiArg cell;
  cell.v_.emplace<kText>(std::move(text));
  return cell;
}

long ScpiArg::integer() const { return kind() == kInteger ? std::get<kInteger>(v_) : 0; }
double ScpiArg::real() const { return kind() == kReal ? std::get<kReal>(v_) : 0.0; }
bool ScpiArg::boolean() const { return kind() == kBoolean && std::get<kBoolean>(v_); }

const ScpiEnum& ScpiArg::enumeration() const {
  static const ScpiEnum kEmpty;
  return kind() == kEnum ? std::get<kEnum>(v_) : kEmpty;
}
const std::string& ScpiArg::string() const {
  static const std::string kEmpty;
  return kind() == kString ? std::get<kString>(v_) : kEmpty;
}
const ScpiArray& ScpiArg::array() const {
  static const ScpiArray kEmpty;
  return kind() == kArray ? std::get<kArray>(v_) : kEmpty;
}
const ScpiBlock& ScpiArg::block() const {
  static const ScpiBlock kEmpty;
  return kind() == kBlock ? std::get<kBlock>(v_) : kEmpty;
}
const std::string& ScpiArg::text() const {
  static const std::string kEmpty;
  return kind() == kText ? std::get<kText>(v_) : kEmpty;
}

void ScpiArg::CheckType(int wanted) const {
  if (kind() != wanted && kind() != kText) ThrowParameterError();
}

bool ScpiArg::ToBool() const {
  const std::string& t = text();
  if (t == "ON") return true;
  if (t == "OFF") return false;
  long v = 0;
  if (!ReadLeadingLong(t, v) || (v != 0 && v != 1)) ThrowParameterError();
  return v == 1;
}

long ScpiArg::ToLong() const {
  long v = 0;
  if (!ReadLeadingLong(text(), v)) ThrowParameterError();
  return v;
}

double ScpiArg::ToDouble() const { return MathUtil::ParseEngNumber(text(), 0); }

std::string ScpiArg::ToText(bool displayTable) const {
  switch (kind()) {
    case kInteger:
      return std::to_string(integer());
    case kReal:
      return MathUtil::RealToText(real(), displayTable);
    case kBoolean:
      return boolean() ? "ON" : "OFF";
    case kEnum:
      return enumeration().mnemonic;
    case kString:
      return QuoteDoubled(string());
    case kArray:
      return "{" + stx::JoinValues(array().begin(), array().end(), ",", [](double x) { return MathUtil::RealToText(x, false); }) + "}";
    case kBlock:
      return "[" + std::string(block().begin(), block().end()) + "]";
    case kText:
      return text();
    default:
      return std::string();
  }
}

// ---- ScpiArgs ---------------------------------------------------------------

ScpiArgs::~ScpiArgs() = default;

// The cell is built in place: no variant is moved on the way.
template <class T>
ScpiArgs& ScpiArgs::Push(const T& value) {
  cells_.emplace_back(value);
  return *this;
}

ScpiArgs& ScpiArgs::operator<<(long v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(int v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(bool v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(double v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(const ScpiEnum& v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(const std::string& v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(const char* v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(const ScpiArray& v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(const ScpiBlock& v) { return Push(v); }
ScpiArgs& ScpiArgs::operator<<(ScpiArg cell) {
  cells_.push_back(std::move(cell));
  return *this;
}

ScpiArg ScpiArgs::Take() {
  if (empty()) throw ScpiException(kScpiMissingParameter);
  ScpiArg cell = std::move(cells_[head_]);
  ++head_;
  ++taken_;
  if (head_ == cells_.size()) Clear();
  return cell;
}

ScpiArgs& ScpiArgs::operator>>(long& v) {
  const ScpiArg cell = Take();
  cell.CheckType(ScpiArg::kInteger);
  v = cell.kind() == ScpiArg::kInteger ? cell.integer() : cell.ToLong();
  return *this;
}

ScpiArgs& ScpiArgs::operator>>(double& v) {
  const ScpiArg cell = Take();
  cell.CheckType(ScpiArg::kReal);
  v = cell.kind() == ScpiArg::kReal ? cell.real() : cell.ToDouble();
  return *this;
}

// The text moves out of the cell: a long answer is not copied again.
ScpiArgs& ScpiArgs::operator>>(std::string& v) {
  ScpiArg cell = Take();
  cell.CheckType(ScpiArg::kString);
  std::string& text = cell.kind() == ScpiArg::kString ? std::get<ScpiArg::kString>(cell.v_)
                                                      : std::get<ScpiArg::kText>(cell.v_);
  v = std::move(text);
  return *this;
}

ScpiArgs& ScpiArgs::operator>>(bool& v) {
  const ScpiArg cell = Take();
  if (cell.kind() == ScpiArg::kBoolean)
    v = cell.boolean();
  else if (cell.kind() == ScpiArg::kText)
    v = cell.ToBool();
  else
    ThrowParameterError();
  return *this;
}

ScpiArgs& ScpiArgs::operator>>(ScpiEnum& v) {
  const ScpiArg cell = Take();
  if (cell.kind() == ScpiArg::kEnum)
    v = cell.enumeration();
  else if (cell.kind() == ScpiArg::kText)
    v = ScpiEnum(-1, cell.text());
  else
    ThrowParameterError();
  return *this;
}

ScpiArgs& ScpiArgs::operator>>(ScpiArray& v) {
  ScpiArg cell = Take();
  if (cell.kind() == ScpiArg::kArray) {
    v = std::move(std::get<ScpiArg::kArray>(cell.v_));
  } else if (cell.kind() == ScpiArg::kText) {
    std::vector<std::string> parts;
    stx::SplitText(parts, cell.text(), ",");
    v.clear();
    for (const std::string& part : parts) v.push_back(MathUtil::ParseEngNumber(part, 0));
  } else {
    ThrowParameterError();
  }
  return *this;
}

ScpiArgs& ScpiArgs::operator>>(ScpiBlock& v) {
  ScpiArg cell = Take();
  if (cell.kind() == ScpiArg::kBlock)
    v = std::move(std::get<ScpiArg::kBlock>(cell.v_));
  else if (cell.kind() == ScpiArg::kText)
    v.assign(cell.text().begin(), cell.text().end());
  else
    ThrowParameterError();
  return *this;
}

ScpiArgs& ScpiArgs::operator>>(ScpiArg& cell) {
  cell = Take();
  return *this;
}

// The other list's storage changes hands whole (no allocation): what runs
// between a port thread's list and the executor's stream and back.
void ScpiArgs::TakeFrom(ScpiArgs& other) {
  if (&other == this) return;
  if (other.head_ == 0) {
    cells_.clear();
    cells_.swap(other.cells_);
  } else {
    cells_.assign(std::make_move_iterator(other.cells_.begin() + static_cast<std::ptrdiff_t>(other.head_)),
                  std::make_move_iterator(other.cells_.end()));
  }
  head_ = 0;
  context_ = other.context_;
  answerError_ = other.answerError_;
  other.Clear();
}

void ScpiArgs::MoveTo(ScpiArgs& other) { other.TakeFrom(*this); }

void ScpiArgs::Clear() {
  cells_.clear();
  head_ = 0;
}

std::string ScpiArgs::ToText(bool displayTable) {
  std::string out;
  for (bool first = true; !empty(); first = false) {
    if (!first) out += ", ";
    out += Take().ToText(displayTable);
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, ScpiArgs& args) { return out << args.ToText(false) << '\n'; }
