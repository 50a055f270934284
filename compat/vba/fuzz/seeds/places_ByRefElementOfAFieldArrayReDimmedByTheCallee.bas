Type R
 s As String
 n As Long
 arr() As Long
End Type
Type Box
 w As Variant
End Type
Dim a() As String, ra() As R, v As Variant, r As R, b() As Long, nest As Box
Function EraseA() As String
 Erase a
 EraseA = "QQQQ"
End Function
Function EraseRa() As String
 Erase ra
 EraseRa = "q"
End Function
Function RedimA() As String
 ReDim a(1 To 2)
 RedimA = "r"
End Function
Function EmptyV() As Long
 v = Empty
 EmptyV = 1
End Function
Sub EraseAOf(x As String)
 Erase a
 x = "y"
End Sub
Sub GrowA(x As String)
 ReDim Preserve a(1 To 9)
End Sub
Sub ReplaceB(x As Long)
 Dim c(1 To 3) As Long
 b = c
End Sub
Sub GrowField(x As Long)
 ReDim r.arr(1 To 9)
End Sub
Sub TakeTwo(x As String, y As String)
End Sub
Sub After()
 Erase a, ra, b
 v = Empty
 nest.w = Empty
 ReDim a(1 To 2)
 ReDim ra(1 To 2)
 ReDim b(1 To 2)
 ReDim r.arr(1 To 2)
 a(1) = "x"
 ra(1).n = 1
 b(1) = 1
 r.arr(1) = 1
 v = Array(1)
 Report "after " & a(1) & ra(1).n & b(1) & r.arr(1) & v(0)
End Sub
Sub Main()
 ReDim r.arr(1 To 2)
 GrowField r.arr(1)
End Sub
