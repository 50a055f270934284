Function F(a, Optional b As Long = 7, Optional c)
 F = a & b & IsMissing(c)
End Function
Function Run()
 Run = F(1) & " " & F(1, 2, 3)
End Function
