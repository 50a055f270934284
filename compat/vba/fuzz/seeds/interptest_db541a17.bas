Sub Main()
 Dim n As Long
 Do While n < 5
  n = n + 2
 Loop
 Report CStr(n)
 Do
  n = n - 1
 Loop Until n <= 2
 Report CStr(n)
 Do
  n = n + 1
  If n = 9 Then Exit Do
 Loop
 Report CStr(n)
 Do Until True
  n = 0
 Loop
 Report CStr(n)
End Sub
