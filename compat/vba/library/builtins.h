#pragma once
// The built-in functions' parts: the arguments as a function sees them
// and the families of functions (builtins_text.cpp, builtins_number.cpp,
// builtins_date.cpp, builtins.cpp), listed in one table by builtins.cpp.
//
// Thread: the UI thread.
#include <span>

#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"

namespace compat_vba {

// The arguments, each where it is kept or evaluated into the call's own
// storage; one left out ("F(1, , 3)", or past the end) is not there.
class Args {
 public:
  Args(std::span<const Value* const> values, ExprList exprs, const Frame& frame)
      : values_(values), exprs_(exprs), frame_(frame) {}
  size_t size() const { return values_.size(); }
  const Value& operator[](size_t k) const { return *values_[k]; }
  bool Has(size_t k) const {
    return k < values_.size() && !(values_[k]->type == VType::Error && values_[k]->i == DISP_E_PARAMNOTFOUND);
  }
  ExprList Exprs() const { return exprs_; }
  const Frame& Caller() const { return frame_; }
  // The calling module's Option Compare Text and Option Base.
  bool TextCompare() const { return Interp::TextCompare(frame_); }
  int32_t OptionBase() const { return frame_.proc ? frame_.proc->module->optionBase : 0; }
  // A compare argument at k (vbBinaryCompare 0, vbTextCompare 1,
  // vbUseCompareOption -1): whether texts compare without case.
  bool TextCompareAt(size_t k) const;

 private:
  std::span<const Value* const> values_;
  ExprList exprs_;
  const Frame& frame_;
};

// A firstdayofweek argument at k: 1 Sunday ... 7 Saturday (left out or 0,
// the locale's: Sunday); a firstweekofyear argument: 1 the week of 1
// January, 2 the first with four days, 3 the first whole week (left out or
// 0, the locale's: 1). Invalid procedure call beyond.
int FirstDayArg(const Args& a, size_t k);
int FirstWeekArg(const Args& a, size_t k);

// VarType's number for a value of the kind (an array's without its
// element's: 8192).
int32_t VarTypeOf(VType type);

using BuiltinFn = Value (*)(Interp&, Args&);

struct Builtin {
  const char* name;
  size_t minArgs, maxArgs;
  BuiltinFn call;
};

// ---- text (builtins_text.cpp)
Value Asc(Interp&, Args&);
Value AscW(Interp&, Args&);
Value Chr(Interp&, Args&);
Value ChrW(Interp&, Args&);
Value InStr(Interp&, Args&);
Value InStrRev(Interp&, Args&);
Value LCase(Interp&, Args&);
Value UCase(Interp&, Args&);
Value Left(Interp&, Args&);
Value Right(Interp&, Args&);
Value Mid(Interp&, Args&);
Value Len(Interp&, Args&);
Value LenB(Interp&, Args&);
Value LTrim(Interp&, Args&);
Value RTrim(Interp&, Args&);
Value Trim(Interp&, Args&);
Value Space(Interp&, Args&);
Value StringOf(Interp&, Args&);
Value Replace(Interp&, Args&);
Value Split(Interp&, Args&);
Value Join(Interp&, Args&);
Value StrComp(Interp&, Args&);
Value StrReverse(Interp&, Args&);
Value Format(Interp&, Args&);
Value Str(Interp&, Args&);
Value Val(Interp&, Args&);
Value Hex(Interp&, Args&);
Value Oct(Interp&, Args&);
Value Filter(Interp&, Args&);

// ---- conversion, math and time (builtins_number.cpp)
Value CBool(Interp&, Args&);
Value CByte(Interp&, Args&);
Value CInt(Interp&, Args&);
Value CLng(Interp&, Args&);
Value CSng(Interp&, Args&);
Value CDbl(Interp&, Args&);
Value CStr(Interp&, Args&);
Value CVar(Interp&, Args&);
Value CDate(Interp&, Args&);
Value Int(Interp&, Args&);
Value Fix(Interp&, Args&);
Value Round(Interp&, Args&);
Value Abs(Interp&, Args&);
Value Sgn(Interp&, Args&);
Value Sqr(Interp&, Args&);
Value Exp(Interp&, Args&);
Value Log(Interp&, Args&);
Value Sin(Interp&, Args&);
Value Cos(Interp&, Args&);
Value Tan(Interp&, Args&);
Value Atn(Interp&, Args&);
Value Rnd(Interp&, Args&);
Value Randomize(Interp&, Args&);
Value Timer(Interp&, Args&);
Value Now(Interp&, Args&);
Value DateNow(Interp&, Args&);
Value TimeNow(Interp&, Args&);

// ---- dates (builtins_date.cpp)
Value Year(Interp&, Args&);
Value Month(Interp&, Args&);
Value Day(Interp&, Args&);
Value Hour(Interp&, Args&);
Value Minute(Interp&, Args&);
Value Second(Interp&, Args&);
Value Weekday(Interp&, Args&);
Value WeekdayName(Interp&, Args&);
Value MonthName(Interp&, Args&);
Value IsDate(Interp&, Args&);
Value DateSerial(Interp&, Args&);
Value TimeSerial(Interp&, Args&);
Value DateValue(Interp&, Args&);
Value TimeValue(Interp&, Args&);
Value DateAdd(Interp&, Args&);
Value DateDiff(Interp&, Args&);
Value DatePart(Interp&, Args&);

// ---- files (builtins_file.cpp)
Value FreeFile(Interp&, Args&);
Value Eof(Interp&, Args&);
Value Lof(Interp&, Args&);
Value Loc(Interp&, Args&);
Value SeekOf(Interp&, Args&);
Value InputChars(Interp&, Args&);
Value Kill(Interp&, Args&);
Value Dir(Interp&, Args&);
Value FileCopy(Interp&, Args&);
Value MkDir(Interp&, Args&);
Value RmDir(Interp&, Args&);
Value FileLen(Interp&, Args&);
Value FileDateTime(Interp&, Args&);
Value GetAttr(Interp&, Args&);
Value SetAttr(Interp&, Args&);
Value CurDir(Interp&, Args&);
Value ChDir(Interp&, Args&);
Value ChDrive(Interp&, Args&);

// Built-in functions and constants by name: the id for CallBuiltin, or
// -1; a constant's value through its out-parameter.
int BuiltinId(const std::string& name);
bool BuiltinConstant(const std::string& name, Value* value);

// The value as Debug.Print and Str write a number: a blank before a
// number that is not negative.
VString PrintText(const Value& v);

}  // namespace compat_vba
