Sub SetFive(x As Long)
 x = 5
End Sub
Sub Main()
 Dim w(1 To 2)
 SetFive w(1)
 Report TypeName(w(1))
End Sub
