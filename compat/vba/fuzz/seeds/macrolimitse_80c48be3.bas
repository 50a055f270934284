End Sub
