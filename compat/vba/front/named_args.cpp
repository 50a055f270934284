// Named arguments: the parameters' names of the built-in functions, and
// the ordering of a call's arguments by them.
#include "vba/front/named_args.h"

#include <algorithm>
#include <iterator>

#include "vba/front/lexer.h"

namespace compat_vba {
namespace {

// A built-in function's parameters as the language's documentation names
// them; a name after "?" is optional.
struct BuiltinRow {
  const char* function;
  // A name's place in this list is the position its argument gets, so reordering entries would
  // move arguments to other parameters.
  std::initializer_list<const char*> params;
};

const BuiltinRow kBuiltinParams[] = {
    {"MsgBox", {"Prompt", "?Buttons", "?Title", "?HelpFile", "?Context"}},
    {"Format", {"Expression", "?Format", "?FirstDayOfWeek", "?FirstWeekOfYear"}},
    {"Split", {"Expression", "?Delimiter", "?Limit", "?Compare"}},
    {"Join", {"SourceArray", "?Delimiter"}},
    {"Filter", {"SourceArray", "Match", "?Include", "?Compare"}},
    {"Replace", {"Expression", "Find", "Replace", "?Start", "?Count", "?Compare"}},
    {"InStr", {"?Start", "String1", "String2", "?Compare"}},
    {"InStrRev", {"StringCheck", "StringMatch", "?Start", "?Compare"}},
    {"StrComp", {"String1", "String2", "?Compare"}},
    {"Mid", {"String", "Start", "?Length"}},
    {"Left", {"String", "Length"}},
    {"Right", {"String", "Length"}},
    {"String", {"Number", "Character"}},
    {"Space", {"Number"}},
    {"LCase", {"String"}},
    {"UCase", {"String"}},
    {"LTrim", {"String"}},
    {"RTrim", {"String"}},
    {"Trim", {"String"}},
    {"StrReverse", {"Expression"}},
    {"Asc", {"String"}},
    {"AscW", {"String"}},
    {"Chr", {"CharCode"}},
    {"ChrW", {"CharCode"}},
    {"Val", {"String"}},
    {"Hex", {"Number"}},
    {"Oct", {"Number"}},
    {"Round", {"Number", "?NumDigitsAfterDecimal"}},
    {"Abs", {"Number"}},
    {"Sgn", {"Number"}},
    {"Sqr", {"Number"}},
    {"Exp", {"Number"}},
    {"Log", {"Number"}},
    {"Sin", {"Number"}},
    {"Cos", {"Number"}},
    {"Tan", {"Number"}},
    {"Atn", {"Number"}},
    {"Int", {"Number"}},
    {"Fix", {"Number"}},
    {"Rnd", {"?Number"}},
    {"LBound", {"ArrayName", "?Dimension"}},
    {"UBound", {"ArrayName", "?Dimension"}},
    {"IIf", {"Expression", "TruePart", "FalsePart"}},
    {"DateAdd", {"Interval", "Number", "Date"}},
    {"DateDiff", {"Interval", "Date1", "Date2", "?FirstDayOfWeek", "?FirstWeekOfYear"}},
    {"DatePart", {"Interval", "Date", "?FirstDayOfWeek", "?FirstWeekOfYear"}},
    {"DateSerial", {"Year", "Month", "Day"}},
    {"TimeSerial", {"Hour", "Minute", "Second"}},
    {"Weekday", {"Date", "?FirstDayOfWeek"}},
    {"WeekdayName", {"Weekday", "?Abbreviate", "?FirstDayOfWeek"}},
    {"MonthName", {"Month", "?Abbreviate"}},
    {"Dir", {"?PathName", "?Attributes"}},
};

}  // namespace

// A null entry counts as not named here, whereas ArgumentsInOrder dereferences every entry.
bool HasNamedArguments(ExprList args) {
  return std::any_of(args.begin(), args.end(), [](const Expr* a) { return a && a->kind == ExprKind::Named; });
}

// For MsgBox "t", Title:="c" the positional part is {"t"}; Title has index 2, so the result grows
// to {"t", missing, "c"}. The one missing node fills every gap, so entries may share it and it
// must not be changed through one of them.
std::vector<Expr*> ArgumentsInOrder(ExprList args, std::span<const ParamName> params, Expr* missing) {
  std::vector<Expr*> out;
  for (Expr* a : args) {
    // Everything from the first named argument on is read as named below; the parser refuses a
    // positional argument after a named one.
    if (a->kind == ExprKind::Named) break;
    out.push_back(a);
  }
  // Taken before the names are placed, because out grows as they are.
  const size_t positional = out.size();
  // Past the last parameter no name can go anywhere.
  if (positional > params.size() && positional < args.size())
    throw NamedArgRefusal{VbaError::kNamedArgNotFound, *args[positional]->name};
  for (size_t k = positional; k < args.size(); ++k) {
    const Expr& named = *args[k];
    const auto it = std::find_if(params.begin(), params.end(),
                                 [&](const ParamName& p) { return SameName(p.name, *named.name); });
    if (it == params.end()) throw NamedArgRefusal{VbaError::kNamedArgNotFound, *named.name};
    const size_t at = static_cast<size_t>(it - params.begin());
    // A place that holds Missing is still free: in MsgBox "t", , Buttons:=1 the blank second
    // argument is replaced by 1. A real value there, positional or from an earlier name, is
    // refused.
    if (at < out.size() && out[at]->kind != ExprKind::Missing) throw NamedArgRefusal{VbaError::kNamedArgTwice, *named.name};
    if (at >= out.size()) out.resize(at + 1, missing);
    // The value is stored without its Named node, so the result holds no Named nodes.
    out[at] = named.left;
  }
  // Checked only after all names are placed, since they may come in any order: Find may be written
  // before Expression.
  for (size_t k = 0; k < params.size(); ++k)
    if (params[k].required && (k >= out.size() || out[k]->kind == ExprKind::Missing))
      throw NamedArgRefusal{VbaError::kArgumentNotOptional, std::string(params[k].name)};
  // Optional parameters after the last one given are not padded, so the size can be less than
  // params.size().
  return out;
}

std::vector<Expr*> BuiltinArgumentsInOrder(std::string_view function, ExprList args, Expr* missing) {
  const auto row = std::find_if(std::begin(kBuiltinParams), std::end(kBuiltinParams),
                                [&](const BuiltinRow& r) { return SameName(r.function, function); });
  // Stays empty for a function without a row, so any name is then refused as not found, while
  // purely positional arguments pass through unchanged.
  std::vector<ParamName> params;
  if (row != std::end(kBuiltinParams))
    for (const char* p : row->params)
      params.push_back(p[0] == '?' ? ParamName{p + 1, false} : ParamName{p, true});
  std::vector<Expr*> out = ArgumentsInOrder(args, params, missing);
  // InStr(String1:=a, String2:=b) comes back as {missing, a, b}, and dropping the first entry
  // leaves {a, b}. With Compare there are four entries, and the missing Start stays to keep the
  // later ones in position.
  if (SameName(function, "InStr") && !out.empty() && out[0]->kind == ExprKind::Missing && out.size() <= 3)
    out.erase(out.begin());
  return out;
}

}  // namespace compat_vba
