Sub Main()

 Bar
End Sub
