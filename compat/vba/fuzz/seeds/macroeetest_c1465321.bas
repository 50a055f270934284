Sub SetAvg()
    SCPI.SENSe.PN(1).AVERage.COUNt = 8
End Sub
