Function Sum(ParamArray v())
 Dim x, t
 For Each x In v
  t = t + x
 Next
 Sum = t
End Function
Function Run()
 Run = Sum(1, 2, 3)
End Function
