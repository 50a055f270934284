
    If Err.Number <> 0 Then v = "#" & Err.Number
    SCPI.PROGram.VARiable.STRing(1) = Show(v)
End Sub
