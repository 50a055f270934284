Sub Main()
 On Error GoTo Fail
 Report "before"
 Report CStr(1 / 0)
 Report "after"
 Exit Sub
Fail:
 Report "handled " & Err.Number
 Resume Next
End Sub
