Function Run()
 Dim i As Long
 For i = 1 To 9
  If i = 3 Then Exit For
 Next
 Do
  i = i + 1
  If i = 6 Then Exit Do
 Loop
 Run = i
 Exit Function
 Run = "no"
End Function
