// The built-in functions and constants: conversions, a few text and math
// functions, array bounds, the message box and DoEvents.
#include <cctype>
#include <cmath>
#include <iterator>

#include "interp_internal.h"
#include "lexer.h"

namespace compat_vba {
namespace {

using Args = std::vector<Value>;

std::u16string Wide(const Value& v) { return compat_com::Utf16FromUtf8(ToStr(v)); }
Value Narrow(const std::u16string& s) { return Value::Str(compat_com::Utf8FromUtf16(s)); }

Value CStr(Interp&, Args& a) { return Value::Str(ToStr(a[0])); }
Value CLng(Interp&, Args& a) { return Value::Long(ToLong(a[0])); }
Value CDbl(Interp&, Args& a) { return Value::Dbl(ToDouble(a[0])); }
Value Len(Interp&, Args& a) { return Value::Long(static_cast<int64_t>(Wide(a[0]).size())); }

Value UCase(Interp&, Args& a) {
  std::string s = ToStr(a[0]);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Value::Str(std::move(s));
}

// Mid(text, start[, length]): start counts from 1.
Value Mid(Interp&, Args& a) {
  const std::u16string s = Wide(a[0]);
  const int32_t start = ToLong(a[1]);
  const int32_t length = a.size() > 2 ? ToLong(a[2]) : static_cast<int32_t>(s.size());
  if (start < 1 || length < 0) Raise(VbaError::kInvalidCall);
  if (static_cast<size_t>(start) > s.size()) return Value::Str("");
  return Narrow(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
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
  const std::string title = a.size() > 2 ? ToStr(a[2]) : "Torva";
  const bool confirmed = in.host.ShowMessageBox(ToStr(a[0]), title, buttons);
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
  Args values;
  values.reserve(args.size());
  for (const Expr* a : args) values.push_back(Eval(*a, f));
  return b.call(*this, values);
}

}  // namespace compat_vba
