
 Report CStr(Err.Number)
End Sub
