Sub Main()
 Dim f(1 To 3) As Long, d() As String
 f(2) = 5
 ReDim d(2)
 d(1) = "x"
 Erase f, d
 Report f(2) & " " & UBound(f)
 On Error Resume Next
 Report CStr(UBound(d))
 Report CStr(Err.Number)
End Sub
