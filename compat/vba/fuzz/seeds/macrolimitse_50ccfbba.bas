Sub HugeArray()
 Dim a(), s As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 6
  s = s & s
 Next
 ReDim a(1 To 16000000) ' HugeArray
 For i = 1 To 16000000
  a(i) = s
 Next
End Sub
Sub FilledWithTexts()
 Dim a(), s As String, i As Long
 s = "0123456789abcdef"
 For i = 1 To 6
  s = s & s
 Next
 ReDim a(1 To 1000000)
 For i = 1 To 1000000
  a(i) = s ' FilledWithTexts
 Next
End Sub
Sub FourArrays()
 Dim a(), b(), c(), d()
 ReDim a(1 To 1000000)
 ReDim b(1 To 1000000)
 ReDim c(1 To 1000000)
 ReDim d(1 To 1000000) ' FourArrays
End Sub
Sub Doubling()
 Dim s As String
 s = "0123456789abcdef"
 Do
  s = s & s ' Doubling
 Loop
End Sub
Sub Deep()
 Deeper 1
End Sub
Sub Deeper(n As Long)
 Dim a(1 To 1000) As Double
 If n < 3000 Then Deeper n + 1 Else SCPI.PROGram.VARiable.INTeger(1) = n
End Sub
Sub Quarter()
 Dim a()
 ReDim a(1 To 300000) ' Quarter
 SCPI.PROGram.VARiable.INTeger(1) = UBound(a) \ 10
End Sub
