)
 ReDim a(1 To 5000)
 On Error Resume Next
 For i = 1 To 5000
  a(i) = b
  If Err.Number <> 0 Then Exit For
 Next
 n = Err.Number
 Erase a
 Report n & " " & (i < 5000)
End Sub
