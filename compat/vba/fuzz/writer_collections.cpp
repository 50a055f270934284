// Collections and arguments given by name (writer.h): the module's
// collections cA (As New), cB and cO, statements that add, remove, read,
// walk and share them (in the runnable Subs' bodies and in the code that
// changes shared variables, so that a For Each over one runs while a
// Function or the event handler changes it), calls with named arguments;
// and after each runnable Sub's body the checks whose results the writer
// knows (kCollectionsMark, kNamedMark): a chosen sequence of Add (keys of
// any case, Before, After) and Remove, a For Each whose body removes and
// adds, a collection that holds itself, a chosen subset of a procedure's
// and a built-in's parameters given by name in a chosen order. Now and
// then a copy of the module calls with a name no parameter has, a name
// twice or a required parameter left out: that copy must not load.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

std::string Number(int64_t n) { return std::to_string(n); }

// A key in one of its letter cases (keys compare without regard to case).
std::string KeyText(int id, int letterCase) { return std::string("\"") + (letterCase % 2 ? "K" : "k") + Number(id) + "\""; }

// What a For Each sees when its body removes the first item as it reaches
// removeAt and adds 10 + x as it reaches addAt: the values visited and the
// items left. The loop goes on with the item after the one it is on, and
// visits items added after it.
std::pair<std::string, size_t> Walked(int count, int removeAt, int addAt) {
  std::vector<int> items;
  for (int k = 1; k <= count; ++k) items.push_back(k);
  std::string seen;
  for (size_t next = 0; next < items.size();) {
    const int x = items[next++];
    seen += Number(x) + ",";
    if (x == removeAt) {
      items.erase(items.begin());
      --next;
    }
    if (x == addAt) items.push_back(10 + x);
  }
  return {seen, items.size()};
}

}  // namespace

void Writer::CollectionDeclarations() {
  Line("Dim cA As New Collection, cB As Collection, cO As Collection");
}

// CSig(c): the items of a collection of numbers, each followed by ",".
// NArgs(a, b, c): which of its Optional parameters it was given (c a Variant,
// IsMissing tells).
void Writer::CollectionHelpers() {
  Line("Function CSig(c As Collection) As String");
  Line("  Dim x");
  Line("  For Each x In c");
  Line("    CSig = CSig & x & \",\"");
  Line("  Next");
  Line("End Function");
  Line("Function NArgs(Optional a As Long = 1, Optional b As Long = 2, Optional c) As Long");
  Line("  NArgs = a * 100 + b * 10 + IIf(IsMissing(c), 7, 0)");
  Line("  If Not IsMissing(c) Then NArgs = NArgs + c");
  Line("End Function");
}

// A value a collection may hold: a number, a text, an array, an object, or
// what a place holds (a record there is a Type mismatch as the code runs;
// a place declared as a record is refused when the module loads, so v
// stands for it).
std::string Writer::CollectionItem() {
  switch (Pick(6)) {
    case 0: return Number(Pick(4));
    case 1: return "\"ab\"";
    case 2: return "Array(1, " + Number(Pick(3)) + ")";
    case 3: return OneIn(2) ? "cA" : "ob";
    case 4: return "\"t\" & " + Number(Pick(4));
    default: {
      const Item item = Place(1, Want::Variant);
      return item.kind == Kind::Record ? "v" : item.text;
    }
  }
}

