Sub Deeper(n As Long)
 Deeper n + 1
End Sub
Sub Main()
 On Error Resume Next
 Deeper 1
 Report CStr(Err.Number)
End Sub
