Option Explicit
Sub Main()
 Report CStr(c)
End Sub
