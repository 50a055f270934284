// Fixed-length texts (writer.h): a module variable fx0 As String * n that
// the module's code uses as any text (stores, Mid, a host's out-argument,
// a ByRef argument), an array fx1(0 To 2) and a record field fxr.s of
// their own lengths, the first length sometimes a Const's name. After each
// runnable Sub's body the module checks that fx0 still holds n characters
// whatever was stored, and that stores, appends and Mid statements on the
// array and the field give the texts the writer computed (kTextsMark).
// Now and then a copy of the module declares one of them with a length
// the language refuses (0, past 65526, a variable) or gives a parameter
// or a function a fixed-length type: that copy must not load.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

std::string Number(int n) { return std::to_string(n); }

// text padded with blanks or cut to n characters (the writer's texts are
// ASCII letters).
std::string Fitted(std::string text, int n) {
  text.resize(static_cast<size_t>(n), ' ');
  return text;
}

// What the language refuses where a fixed length belongs, and where it
// refuses one at all.
enum class BadLength : uint8_t { Zero, TooLong, Variable, Parameter, Result };

}  // namespace

std::string Writer::LetterText(int most) {
  std::string text;
  const int length = Between(0, most);
  for (int k = 0; k < length; ++k) text += static_cast<char>('a' + Pick(26));
  return text;
}

// The declarations, after what the module wrote so far; one of them may
// be chosen for the copy that must not load. They take no choices of
// their own: the lengths and the copy follow from the constants' values,
// so that the rest of the module is written from the input as before.
void Writer::FixedTexts() {
  const auto from = [&](size_t k, int64_t most) {
    const int64_t v = constants_[k % constants_.size()].value;
    return static_cast<int>((v < 0 ? -v : v) % most);
  };
  textLengths_[0] = 1 + from(0, 12);
  textLengths_[1] = 1 + from(1, 8);
  textLengths_[2] = 1 + from(2, 8);
  const bool named = from(3, 2) == 0;
  if (named) Line("Const KX = " + Number(textLengths_[0]));
  Line("Type TX");
  Line("  s As String * " + Number(textLengths_[2]));
  Line("  k As Long");
  Line("End Type");
  const std::string length = named ? "KX" : Number(textLengths_[0]);
  Line("Dim fx0 As String * " + length + ", fx1(0 To 2) As String * " + Number(textLengths_[1]) + ", fxr As TX");
  moduleVars_.push_back({"fx0", Kind::Text, -1, -1, "fx0", 1});
  textLine_.clear();
  if (from(4, 4) != 0) return;
  const std::string declared = out_.substr(out_.rfind('\n', out_.size() - 2) + 1);
  switch (static_cast<BadLength>(from(5, 5))) {
    case BadLength::Zero: textWhat_ = "Dim fx0 As String * 0"; break;
    case BadLength::TooLong: textWhat_ = "Dim fx0 As String * 65527"; break;
    case BadLength::Variable: textWhat_ = "Dim fx0 As String * nE"; break;
    case BadLength::Parameter: textWhat_ = "Sub FXP(t As String * 4)"; break;
    case BadLength::Result: textWhat_ = "Function FXF() As String * 4"; break;
  }
  // A length replaces the declaration; a procedure comes after it.
  textRefused_ = textWhat_.starts_with("Dim") ? textWhat_ + "\n"
                 : textWhat_.starts_with("Sub") ? declared + textWhat_ + "\nEnd Sub\n"
                                                : declared + textWhat_ + "\nEnd Function\n";
  textLine_ = declared;
}

// Its copy that must not load, when one was chosen.
void Writer::FixedTextCopy(const std::string& text, WrittenModule& written) const {
  if (textLine_.empty()) return;
  written.refused.push_back(
      ReplacedCopy(text, textLine_, textRefused_, std::string(kTextsMark) + "a module with " + textWhat_ + " loaded"));
}

// After a runnable Sub's body: fx0's length, then a few stores of known
// texts into the array and the field, each followed by an append or a Mid
// statement now and then, read into tmp and compared; a check counts only
// when nothing failed on the way (a refused charge stops a store).
void Writer::FixedTextChecks() {
  ClearErrors();
  Line("tmp = Len(fx0)");
  Report(kTextsMark, "tmp <> " + Number(textLengths_[0]) + " And Err.Number = 0 And nE = 0",
         "fx0 holds \" & tmp & \" characters for " + Number(textLengths_[0]) + "\"");
  const int count = Between(1, 3);
  for (int k = 0; k < count; ++k) {
    const bool field = OneIn(2);
    const int n = field ? textLengths_[2] : textLengths_[1];
    const std::string place = field ? "fxr.s" : "fx1(" + Number(Pick(3)) + ")";
    ClearErrors();
    const std::string stored = LetterText(n + 3);
    Line(place + " = \"" + stored + "\"");
    std::string expected = Fitted(stored, n);
    switch (Pick(3)) {
      case 0: {
        const std::string added = LetterText(4);
        Line(place + " = " + place + " & \"" + added + "\"");
        expected = Fitted(expected + added, n);
        break;
      }
      case 1: {
        const int start = Between(1, n);
        const int most = Between(0, 3);
        const std::string part = LetterText(4);
        Line("Mid(" + place + ", " + Number(start) + ", " + Number(most) + ") = \"" + part + "\"");
        const size_t at = static_cast<size_t>(start - 1);
        const size_t written = std::min({part.size(), static_cast<size_t>(most), expected.size() - at});
        expected.replace(at, written, part, 0, written);
        break;
      }
      default: break;
    }
    Line("tmp = " + place);
    Report(kTextsMark, "tmp <> \"" + expected + "\" And Err.Number = 0 And nE = 0",
           place + " is [\" & tmp & \"] for [" + expected + "]\"");
  }
}

}  // namespace vbafuzz
