Function Sum(first, ParamArray rest())
 Dim v, total
 total = first
 For Each v In rest
  total = total + v
 Next
 Sum = total & "/" & (UBound(rest) - LBound(rest) + 1) & "/" & IsMissing(rest)
End Function
Sub Main()
 Report Sum(1)
 Report Sum(1, 2, 3)
End Sub
