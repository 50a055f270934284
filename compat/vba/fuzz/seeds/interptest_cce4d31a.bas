Function One() As Long
 One = 1
End Function
Sub Main()
 Report "reached"
 x = One() / 0
End Sub
