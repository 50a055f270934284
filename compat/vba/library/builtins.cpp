// The built-in functions and constants: the one table of the functions
// (their families in builtins_text.cpp and builtins_number.cpp), the
// array and type functions, the message box and DoEvents. Arguments are
// read in place where no argument after them can change them, so that a
// function of a long text does not copy it.
#include "vba/library/builtins.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

#include "vba/front/lexer.h"
#include "vba/interp/text_building.h"
#include "vba/values/collection.h"
#include "vba/values/variant_kinds.h"

namespace compat_vba {

bool Args::TextCompareAt(size_t k) const {
  if (!Has(k)) return TextCompare();
  switch (ToLong((*this)[k])) {
    case -1: return TextCompare();
    case 0: return false;
    case 1:
    case 2: return true;
    default: Raise(VbaError::kInvalidCall);
  }
}

int FirstDayArg(const Args& a, size_t k) {
  const int32_t day = a.Has(k) ? ToLong(a[k]) : 1;
  if (day < 0 || day > 7) Raise(VbaError::kInvalidCall);
  return day == 0 ? 1 : day;
}

int FirstWeekArg(const Args& a, size_t k) {
  const int32_t week = a.Has(k) ? ToLong(a[k]) : 1;
  if (week < 0 || week > 3) Raise(VbaError::kInvalidCall);
  return week == 0 ? 1 : week;
}

VString PrintText(const Value& v) {
  if (!IsNumberKind(v.type)) return ToStr(v);
  VString out;
  if (ToDouble(v) >= 0) out += ' ';
  out += NumberText(v);
  return out;
}

namespace {

// MsgBox(prompt[, buttons[, title]]): confirmed gives the first button's
// answer (OK, Yes, Retry, Abort), cancelled the cancelling one (Cancel,
// No, Ignore). The texts are the macro's values while the box shows them.
Value MsgBox(Interp& in, Args& a) {
  const int32_t buttons = a.Has(1) ? ToLong(a[1]) : 0;
  VString prompt, title;
  const std::string_view text = TextOf(a[0], prompt);
  const std::string_view caption = a.Has(2) ? TextOf(a[2], title) : "Torva";
  const bool confirmed = in.host.ShowMessageBox(text, caption, buttons);
  static constexpr int32_t kAnswers[][2] = {{1, 1}, {1, 2}, {3, 5}, {6, 2}, {6, 7}, {4, 2}};
  const int32_t kind = buttons & 0xF;
  const auto& answer = kAnswers[kind < 6 ? kind : 0];
  return Value::Int(confirmed ? answer[0] : answer[1]);
}

// IIf(condition, truepart, falsepart), Choose(index, choice...) and
// Switch(condition, value, ...): every argument is evaluated, as the
// language does, before one is chosen; a Null condition is not true. An
// index beyond the choices, or no condition true, answers Null.
Value IIf(Interp&, Args& a) { return CopyValue(Truth(a[0]) ? a[1] : a[2]); }

Value Choose(Interp&, Args& a) {
  const int32_t index = Value::Int(ToLong(a[0])).i;
  if (index < 1 || static_cast<size_t>(index) >= a.size()) return Value::Null();
  return CopyValue(a[static_cast<size_t>(index)]);
}

Value Switch(Interp&, Args& a) {
  if (a.size() % 2 != 0) Raise(VbaError::kInvalidCall);
  for (size_t k = 0; k < a.size(); k += 2)
    if (Truth(a[k])) return CopyValue(a[k + 1]);
  return Value::Null();
}

Value DoEvents(Interp& in, Args&) {
  in.host.DoEvents();
  return Value::Int(0);
}

// Array(values...): a Variant array from the module's Option Base.
Value MakeArrayOf(Interp&, Args& a) {
  Value out;
  out.type = VType::Array;
  out.arr = MakeArray(DeclType::Variant, nullptr, {{a.OptionBase(), static_cast<int32_t>(a.size())}});
  for (size_t k = 0; k < a.size(); ++k) out.arr->items[k] = CopyValue(a[k]);
  return out;
}

const ArrayBound& BoundOf(Args& a) {
  if (a[0].type != VType::Array || !a[0].arr) Raise(VbaError::kTypeMismatch);
  const int32_t dim = a.Has(1) ? ToLong(a[1]) : 1;
  const auto& bounds = a[0].arr->bounds;
  if (dim < 1 || static_cast<size_t>(dim) > bounds.size()) Raise(VbaError::kSubscript);
  return bounds[static_cast<size_t>(dim - 1)];
}
Value LBound(Interp&, Args& a) { return Value::Long(BoundOf(a).lower); }
Value UBound(Interp&, Args& a) {
  const ArrayBound& b = BoundOf(a);
  return Value::Long(int64_t{b.lower} + b.count - 1);
}

Value IsArray(Interp&, Args& a) { return Value::Bool(a[0].type == VType::Array); }
Value IsNumericOf(Interp&, Args& a) { return Value::Bool(IsNumeric(a[0])); }
Value IsEmpty(Interp&, Args& a) { return Value::Bool(a[0].type == VType::Empty); }
Value IsObject(Interp&, Args& a) { return Value::Bool(a[0].type == VType::Object); }
Value IsNull(Interp&, Args& a) { return Value::Bool(a[0].type == VType::Null); }
Value CCur(Interp&, Args& a) { return ToCurrency(a[0]); }
Value CDec(Interp&, Args& a) { return ToDecimal(a[0]); }

// IsMissing(parameter): an optional Variant left out, or a ParamArray
// that took nothing.
Value IsMissing(Interp&, Args& a) {
  const Expr& e = *a.Exprs()[0];
  const Frame& f = a.Caller();
  if (e.kind == ExprKind::Name && e.ref == RefKind::Local && f.proc &&
      f.proc->vars[static_cast<size_t>(e.slot)].paramArray)
    return Value::Bool(a[0].arr && a[0].arr->items.empty());
  return Value::Bool(a[0].type == VType::Error && a[0].i == DISP_E_PARAMNOTFOUND);
}

const char* KindName(DeclType type) {
  static constexpr const char* kNames[] = {"Variant", "Boolean", "Byte",   "Integer", "Long",  "Single",
                                           "Double",  "Date",    "String", "Object",  "Record", "Currency"};
  return kNames[static_cast<size_t>(type)];
}

Value TypeName(Interp&, Args& a) {
  const Value& v = a[0];
  switch (v.type) {
    case VType::Empty: return Value::Str("Empty");
    case VType::Boolean: return Value::Str("Boolean");
    case VType::Byte: return Value::Str("Byte");
    case VType::Integer: return Value::Str("Integer");
    case VType::Long: return Value::Str("Long");
    case VType::Single: return Value::Str("Single");
    case VType::Double: return Value::Str("Double");
    case VType::Date: return Value::Str("Date");
    case VType::String: return Value::Str("String");
    case VType::Error: return Value::Str("Error");
    case VType::Null: return Value::Str("Null");
    case VType::Currency: return Value::Str("Currency");
    case VType::Decimal: return Value::Str("Decimal");
    case VType::Object:
      if (AsCollection(v.Dispatch())) return Value::Str("Collection");
      return Value::Str(v.Dispatch() ? "Object" : "Nothing");
    case VType::Record: return Value::Str(*v.arr->record->name);
    case VType::Array: {
      const ArrayData& array = *v.arr;
      const std::string element =
          array.element == DeclType::Record && array.record ? *array.record->name : KindName(array.element);
      return Value::Str(element + "()");
    }
  }
  return Value::Str("Variant");
}


int32_t VarTypeOfElement(DeclType type) {
  switch (type) {
    case DeclType::Variant: return 12;
    case DeclType::Boolean: return 11;
    case DeclType::Byte: return 17;
    case DeclType::Integer: return 2;
    case DeclType::Long: return 3;
    case DeclType::Single: return 4;
    case DeclType::Double: return 5;
    case DeclType::Date: return 7;
    case DeclType::String: return 8;
    case DeclType::Object: return 9;
    case DeclType::Record: return 36;
    case DeclType::Currency: return 6;
  }
  return 12;
}

Value VarType(Interp&, Args& a) {
  const Value& v = a[0];
  if (v.type == VType::Array) return Value::Int(8192 + VarTypeOfElement(v.arr->element));
  return Value::Int(VarTypeOf(v.type));
}

constexpr size_t kMany = std::numeric_limits<size_t>::max();

// Every built-in function; a name with a "$" form is found by its name
// without it (the lexer keeps type characters apart).
constexpr Builtin kBuiltins[] = {
    // text
    {"Asc", 1, 1, &Asc},
    {"AscW", 1, 1, &AscW},
    {"Chr", 1, 1, &Chr},
    {"ChrW", 1, 1, &ChrW},
    {"InStr", 2, 4, &InStr},
    {"InStrRev", 2, 4, &InStrRev},
    {"LCase", 1, 1, &LCase},
    {"UCase", 1, 1, &UCase},
    {"Left", 2, 2, &Left},
    {"Right", 2, 2, &Right},
    {"Mid", 2, 3, &Mid},
    {"Len", 1, 1, &Len},
    {"LenB", 1, 1, &LenB},
    {"LTrim", 1, 1, &LTrim},
    {"RTrim", 1, 1, &RTrim},
    {"Trim", 1, 1, &Trim},
    {"Space", 1, 1, &Space},
    {"String", 2, 2, &StringOf},
    {"Replace", 3, 6, &Replace},
    {"Split", 1, 4, &Split},
    {"Join", 1, 2, &Join},
    {"StrComp", 2, 3, &StrComp},
    {"StrReverse", 1, 1, &StrReverse},
    {"Format", 1, 4, &Format},
    {"Str", 1, 1, &Str},
    {"Val", 1, 1, &Val},
    {"Hex", 1, 1, &Hex},
    {"Oct", 1, 1, &Oct},
    // conversion
    {"CBool", 1, 1, &CBool},
    {"CByte", 1, 1, &CByte},
    {"CInt", 1, 1, &CInt},
    {"CLng", 1, 1, &CLng},
    {"CSng", 1, 1, &CSng},
    {"CDbl", 1, 1, &CDbl},
    {"CStr", 1, 1, &CStr},
    {"CVar", 1, 1, &CVar},
    {"CDate", 1, 1, &CDate},
    {"CCur", 1, 1, &CCur},
    {"CDec", 1, 1, &CDec},
    {"Int", 1, 1, &Int},
    {"Fix", 1, 1, &Fix},
    {"Round", 1, 2, &Round},
    // math
    {"Abs", 1, 1, &Abs},
    {"Sgn", 1, 1, &Sgn},
    {"Sqr", 1, 1, &Sqr},
    {"Exp", 1, 1, &Exp},
    {"Log", 1, 1, &Log},
    {"Sin", 1, 1, &Sin},
    {"Cos", 1, 1, &Cos},
    {"Tan", 1, 1, &Tan},
    {"Atn", 1, 1, &Atn},
    {"Rnd", 0, 1, &Rnd},
    {"Randomize", 0, 1, &Randomize},
    // arrays
    {"Array", 0, kMany, &MakeArrayOf},
    {"LBound", 1, 2, &LBound},
    {"UBound", 1, 2, &UBound},
    {"IsArray", 1, 1, &IsArray},
    {"Filter", 2, 4, &Filter},
    // choices
    {"IIf", 3, 3, &IIf},
    {"Choose", 2, kMany, &Choose},
    {"Switch", 2, kMany, &Switch},
    // types
    {"IsNumeric", 1, 1, &IsNumericOf},
    {"IsEmpty", 1, 1, &IsEmpty},
    {"IsObject", 1, 1, &IsObject},
    {"IsNull", 1, 1, &IsNull},
    {"IsMissing", 1, 1, &IsMissing},
    {"TypeName", 1, 1, &TypeName},
    {"VarType", 1, 1, &VarType},
    // time
    {"Timer", 0, 0, &Timer},
    {"Now", 0, 0, &Now},
    {"Date", 0, 0, &DateNow},
    {"Time", 0, 0, &TimeNow},
    {"Year", 1, 1, &Year},
    {"Month", 1, 1, &Month},
    {"Day", 1, 1, &Day},
    {"Hour", 1, 1, &Hour},
    {"Minute", 1, 1, &Minute},
    {"Second", 1, 1, &Second},
    {"Weekday", 1, 2, &Weekday},
    {"WeekdayName", 1, 3, &WeekdayName},
    {"MonthName", 1, 2, &MonthName},
    {"IsDate", 1, 1, &IsDate},
    {"DateSerial", 3, 3, &DateSerial},
    {"TimeSerial", 3, 3, &TimeSerial},
    {"DateValue", 1, 1, &DateValue},
    {"TimeValue", 1, 1, &TimeValue},
    {"DateAdd", 3, 3, &DateAdd},
    {"DateDiff", 3, 5, &DateDiff},
    {"DatePart", 2, 4, &DatePart},
    // the program's loop
    {"MsgBox", 1, 5, &MsgBox},
    {"DoEvents", 0, 0, &DoEvents},
    {"FreeFile", 0, 1, &FreeFile},
    {"EOF", 1, 1, &Eof},
    {"LOF", 1, 1, &Lof},
    {"Loc", 1, 1, &Loc},
    {"Seek", 1, 1, &SeekOf},
    {"Input", 2, 2, &InputChars},
    {"Kill", 1, 1, &Kill},
    {"Dir", 0, 2, &Dir},
    {"FileCopy", 2, 2, &FileCopy},
    {"MkDir", 1, 1, &MkDir},
    {"RmDir", 1, 1, &RmDir},
    {"FileLen", 1, 1, &FileLen},
    {"FileDateTime", 1, 1, &FileDateTime},
    {"GetAttr", 1, 1, &GetAttr},
    {"SetAttr", 2, 2, &SetAttr},
    {"CurDir", 0, 1, &CurDir},
    {"ChDir", 1, 1, &ChDir},
    {"ChDrive", 1, 1, &ChDrive},
};

struct Constant {
  const char* name;
  int32_t number;
  const char* text;  // a text constant (null: a number)
};

constexpr Constant kConstants[] = {
    // message boxes
    {"vbOKOnly", 0, nullptr}, {"vbOKCancel", 1, nullptr}, {"vbAbortRetryIgnore", 2, nullptr},
    {"vbYesNoCancel", 3, nullptr}, {"vbYesNo", 4, nullptr}, {"vbRetryCancel", 5, nullptr},
    {"vbCritical", 16, nullptr}, {"vbQuestion", 32, nullptr}, {"vbExclamation", 48, nullptr},
    {"vbInformation", 64, nullptr}, {"vbDefaultButton1", 0, nullptr}, {"vbDefaultButton2", 256, nullptr},
    {"vbDefaultButton3", 512, nullptr}, {"vbOK", 1, nullptr}, {"vbCancel", 2, nullptr}, {"vbAbort", 3, nullptr},
    {"vbRetry", 4, nullptr}, {"vbIgnore", 5, nullptr}, {"vbYes", 6, nullptr}, {"vbNo", 7, nullptr},
    // texts
    {"vbCrLf", 0, "\r\n"}, {"vbNewLine", 0, "\r\n"}, {"vbCr", 0, "\r"}, {"vbLf", 0, "\n"}, {"vbTab", 0, "\t"},
    {"vbBack", 0, "\b"}, {"vbFormFeed", 0, "\f"}, {"vbVerticalTab", 0, "\v"}, {"vbNullString", 0, ""},
    // comparisons
    {"vbUseCompareOption", -1, nullptr}, {"vbBinaryCompare", 0, nullptr}, {"vbTextCompare", 1, nullptr},
    {"vbDatabaseCompare", 2, nullptr},
    // VarType
    {"vbEmpty", 0, nullptr}, {"vbNull", 1, nullptr}, {"vbInteger", 2, nullptr}, {"vbLong", 3, nullptr},
    {"vbSingle", 4, nullptr}, {"vbDouble", 5, nullptr}, {"vbCurrency", 6, nullptr}, {"vbDate", 7, nullptr},
    {"vbString", 8, nullptr}, {"vbObject", 9, nullptr}, {"vbError", 10, nullptr}, {"vbBoolean", 11, nullptr},
    {"vbVariant", 12, nullptr}, {"vbByte", 17, nullptr}, {"vbUserDefinedType", 36, nullptr},
    {"vbArray", 8192, nullptr},
    // days and weeks
    {"vbUseSystemDayOfWeek", 0, nullptr}, {"vbSunday", 1, nullptr}, {"vbMonday", 2, nullptr},
    {"vbTuesday", 3, nullptr}, {"vbWednesday", 4, nullptr}, {"vbThursday", 5, nullptr}, {"vbFriday", 6, nullptr},
    {"vbSaturday", 7, nullptr}, {"vbUseSystem", 0, nullptr}, {"vbFirstJan1", 1, nullptr},
    {"vbFirstFourDays", 2, nullptr}, {"vbFirstFullWeek", 3, nullptr},
    // file attributes
    {"vbNormal", 0, nullptr}, {"vbReadOnly", 1, nullptr}, {"vbHidden", 2, nullptr}, {"vbSystem", 4, nullptr},
    {"vbVolume", 8, nullptr}, {"vbDirectory", 16, nullptr}, {"vbArchive", 32, nullptr},
    // others
    {"vbTrue", -1, nullptr}, {"vbFalse", 0, nullptr}, {"vbUseDefault", -2, nullptr},
    {"vbObjectError", -2147221504, nullptr},
};

}  // namespace

int32_t VarTypeOf(VType type) {
  switch (type) {
    case VType::Empty: return 0;
    case VType::Integer: return 2;
    case VType::Long: return 3;
    case VType::Single: return 4;
    case VType::Double: return 5;
    case VType::Date: return 7;
    case VType::String: return 8;
    case VType::Object: return 9;
    case VType::Error: return 10;
    case VType::Boolean: return 11;
    case VType::Byte: return 17;
    case VType::Record: return 36;
    case VType::Array: return 8192;
    case VType::Null: return 1;
    case VType::Currency: return 6;
    case VType::Decimal: return 14;
  }
  return 12;
}

int BuiltinId(const std::string& name) {
  for (size_t k = 0; k < std::size(kBuiltins); ++k)
    if (SameName(kBuiltins[k].name, name)) return static_cast<int>(k);
  return -1;
}

bool BuiltinConstant(const std::string& name, Value* value) {
  if (SameName(name, "vbNullChar")) {
    *value = Value::Str(std::string_view("\0", 1));
    return true;
  }
  for (const Constant& c : kConstants) {
    if (!SameName(c.name, name)) continue;
    if (c.text) *value = Value::Str(c.text);
    else if (c.number >= -32768 && c.number <= 32767) *value = Value::Int(c.number);
    else *value = Value::Long(c.number);
    return true;
  }
  return false;
}

Value Interp::CallBuiltin(int id, ExprList args, Frame& f) {
  const Builtin& b = kBuiltins[static_cast<size_t>(id)];
  if (args.size() < b.minArgs || args.size() > b.maxArgs) Raise(VbaError::kArgumentCount);
  constexpr size_t kInline = 8;
  Value inlineScratch[kInline];
  const Value* inlineValues[kInline] = {};
  std::vector<Value> moreScratch;
  std::vector<const Value*> moreValues;
  if (args.size() > kInline) {
    moreScratch.resize(args.size());
    moreValues.resize(args.size());
  }
  Value* scratch = args.size() > kInline ? moreScratch.data() : inlineScratch;
  const Value** values = args.size() > kInline ? moreValues.data() : inlineValues;
  for (size_t k = 0; k < args.size(); ++k) {
    const bool inPlace = std::all_of(args.begin() + static_cast<std::ptrdiff_t>(k) + 1, args.end(),
                                     [](const Expr* later) { return HasNoEffects(*later); });
    values[k] = inPlace ? &EvalRef(*args[k], f, scratch[k]) : &(scratch[k] = Eval(*args[k], f));
  }
  if (!args.empty() && values[0]->type == VType::Null && GivesNullForNull(b.name)) return Value::Null();
  Args given(std::span<const Value* const>(values, args.size()), args, f);
  return b.call(*this, given);
}

}  // namespace compat_vba
