Sub Main()
 Report &HFFFF & " " & &HFFFF& & " " & &O17 & " " & TypeName(&H10)
End Sub
