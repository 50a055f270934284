Sub Yielding()
 SCPI.PROGram.VARiable.INTeger(6) = 0
 Do: DoEvents
  If SCPI.PROGram.VARiable.INTeger(5) = 42 Then SCPI.PROGram.VARiable.INTeger(6) = 1
 Loop
End Sub
