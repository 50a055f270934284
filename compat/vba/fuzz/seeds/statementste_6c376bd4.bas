Type Point
 x As Double
 y As Double
End Type
Type Shape
 name As String
 corners(1 To 3) As Point
 tags() As String
End Type
Function Moved(p As Point, d As Double) As Point
 Moved.x = p.x + d
 Moved.y = p.y + d
End Function
Sub Main()
 Dim s As Shape, t As Shape, p As Point
 s.name = "tri"
 s.corners(2).x = 4
 ReDim s.tags(0)
 s.tags(0) = "red"
 t = s
 t.corners(2).x = 9
 p = Moved(s.corners(2), 1)
 With s.corners(3)
  .x = 7
  .y = .x * 2
 End With
 Report s.name & " " & s.corners(2).x & " " & t.corners(2).x & " " & p.x & " " & s.tags(0)
 Report s.corners(3).y & " " & TypeName(s) & " " & VarType(p)
End Sub
