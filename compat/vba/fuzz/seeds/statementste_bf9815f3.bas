Sub Main()
 Report (True Eqv False) & " " & (False Imp True) & " " & (5 Eqv 3)
End Sub
