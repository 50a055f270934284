Sub Main()
 On Error GoTo H
 Report "reached"
 x = 1 / 0
 Exit Sub
H:
 Err.Raise 77
End Sub
