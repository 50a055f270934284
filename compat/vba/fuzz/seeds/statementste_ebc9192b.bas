Option Compare Text
Sub Main()
 Report CStr("ABC" Like "a*c")
End Sub
