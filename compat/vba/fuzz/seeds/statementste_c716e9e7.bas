Sub Main()
 On Error Resume Next
 Err.Raise 9
 Report Err.Number & " " & Err.Description
 Err.Raise 1000, "me", "mine"
 Report Err.Number & " " & Err.Source & " " & Err.Description
 Err.Clear
 Err.Description = "set"
 Report Err.Number & " " & Err.Description
End Sub
