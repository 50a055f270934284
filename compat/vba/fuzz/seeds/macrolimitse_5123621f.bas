Sub Count()
 SCPI.PROGram.VARiable.INTeger(1) = SCPI.PROGram.VARiable.INTeger(1) + 1
End Sub
