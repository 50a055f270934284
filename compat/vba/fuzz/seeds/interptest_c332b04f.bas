Sub Main()
 .Count = 1
End Sub
