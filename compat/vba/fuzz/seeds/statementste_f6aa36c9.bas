Sub Show(Optional n As Integer, Optional s As String)
 Report n & "[" & s & "]"
End Sub
Sub Main()
 Show
 Show 3, "x"
End Sub
