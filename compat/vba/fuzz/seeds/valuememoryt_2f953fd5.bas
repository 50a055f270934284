Dim s As String, t As String, u As String, a(1 To 2), v(), n As Long
Sub Setup()
 Dim i As Long
 s = "0123456789abcdef"
 For i = 1 To 16
  s = s & s
 Next
 t = s
 ReDim v(1 To 1)
 v(1) = s
End Sub
Sub Go()
 