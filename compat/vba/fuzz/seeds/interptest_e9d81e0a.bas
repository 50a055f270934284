Sub Takes(x)
End Sub
