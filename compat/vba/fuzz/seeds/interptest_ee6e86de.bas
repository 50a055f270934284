Sub Main()
 Dim big() As Double
 On Error Resume Next
 ReDim big(1 To 20000000)
 Report CStr(Err.Number)
 ReDim big(1 To 3, 1 To 2)
 Report CStr(UBound(big, 2))
End Sub
