Sub Main()
 Dim a() As Double
 ReDim a(1 To 2)
 a(2) = 1.5
 ReDim Preserve a(1 To 3)
 a(3) = 2
 Report a(2) + a(3) & " " & UBound(a)
End Sub
