Function Count()
 Static n As Long
 n = n + 1
 Count = n
End Function
Function Run()
 Dim a(1 To 2) As Long
 a(1) = 5
 Erase a
 Run = Count() & Count() & a(1)
End Function
