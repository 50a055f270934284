Sub Nested()
 On Error Resume Next
 x = CLng("no")
 Report "nested " & Err.Number
 Err.Clear
End Sub
Sub Main()
 Dim keep As Long
 keep = 5
 On Error Resume Next
 x = 1 / 0
 DoEvents
 Report Err.Number & " " & keep
End Sub
