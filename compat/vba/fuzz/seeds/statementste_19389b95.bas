Sub Main()
 Dim p As Pointt
End Sub
