Dim v
Function Swap() As Long
 v = Array(7, 8)
 Swap = 1
End Function
Sub Main()
 v = Array(1, 2)
 Report CStr(v(Swap()))
End Sub
