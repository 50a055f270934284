Sub Main()
 Report "reached"
 x = 1 / 0
 Report "not"
End Sub
