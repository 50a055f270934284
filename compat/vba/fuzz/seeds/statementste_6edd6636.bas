Sub Main()
 Dim x
 x = Bar(2) + 1
End Sub
