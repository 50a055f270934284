Option Compare Text
Sub Main()
 Select Case "ABC"
  Case "abc": Report "same"
  Case Else: Report "differs"
 End Select
End Sub
