Sub Main()
 Dim a(2 To 4) As Long, i As Long, s As String, v
 For i = LBound(a) To UBound(a)
  a(i) = i * i
 Next i
 For Each v In a
  s = s & v & ","
 Next
 Report s
 Report LBound(a) & " " & UBound(a)
End Sub