void Writer::CollectionStatement(int depth) {
  const std::string key = KeyText(Pick(4), Pick(2));
  const std::string target = OneIn(4) ? "cB" : "cA";
  switch (Pick(depth > 0 ? 11 : 9)) {
    case 0: return Line(target + ".Add " + CollectionItem());
    case 1: return Line(target + ".Add " + CollectionItem() + ", " + key);
    case 2: {
      const std::string places[] = {"Before:=1", "After:=1", "Before:=" + key, "After:=cA.Count"};
      const std::string& place = places[static_cast<size_t>(Pick(std::size(places)))];
      return Line(target + ".Add Key:=" + KeyText(Pick(4) + 4, Pick(2)) + ", Item:=" + CollectionItem() + ", " + place);
    }
    case 3: return Line(target + ".Remove " + (OneIn(2) ? key : Number(Pick(3))));
    case 4: {
      const char* sets[] = {"Set cB = cA", "Set cB = New Collection", "Set cA = Nothing", "Set cA = cB",
                            "Set ob = cA"};
      return Line(sets[static_cast<size_t>(Pick(std::size(sets)))]);
    }
    case 5: return Line(OneIn(2) ? "cA.Add cA" : "cB.Add cA, " + key);
    case 6: {
      const char* reads[] = {"tmp = cA(1)", "n = cA.Count", "tmp = cA.Item(" , "tmp = TypeName(cA(cA.Count))"};
      const size_t at = static_cast<size_t>(Pick(std::size(reads)));
      return Line(at == 2 ? std::string(reads[at]) + key + ")" : std::string(reads[at]));
    }
    case 7: return Line("n = NArgs(" + (OneIn(2) ? "c:=" + Number(Pick(5)) + ", " : std::string()) + "b:=" + Number(Pick(5)) + ")");
    case 8:
      return Line("tmp = Mid(Start:=" + Number(1 + Pick(3)) + ", String:=" + TextValue(0) + ")");
    case 9: {
      Line("For Each e In " + target);
      LoopBlock(Loop::For, Between(1, 3), depth);
      return Line("Next");
    }
    default: {
      Line("With " + target);
      ++indent_;
      Line(".Add " + CollectionItem() + (OneIn(2) ? ", " + key : std::string()));
      Statements(Between(1, 2), depth - 1, Mix::Body);
      Line("tmp = .Count");
      --indent_;
      return Line("End With");
    }
  }
}

namespace {

// A check's condition that holds only when nothing failed on the way.
std::string Unfailed(const std::string& text) { return "(" + text + ") And Err.Number = 0 And nE = 0"; }

}  // namespace

// The checks after a runnable Sub's body; each reports only when it ran
// without an error (Err and nE clear) and found another value than the
// language gives.
void Writer::CollectionChecks() {
  AddRemoveCheck();
  ForEachCheck();
  NamedChecks();
}

// A chosen sequence of Add and Remove, with the items the writer expects.
void Writer::AddRemoveCheck() {
  ClearErrors();
  Line("Set cO = New Collection");
  std::vector<std::pair<int, int>> items;  // value, key (-1: none)
  int nextKey = 0;
  const int ops = Between(2, 7);
  for (int k = 0; k < ops; ++k) {
    const int value = Pick(10);
    const int choice = items.empty() ? Pick(2) : Pick(6);
    const size_t at = items.empty() ? 0 : static_cast<size_t>(Pick(items.size()));
    switch (choice) {
      case 0:
        Line("cO.Add " + Number(value));
        items.push_back({value, -1});
        break;
      case 1:
        Line("cO.Add " + Number(value) + ", " + KeyText(nextKey, Pick(2)));
        items.push_back({value, nextKey++});
        break;
      case 2:
        Line("cO.Add " + Number(value) + ", Before:=" + Number(static_cast<int64_t>(at) + 1));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), {value, -1});
        break;
      case 3:
        Line("cO.Add After:=" + Number(static_cast<int64_t>(at) + 1) + ", Item:=" + Number(value) + ", Key:=" +
             KeyText(nextKey, Pick(2)));
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at) + 1, {value, nextKey++});
        break;
      case 4:
        Line("cO.Remove " + Number(static_cast<int64_t>(at) + 1));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default: {
        const auto keyed = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.second >= 0; });
        if (keyed == items.end()) break;
        Line("cO.Remove Index:=" + KeyText(keyed->second, Pick(2)));
        items.erase(keyed);
        break;
      }
    }
  }
  std::string expected;
  for (const auto& item : items) expected += Number(item.first) + ",";
  Report(kCollectionsMark, Unfailed("CSig(cO) <> \"" + expected + "\""),
         "Add and Remove left \" & CSig(cO) & \" for " + expected + "\"");
}

