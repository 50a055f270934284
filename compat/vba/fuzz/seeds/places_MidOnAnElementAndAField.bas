Type R
 s As String
End Type
Sub Main()
 Dim a(1 To 2) As String, ra(1 To 2) As R
 a(1) = "abcdef"
 Mid(a(1), 2, 2) = "XYZ"
 ra(2).s = "uvw"
 Mid(ra(2).s, 3) = "Q"
 Report a(1) & ra(2).s
End Sub
