Sub Main()
 Report CStr(MsgBox("Go?", vbOKCancel))
 Report CStr(MsgBox("Sure?", vbYesNo))
End Sub
