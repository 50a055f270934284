Sub Main()
 Report "reached"
 DoEvents
End Sub
