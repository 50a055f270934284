
 If Err.Number <> 0 Then Report "#" & Err.Number Else Report Show(v)
End Sub
