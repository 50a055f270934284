// The Variant kinds a module writes (writer.h) and its checks of them:
// Currency sums of values with four decimals, Decimal sums, products and
// quotients of values the writer chose, Null through operators and
// conditions, date literals in the forms the language reads month first,
// a Currency array given to a typed array parameter, and a Variant()
// given a String() (error 13, the array kept). The writer knows each
// result exactly, and a runnable Sub prints a finding after kKindsMark
// when the module's value differs while no error came on the way (a
// refused charge of the value budget: Err or nE tells), or, where nothing
// but a refused charge may fail, when another error came. The code that
// changes shared variables writes the same blocks without their checks.
// A module's first date literal gives the copy that must not load: the
// literal made a day no month has, or a variable declared As Decimal.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A whole number over 10^scale as the language writes it: no exponent,
// no trailing zeros after the point.
std::string ScaledText(int64_t number, int scale) {
  const bool negative = number < 0;
  std::string digits = std::to_string(negative ? -number : number);
  if (digits.size() <= static_cast<size_t>(scale)) digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(scale));
  std::string fraction = digits.substr(whole.size());
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = negative && number != 0 ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

int64_t TenTo(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Text inside a Debug.Print literal: its quotes doubled.
std::string Inside(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out;
}

// Checks of a variable that holds Null (xN stands for it): each is True.
constexpr const char* kNullTruths[] = {
    "IsNull(xN + 1)",        "IsNull(2 * xN)",           "IsNull(xN = 3)",           "IsNull(Len(xN))",
    "(\"t\" & xN) = \"t\"",   "(xN And False) = False",   "(xN Or True) = True",      "IsNull(xN And True)",
    "VarType(xN) = 1",       "IIf(xN, 1, 2) = 2",        "IsNull(-xN)",              "TypeName(xN & xN) = \"Null\"",
    "IsNull(Trim(xN))",      "(False Imp xN) = True",    "IsNull(xN Xor True)",      "TypeName(xN) = \"Null\"",
    // chains of operators are evaluated as a run (a text made once)
    "(\"a\" & xN & \"b\" & xN) = \"ab\"", "IsNull(xN & xN & xN)", "IsNull(1 + xN * 2)",
};

}  // namespace

// A check only a runnable Sub makes (no other code runs it, so nothing
// clears Err or nE under it): differs holds when the value is not the
// language's, which counts while no error came on the way. With errors,
// a block that raises nothing but a refused charge (7) or a call too deep
// (28) reports any other error too, its own statements' or the check's
// (bO stays True when its condition fails).
void Writer::KindCheck(const std::string& differs, const std::string& what, bool errors) {
  if (!runnable_) return;
  const std::string unfailed = "(Err.Number = 0 And nE = 0 And (" + differs + "))";
  if (!errors) {
    Line("bO = False");
    Line("bO = " + unfailed);
  } else {
    Line("bO = True");
    Line("bO = " + unfailed + " Or (Err.Number <> 0 And Err.Number <> 7 And Err.Number <> 28) Or (nE <> 0 And nE <> 7 And nE <> 28)");
    Line("If Err.Number = 7 Or Err.Number = 28 Or nE = 7 Or nE = 28 Then bO = False");
  }
  Line("If bO Then Debug.Print \"" + std::string(kKindsMark) + what + " & \" (error \" & Err.Number & \" \" & nE & \")\"");
}

// Err and nE cleared before a block's statements, in a runnable Sub.
void Writer::KindClear() {
  if (runnable_) ClearErrors();
}

void Writer::Kinds(int) {
  const std::string site = std::to_string(kindSites_++);
  KindClear();
  switch (Pick(5)) {
    case 0: return KindCurrency(site);
    case 1: return KindDecimal(site);
    case 2: return KindNull(site);
    case 3: return KindDate(site);
    default: return KindArrays(site);
  }
}

// A Currency summed n times from a Double literal, a Currency literal or
// a text: exact ten-thousandths.
void Writer::KindCurrency(const std::string& site) {
  const std::string name = "xkC" + site;
  const int n = Between(1, 5);
  const int64_t units = Between(-99999, 99999);
  const std::string text = ScaledText(units, 4);
  std::string literal;
  switch (Pick(3)) {
    case 0: literal = units < 0 ? "(" + text + ")" : text; break;
    case 1: literal = units < 0 ? "(" + text + "@)" : text + "@"; break;
    default: literal = "CCur(\"" + text + "\")"; break;
  }
  Line("Dim " + name + " As Currency");
  Line(name + " = 0");
  for (int k = 0; k < n; ++k) Line(name + " = " + name + " + " + literal);
  const std::string sum = ScaledText(units * n, 4);
  KindCheck("CStr(" + name + ") <> \"" + sum + "\" Or VarType(" + name + ") <> 6",
            std::to_string(n) + " times " + text + " in a Currency is \" & " + name + " & \" not " + sum + "\"", true);
}

