Sub Inner()
 Dim a(1 To 100000) As Double
End Sub
Sub Main()
 On Error Resume Next
 Inner
 Report CStr(Err.Number)
End Sub
