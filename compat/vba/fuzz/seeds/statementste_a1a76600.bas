Function Once()
 Report "evaluated"
 Once = 2
End Function
Sub Main()
 Select Case Once()
  Case 1 To 3
   Report "first"
  Case 2
   Report "second"
 End Select
 Select Case 9
  Case 1
   Report "no"
 End Select
End Sub
