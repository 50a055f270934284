Function F(n As Long) As Long
 If n <= 1 Then F = 1 Else F = n * F(n - 1)
End Function
Sub Main()
 Report CStr(F(10))
End Sub
