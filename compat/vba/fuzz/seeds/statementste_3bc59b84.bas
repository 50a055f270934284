Sub Two(a, b)
End Sub
Sub Opt(a, Optional b)
End Sub
Sub Main()
 Dim a(1 To 2) As Long, s As String, o As Object
 On Error Resume Next
 