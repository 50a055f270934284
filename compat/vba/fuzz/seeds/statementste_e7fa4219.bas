Sub Main()
 Dim s As String
 s = "abcdef"
 Mid(s, 2, 2) = "XYZ"
 Report s
 Mid$(s, 5) = "12345"
 Report s
 Mid(s, 1) = "q"
 Report s
 On Error Resume Next
 Mid(s, 9) = "z"
 Report CStr(Err.Number)
End Sub
