Sub Broken()
    Dim x
    x = = 1
End Sub
