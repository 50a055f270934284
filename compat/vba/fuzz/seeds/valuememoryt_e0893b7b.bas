Sub Main()
 Dim a(1 To 2000) As String, s As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 6
  s = s & s
 Next
 On Error Resume Next
 For i = 1 To 2000
  a(i) = s
  If Err.Number <> 0 Then Exit For
 Next
 Report Err.Number & " " & (i > 500 And i < 1000)
End Sub
