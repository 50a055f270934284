Sub WaitFlag()
    SCPI.PROGram.VARiable.INTeger(1) = 0
    Do: DoEvents: Loop Until SCPI.PROGram.VARiable.INTeger(1) = 1
End Sub
Sub Ask()
    MsgBox "Hello World."
    SCPI.PROGram.VARiable.INTeger(2) = 5
End Sub
