// Texts built from themselves (writer.h): appends "t = t & p1 & p2 …"
// whose later parts read the target directly, through Len, Mid, UCase and
// Left, through a Function that reads it (TxRead) or one that changes it
// (TxBump), through ByRef aliases (one place passed twice to TxJoin or
// TxJoinV: a variable, a record's field, an array's element) and module
// variables a called procedure changes; Mid statements whose replacement
// reads the target; Debug.Print lines left open by items that read it.
// The runtime's fast paths must give what its plain ones give
// (differential.h); where the writer knows the text (the local tS given a
// literal and parts that run no code of the module) the module also
// checks it against the language's result itself (kPathsMark).
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

// A text as the writer follows it: one char per character, kDelta for
// the one non-ASCII character it writes (ChrW(916), capital already).
constexpr char kDelta = '\x01';
constexpr const char* kDeltaText = "ChrW(916)";

// The text as an expression of the language: quoted runs and ChrW(916).
std::string Expression(const std::string& text) {
  if (text.empty()) return "\"\"";
  std::string out;
  std::string run;
  const auto flush = [&] {
    if (run.empty()) return;
    out += (out.empty() ? "\"" : " & \"") + run + "\"";
    run.clear();
  };
  for (const char c : text) {
    if (c != kDelta) {
      run += c;
      continue;
    }
    flush();
    out += out.empty() ? kDeltaText : std::string(" & ") + kDeltaText;
  }
  flush();
  return out;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A statement's text inside a string literal of the module.
std::string Quoted(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '"' ? "\"\"" : std::string(1, c);
  return out;
}

// The literals a known text starts from.
const std::string kStarts[] = {"ab", "x", std::string("a") + kDelta, std::string(1, kDelta) + "bc", "abcd"};

}  // namespace

// TxRead reads the module's String s, TxBump adds to it; TxJoin and
// TxJoinV append to their first parameter the second, which a caller may
// pass the same place for.
void Writer::AppendHelpers() {
  Line("Function TxRead() As String");
  Line("  TxRead = \"<\" & s & \">\"");
  Line("End Function");
  Line("Function TxBump() As String");
  Line("  s = s & \"+\"");
  Line("  TxBump = \"-\"");
  Line("End Function");
  Line("Sub TxJoin(t As String, u As String)");
  Line("  t = t & u & Len(u) & u");
  Line("  Mid(t, 1) = u");
  Line("End Sub");
  Line("Sub TxJoinV(t, u)");
  Line("  t = t & u & u");
  Line("End Sub");
}

// One of the statements, in any procedure.
void Writer::TextStatement(int) {
  const int weights[] = {4, 6, 2, 3, 2, 2};
  switch (Weighted(weights)) {
    case 0: return KnownAppend();
    case 1: return SelfAppend();
    case 2: return AliasedAppend();
    case 3: return KnownMid();
    case 4: return SelfMid();
    default: return OpenLine();
  }
}

// A text variable the statement builds: the module's String or Variant,
// the procedure's own String or Variant, its Static Variant.
std::string Writer::TextTarget() {
  std::vector<std::string> targets = {"s", "tS", "tS", "v", "tV"};
  for (const Item& item : scope_)
    if (item.text == "st") targets.push_back("st");
  return targets[static_cast<size_t>(Pick(targets.size()))];
}

// A part of an append or a Mid's replacement: mostly one that reads the
// target.
std::string Writer::TextPart(const std::string& target) {
  const int weights[] = {6, 3, 1, 1, 1, 2, 2, 2, 1, 1, 1};
  switch (Weighted(weights)) {
    case 0: return target;
    case 1: return "Len(" + target + ")";
    case 2: return "Mid(" + target + ", 2)";
    case 3: return "UCase(" + target + ")";
    case 4: return "Left(" + target + ", 1)";
    case 5: return "TxRead()";
    case 6: return "TxBump()";
    case 7: return "\"x\"";
    case 8: return kDeltaText;
    case 9: return target == "s" ? "tS" : "s";
    default: return Value(0);
  }
}

// target = target & parts, now and then given a short text first so that
// it holds one (and stays short), and now and then with a part whose
// every reading gives another value (Rnd, from a start set just before):
// each part must be read once.
void Writer::SelfAppend() {
  const std::string target = TextTarget();
  if (OneIn(2)) Line(target + " = " + Expression(kStarts[static_cast<size_t>(Pick(std::size(kStarts)))]));
  std::vector<std::string> parts;
  for (int k = Between(1, 4); k > 0; --k) parts.push_back(TextPart(target));
  if (OneIn(3)) {
    Line("tmp = Rnd(-1)");
    parts.insert(parts.begin() + Pick(parts.size() + 1), "Rnd()");
  }
  std::string line = target + " = " + target;
  for (const std::string& part : parts) line += " & " + part;
  Line(line);
}

// One place passed for both of TxJoin's or TxJoinV's parameters: a text
// variable, a record variable's text field, an element of a Variant array.
void Writer::AliasedAppend() {
  std::vector<std::string> texts = {"s", "tS"};
  for (const Item& item : scope_) {
    if (item.kind != Kind::Record || item.type < 0) continue;
    for (const Item& field : types_[static_cast<size_t>(item.type)])
      if (field.kind == Kind::Text) texts.push_back(item.text + "." + field.text);
  }
  if (OneIn(2)) {
    const std::string place = texts[static_cast<size_t>(Pick(texts.size()))];
    const std::string other = OneIn(3) ? texts[static_cast<size_t>(Pick(texts.size()))] : place;
    return Line("TxJoin " + place + ", " + other);
  }
  const std::string variants[] = {"v", "tV", "va(0)", "va(1)", "w"};
  const std::string place = variants[static_cast<size_t>(Pick(std::size(variants)))];
  if (OneIn(2)) Line(place + " = \"ab\"");
  Line("TxJoinV " + place + ", " + place);
}

