Sub Inner()
 Dim a(1 To 1) As Long
 a(2) = 0
 Report "not here"
End Sub
Sub Main()
 On Error Resume Next
 Inner
 Report CStr(Err.Number)
 On Error GoTo 0
 Report CStr(Err.Number)
End Sub
