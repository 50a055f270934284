Dim total As Long
Private Sub Add(n As Long)
 total = total + n
End Sub
Sub Main()
 Dim i As Long
 For i = 1 To 4
  Add i
 Next
 Report CStr(total)
End Sub
