Function Show(v) As String
    Dim s As String, i As Long
    If IsArray(v) Then
        s = TypeName(v) & "(" & LBound(v) & " To " & UBound(v) & ")"
        For i = LBound(v) To UBound(v): s = s & "|" & v(i): Next
        Show = s
    Else
        Show = TypeName(v) & ":" & v
    End If
End Function
