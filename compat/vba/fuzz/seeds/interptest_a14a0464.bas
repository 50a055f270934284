Sub Main()
 Report "reached"
 Helper
 Report "not"
End Sub
Sub Helper()
 Child(9).Count = 1
End Sub
