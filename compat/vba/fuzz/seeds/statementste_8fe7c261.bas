Sub Main()
 Select Case 1
  Case Else
  Case 1
 End Select
End Sub
