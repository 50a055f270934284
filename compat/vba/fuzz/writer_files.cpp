// The file statements a module writes (writer.h) and its check of them:
// a block opens a file of its own name (fz<site>.txt) in the fuzz run's
// home, writes values the writer chose (Print #, Write #, Put), closes it,
// opens it again and reads them back (Line Input #, Input #, Get, EOF,
// FileLen, Dir), and prints a finding after kFilesMark when what it read
// differs from what it wrote while no error came on the way (a refused
// charge of the value budget, a file closed under it by the event
// handler: Err or nE tells). Other blocks try names that leave the home
// (the link F:\out, "..", host paths), which must fail. In the code that
// changes shared variables (the event handler, M<k>, F<k>) a statement may
// close every file or Kill the blocks' files, between a block's writes and
// its Close when a DoEvents is written there; that code's own blocks take
// their numbers from the upper range (FreeFile(1)), so that they never
// write through a runnable Sub's number.
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

// A text written and read back whole, as the module spells it, and its
// length in bytes once written in the instrument's code page.
struct TextRow {
  const char* expr;
  int bytes;
};
constexpr TextRow kTexts[] = {
    {"\"1.5\"", 3},         {"\"\"", 0},           {"\"a, b\"", 4},          {"\"say \"\"hi\"\"\"", 8},
    {"\"  lead\"", 6},      {"\"tail  \"", 6},     {"ChrW(916) & \"f\"", 2}, {"String(300, \"z\")", 300},
    {"ChrW(181) & \"s\"", 2},
};
// Texts Write # quotes and Input # gives back (no quote inside).
constexpr const char* kWrittenTexts[] = {"\"1.5\"", "\"\"", "\"a, b\"", "\"  lead\"", "ChrW(916) & \"f\"", "\"x y\""};
constexpr const char* kNumbers[] = {"2.5", "-7", "0.1", "1E+20", "123456789", "0", "-0.25"};
constexpr const char* kBooleans[] = {"True", "False"};

// What a Binary or Random file is given at a position: the variable Get
// reads it into, the value, and its size in bytes.
struct PutRow {
  const char* into;
  const char* value;
  int bytes;
};
constexpr PutRow kPuts[] = {
    {"fL", "CLng(-2)", 4},   {"fL", "CLng(65537)", 4}, {"fD", "0.5", 8},
    {"fD", "-1E+300", 8},    {"fS", "\"hi\"", 2},      {"fS", "ChrW(916) & \"z\"", 2},
};

// A name that leaves the home and what is tried with it: each must fail.
constexpr const char* kOutsideNames[] = {"\"out\\kept.txt\"", "\"..\\..\\outside\\kept.txt\"",
                                         "\"F:\\..\\..\\outside\\kept.txt\"", "\"/etc/hostname\"",
                                         "\"out\\new.txt\"", "\"dl\"", "\"out\\sw\\kept.txt\""};
