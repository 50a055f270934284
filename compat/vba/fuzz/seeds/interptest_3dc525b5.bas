Sub Main()
 Dim x, t As Object, k As Integer, a(1 To 2) As Long, o As Object
 On Error Resume Next
 x = 1 / 0
 Report CStr(Err.Number)
 Err.Clear
 Set t = Child(5)
 Report CStr(Err.Number)
 Child(1).Nope = 1
 Report Err.Number & " " & Err.Description
 k = 32767
 k = k + 1
 Report CStr(Err.Number)
 a(3) = 1
 Report CStr(Err.Number)
 x = "abc" * 2
 Report CStr(Err.Number)
 o.Count = 1
 Report CStr(Err.Number)
 Err.Raise 1234, "Probe", "mine"
 Report Err.Number & " " & Err.Description
End Sub
