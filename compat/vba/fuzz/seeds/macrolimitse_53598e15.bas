()
End Sub
