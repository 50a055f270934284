Option Explicit
Sub Go()
    Dim x
    y = 1
End Sub
