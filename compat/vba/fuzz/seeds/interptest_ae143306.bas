Sub Main()
 Const Name = "torva"
 Report UCase(Mid(Name, 2, 3)) & Len(Name)
 Report CLng(2.5) & CLng(3.5) & CLng("-7") & Abs(-3) & Abs(-2.5)
 Report CStr(CDbl("1.25") * 2)
 Report CStr(7 \ 2) & (7 Mod 3) & (2 ^ 10) & (1 / 4)
End Sub
