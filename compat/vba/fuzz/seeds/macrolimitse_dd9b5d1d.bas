Sub Watch()
 SCPI.PROGram.VARiable.INTeger(6) = 0
 SCPI.MMEMory.STORe.STATe = "F:\spinning.sta"
 Do
  If SCPI.PROGram.VARiable.INTeger(5) = 42 Then SCPI.PROGram.VARiable.INTeger(6) = 1
 Loop
End Sub
