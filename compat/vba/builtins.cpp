// The built-in functions and constants: conversions, a few text and math
// functions, array bounds, the message box and DoEvents. Arguments are
// read in place where no argument after them can change them, so that a
// function of a long text does not copy it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>

#include "interp_internal.h"
#include "lexer.h"

namespace compat_vba {
namespace {

// The arguments, each where it is kept or evaluated into the call's own
// storage.
class Args {
 public:
  explicit Args(std::span<const Value* const> values) : values_(values) {}
  size_t size() const { return values_.size(); }
  const Value& operator[](size_t k) const { return *values_[k]; }

 private:
  std::span<const Value* const> values_;
};

Value CStr(Interp&, Args& a) { return Value::Str(ToStr(a[0])); }
Value CLng(Interp&, Args& a) { return Value::Long(ToLong(a[0])); }
Value CDbl(Interp&, Args& a) { return Value::Dbl(ToDouble(a[0])); }

// Characters count as the language counts them, in UTF-16 units: one
// beyond the Basic Multilingual Plane counts two.
size_t Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

size_t Utf8Bytes(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The end of the run of ASCII bytes (one unit each) from at, at most
// `most` long; eight bytes at a time where it can.
size_t AsciiRunEnd(std::string_view text, size_t at, size_t most) {
  const size_t last = at + std::min(most, text.size() - at);
  size_t end = at;
  for (uint64_t word = 0; end + 8 <= last; end += 8) {
    std::memcpy(&word, text.data() + end, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (end < last && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end;
}

// Walks the text's first `to` units: runs of ASCII bytes whole (run(unit,
// bytes)), other characters one by one (point(unit, cp)), unit being
// where each starts.
template <class Run, class Point>
void WalkUnits(std::string_view text, size_t to, Run run, Point point) {
  size_t unit = 0;
  for (size_t at = 0; at < text.size() && unit < to;) {
    if (const size_t end = AsciiRunEnd(text, at, to - unit); end > at) {
      run(unit, text.substr(at, end - at));
      unit += end - at;
      at = end;
      continue;
    }
    const char32_t cp = compat_com::DecodeUtf8(text, at);
    point(unit, cp);
    unit += Units(cp);
  }
}

Value Len(Interp&, Args& a) {
  VString scratch;
  int64_t units = 0;
  WalkUnits(
      TextOf(a[0], scratch), std::numeric_limits<size_t>::max(),
      [&](size_t, std::string_view run) { units += static_cast<int64_t>(run.size()); },
      [&](size_t, char32_t cp) { units += static_cast<int64_t>(Units(cp)); });
  return Value::Long(units);
}

Value UCase(Interp&, Args& a) {
  VString s = ToStr(a[0]);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Value::Str(std::move(s));
}

// Mid(text, start[, length]): start counts from 1, both in UTF-16 units;
// half of a pair at either end becomes U+FFFD. Only the text up to the
// part's end is read, twice: for the part's length, then into one block.
Value Mid(Interp&, Args& a) {
  VString scratch;
  const std::string_view text = TextOf(a[0], scratch);
  const int32_t start = ToLong(a[1]);
  const int32_t length = a.size() > 2 ? ToLong(a[2]) : std::numeric_limits<int32_t>::max();
  if (start < 1 || length < 0) Raise(VbaError::kInvalidCall);
  const size_t from = static_cast<size_t>(start) - 1, to = from + static_cast<size_t>(length);
  const auto walk = [&](auto&& append, auto&& put) {
    WalkUnits(
        text, to,
        [&](size_t unit, std::string_view run) {
          if (unit + run.size() > from) append(run.substr(from > unit ? from - unit : 0));
        },
        [&](size_t unit, char32_t cp) {
          if (unit + Units(cp) > from) put(unit >= from && unit + Units(cp) <= to ? cp : U'\uFFFD');
        });
  };
  size_t bytes = 0;
  walk([&](std::string_view part) { bytes += part.size(); }, [&](char32_t cp) { bytes += Utf8Bytes(cp); });
  VString out;
  out.reserve(bytes);
  walk([&](std::string_view part) { out.append(part); }, [&](char32_t cp) { AppendUtf8(out, cp); });
  return Value::Str(std::move(out));
}

Value Abs(Interp&, Args& a) {
  const Value& v = a[0];
  if (v.type == VType::Integer) return Value::Int(std::abs(v.i));
  if (v.type == VType::Long) return Value::Long(std::abs(int64_t{v.i}));
  if (v.type == VType::Empty) return Value::Int(0);
  return Value::Dbl(std::fabs(ToDouble(v)));
}

const ArrayBound& BoundOf(Args& a) {
  if (a[0].type != VType::Array || !a[0].arr) Raise(VbaError::kTypeMismatch);
  const int32_t dim = a.size() > 1 ? ToLong(a[1]) : 1;
  const auto& bounds = a[0].arr->bounds;
  if (dim < 1 || static_cast<size_t>(dim) > bounds.size()) Raise(VbaError::kSubscript);
  return bounds[static_cast<size_t>(dim - 1)];
}
Value LBound(Interp&, Args& a) { return Value::Long(BoundOf(a).lower); }
Value UBound(Interp&, Args& a) {
  const ArrayBound& b = BoundOf(a);
  return Value::Long(int64_t{b.lower} + b.count - 1);
}

// MsgBox(prompt[, buttons[, title]]): confirmed gives OK (Yes for the
// Yes/No kinds), cancelled Cancel (No).
Value MsgBox(Interp& in, Args& a) {
  const int32_t buttons = a.size() > 1 ? ToLong(a[1]) : 0;
  const std::string title = a.size() > 2 ? ToHostText(a[2]) : "Torva";
  const bool confirmed = in.host.ShowMessageBox(ToHostText(a[0]), title, buttons);
  const bool yesNo = (buttons & 0xF) == 3 || (buttons & 0xF) == 4;
  return Value::Int(confirmed ? (yesNo ? 6 : 1) : (yesNo ? 7 : 2));
}

Value DoEvents(Interp& in, Args&) {
  in.host.DoEvents();
  return Value::Int(0);
}

struct Builtin {
  const char* name;
  size_t minArgs, maxArgs;
  Value (*call)(Interp&, Args&);
};

constexpr Builtin kBuiltins[] = {
    {"CStr", 1, 1, &CStr},     {"CLng", 1, 1, &CLng},     {"CDbl", 1, 1, &CDbl},
    {"Len", 1, 1, &Len},       {"Mid", 2, 3, &Mid},       {"UCase", 1, 1, &UCase},
    {"Abs", 1, 1, &Abs},       {"LBound", 1, 2, &LBound}, {"UBound", 1, 2, &UBound},
    {"MsgBox", 1, 3, &MsgBox}, {"DoEvents", 0, 0, &DoEvents},
};

constexpr size_t kMostArgs = 3;
static_assert(std::all_of(std::begin(kBuiltins), std::end(kBuiltins),
                          [](const Builtin& b) { return b.maxArgs <= kMostArgs; }));

struct Constant {
  const char* name;
  int32_t value;
};

constexpr Constant kConstants[] = {
    {"vbOKOnly", 0}, {"vbOKCancel", 1}, {"vbYesNoCancel", 3}, {"vbYesNo", 4}, {"vbOK", 1},
    {"vbCancel", 2}, {"vbYes", 6},      {"vbNo", 7},
};

}  // namespace

int BuiltinId(const std::string& name) {
  for (size_t k = 0; k < std::size(kBuiltins); ++k)
    if (SameName(kBuiltins[k].name, name)) return static_cast<int>(k);
  return -1;
}

bool BuiltinConstant(const std::string& name, Value* value) {
  for (const Constant& c : kConstants) {
    if (SameName(c.name, name)) {
      *value = Value::Int(c.value);
      return true;
    }
  }
  return false;
}

Value Interp::CallBuiltin(int id, ExprList args, Frame& f) {
  const Builtin& b = kBuiltins[static_cast<size_t>(id)];
  if (args.size() < b.minArgs || args.size() > b.maxArgs) Raise(VbaError::kArgumentCount);
  Value scratch[kMostArgs];
  const Value* values[kMostArgs] = {};
  for (size_t k = 0; k < args.size(); ++k) {
    const bool inPlace = std::all_of(args.begin() + static_cast<std::ptrdiff_t>(k) + 1, args.end(),
                                     [](const Expr* later) { return HasNoEffects(*later); });
    values[k] = inPlace ? &EvalRef(*args[k], f, scratch[k]) : &(scratch[k] = Eval(*args[k], f));
  }
  Args given(std::span<const Value* const>(values, args.size()));
  return b.call(*this, given);
}

}  // namespace compat_vba