// A Decimal sum, difference, product or quotient of two values with up
// to four decimals: the writer's whole numbers give the digits.
void Writer::KindDecimal(const std::string& site) {
  const std::string name = "xkD" + site;
  const int64_t a = Between(-99999, 99999), b = Between(-99999, 99999);
  const int sa = Between(0, 4), sb = Between(0, 4);
  const std::string ta = ScaledText(a, sa), tb = ScaledText(b, sb);
  std::string expression, result;
  switch (b == 0 ? Pick(3) : Pick(4)) {
    case 0:
    case 1: {
      const bool add = Pick(2) == 0;
      const int s = sa > sb ? sa : sb;
      const int64_t x = a * TenTo(s - sa), y = b * TenTo(s - sb);
      expression = "CDec(\"" + ta + "\") " + (add ? "+" : "-") + " CDec(\"" + tb + "\")";
      result = ScaledText(add ? x + y : x - y, s);
      break;
    }
    case 2:
      expression = "CDec(\"" + ta + "\") * CDec(\"" + tb + "\")";
      result = ScaledText(a * b, sa + sb);
      break;
    default:
      // a * b / b gives a back exactly.
      expression = "CDec(\"" + ScaledText(a * b, sa + sb) + "\") / CDec(\"" + tb + "\")";
      result = ta;
      break;
  }
  Line("Dim " + name);
  Line(name + " = " + expression);
  KindCheck("CStr(" + name + ") <> \"" + result + "\" Or VarType(" + name + ") <> 14",
            Inside(expression) + " is \" & " + name + " & \" not " + result + "\"", true);
}

// A variable that holds Null, two of the operators' or functions' answers
// the language gives for it, and a condition that is Null (not true).
void Writer::KindNull(const std::string& site) {
  const std::string name = "xkN" + site;
  Line("Dim " + name + ", xkR" + site + " As Long");
  Line(name + " = Null");
  for (int k = 0; k < 2; ++k) {
    std::string truth = kNullTruths[static_cast<size_t>(Pick(std::size(kNullTruths)))];
    for (size_t at = truth.find("xN"); at != std::string::npos; at = truth.find("xN", at + name.size()))
      truth.replace(at, 2, name);
    KindClear();
    KindCheck("Not (" + truth + ")", "with Null, " + Inside(truth) + " is not True\"", true);
  }
  if (runnable_) Line("If " + name + " Then Debug.Print \"" + std::string(kKindsMark) + "a Null condition held\"");
  // Every truth under KindsNull's own Resume Next, whatever error
  // handling this code is under: an error there is a finding too (a
  // runnable Sub's check only: the call runs some hundred statements).
  if (!runnable_) return;
  KindClear();
  Line("xkR" + site + " = KindsNull()");
  KindCheck("xkR" + site + " <> 0 And xkR" + site + " <> -1",
            "with Null, KindsNull answered \" & xkR" + site, false);
}

// A date literal, month first, year first or with the month's name, with
// a time now and then: its parts and its text are the writer's.
void Writer::KindDate(const std::string& site) {
  const std::string name = "xkT" + site;
  const int year = Between(1901, 2099), month = Between(1, 12), day = Between(1, 28);
  const bool timed = OneIn(2);
  const int hour = timed ? Between(0, 23) : 0, minute = timed ? Between(0, 59) : 0, second = timed ? Between(0, 59) : 0;
  const int form = Pick(3);
  const std::string y = std::to_string(year), m = std::to_string(month), d = std::to_string(day);
  std::string text = form == 0 ? m + "/" + d + "/" + y
                     : form == 1 ? y + "-" + Two(month) + "-" + Two(day)
                                 : std::string(kMonthNames[month - 1]) + " " + d + ", " + y;
  const std::string clock = std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" + Two(minute) + ":" + Two(second) +
                            (hour < 12 ? " AM" : " PM");
  if (timed) text += " " + clock;
  const std::string line = name + " = #" + text + "#";
  Line("Dim " + name + " As Date");
  Line(line);
  std::string shown = m + "/" + d + "/" + y;
  if (hour != 0 || minute != 0 || second != 0) shown += " " + clock;
  KindCheck("Year(" + name + ") <> " + y + " Or Month(" + name + ") <> " + m + " Or Day(" + name + ") <> " + d +
                " Or Hour(" + name + ") <> " + std::to_string(hour) + " Or Minute(" + name + ") <> " +
                std::to_string(minute) + " Or Second(" + name + ") <> " + std::to_string(second) + " Or CStr(" +
                name + ") <> \"" + shown + "\"",
            "#" + text + "# is \" & " + name, true);
  if (!kindLine_.empty()) return;
  // The copy that must not load: no month has a 32nd day, and there is
  // no Decimal to declare.
  kindLine_ = Pick(2) == 0 ? line : "Dim " + name + " As Date";
  kindRefused_ = kindLine_ == line ? name + " = #" + m + "/32/" + y + "#" : "Dim " + name + " As Decimal";
}

