Sub Main()
 Dim n As Long
 While n < 5
  n = n + 2
 Wend
 Report CStr(n)
 While False
  Report "never"
 Wend
End Sub
