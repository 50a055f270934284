Sub Main()
End Sub
Private Sub Hidden()
End Sub
Public Sub Other()
End Sub
Sub Takes(x)
End Sub
Function F()
End Function
