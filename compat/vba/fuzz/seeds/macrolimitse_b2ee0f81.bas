Sub Grow()
 Dim a() As Double
 ReDim a(1 To 12000000)
 SCPI.PROGram.VARiable.INTeger(1) = 1
End Sub
Sub Doubling()
 Dim s As String
 s = "0123456789abcdef"
 Do
  s = s & s
 Loop
End Sub
