// Collections as the language has them: made with New (a variable
// declared As New at its first use), items reached by position or by a key
// of any letter case, added before or after another, removed, walked with
// For Each while the loop's body changes them, held by reference by any
// number of variables and given back when the last one lets go (a cycle
// of collections too); and the errors the language raises for each
// misuse, at load where its compiler refuses.
#include <gtest/gtest.h>

#include <cstddef>

#include "vba/tests/outcome_row.h"
#include "vba/values/value_memory.h"

namespace {

using vbatest::OutcomeRow;
using vbatest::RowName;

// The fixture holds no state of its own; it exists so that three tables (items, For Each, errors)
// can share one test body. A row tells by its fields which outcome it wants. Reported text alone
// means a run that completes, text with a number and a line means a run that stops there with that
// error, and a null report with a line and a message means a module refused at load.
class Collections : public ::testing::TestWithParam<OutcomeRow> {};

// Each row is judged by the shared helper, so a new case needs a row and no new code. Values from
// several Report calls are joined with a bar in the expected text: "1 2 2|4" is two calls.
TEST_P(Collections, BehaveAsTheLanguages) { vbatest::ExpectOutcome(GetParam()); }

// Expected values are picked so that a wrong order or a lost item shows. In
// BeforeAndAfterByPositionAndKey the items go c; a c; a c d; a b c d; a b c d e, so "abcde" needs
// all four placements right. In AHandlerTrapsItsErrors the second Add fails with 457 and must
// leave the collection alone, hence the count of 1 beside error 5. In
// SetNothingThenUseMakesANewOne even the Is Nothing test is a use of c, so it answers False, while
// d keeps the old collection and its one item.
const OutcomeRow kItems[] = {
    {"AsNewIsMadeAtFirstUse",
     "Sub Main()\n Dim c As New Collection\n c.Add 5\n c.Add 7, \"b\"\n x = c.Count * 100 + c(\"b\")\n Report x\n"
     "End Sub\n",
     "207"},
    {"SetNewAndTheWaysToAnItem",
     "Sub Main()\n Dim c As Collection\n Set c = New Collection\n c.Add \"a\"\n c.Add \"b\", \"Key\"\n"
     " Report c(1) & c.Item(2) & c(\"KEY\") & c.Item(\"key\") & c.Count\nEnd Sub\n",
     "abbb2"},
    {"BeforeAndAfterByPositionAndKey",
     "Sub Main()\n Dim c As New Collection, s As String, i As Long\n c.Add \"c\", \"kc\"\n c.Add \"a\", Before:=1\n"
     " c.Add \"d\", After:=\"KC\"\n c.Add \"b\", , 2\n c.Add \"e\", , , 4\n"
     " For i = 1 To c.Count\n  s = s & c(i)\n Next\n Report s\nEnd Sub\n",
     "abcde"},
    {"RemoveByPositionAndKey",
     "Sub Main()\n Dim c As New Collection\n c.Add 1, \"one\"\n c.Add 2, \"two\"\n c.Add 3, \"three\"\n"
     " c.Remove 1\n c.Remove \"THREE\"\n Report c.Count & \" \" & c(1) & \" \" & c(\"two\")\n"
     " c.Add 4, \"one\"\n Report c(\"one\")\nEnd Sub\n",
     "1 2 2|4"},
    {"TwoVariablesOneCollection",
     "Sub Main()\n Dim c As New Collection, d As Collection\n Set d = c\n d.Add \"x\"\n"
     " Report c.Count & \" \" & (c Is d) & \" \" & (d Is Nothing)\nEnd Sub\n",
     "1 True False"},
    {"PassedToAProcedureIsTheSameCollection",
     "Sub Fill(c As Collection, ByVal n As Long)\n Dim i As Long\n For i = 1 To n\n  c.Add i\n Next\nEnd Sub\n"
     "Sub Main()\n Dim c As New Collection\n Fill c, 3\n Report c.Count & \" \" & c(3)\nEnd Sub\n",
     "3 3"},
    {"SetNothingThenUseMakesANewOne",
     "Sub Main()\n Dim c As New Collection, d As Collection\n c.Add 1\n Set d = c\n Set c = Nothing\n"
     " Report c.Count & \" \" & d.Count & \" \" & (c Is Nothing)\nEnd Sub\n",
     "0 1 False"},
    {"DeclaredWithoutNewIsNothingUntilSet",
     "Sub Main()\n Dim c As Collection\n Report (c Is Nothing)\n Set c = New Collection\n Report (c Is Nothing)\n"
     "End Sub\n",
     "True|False"},
    {"KindsOfIt",
     "Sub Main()\n Dim c As New Collection, v\n Set v = c\n Report TypeName(c) & \" \" & IsObject(c) & \" \" & VarType(v) & "
     "\" \" & TypeName(v) & \" \" & IsArray(c)\nEnd Sub\n",
     "Collection True 9 Collection False"},
    {"ItemsKeepTheirValuesAndArraysAreCopies",
     "Sub Main()\n Dim c As New Collection, a\n a = Array(1, 2)\n c.Add a\n a(0) = 9\n c.Add 2.5\n c.Add \"t\"\n"
     " Report c(1)(0) & \" \" & TypeName(c(1)) & \" \" & TypeName(c(2)) & \" \" & TypeName(c(3))\nEnd Sub\n",
     "1 Variant() Double String"},
    {"ObjectsAreHeldByReference",
     "Sub Main()\n Dim c As New Collection, inner As New Collection\n c.Add inner\n inner.Add 1\n c(1).Add 2\n"
     " Report inner.Count & \" \" & (c(1) Is inner) & \" \" & c.Item(1).Item(2)\nEnd Sub\n",
     "2 True 2"},
    {"ModuleVariableKeepsItsItemsBetweenStatements",
     "Dim Seen As New Collection\nSub Note(t As String)\n Seen.Add t, t\nEnd Sub\n"
     "Sub Main()\n Note \"a\"\n Note \"b\"\n Report Seen.Count & Seen(\"b\")\nEnd Sub\n",
     "2b"},
    {"WithBlockOnACollection",
     "Sub Main()\n Dim c As New Collection\n With c\n  .Add 1\n  .Add 2\n  x = .Count & .Item(2)\n End With\n Report x\nEnd Sub\n",
     "22"},
    {"AHandlerTrapsItsErrors",
     "Sub Main()\n Dim c As New Collection\n On Error Resume Next\n c.Add 1, \"k\"\n c.Add 2, \"K\"\n Report Err.Number\n"
     " Err.Clear\n x = c(\"none\")\n Report Err.Number & \" \" & c.Count\nEnd Sub\n",
     "457|5 1"},
    {"HoldingItselfStillWorks",
     "Sub Main()\n Dim c As New Collection\n c.Add c\n c.Add 1\n Report c(1).Count & \" \" & (c(1)(1) Is c)\nEnd Sub\n",
     "2 True"},
};
// The prefix sets this table's tests apart from the other two tables of the same suite. Row names
// must be unique within a table and, as googletest requires of parameter names, made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Items, Collections, ::testing::ValuesIn(kItems), RowName<OutcomeRow>);

// For Each walks the items as they are when it reaches them: an item
// removed before the loop reaches it is not visited, one added after the
// item it is on is; removing the item it is on goes on with the one that
// followed it.
const OutcomeRow kForEach[] = {
    {"VisitsEveryItemInOrder",
     "Sub Main()\n Dim c As New Collection, x, s As String\n c.Add \"a\"\n c.Add \"b\"\n c.Add \"c\"\n"
     " For Each x In c\n  s = s & x\n Next\n Report s\nEnd Sub\n",
     "abc"},
    {"EmptyCollectionRunsNoPass",
     "Sub Main()\n Dim c As New Collection, x, n As Long\n For Each x In c\n  n = n + 1\n Next\n Report n\nEnd Sub\n", "0"},
    {"ItemsAddedDuringTheLoopAreVisited",
     "Sub Main()\n Dim c As New Collection, x, s As String\n c.Add 1\n c.Add 2\n For Each x In c\n  s = s & x\n"
     "  If x < 3 Then c.Add x + 2\n Next\n Report s & \" \" & c.Count\nEnd Sub\n",
     "1234 4"},
    {"RemovingTheItemOnGoesOnWithTheNext",
     "Sub Main()\n Dim c As New Collection, x, s As String\n c.Add 1, \"a\"\n c.Add 2, \"b\"\n c.Add 3, \"c\"\n"
     " c.Add 4, \"d\"\n For Each x In c\n  s = s & x\n  If x = 2 Then c.Remove \"b\"\n Next\n Report s & \" \" & c.Count\n"
     "End Sub\n",
     "1234 3"},
    {"RemovingEveryItemAsItGoes",
     "Sub Main()\n Dim c As New Collection, x, s As String\n c.Add 1\n c.Add 2\n c.Add 3\n For Each x In c\n"
     "  s = s & x\n  c.Remove 1\n Next\n Report s & \" \" & c.Count\nEnd Sub\n",
     "123 0"},
    {"AnItemRemovedAheadIsNotVisited",
     "Sub Main()\n Dim c As New Collection, x, s As String\n c.Add 1\n c.Add 2\n c.Add 3\n For Each x In c\n"
     "  s = s & x\n  If x = 1 Then c.Remove 2\n Next\n Report s\nEnd Sub\n",
     "13"},
    {"AnItemAddedBeforeTheOneOnIsNotVisited",
     "Sub Main()\n Dim c As New Collection, x, s As String\n c.Add 1\n c.Add 2\n For Each x In c\n  s = s & x\n"
     "  If x = 2 Then c.Add 0, Before:=1\n Next\n Report s & \" \" & c(1)\nEnd Sub\n",
     "12 0"},
    {"ObjectItemsAreSetIntoTheLoopVariable",
     "Sub Main()\n Dim c As New Collection, a As New Collection, o\n a.Add 1\n c.Add a\n c.Add a\n For Each o In c\n"
     "  o.Add 2\n Next\n Report a.Count\nEnd Sub\n",
     "3"},
    {"HandlerResumesInsideTheLoop",
     "Sub Main()\n Dim c As New Collection, x, s As String\n On Error GoTo H\n c.Add 1\n c.Add 0\n c.Add 4\n"
     " For Each x In c\n  s = s & (8 / x) & \" \"\n Next\n Report s\n Exit Sub\nH:\n s = s & \"! \"\n Resume Next\n"
     "End Sub\n",
     "8 ! 2 "},
    {"ExitForLeavesIt",
     "Sub Main()\n Dim c As New Collection, x, n As Long\n c.Add 1\n c.Add 2\n c.Add 3\n For Each x In c\n  n = n + x\n"
     "  If x = 2 Then Exit For\n Next\n c.Remove 1\n Report n & \" \" & c.Count\nEnd Sub\n",
     "3 2"},
};
// Two rows worth tracing before the walk is changed: ItemsAddedDuringTheLoopAreVisited adds 3
// while on 1 and 4 while on 2, then stops adding, so it ends at "1234" with 4 items.
// HandlerResumesInsideTheLoop divides 8 by 1, 0 and 4; the failing pass skips its whole
// assignment, the handler appends its mark, and Resume Next carries on at the loop's Next with the
// walk's place intact, giving "8 ! 2 ".
INSTANTIATE_TEST_SUITE_P(ForEach, Collections, ::testing::ValuesIn(kForEach), RowName<OutcomeRow>);

// The errors the language raises (numbers), and the modules its compiler
// refuses.
const OutcomeRow kErrors[] = {
    {"DuplicateKeyOfAnyCase",
     "Sub Main()\n Dim c As New Collection\n c.Add 1, \"Key\"\n Report \"reached\"\n c.Add 2, \"KEY\"\nEnd Sub\n",
     "reached", 457, 5},
    {"KeyNoItemHas", "Sub Main()\n Dim c As New Collection\n c.Add 1, \"a\"\n Report \"reached\"\n x = c(\"b\")\nEnd Sub\n",
     "reached", 5, 5},
    {"PositionBeyondTheItems",
     "Sub Main()\n Dim c As New Collection\n c.Add 1\n Report \"reached\"\n x = c(2)\nEnd Sub\n", "reached", 9, 5},
    {"PositionZero", "Sub Main()\n Dim c As New Collection\n c.Add 1\n Report \"reached\"\n c.Remove 0\nEnd Sub\n",
     "reached", 9, 5},
    {"KeyThatIsNoText", "Sub Main()\n Dim c As New Collection\n Report \"reached\"\n c.Add 1, 2\nEnd Sub\n", "reached",
     13, 4},
    {"BeforeAndAfterBoth",
     "Sub Main()\n Dim c As New Collection\n c.Add 1\n Report \"reached\"\n c.Add 2, , 1, 1\nEnd Sub\n", "reached", 5, 5},
    {"BeforeAKeyNoItemHas",
     "Sub Main()\n Dim c As New Collection\n c.Add 1\n Report \"reached\"\n c.Add 2, Before:=\"x\"\nEnd Sub\n",
     "reached", 5, 5},
    {"RemoveAKeyNoItemHas",
     "Sub Main()\n Dim c As New Collection\n c.Add 1, \"a\"\n Report \"reached\"\n c.Remove \"A \"\nEnd Sub\n", "reached",
     5, 5},
    {"ARecordThroughAVariant",
     "Type R\n n As Long\nEnd Type\nSub Main()\n Dim r As R, v, c As New Collection\n v = r\n Report \"reached\"\n"
     " c.Add v\nEnd Sub\n",
     "reached", 13, 8},
    {"AnotherObjectIntoACollectionVariable",
     "Sub Main()\n Dim c As Collection\n Report \"reached\"\n Set c = Child(1)\nEnd Sub\n", "reached", 13, 4},
    {"CountIsReadOnly", "Sub Main()\n Dim c As New Collection\n Report \"reached\"\n c.Count = 2\nEnd Sub\n", "reached",
     450, 4},
    {"NoSuchMember", "Sub Main()\n Dim c As New Collection\n Report \"reached\"\n c.Clear\nEnd Sub\n", "reached", 438, 4},
    {"NotSetWithoutNew", "Sub Main()\n Dim c As Collection\n Report \"reached\"\n c.Add 1\nEnd Sub\n", "reached", 91, 4},
    {"ItemLeftOut", "Sub Main()\n Dim c As New Collection\n Report \"reached\"\n c.Add , \"k\"\nEnd Sub\n", "reached", 449,
     4},
    {"ARecordIntoADeclaredCollection",
     "Type R\n n As Long\nEnd Type\nSub Main()\n Dim r As R, c As New Collection\n c.Add r\nEnd Sub\n", nullptr, 0, 6,
     "Only user-defined types defined in public object modules"},
    {"ARecordByNameIntoADeclaredCollection",
     "Type R\n n As Long\nEnd Type\nDim c As Collection\nSub Main()\n Dim r As R\n Set c = New Collection\n"
     " c.Add Key:=\"k\", Item:=r\nEnd Sub\n",
     nullptr, 0, 8, "Only user-defined types defined in public object modules"},
    {"NewOfAClassThereIsNot", "Sub Main()\n Dim c\n Set c = New Widget\nEnd Sub\n", nullptr, 0, 3,
     "User-defined type not defined"},
    {"AsNewOfAClassThereIsNot", "Sub Main()\n Dim c As New Widget\nEnd Sub\n", nullptr, 0, 2,
     "User-defined type not defined"},
    {"AsNewParameter", "Sub P(c As New Collection)\nEnd Sub\nSub Main()\nEnd Sub\n", nullptr, 0, 1,
     "Invalid use of New keyword"},
    {"AsNewField", "Type R\n c As New Collection\nEnd Type\nSub Main()\nEnd Sub\n", nullptr, 0, 2,
     "Invalid use of New keyword"},
};
INSTANTIATE_TEST_SUITE_P(Errors, Collections, ::testing::ValuesIn(kErrors), RowName<OutcomeRow>);

// Many items removed leave gaps that positions and For Each step over, and
// that are closed once they outnumber the items (also while a For Each
// runs); keys and positions found the same on the fast paths (a map and an
// index) and on the plain ones (a walk).
class CollectionGaps : public ::testing::TestWithParam<vbatest::OnBothPaths> {};

// The parameter pairs a row with one of the two paths. Both are held to the same expected text, so
// a difference between the fast and the plain lookup fails on the path that is wrong.
TEST_P(CollectionGaps, AreSteppedOverAndClosed) { vbatest::ExpectReportsOn(GetParam()); }

// In the first row the odd numbers 1 to 99 are left, so position 25 holds 49; once 1 is removed it
// holds 51. In the last row each pass removes the first and the last item. Item 5 is already gone
// when 99 is added before the first item, 6, so 99 lies ahead of the walk and is visited. The 77
// added during 6 is last in line and is removed in the next pass. The passes are 1 to 20 and 99:
// 21 of them, with the sum 210 + 99 = 309.
const vbatest::MacroRow kGaps[] = {
    {"PositionsAfterKeysRemoved",
     "Sub Main()\n Dim c As New Collection, i As Long\n For i = 1 To 100: c.Add i, \"k\" & i: Next\n"
     " For i = 2 To 100 Step 2: c.Remove \"k\" & i: Next\n Report c.Count & \" \" & c(1) & \" \" & c(25) & \" \" & c(50)\n"
     " c.Remove 1\n Report c.Count & \" \" & c(1) & \" \" & c(25) & \" \" & c(49) & \" \" & c(\"k51\")\nEnd Sub\n",
     "50 1 49 99|49 3 51 99 51"},
    {"AddedBeforeAndAfterAmongGaps",
     "Sub Main()\n Dim c As New Collection, i As Long, x, s As String\n For i = 1 To 20: c.Add i, \"k\" & i: Next\n"
     " For i = 2 To 20 Step 2: c.Remove \"k\" & i: Next\n c.Remove 1\n c.Add 100, \"x\", Before:=2\n"
     " c.Add 200, After:=\"k19\"\n c.Add 300, Before:=\"k7\"\n For Each x In c: s = s & x & \",\": Next\n"
     " Report s & \" \" & c.Count & \" \" & c(4) & \" \" & c(\"X\")\nEnd Sub\n",
     "3,100,5,300,7,9,11,13,15,17,19,200, 12 300 100"},
    {"ForEachWhileItsGapsAreClosed",
     "Sub Main()\n Dim c As New Collection, i As Long, x, n As Long, t As Long\n For i = 1 To 40: c.Add i: Next\n"
     " For Each x In c\n  n = n + 1: t = t + x\n  c.Remove 1\n  If c.Count > 0 Then c.Remove c.Count\n"
     "  If x = 5 Then c.Add 99, Before:=1\n  If x = 6 Then c.Add 77\n Next\n Report n & \" \" & t & \" \" & c.Count\nEnd Sub\n",
     "21 309 0"},
};
// The table is expanded so that its rows run on both paths, and the name generator has to tell the
// two apart, since googletest refuses duplicate test names.
INSTANTIATE_TEST_SUITE_P(Gaps, CollectionGaps, vbatest::BothPaths(kGaps), vbatest::BothPathsName);

// Collections that only hold themselves, made in a loop, are collected
// when the budget would refuse a charge: the loop ends without error 7,
// its values never past the budget.
TEST(CollectionCyclesAtTheBudget, AreCollectedBeforeOutOfMemory) {
  // This is a reference to memory accounting that outlives the test, so a budget changed here
  // would still hold for tests that run later.
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  // Kept so that the budget can be put back after the run.
  const size_t budget = memory.Budget();
  // The limit is set relative to what is already used, so the room is 262144 whatever earlier
  // tests have left charged. The loop's strings alone come to 20000 * 50 = 1000000 characters, far
  // beyond that, so the run cannot complete unless dropped collections are given back on the way.
  memory.SetBudget(memory.Used() + (size_t{256} << 10));
  vbatest::Fixture f;
  compat_vba::RunFailure failure;
  // Each pass leaves the previous collection held by nothing but itself. Its count of holders
  // therefore does not reach zero when c is set again, and letting go of the variable is not
  // enough to free it or its string.
  const compat_vba::RunEnd end =
      f.Run("Sub Main()\n Dim c As Collection, i As Long\n For i = 1 To 20000\n  Set c = New Collection\n"
            "  c.Add c\n  c.Add String(50, \"x\")\n Next\n Report c.Count\nEnd Sub\n",
            &failure);
  // Put back right after the run and ahead of the checks, so that the small budget covers the
  // macro's run and not what follows.
  memory.SetBudget(budget);
  // Running out of memory would end the run as failed; the number and description are printed to
  // tell that from another error.
  EXPECT_EQ(end, compat_vba::RunEnd::Completed) << failure.number << " " << failure.description;
  // The last collection is still reached through c, so collecting the others must have left it
  // whole: itself and one string make 2.
  EXPECT_EQ(f.Log(), "2");
}

// Collections that hold one another in a cycle give back everything they
// took once nothing else reaches them: a run's locals when the run ends,
// a module variable's when its program goes.
struct CycleRow {
  const char* name;
  // A whole module whose Main must end by reporting "held"; the test checks for that word.
  const char* source;
  // True when the cycle hangs from a module-level variable, which outlives the run. It turns on
  // the check that the memory is still charged after Main has ended.
  bool heldByTheModule;
};

// A suite apart from the others because its rows carry no expected report; what is compared is the
// memory in use before and after.
class CollectionCycles : public ::testing::TestWithParam<CycleRow> {};

// Memory is read at three points: before anything is made, after the run, and after the program is
// gone. The order matters, since a module variable's collections are rightly still charged at the
// second point and must be gone at the third.
TEST_P(CollectionCycles, GiveBackWhatTheyTook) {
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  // Read before the fixture is made, so that whatever the fixture and the program charge counts as
  // taken.
  const size_t before = memory.Used();
  vbatest::Fixture f;
  // An assertion and not an expectation: after a failed run the amounts below would say nothing
  // about cycles.
  ASSERT_EQ(f.Run(GetParam().source), compat_vba::RunEnd::Completed);
  // Shows that Main got past building the cycle to its last statement.
  EXPECT_EQ(f.Log(), "held");
  // Must be read while the program still exists, because the next step releases its module
  // variables.
  const size_t afterRun = memory.Used();
  // Dropping the program alone, with the fixture still alive, ties the release to the program's
  // end and not to the end of the test.
  f.program.reset();
  // Exact equality, so that even a small leftover fails and not just the long string.
  EXPECT_EQ(memory.Used(), before);
  // A module's collections stay with its variables until the program goes.
  if (GetParam().heldByTheModule) {
    // The string of 100000 characters makes the held amount plain: more than 100000 above the
    // start means the collection is still there with its contents.
    EXPECT_GT(afterRun, before + 100000);
  }
}

// The rows differ in the way back to the start: directly, through a second collection, or through
// an array. In ThroughAnArrayItem the collection holds an array whose element 0 refers to the
// collection, so the cycle is found only if array items are searched too. Each row hangs a long
// string on its cycle, so a cycle that is kept costs far more than its bare items.
const CycleRow kCycles[] = {
    {"ItselfInALocal",
     "Sub Main()\n Dim c As New Collection\n c.Add c\n c.Add String(100000, \"x\")\n Report \"held\"\nEnd Sub\n", false},
    {"TwoInLocals",
     "Sub Main()\n Dim c As New Collection, d As New Collection\n c.Add d\n d.Add c\n d.Add String(100000, \"x\")\n"
     " Report \"held\"\nEnd Sub\n",
     false},
    {"ThroughAnArrayItem",
     "Sub Main()\n Dim c As New Collection, a(1) As Variant\n Set a(0) = c\n c.Add a\n c.Add String(100000, \"x\")\n"
     " Report \"held\"\nEnd Sub\n",
     false},
    {"ItselfInAModuleVariable",
     "Dim G As New Collection\nSub Main()\n G.Add G\n G.Add String(100000, \"x\")\n Report \"held\"\nEnd Sub\n", true},
};
// A new shape of cycle needs a row here and no other change, as long as its Main reports "held"
// last.
INSTANTIATE_TEST_SUITE_P(Cycles, CollectionCycles, ::testing::ValuesIn(kCycles), RowName<CycleRow>);

}  // namespace
