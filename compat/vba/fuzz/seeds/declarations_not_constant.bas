Dim n As Long
Function F(Optional b As Long = q)
 F = b
End Function
Function G(a As Long, Optional c As Long = a)
 G = c
End Function
Function H(Optional c As Long = n + F())
 H = c
End Function
Sub Go()
 Dim z As Long
 z = 42
 Debug.Print F() & G(7) & H()
End Sub
