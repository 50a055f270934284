Function Describe(a, Optional b As Long = 7, Optional c)
 Describe = a & "," & b & "," & IsMissing(c)
End Function
Sub Main()
 Report Describe(1)
 Report Describe(1, 2)
 Report Describe(1, , 3)
 Report Describe(1, 2, 3)
End Sub
