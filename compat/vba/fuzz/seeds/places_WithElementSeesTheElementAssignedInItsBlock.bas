Type R
 s As String
 n As Long
End Type
Sub Main()
 Dim ra(1 To 2) As R, q As R
 q.n = 9
 With ra(2)
  ra(2) = q
  .s = "w"
 End With
 Report ra(2).n & ra(2).s
End Sub
