Sub Main()
 Dim a As String, b As String
 Pair a, b
 Report a & b
End Sub
