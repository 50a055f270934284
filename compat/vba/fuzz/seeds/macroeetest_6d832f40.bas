Sub YieldLoop()
    Do: DoEvents
        SCPI.PROGram.VARiable.DOUBle(1) = SCPI.PROGram.VARiable.DOUBle(1) + 1
    Loop
End Sub
Sub Counted()
    Dim i As Long
    SCPI.PROGram.VARiable.INTeger(1) = SCPI.PROGram.VARiable.INTeger(1) + 1
    For i = 1 To 200: DoEvents: Next
    SCPI.PROGram.VARiable.INTeger(2) = SCPI.PROGram.VARiable.INTeger(2) + 1
End Sub
Sub Mark()
    SCPI.PROGram.VARiable.INTeger(3) = 7
End Sub
