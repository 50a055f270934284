Private Type Item
 n As Long
End Type
Dim items(2) As Item
Sub Main()
 Dim i As Long, copy() As Item
 For i = 0 To 2
  items(i).n = i * i
 Next
 copy = items
 copy(1).n = 100
 Report items(1).n & " " & copy(1).n & " " & items(2).n
End Sub
