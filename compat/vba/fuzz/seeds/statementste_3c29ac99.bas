Function Kind(n As Long)
 Select Case n
  Case 1, 3: Kind = "one or three"
  Case 4 To 6: Kind = "four to six"
  Case Is >= 10: Kind = "ten or more"
  Case Else: Kind = "other"
 End Select
End Function
Function Letter(s As String)
 Select Case s
  Case "a" To "m", "z": Letter = "early"
  Case Else: Letter = "late"
 End Select
End Function
Sub Main()
 Dim v
 For Each v In Array(3, 5, 12, 8)
  Report Kind(v)
 Next
 Report Letter("c") & " " & Letter("x") & " " & Letter("z")
End Sub
