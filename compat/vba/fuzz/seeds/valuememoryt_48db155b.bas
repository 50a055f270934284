Sub Idle()
End Sub
Function Twice(ByVal s As String) As String
 Twice = s & s
End Function
Sub Deeper(n As Long, t As String)
 Dim a(1 To 50) As String
 a(n Mod 50 + 1) = t & n
 If n < 200 Then Deeper n + 1, t
End Sub
Sub Main()
 Dim s As String, v, w(), i As Long, k As Long
 s = "0123456789abcdef"
 For i = 1 To 8
  s = Twice(s)
 Next
 ReDim w(1 To 100)
 For i = 1 To 100
  w(i) = Mid(s, i, i) & i
 Next
 ReDim Preserve w(1 To 300)
 v = w
 For Each v In w
  k = k + Len(v)
 Next
 Deeper 1, s
 On Error Resume Next
 w(1000) = s & s
 s = s & CStr(Child(7))
 Report CStr(k) & " " & Err.Number
End Sub
