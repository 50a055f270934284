
End Sub
