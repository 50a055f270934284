Function Run()
 Dim n As Long
 While n < 5
  n = n + 2
 Wend
 Run = n
End Function
