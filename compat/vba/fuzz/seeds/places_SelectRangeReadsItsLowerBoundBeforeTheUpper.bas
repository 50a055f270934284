Dim b(1 To 1) As Long
Function Upper() As Long
 b(1) = 10
 Upper = 5
End Function
Sub Main()
 b(1) = 3
 Select Case 4
  Case b(1) To Upper(): Report "in"
  Case Else: Report "out"
 End Select
End Sub
