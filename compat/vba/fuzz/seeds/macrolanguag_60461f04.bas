
Sub Go()
    Dim r As String
    r = Run()
    SCPI.PROGram.VARiable.STRing(1) = r
End Sub
