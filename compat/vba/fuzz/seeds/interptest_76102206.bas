)
End Sub
