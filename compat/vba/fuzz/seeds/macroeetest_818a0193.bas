Sub Jumps()
    On Error GoTo Nowhere
End Sub
