Sub Go()
 Dim w, a() As Long
 w = Split("alpha,beta,gamma", ",")
 On Error Resume Next
 ReDim Preserve w(1 To 4)
 Debug.Print Err.Number & w(0)
 ReDim a(1 To 3)
 ReDim a(1 To 0)
 Debug.Print Err.Number & UBound(a)
 Do
  ReDim Preserve a(1 To 40000)
 Loop
End Sub
