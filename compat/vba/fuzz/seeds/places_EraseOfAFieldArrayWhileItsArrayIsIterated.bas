Type R
 arr() As Long
End Type
Sub Main()
 Dim ra(1 To 2) As R, x
 ReDim ra(1).arr(1 To 3)
 For Each x In ra
  Erase ra(1).arr
 Next
 On Error Resume Next
 Report CStr(UBound(ra(1).arr))
 Report CStr(Err.Number)
End Sub
