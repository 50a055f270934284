Const K = 3
Enum E
 A = K * 2
 B
End Enum
Dim m(1 To K) As Long
Function F(Optional b As Long = K + 1, Optional v = "x", Optional o As Object = Nothing)
 Const L = B - A
 F = b * 10 + L
End Function
Function G(a As Long, Optional c As Long = E.B)
 G = a + c
End Function
Sub Go()
 Dim z As Long, s As String
 z = 42
 s = F() & F(2) & G(7) & G(1, 2) & UBound(m)
 Debug.Print s
End Sub
