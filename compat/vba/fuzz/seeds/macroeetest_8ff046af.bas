Sub Go()
    SCPI.PROGram.VARiable.INTeger(1) = 5
End Sub
