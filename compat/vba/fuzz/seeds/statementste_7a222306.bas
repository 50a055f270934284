Sub Main()
 Dim s$, n%, l&, d#
 Report TypeName(s) & TypeName(n) & TypeName(l) & TypeName(d)
End Sub
