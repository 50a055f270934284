Sub Main()
 Dim s As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 15
  s = s & s
 Next
 On Error Resume Next
 Report s
 Report Err.Number & " " & Len(s)
End Sub
