Sub Main()
 Dim s As String, t As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 15
  s = s & s
 Next
 s = "x"
 t = "0123456789abcdef"
 For i = 1 To 15
  t = t & t
 Next
 Report Len(s) & " " & Len(t)
End Sub
