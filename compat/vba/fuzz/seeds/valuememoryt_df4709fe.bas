Sub Main()
 Dim a() As String
 ReDim a(1 To 1000000)
 Report "not here"
End Sub
