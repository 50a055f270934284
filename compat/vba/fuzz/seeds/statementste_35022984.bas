Sub F(Optional a, b)
End Sub
