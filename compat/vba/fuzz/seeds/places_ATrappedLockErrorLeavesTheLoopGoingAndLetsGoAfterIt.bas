Sub Main()
 Dim a() As Long, x, n As Long
 ReDim a(1 To 3)
 On Error Resume Next
 For Each x In a
  Erase a
  n = n + Err.Number
  Err.Clear
 Next
 Erase a
 Report n & " " & Err.Number
End Sub
