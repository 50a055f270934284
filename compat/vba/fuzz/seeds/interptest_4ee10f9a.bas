Private Sub Application_Other(a)
 Report "private"
End Sub
Public Sub application_onevent(ByVal ReasonStr As String, OptionStr)
 Report ReasonStr & "/" & OptionStr
 OptionStr = "changed"
End Sub