// A Currency array given to a typed array parameter (KindsSum), and a
// Variant() given a String() (KindsArrays: error 13, the array kept).
void Writer::KindArrays(const std::string& site) {
  const std::string name = "xkA" + site;
  const int n = Between(1, 4);
  Line("Dim " + name + "() As Currency, xkR" + site + " As Long");
  Line("ReDim " + name + "(1 To " + std::to_string(n) + ")");
  int64_t sum = 0;
  for (int k = 1; k <= n; ++k) {
    const int64_t units = Between(-99999, 99999);
    sum += units;
    Line(name + "(" + std::to_string(k) + ") = CCur(\"" + ScaledText(units, 4) + "\")");
  }
  KindCheck("KindsSum(" + name + ") <> CCur(\"" + ScaledText(sum, 4) + "\")",
            "a Currency array sums to \" & KindsSum(" + name + ") & \" not " + ScaledText(sum, 4) + "\"", false);
  const int upper = Between(0, 3);
  Line("xkR" + site + " = KindsArrays(" + std::to_string(upper) + ")");
  const std::string expected = std::to_string(13000 + upper * 10 + 1);
  KindCheck("xkR" + site + " <> -1 And xkR" + site + " <> " + expected,
            "a Variant() given a String() answered \" & xkR" + site + " & \" not " + expected + "\"", false);
}

// After each runnable Sub's body, with the language's other rules
// (Rules): Null's truths and a Variant() given a String(), whatever the
// body chose.
void Writer::KindRules() {
  KindClear();
  Line("nR = KindsNull()");
  KindCheck("nR <> 0 And nR <> -1", "with Null, KindsNull answered \" & nR", false);
  KindClear();
  Line("nR = KindsArrays(2)");
  KindCheck("nR <> -1 And nR <> 13021", "a Variant() given a String() answered \" & nR & \" not 13021\"", false);
}

// What the kinds' blocks call: KindsNull() answers 0 when every truth of
// kNullTruths holds, 1000 times the first one's number (from 1) that does
// not, plus the error it raised, and -1 for a refused charge; KindsSum sums a Currency array it takes as
// one; KindsArrays answers 1000 times the error a Variant() given a
// String() raised, plus ten times its upper bound after it, plus 1 when it
// is still a Variant(): 13000 + 10 * n + 1; -1 when a refused charge (or
// any error but the assignment's) came first.
void Writer::KindHelpers() {
  Line("Function KindsNull() As Long");
  Line("  Dim xN, t As Boolean, k As Long");
  Line("  xN = Null");
  Line("  On Error Resume Next");
  Line("  For k = 0 To " + std::to_string(std::size(kNullTruths) - 1));
  Line("    Err.Clear");
  Line("    t = False");
  Line("    Select Case k");
  for (size_t k = 0; k < std::size(kNullTruths); ++k)
    Line("      Case " + std::to_string(k) + ": t = " + kNullTruths[k]);
  Line("    End Select");
  Line("    If Err.Number = 7 Or Err.Number = 28 Then");
  Line("      KindsNull = -1");
  Line("      Exit For");
  Line("    End If");
  Line("    If Err.Number <> 0 Or Not t Then");
  Line("      KindsNull = 1000 * (k + 1) + Err.Number");
  Line("      Exit For");
  Line("    End If");
  Line("  Next");
  Line("  Err.Clear");
  Line("End Function");
  Line("Function KindsSum(a() As Currency) As Currency");
  Line("  Dim i As Long");
  Line("  For i = LBound(a) To UBound(a)");
  Line("    KindsSum = KindsSum + a(i)");
  Line("  Next");
  Line("End Function");
  Line("Function KindsArrays(n As Long) As Long");
  Line("  Dim a() As Variant, s() As String, r As Long");
  Line("  KindsArrays = -1");
  Line("  On Error GoTo Failed");
  Line("  ReDim a(0 To n)");
  Line("  s = Split(\"a,b,c\", \",\")");
  Line("  On Error Resume Next");
  Line("  a = s");
  Line("  r = Err.Number");
  Line("  On Error GoTo Failed");
  Line("  If r = 0 Or r = 13 Then KindsArrays = r * 1000 + UBound(a) * 10 + IIf(TypeName(a) = \"Variant()\", 1, 0)");
  Line("  Err.Clear");
  Line("  Exit Function");
  Line("Failed:");
  Line("  Err.Clear");
  Line("End Function");
}

}  // namespace vbafuzz
