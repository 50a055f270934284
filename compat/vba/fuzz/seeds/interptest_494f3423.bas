Sub Main()
 Report "a"
 Stop
 Report "b"
End Sub
