Sub Main()
 Dim a() As Double
 ReDim a(1 To 8000)
 ReDim a(1 To 8000)
 Report CStr(UBound(a))
 On Error Resume Next
 ReDim a(1 To 20000)
 Report CStr(Err.Number)
 Report CStr(UBound(a))
 Report CStr(Err.Number)
End Sub
