Sub Bump(ByRef x As Long, ByVal y As Long)
 x = x + 1
 y = y + 1
End Sub
Sub Main()
 Dim a As Long, b As Long
 a = 1: b = 1
 Bump a, b
 Call Bump(a, b)
 Report a & "," & b
End Sub
