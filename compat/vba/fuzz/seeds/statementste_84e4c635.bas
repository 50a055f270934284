Sub Main()
 Report "x"
 Foo 1
End Sub
