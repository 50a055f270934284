Sub Main()
 Dim s As String
 s = "0123456789abcdef"
 On Error Resume Next
 Do
  s = s & s
 Loop Until Err.Number <> 0
 Report Err.Number & " " & Len(s)
End Sub
