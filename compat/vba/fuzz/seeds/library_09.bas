Sub Main()
 Dim v
 On Error Resume Next
 v = Sin(0) & " " & Cos(0) & " " & Tan(0)
 Report TypeName(v)
 v = Atn(1) * 4
 Report TypeName(v)
 v = Rnd(-1)
 Report TypeName(v)
 v = Rnd(-1) = Rnd(-1)
 Report TypeName(v)
 v = Rnd(-1) + Rnd() * 0 + Rnd
 Report TypeName(v)
 v = Rnd(-1) + Rnd - Rnd(0)
 Report TypeName(v)
 v = (-8) ^ (1 / 3)
 Report TypeName(v)
 v = 1 / 0
 Report TypeName(v)
 v = 32767 + 1
 Report TypeName(v)
 v = 32767& + 1
 Report TypeName(v)
 v = TypeName(CByte(200) + CByte(50)) & (CByte(200) + CByte(50))
 Report TypeName(v)
 v = CByte(200) + CByte(100)
 Report TypeName(v)
End Sub