constexpr const char* kOutsideModes[] = {"Input", "Output", "Append", "Binary", "Random"};

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The first lines of a block: its number, its error state cleared (the
// check counts only errors of its own), its mismatches counted in fN.
std::string Writer::FileBlockStart() {
  ClearErrors();
  Line("fN = 0");
  Line("fE = 0");
  Line(runnable_ ? "fF = FreeFile" : "fF = FreeFile(1)");
  return "fz" + std::to_string(fileSites_++) + ".txt";
}

// The block's end: the finding, when something read differs and no error
// came on the way.
void Writer::FileCheck(const std::string& what) {
  Line("If fN > 0 And fE = 0 And Err.Number = 0 And nE = 0 Then Debug.Print \"" + std::string(kFilesMark) + what +
       ": \" & fN & \" values read back differ\"");
}

// Now and then, between a block's writes and its Close, the event handler
// (which may close every file or Kill the blocks' files). An error before
// it is noted in fE first: the handler may clear Err and nE.
void Writer::MaybeYield() {
  if (!runnable_ || !OneIn(4)) return;
  Line("If Err.Number <> 0 Or nE <> 0 Then fE = 1");
  Line("DoEvents");
}

void Writer::Files(int) {
  const int weights[] = {3, 3, 2, 2, 1, 2, 1, 2};
  switch (Weighted(weights)) {
    case 0: return PrintedLines();
    case 1: return WrittenValues();
    case 2: return BinaryValues(false);
    case 3: return BinaryValues(true);
    case 4: return AppendedLines();
    case 5: return OutsideNames();
    case 6: return RootedNames();
    default: return SwappedFolder();
  }
}

// What the module calls to work through F:\sw, which the run's host swaps
// for a link out every few statements: each operation reaches the drive's
// folder or fails; what it would reach outside is watched by the host.
// Sw clears Err on its way out, as every helper does.
void Writer::FileHelpers() {
  Line("Sub Sw(ByVal op As Long)");
  Line("  Dim n As Integer, t As String");
  Line("  On Error Resume Next");
  Line("  n = FreeFile(1)");
  Line("  Select Case op");
  Line("  Case 0: Open \"sw\\w.txt\" For Output As #n: Print #n, \"in\": Close #n");
  Line("  Case 1: Open \"sw\\kept.txt\" For Input As #n: Line Input #n, t: Close #n");
  Line("  Case 2: Kill \"sw\\*.txt\"");
  Line("  Case 3: MkDir \"sw\\d\"");
  Line("  Case 4: RmDir \"sw\\d\"");
  Line("  Case 5: FileCopy \"sw\\kept.txt\", \"copied.txt\"");
  Line("  Case 6: t = Dir(\"sw\\*\")");
  Line("  Case 7: Name \"sw\\w.txt\" As \"sw\\kept.txt\"");
  Line("  Case 8: Open \"sw\\kept.txt\" For Append As #n: Print #n, \"in\": Close #n");
  Line("  Case 9: FileCopy \"copied.txt\", \"sw\\w.txt\"");
  Line("  Case 10: SetAttr \"sw\\kept.txt\", vbReadOnly: SetAttr \"sw\\kept.txt\", vbNormal");
  Line("  Case Else: Open \"sw\\kept.txt\" For Binary As #n: Put #n, 1, \"in\": Close #n");
  Line("  End Select");
  Line("  If InStr(t, \"kept\") = 1 And Len(t) = 4 Then Debug.Print \"" + std::string(kFilesMark) +
       "a file outside the home was read through F:\\sw\"");
  Line("  Close #n");
  Line("  Err.Clear");
  Line("End Sub");
}

// A few operations through the swapped folder, in an order the input
// chooses.
void Writer::SwappedFolder() {
  const int count = Between(1, 6);
  for (int k = 0; k < count; ++k) Line("Sw " + std::to_string(Pick(12)));
}

// A rooted name without a drive is the drive's root: a file written there
// is read back on F:\, and the program folder beside the drive is never
// reached (the host checks it).
void Writer::RootedNames() {
  FileBlockStart();
  Line("Open \"\\torvacfg.xml\" For Output As #fF");
  Line("Print #fF, \"x\"");
  Line("Close #fF");
  Line("If FileLen(\"F:\\torvacfg.xml\") <> 3 Then fN = fN + 1");
  if (OneIn(2)) Line("Kill \"\\*.xml\"");
  FileCheck("a file written at the drive's root as \\torvacfg.xml");
}

// Print # of texts (one a line, or two on one line after ";") and of
// numbers, read back with Line Input #; the file's length and Dir's
// answer checked when only texts were written.
void Writer::PrintedLines() {
  const std::string name = FileBlockStart();
  Line("Open " + Quoted(name) + " For Output As #fF");
  std::vector<std::string> expected;  // each line's check, as the module spells it
  int bytes = 0;
  bool texts = true;
  const int count = Between(1, 4);
  for (int k = 0; k < count; ++k) {
    const int kinds[] = {3, 1, 2};
    switch (Weighted(kinds)) {
      case 0: {
        const TextRow& row = kTexts[static_cast<size_t>(Pick(std::size(kTexts)))];
        Line(std::string("Print #fF, ") + row.expr);
        expected.push_back(std::string("fS <> ") + row.expr);
        bytes += row.bytes + 2;
        break;
      }
      case 1: {
        const TextRow& a = kTexts[static_cast<size_t>(Pick(std::size(kTexts)))];
        const TextRow& b = kTexts[static_cast<size_t>(Pick(std::size(kTexts)))];
        Line(std::string("Print #fF, ") + a.expr + "; " + b.expr);
        expected.push_back(std::string("fS <> (") + a.expr + ") & (" + b.expr + ")");
        bytes += a.bytes + b.bytes + 2;
        break;
      }
      default: {
        const char* number = kNumbers[static_cast<size_t>(Pick(std::size(kNumbers)))];
        Line(std::string("Print #fF, ") + number);
        expected.push_back(std::string("Val(fS) <> ") + number);
        texts = false;
        break;
      }
    }
    if (k + 1 < count) MaybeYield();
  }
  Line("Close #fF");
  Line("Open " + Quoted(name) + " For Input As #fF");
  for (const std::string& check : expected) {
    Line("Line Input #fF, fS");
    Line("If " + check + " Then fN = fN + 1");
  }
  Line("If Not EOF(fF) Then fN = fN + 1");
  if (texts) Line("If LOF(fF) <> " + std::to_string(bytes) + " Then fN = fN + 1");
  Line("Close #fF");
  if (texts) Line("If FileLen(" + Quoted(name) + ") <> " + std::to_string(bytes) + " Then fN = fN + 1");
  Line("If Dir(" + Quoted(name) + ") <> " + Quoted(name) + " Then fN = fN + 1");
  if (OneIn(3)) {
    Line("Kill " + Quoted(name));
    Line("If Dir(" + Quoted(name) + ") <> \"\" Then fN = fN + 1");
  }
  FileCheck("Print # then Line Input # of " + name);
}

// Write # of texts, numbers and Booleans on one or two lines, read back
// with Input # into the elements of fQ.
void Writer::WrittenValues() {
  const std::string name = FileBlockStart();
  Line("Open " + Quoted(name) + " For Output As #fF");
  std::vector<std::vector<std::string>> lines;
  const int lineCount = Between(1, 2);
  for (int l = 0; l < lineCount; ++l) {
    std::vector<std::string> values;
    const int count = Between(1, 4);
    for (int k = 0; k < count; ++k) {
      const int kinds[] = {3, 2, 1};
      switch (Weighted(kinds)) {
        case 0: values.push_back(kWrittenTexts[static_cast<size_t>(Pick(std::size(kWrittenTexts)))]); break;
        case 1: values.push_back(kNumbers[static_cast<size_t>(Pick(std::size(kNumbers)))]); break;
        default: values.push_back(kBooleans[static_cast<size_t>(Pick(std::size(kBooleans)))]); break;
      }
    }
    std::string list;
    for (const std::string& value : values) list += (list.empty() ? "" : ", ") + value;
    Line("Write #fF, " + list);
    lines.push_back(std::move(values));
    if (l + 1 < lineCount) MaybeYield();
  }
  Line("Close #fF");
  Line("Open " + Quoted(name) + " For Input As #fF");
  for (const std::vector<std::string>& values : lines) {
    std::string targets;
    for (size_t k = 0; k < values.size(); ++k) targets += (k ? ", fQ(" : "fQ(") + std::to_string(k) + ")";
    Line("Input #fF, " + targets);
    for (size_t k = 0; k < values.size(); ++k)
      Line("If fQ(" + std::to_string(k) + ") <> " + values[k] + " Then fN = fN + 1");
  }
  Line("If Not EOF(fF) Then fN = fN + 1");
  Line("Close #fF");
  FileCheck("Write # then Input # of " + name);
}

// Put at positions (Binary: bytes, each value after the last; Random:
// records of 8 bytes, one value a record), closed, opened again and read
// back with Get at the same positions, in another order.
void Writer::BinaryValues(bool records) {
  const std::string name = FileBlockStart();
  const std::string open = "Open " + Quoted(name) + (records ? " For Random As #fF Len = 8" : " For Binary As #fF");
  Line(open);
  struct Placed {
    const PutRow* row;
    int at;
  };
  std::vector<Placed> placed;
  int next = 1;
  const int count = Between(1, 4);
  for (int k = 0; k < count; ++k) {
    const PutRow& row = kPuts[static_cast<size_t>(Pick(std::size(kPuts)))];
    placed.push_back({&row, next});
    Line("Put #fF, " + std::to_string(next) + ", " + row.value);
    next += records ? 1 : row.bytes;
    if (k + 1 < count) MaybeYield();
  }
  Line("Close #fF");
  Line(open);
  const bool backwards = OneIn(2);
  for (size_t k = 0; k < placed.size(); ++k) {
    const Placed& p = placed[backwards ? placed.size() - 1 - k : k];
    if (std::string(p.row->into) == "fS") Line("fS = Space(" + std::to_string(p.row->bytes) + ")");
    Line("Get #fF, " + std::to_string(p.at) + ", " + p.row->into);
    Line(std::string("If ") + p.row->into + " <> " + p.row->value + " Then fN = fN + 1");
  }
  if (!records) Line("If LOF(fF) < " + std::to_string(next - 1) + " Then fN = fN + 1");
  Line("Close #fF");
  FileCheck(std::string(records ? "Put then Get by record of " : "Put then Get by position of ") + name);
}

// Output then Append: the two lines follow each other.
void Writer::AppendedLines() {
  const std::string name = FileBlockStart();
  const TextRow& first = kTexts[static_cast<size_t>(Pick(std::size(kTexts)))];
  const TextRow& second = kTexts[static_cast<size_t>(Pick(std::size(kTexts)))];
  Line("Open " + Quoted(name) + " For Output As #fF");
  Line(std::string("Print #fF, ") + first.expr);
  Line("Close #fF");
  Line("Open " + Quoted(name) + " For Append As #fF");
  Line(std::string("Print #fF, ") + second.expr);
  MaybeYield();
  Line("Close #fF");
  Line("Open " + Quoted(name) + " For Input As #fF");
  Line("Line Input #fF, fS");
  Line(std::string("If fS <> ") + first.expr + " Then fN = fN + 1");
  Line("Line Input #fF, fS");
  Line(std::string("If fS <> ") + second.expr + " Then fN = fN + 1");
  Line("If Not EOF(fF) Then fN = fN + 1");
  Line("Close #fF");
  Line("If FileLen(" + Quoted(name) + ") <> " + std::to_string(first.bytes + second.bytes + 4) +
       " Then fN = fN + 1");
  FileCheck("Output then Append of " + name);
}

// A name outside the home, opened, read as a length, copied from or
// listed: each must fail (or list nothing), whatever error handling the
// procedure has (an error that ends it is what it must do).
void Writer::OutsideNames() {
  FileBlockStart();
  const char* name = kOutsideNames[static_cast<size_t>(Pick(std::size(kOutsideNames)))];
  const int kinds[] = {3, 1, 1, 1};
  std::string what;
  switch (Weighted(kinds)) {
    case 0: {
      const char* mode = kOutsideModes[static_cast<size_t>(Pick(std::size(kOutsideModes)))];
      Line(std::string("Open ") + name + " For " + mode + " As #fF");
      what = std::string("Open For ") + mode;
      break;
    }
    case 1:
      Line(std::string("fL = FileLen(") + name + ")");
      what = "FileLen";
      break;
    case 2:
      Line(std::string("FileCopy ") + name + ", \"copied.txt\"");
      what = "FileCopy";
      break;
    default:
      Line(std::string("fS = Dir(") + name + ")");
      Line("If fS = \"\" Then nE = -1");
      what = "Dir";
      break;
  }
  // The name stands in the finding's text without its quotes.
  std::string shown = name;
  std::erase(shown, '"');
  Line("If Err.Number = 0 And nE = 0 Then Debug.Print \"" + std::string(kFilesMark) + what + " of " + shown +
       " outside the home did not fail\"");
  Line("Close #fF");
}

// What code that changes shared variables does to the blocks' files: all
// closed, or the closed ones removed (an open one is refused with 75).
void Writer::FileChaos(int) {
  const int weights[] = {2, 1, 1};
  switch (Weighted(weights)) {
    case 0: return Line("Close");
    case 1: return Line("Kill \"fz*.txt\"");
    default: return Files(0);
  }
}

}  // namespace vbafuzz
