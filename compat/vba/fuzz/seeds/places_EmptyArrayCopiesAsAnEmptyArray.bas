Sub Main()
 Dim x() As Variant, y() As Long, w As Variant
 w = x()
 Report IsArray(w) & TypeName(w)
 w = Array(x())
 Report UBound(w) & IsArray(w(0))
 w = y()
 Report TypeName(w)
 On Error Resume Next
 Report CStr(UBound(w))
 Report CStr(Err.Number)
End Sub
