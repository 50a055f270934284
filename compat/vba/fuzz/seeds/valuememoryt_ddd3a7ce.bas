Sub Deeper(n As Long)
 Dim a(1 To 1000) As Double
 Deeper n + 1
End Sub
Sub Main()
 On Error Resume Next
 Deeper 1
 Report CStr(Err.Number)
End Sub
