Type Point
 x As Double
 y As Double
End Type
Function Run()
 Dim p As Point, q As Point
 p.x = 1.5
 q = p
 q.x = 2
 Run = p.x & " " & q.x
End Function
