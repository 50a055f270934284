// What the language does where a macro written for it takes one path or
// another: a Resume goes back to the statement that failed (or the one
// after it, or a label) with the loops around it as they were; a place in
// parentheses goes to a ByRef parameter as a copy, a ByRef Variant
// parameter shares any variable; an array declared with an element type
// holds only that type; ReDim Preserve refuses what it cannot keep; and a
// one-line If may hold another.
#include <gtest/gtest.h>

#include "vba/tests/macro_run.h"

namespace {

using vbatest::ExpectReports;
using vbatest::MacroRow;
using vbatest::RowName;

class LanguageRules : public ::testing::TestWithParam<MacroRow> {};

TEST_P(LanguageRules, AreTheLanguages) { ExpectReports(GetParam()); }

// ---- Resume ---------------------------------------------------------------------------

const MacroRow kResume[] = {
    {"NextGoesOnInsideAFor",
     "Sub Main()\n Dim i As Long, s As Long\n On Error GoTo H\n For i = 1 To 3\n  s = s + 1\n  Err.Raise 5\n  s = s + 10\n"
     " Next\n Report s & \" \" & i\n Exit Sub\nH:\n Resume Next\nEnd Sub\n",
     "33 4"},
    {"NextGoesOnInsideForEachAtItsPosition",
     "Sub Main()\n Dim x, t As String\n On Error GoTo H\n For Each x In Array(\"a\", \"b\", \"c\")\n  t = t & x\n"
     "  Err.Raise 5\n  t = t & \".\"\n Next\n Report t\n Exit Sub\nH:\n t = t & \"!\"\n Resume Next\nEnd Sub\n",
     "a!.b!.c!."},
    {"NextGoesOnInsideDoAndWhile",
     "Sub Main()\n Dim n As Long, s As Long, m As Long\n On Error GoTo H\n Do While n < 3\n  n = n + 1\n  Err.Raise 5\n"
     "  s = s + n\n Loop\n While m < 2\n  m = m + 1\n  Err.Raise 6\n  s = s + 100\n Wend\n Report s\n Exit Sub\n"
     "H:\n Resume Next\nEnd Sub\n",
     "206"},
    {"NextGoesOnInsideWithOnItsRecord",
     "Type R\n a As Long\n b As Long\nEnd Type\n"
     "Sub Main()\n Dim r As R\n On Error GoTo H\n With r\n  .a = 1\n  Err.Raise 5\n  .b = .a + 1\n End With\n"
     " Report r.a & \" \" & r.b\n Exit Sub\nH:\n Resume Next\nEnd Sub\n",
     "1 2"},
    {"NextGoesOnInsideIfAndSelectCase",
     "Sub Main()\n Dim t As String\n On Error GoTo H\n If True Then\n  Err.Raise 5\n  t = t & \"if \"\n End If\n"
     " Select Case 2\n  Case 2\n   Err.Raise 5\n   t = t & \"case\"\n End Select\n Report t\n Exit Sub\nH:\n Resume Next\n"
     "End Sub\n",
     "if case"},
    {"NextGoesOnDeepInNestedBlocks",
     "Type R\n n As Long\nEnd Type\n"
     "Sub Main()\n Dim r As R, i As Long, j As Long, k As Long\n On Error GoTo H\n Do\n  k = k + 1\n  With r\n"
     "   For i = 1 To 2\n    For j = 1 To 2\n     If j = 2 Then Err.Raise 5\n     .n = .n + 1\n    Next\n   Next\n"
     "  End With\n Loop Until k = 2\n Report r.n & \" \" & k\n Exit Sub\nH:\n Resume Next\nEnd Sub\n",
     "8 2"},
    {"NextAfterACallThatFailedInTheCallee",
     "Sub Fails(n As Long)\n If n = 2 Then Err.Raise 9\n Report \"in \" & n\nEnd Sub\n"
     "Sub Main()\n Dim i As Long\n On Error GoTo H\n For i = 1 To 3\n  Fails i\n  Report \"after \" & i\n Next\n Exit Sub\n"
     "H:\n Report \"trapped \" & Err.Number\n Resume Next\nEnd Sub\n",
     "in 1|after 1|trapped 9|after 2|in 3|after 3"},
    {"ResumeRetriesTheStatement",
     "Sub Main()\n Dim d As Long, i As Long, s As Double\n On Error GoTo H\n For i = 1 To 2\n  d = 0\n"
     "  s = s + 10 / d\n Next\n Report s\n Exit Sub\nH:\n d = 5\n Resume\nEnd Sub\n",
     "4"},
    {"ResumeZeroRetriesToo",
     "Sub Main()\n Dim d As Long\n On Error GoTo H\n Report CStr(12 / d)\n Exit Sub\nH:\n d = 4\n Resume 0\nEnd Sub\n", "3"},
    {"ResumeLabelLeavesTheLoops",
     "Sub Main()\n Dim i As Long, j As Long\n On Error GoTo H\n For i = 1 To 3\n  For j = 1 To 3\n"
     "   If i * j = 4 Then Err.Raise 5\n  Next\n Next\nDone:\n Report i & \" \" & j & \" \" & Err.Number\n Exit Sub\n"
     "H:\n Resume Done\nEnd Sub\n",
     "2 2 0"},
    {"ResumeInAnIfOfTheHandler",
     "Sub Main()\n Dim i As Long, t As String\n On Error GoTo H\n For i = 1 To 3\n  Err.Raise 4 + i\n  t = t & i\n Next\n"
     "Done:\n Report t\n Exit Sub\nH:\n If Err.Number = 7 Then Resume Done\n Resume Next\nEnd Sub\n",
     "12"},
    {"AHandlerThatEndsEndsTheProcedure",
     "Sub Inner()\n On Error GoTo H\n For i = 1 To 3\n  Report \"try \" & i\n  Err.Raise 5\n Next\n Exit Sub\n"
     "H:\n Report \"handled\"\nEnd Sub\nSub Main()\n Inner\n Report \"back\"\nEnd Sub\n",
     "try 1|handled|back"},
    {"ResumeNextModeStaysAtTheStatement",
     "Sub Main()\n Dim i As Long, s As Long\n On Error Resume Next\n For i = 1 To 3\n  s = s + 1\n  Err.Raise 5\n"
     "  s = s + 10\n Next\n Report CStr(s)\nEnd Sub\n",
     "33"},
    {"ReachingAResumeWithoutAnErrorIsTrapped",
     "Sub Main()\n Dim n As Long\n On Error GoTo H\n n = 1\nH:\n n = n + 1\n If n < 5 Then Resume Next\n Report CStr(n)\n"
     "End Sub\n",
     "3"},
};

INSTANTIATE_TEST_SUITE_P(Resume, LanguageRules, ::testing::ValuesIn(kResume), RowName<MacroRow>);

// ---- passing arguments -------------------------------------------------------------------

const MacroRow kArguments[] = {
    {"AParenthesisedArgumentIsACopy",
     "Type R\n n As Long\nEnd Type\nSub P(z As Long)\n z = z + 1\nEnd Sub\n"
     "Function F(z As Long) As Long\n z = z + 1\n F = z\nEnd Function\n"
     "Sub Main()\n Dim n As Long, a(1 To 2) As Long, r As R, x As Long\n P (n)\n P (a(1))\n P (r.n)\n Call P((n))\n"
     " P(n)\n x = F((n))\n Report n & \" \" & a(1) & \" \" & r.n & \" \" & x\n"
     " P n\n P a(1)\n P r.n\n Call P(n)\n x = F(n)\n Report n & \" \" & a(1) & \" \" & r.n & \" \" & x\nEnd Sub\n",
     "0 0 0 1|3 1 1 3"},
    {"AParenthesisedArgumentAmongOthers",
     "Sub P2(a As Long, b As Long)\n a = a + 1\n b = b + 1\nEnd Sub\n"
     "Sub Main()\n Dim m As Long, n As Long\n P2 (m), n\n Report m & \" \" & n\nEnd Sub\n",
     "0 1"},
    {"AVariantParameterSharesAnyVariable",
     "Sub PV(z)\n z = z + 1\nEnd Sub\nSub Named(z)\n Report TypeName(z)\n z = \"7\"\nEnd Sub\n"
     "Sub Main()\n Dim n As Long, d As Double, a(1 To 2) As Integer, s As String\n PV n\n PV d\n PV a(2)\n"
     " Report n & \" \" & d & \" \" & a(2)\n Named n\n Named s\n Report n + 1 & \" \" & s & TypeName(s)\nEnd Sub\n",
     "1 1 1|Long|String|8 7String"},
    {"WhatAVariantParameterStoresIsTheVariablesType",
     "Sub Put(z, v)\n z = v\nEnd Sub\n"
     "Sub Main()\n Dim n As Long\n On Error Resume Next\n Put n, 2.5\n Report n & \" \" & Err.Number\n"
     " Put n, \"abc\"\n Report n & \" \" & Err.Number\nEnd Sub\n",
     "2 0|2 13"},
    {"ByValAndExpressionsStayCopies",
     "Sub PB(ByVal z As Long)\n z = z + 1\nEnd Sub\nSub P(z As Long)\n z = z + 1\nEnd Sub\nSub PV(z)\n z = z + 1\nEnd Sub\n"
     "Sub Main()\n Const C As Long = 4\n Dim n As Long\n PB n\n P n + 0\n PV (n)\n P C\n Report n & \" \" & C\nEnd Sub\n",
     "0 4"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, LanguageRules, ::testing::ValuesIn(kArguments), RowName<MacroRow>);

// ---- typed arrays -------------------------------------------------------------------------

const MacroRow kTypedArrays[] = {
    {"AVariantArrayIsNotADoubleOrLongArray",
     "Sub Main()\n Dim d() As Double, l() As Long\n On Error Resume Next\n d = Array(\"a\", \"b\")\n Report CStr(Err.Number)\n"
     " Err.Clear\n l = Array(1.5)\n Report CStr(Err.Number)\n Err.Clear\n Report CStr(UBound(l))\n Report CStr(Err.Number)\n"
     "End Sub\n",
     "13|13|9"},
    {"AnElementTakesItsArraysType",
     "Sub Main()\n Dim l() As Long\n ReDim l(0 To 1)\n On Error Resume Next\n l(0) = \"abc\"\n Report CStr(Err.Number)\n"
     " Err.Clear\n l(0) = 1.5\n l(1) = 2.5\n Report l(0) & \" \" & l(1) & \" \" & TypeName(l(0)) & \" \" & TypeName(l)\nEnd Sub\n",
     "13|2 2 Long Long()"},
    {"AnArrayOfTheSameTypeIsTaken",
     "Function Squares() As Long()\n Dim a(1 To 2) As Long\n a(2) = 4\n Squares = a\nEnd Function\n"
     "Sub Main()\n Dim l() As Long, s() As String, v() As Variant\n l = Squares()\n s = Split(\"x,y\", \",\")\n"
     " v = Array(1, \"a\")\n Report l(2) & \" \" & s(1) & \" \" & v(1) & \" \" & TypeName(s)\nEnd Sub\n",
     "4 y a String()"},
    {"ARecordArrayOfAnotherType",
     "Type A\n n As Long\nEnd Type\nType B\n n As Long\nEnd Type\n"
     "Sub Main()\n Dim p() As A, q() As B, r() As A\n ReDim q(1)\n ReDim r(2)\n On Error Resume Next\n p = q\n"
     " Report CStr(Err.Number)\n Err.Clear\n p = r\n Report Err.Number & \" \" & UBound(p)\nEnd Sub\n",
     "13|0 2"},
    // Another element type is refused at load (declarations_test.cpp).
    {"AnArrayParameterTakesItsType",
     "Sub Q(a() As Long)\n Report CStr(UBound(a))\nEnd Sub\n"
     "Sub Main()\n Dim l() As Long\n ReDim l(4)\n Q l\nEnd Sub\n",
     "4"},
};

INSTANTIATE_TEST_SUITE_P(TypedArrays, LanguageRules, ::testing::ValuesIn(kTypedArrays), RowName<MacroRow>);

// ---- ReDim Preserve -------------------------------------------------------------------------

const MacroRow kPreserve[] = {
    {"AnUpperBoundBelowTheLowerIsRefused",
     "Sub Main()\n Dim a() As Long\n ReDim a(1 To 3)\n a(2) = 7\n On Error Resume Next\n ReDim Preserve a(1 To 0)\n"
     " Report Err.Number & \" \" & UBound(a) & \" \" & a(2)\nEnd Sub\n",
     "9 3 7"},
    {"OnlyTheLastDimensionMayChange",
     "Sub Main()\n Dim m() As Long\n ReDim m(1 To 3, 1 To 3)\n m(2, 3) = 5\n On Error Resume Next\n"
     " ReDim Preserve m(1 To 5, 1 To 3)\n Report Err.Number & \" \" & UBound(m, 1) & \" \" & m(2, 3)\n Err.Clear\n"
     " ReDim Preserve m(1 To 3)\n Report Err.Number & \" \" & UBound(m, 2) & \" \" & m(2, 3)\n Err.Clear\n"
     " ReDim Preserve m(1 To 3, 1 To 6)\n Report Err.Number & \" \" & UBound(m, 2) & \" \" & m(2, 3)\nEnd Sub\n",
     "9 3 5|9 3 5|0 6 5"},
    {"AnArrayWithoutBoundsTakesAny",
     "Sub Main()\n Dim a() As Long\n ReDim Preserve a(2 To 4, 1 To 2)\n Report UBound(a, 1) & \" \" & UBound(a, 2)\nEnd Sub\n",
     "4 2"},
};

INSTANTIATE_TEST_SUITE_P(ReDimPreserve, LanguageRules, ::testing::ValuesIn(kPreserve), RowName<MacroRow>);

// ---- one-line If ------------------------------------------------------------------------------

const MacroRow kLineIfs[] = {
    {"AOneLineIfHoldsAnother",
     "Function Both(a As Boolean, b As Boolean) As Long\n Both = 1\n If a Then If b Then Both = 5\nEnd Function\n"
     "Function Nearest(a As Boolean, b As Boolean) As Long\n Nearest = 1\n If a Then If b Then Nearest = 5 Else Nearest = 6\n"
     "End Function\n"
     "Sub Main()\n Report Both(True, True) & Both(True, False) & Both(False, True)\n"
     " Report Nearest(True, True) & Nearest(True, False) & Nearest(False, True)\n"
     " If 1 Then Report \"a\": If 0 Then Report \"b\" Else Report \"c\"\nEnd Sub\n",
     "511|561|a|c"},
};

INSTANTIATE_TEST_SUITE_P(LineIf, LanguageRules, ::testing::ValuesIn(kLineIfs), RowName<MacroRow>);

}  // namespace