// tS given a literal, appended to with parts that run none of the
// module's code, and checked against the text the writer makes of it.
void Writer::KnownAppend() {
  std::string text = kStarts[static_cast<size_t>(Pick(std::size(kStarts)))];
  ClearErrors();
  Line("tS = " + Expression(text));
  std::string line = "tS = tS";
  std::string made = text;
  for (int k = Between(1, 4); k > 0; --k) {
    switch (Pick(7)) {
      case 0: line += " & tS", made += text; break;
      case 1: line += " & Len(tS)", made += std::to_string(text.size()); break;
      case 2: line += " & UCase(tS)", made += Upper(text); break;
      case 3: line += " & Mid(tS, 2)", made += text.substr(1); break;
      case 4: line += " & Left(tS, 1)", made += text.substr(0, 1); break;
      case 5: line += " & " + std::string(kDeltaText), made += kDelta; break;
      default: line += " & \"x\"", made += "x"; break;
    }
  }
  Line(line);
  TextCheck("tS", Expression(made), Quoted(line));
}

// Mid over tS from a place inside it, its replacement read from tS.
void Writer::KnownMid() {
  const std::string text = kStarts[static_cast<size_t>(Pick(std::size(kStarts)))];
  ClearErrors();
  Line("tS = " + Expression(text));
  std::string replacement;
  std::string expression;
  switch (Pick(4)) {
    case 0: replacement = text, expression = "tS"; break;
    case 1: replacement = Upper(text), expression = "UCase(tS)"; break;
    case 2: replacement = text + text, expression = "tS & tS"; break;
    default: replacement = std::string(1, kDelta) + "z", expression = std::string(kDeltaText) + " & \"z\""; break;
  }
  const size_t start = 1 + static_cast<size_t>(Pick(text.size()));
  const bool limited = OneIn(2);
  const size_t length = static_cast<size_t>(Pick(4));
  size_t count = std::min(replacement.size(), text.size() - start + 1);
  if (limited) count = std::min(count, length);
  std::string made = text;
  made.replace(start - 1, count, replacement.substr(0, count));
  const std::string line = "Mid(tS, " + std::to_string(start) + (limited ? ", " + std::to_string(length) : "") +
                           ") = " + expression;
  Line(line);
  TextCheck("tS", Expression(made), Quoted(line));
}

// Mid over any text target, its replacement read from it or from code
// that reads or changes s; its start now and then past the text's end.
void Writer::SelfMid() {
  const std::string target = TextTarget();
  if (OneIn(2)) Line(target + " = " + Expression(kStarts[static_cast<size_t>(Pick(std::size(kStarts)))]));
  const std::string starts[] = {"1", "2", "Len(" + target + ")", "Len(" + target + ") + 1", Index()};
  const std::string start = starts[static_cast<size_t>(Pick(std::size(starts)))];
  const std::string length = OneIn(2) ? ", " + std::to_string(Pick(4)) : "";
  std::string replacement = TextPart(target);
  if (OneIn(3)) replacement += " & " + TextPart(target);
  Line("Mid(" + target + ", " + start + length + ") = " + replacement);
}

// Reports a text variable that holds another text than the language
// makes (text, an expression) after what (the statement as the report
// shows it), unless an error came on the way.
void Writer::TextCheck(const std::string& variable, const std::string& text, const std::string& what) {
  Report(kPathsMark, "Err.Number = 0 And nE = 0 And " + variable + " <> " + text,
         what + " gave \" & " + variable + " & \" (\" & Len(" + variable + ") & \" characters)\"");
}

// After each runnable Sub's body, with no choices (so that every module
// has them): an append whose later parts read its target, one through two
// ByRef aliases of one variable, and a Mid statement whose replacement is
// its target, each checked against the language's text.
void Writer::TextRules() {
  ClearErrors();
  Line("tS = \"ab\"");
  Line("tS = tS & tS & Len(tS) & UCase(tS)");
  TextCheck("tS", "\"abab2AB\"", "tS = tS & tS & Len(tS) & UCase(tS) from ab");
  ClearErrors();
  Line("tV = \"ab\"");
  Line("TxJoinV tV, tV");
  TextCheck("tV", "\"ababab\"", "TxJoinV tV, tV from ab");
  ClearErrors();
  Line("tS = \"a\" & " + std::string(kDeltaText) + " & \"c\"");
  Line("Mid(tS, 2) = tS");
  TextCheck("tS", "\"aa\" & " + std::string(kDeltaText), "Mid(tS, 2) = tS from a, ChrW(916), c");
}

// Debug.Print items that read a text and leave the line open, once or
// twice, then a Debug.Print that ends it (and cannot fail: no check's line
// of the module is ever added to an open one). The items run no code of
// the module.
void Writer::OpenLine() {
  const std::string target = TextTarget();
  const std::string items[] = {target, "Len(" + target + ")", "UCase(" + target + ")", "\"x\"", kDeltaText};
  for (int lines = Between(1, 2); lines > 0; --lines) {
    std::string line = "Debug.Print";
    for (int k = Between(1, 3); k > 0; --k)
      line += std::string(" ") + items[static_cast<size_t>(Pick(std::size(items)))] + (OneIn(2) ? ";" : ",");
    Line(line);
  }
  Line("Debug.Print");
}

}  // namespace vbafuzz
