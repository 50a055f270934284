Sub Go()
 Dim i As Integer, d As Double, s As String, b As Byte
 On Error GoTo Failed
 Open "b.bin" For Binary Access Read Write Lock Write As #1
 Put #1, , 258
 Put #1, , 0.5
 Put #1, , "hi"
 Get #1, 1, i
 Get #1, , d
 s = Space(2)
 Get #1, , s
 Get #1, , b
 Width #1, 10
 Debug.Print i; d; s; b; EOF(1); Seek(1)
 Close #1
 Exit Sub
Failed:
 Debug.Print Err.Number
 Resume Next
End Sub
