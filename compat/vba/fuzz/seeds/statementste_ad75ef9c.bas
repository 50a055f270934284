Enum Color
 Red
 Green = 5
 Blue
End Enum
Sub Main()
 Dim c As Color
 c = Blue
 Report Red & " " & Green & " " & Color.Blue & " " & c & " " & TypeName(c)
End Sub
