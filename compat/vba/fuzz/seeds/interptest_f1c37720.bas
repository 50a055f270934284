Sub Main()
 If x Then
End Sub
