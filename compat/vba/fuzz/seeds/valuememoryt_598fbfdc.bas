Sub Go()
 Report "a literal longer than a short text"
End Sub
