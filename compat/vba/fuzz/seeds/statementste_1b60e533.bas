Enum E
 A
End Enum
Sub Main()
 Report CStr(E.B)
End Sub
