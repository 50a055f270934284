Sub Main()
 If False Then
  Report v(0)
 End If
 v = Array("a", "b")
 Report v(1)
End Sub
