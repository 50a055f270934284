Sub Main()
 Dim k As Long
 For k = 1 To 3
  If k = 1 Then
   Report "one"
  ElseIf k = 2 Then
   Report "two"
  Else
   Report "many"
  End If
 Next
 If k > 3 Then Report "after": Report "too" Else Report "no"
End Sub
