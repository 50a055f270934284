Function Squares(n As Long) As Long()
 Dim a() As Long, i As Long
 ReDim a(1 To n)
 For i = 1 To n
  a(i) = i * i
 Next
 Squares = a
End Function
Sub Main()
 Dim s() As Long
 s = Squares(3)
 Report UBound(s) & " " & s(3) & " " & TypeName(s)
End Sub