// A For Each whose body removes the first item and adds one, and a
// collection that holds itself, reached through itself.
void Writer::ForEachCheck() {
  ClearErrors();
  const int count = Between(1, 5);
  const int removeAt = Between(0, count);
  const int addAt = Between(0, count);
  Line("Set cO = New Collection");
  Line("For i = 1 To " + Number(count) + ": cO.Add i: Next");
  Line("tmp = \"\"");
  Line("For Each e In cO");
  Line("  tmp = tmp & e & \",\"");
  Line("  If e = " + Number(removeAt) + " Then cO.Remove 1");
  Line("  If e = " + Number(addAt) + " Then cO.Add 10 + e");
  Line("Next");
  const auto [seen, left] = Walked(count, removeAt, addAt);
  Report(kCollectionsMark, Unfailed("tmp <> \"" + seen + "\" Or cO.Count <> " + Number(static_cast<int64_t>(left))),
         "For Each saw \" & tmp & \" for " + seen + "\"");
  ClearErrors();
  Line("Set cO = New Collection");
  Line("cO.Add cO, \"self\"");
  Line("cO.Add 5");
  Report(kCollectionsMark, Unfailed("Not (cO(\"SELF\") Is cO) Or cO(1)(2) <> 5"),
         "a collection holding itself lost itself\"");
  Line("Set cO = Nothing");
}

// A chosen subset of NArgs's parameters by name, in a chosen order, after
// a chosen number of positional ones; Mid's three by name in a chosen order.
void Writer::NamedChecks() {
  ClearErrors();
  const char* names[] = {"a", "b", "c"};
  int64_t values[] = {1, 2, -1};  // -1: c missing
  std::vector<std::string> args;
  const int positional = Pick(3);
  for (int k = 0; k < positional; ++k) {
    values[k] = Pick(5);
    args.push_back(Number(values[k]));
  }
  std::vector<int> rest;
  for (int k = positional; k < 3; ++k)
    if (OneIn(2)) rest.push_back(k);
  for (size_t k = rest.size(); k > 1; --k) std::swap(rest[k - 1], rest[static_cast<size_t>(Pick(k))]);
  for (const int k : rest) {
    values[k] = Pick(5);
    args.push_back(std::string(names[k]) + ":=" + Number(values[k]));
  }
  std::string call = "NArgs(";
  for (size_t k = 0; k < args.size(); ++k) call += (k ? ", " : "") + args[k];
  call += ")";
  const int64_t result = values[0] * 100 + values[1] * 10 + (values[2] < 0 ? 7 : values[2]);
  Report(kNamedMark, Unfailed(call + " <> " + Number(result)), call + " gave \" & " + call + " & \" for " + Number(result) + "\"");
  ClearErrors();
  const int start = Between(1, 6);
  const int length = Pick(4);
  std::vector<std::string> mid = {"String:=\"abcdef\"", "Start:=" + Number(start), "Length:=" + Number(length)};
  for (size_t k = mid.size(); k > 1; --k) std::swap(mid[k - 1], mid[static_cast<size_t>(Pick(k))]);
  const std::string midCall = "Mid(" + mid[0] + ", " + mid[1] + ", " + mid[2] + ")";
  const std::string part = std::string("abcdef").substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
  Report(kNamedMark, Unfailed(midCall + " <> \"" + part + "\""), "Mid by name gave \" & " + midCall + " & \" for " + part + "\"");
}

// A copy with a call the language refuses when it compiles: a name NArgs has
// not, a name twice, a positional argument after a named one, a record
// given to a declared collection.
void Writer::CollectionRefusals(WrittenModule& written) {
  if (!OneIn(6)) return;
  static constexpr const char* kRefused[] = {
      "n = NArgs(d:=1)", "n = NArgs(a:=1, A:=2)", "n = NArgs(1, a:=2)", "n = NArgs(b:=1, 2)", "n = Mid(Start:=1)",
      "cO.Add r",     "n = Left(Text:=\"a\", Length:=1)"};
  const std::string line = kRefused[static_cast<size_t>(Pick(std::size(kRefused)))];
  written.refused.push_back({written.text + "Sub Rz()\n  " + line + "\nEnd Sub\n",
                             std::string(kNamedMark) + "a module with " + line + " loaded"});
}

}  // namespace vbafuzz
