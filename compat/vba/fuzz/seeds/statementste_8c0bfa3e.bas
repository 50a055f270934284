Public n As Long
Sub Main()
 Module1.n = 4
 Report CStr(Module1.n + n)
End Sub
