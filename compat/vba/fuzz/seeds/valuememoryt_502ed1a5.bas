Sub Main()
 Dim a()
 On Error Resume Next
 ReDim a(1 To 100000)
 Report CStr(Err.Number)
 Err.Clear
 ReDim a(1 To 1000)
 Report Err.Number & " " & UBound(a)
End Sub
