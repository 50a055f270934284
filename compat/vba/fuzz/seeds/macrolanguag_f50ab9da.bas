Function Run()
 Dim s As String
 s = "abcdef"
 Mid(s, 2, 2) = "XY"
 Run = s
End Function
