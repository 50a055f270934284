Sub Main()
 For i = 1 To 2
  If i = 2 Then
   Report CStr(Twice(i))
  End If
 Next
End Sub
