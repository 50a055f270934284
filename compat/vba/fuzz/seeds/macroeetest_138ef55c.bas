Sub Spin()
    SCPI.MMEMory.STORe.STATe = "F:\spinning.sta"
    Do: Loop
End Sub
