Type OneLong
 v As Long
End Type
Type TwoInts
 lo As Integer
 hi As Integer
End Type
Sub Main()
 Dim n As Long, i As Long, s As String, f As String * 4, a As OneLong, b As TwoInts, c As New Collection, x
 On Error GoTo H
Retry:
 n = n + 1
 If n < 30 Then Error 5
 If n < 40 Then Err.Raise 11
 If n < 45 Then x = 1 / 0
 On Error GoTo L
 c.Add n
 With c
  x = 1 / 0
L:
  s = .Count & " " & Err.Number
 End With
 For i = 1 To 3
  With c
   GoSub R
   GoTo Nx
R:
   n = n + .Count + i
   Return
Nx:
  End With
 Next
 s = "abcdef": LSet s = "xy": RSet s = "12345678"
 LSet f = s: RSet f = "z"
 a.v = &H12345: LSet b = a: LSet a = b
 Exit Sub
H:
 On Error GoTo -1
 GoTo Retry
End Sub
Sub Stray()
 On Error GoTo H
 Err.Raise 5
 Exit Sub
H:
 Return
End Sub
Sub Deep()
 Dim d As Long, c As Collection, v
 On Error GoTo H
R:
 d = d + 1
 If d < 100000 Then GoSub R
 Exit Sub
H:
 For Each v In c
 Next
End Sub
