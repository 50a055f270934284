Sub Main()
 Report "reached"
 Child(1).Foo = 1
End Sub
