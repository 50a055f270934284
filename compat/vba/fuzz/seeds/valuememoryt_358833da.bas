Sub Main()
 Dim s As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 15
  s = s & s
 Next
 On Error Resume Next
 Err.Raise 5, , s
 Report CStr(Err.Number)
End Sub
