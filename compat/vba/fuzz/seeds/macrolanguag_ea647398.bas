Function Kind(n As Long) As String
 Select Case n
  Case 1, 3: Kind = "a"
  Case 4 To 6: Kind = "b"
  Case Is >= 10: Kind = "c"
  Case Else: Kind = "d"
 End Select
End Function
Function Run()
 Run = Kind(3) & Kind(5) & Kind(12) & Kind(8)
End Function
