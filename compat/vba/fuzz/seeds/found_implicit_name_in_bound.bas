Sub Main()
 Dim x() As Variant, yName(w)
 On Error Resume Next
 Report CStr(UBound(w))
 Report CStr(Err.Number)
End Sub
