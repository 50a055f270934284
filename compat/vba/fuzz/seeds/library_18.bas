Sub Main()
 Dim v
 On Error Resume Next
 v = Mid$("abc", 0)
 Report TypeName(v)
 v = UBound(Array(1), 2)
 Report TypeName(v)
 v = CLng("abc")
 Report TypeName(v)
End Sub
