Sub Main()
 Dim i As Integer, s As String
 For i = 10 To 1 Step -3
  s = s & i & ","
 Next
 For i = 1 To 100
  If i = 3 Then Exit For
 Next
 Report s & i
End Sub
