Sub Main()
 On Error GoTo Nowhere
End Sub
