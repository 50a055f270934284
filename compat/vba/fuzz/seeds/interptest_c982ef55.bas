Sub Main()
 On Error Resume Next
 DoEvents
 Report CStr(Err.Number)
End Sub
