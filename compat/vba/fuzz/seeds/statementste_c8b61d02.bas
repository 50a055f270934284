Function Find(x)
 Dim i As Long
 For i = 1 To 10
  If i = x Then Find = i: Exit Function
 Next
 Find = -1
End Function
Sub Early()
 Report "in"
 Exit Sub
 Report "not"
End Sub
Sub Main()
 Dim n As Long
 Do
  n = n + 1
  If n = 4 Then Exit Do
 Loop
 Report n & " " & Find(3) & " " & Find(20)
 Early
End Sub
