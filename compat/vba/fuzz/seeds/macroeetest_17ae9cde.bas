Public Sub Application_OnEvent(ByVal ReasonStr As String, ByVal OptionStr As String)
    SCPI.PROGram.VARiable.STRing(1) = ReasonStr & " " & OptionStr
End Sub
