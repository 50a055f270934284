Function Counter()
 Static n As Long
 n = n + 1
 Counter = n
End Function
Static Function AllStatic()
 Dim k
 k = k + 10
 AllStatic = k
End Function
Sub Main()
 Report Counter() & Counter() & Counter()
 Report AllStatic() & " " & AllStatic()
End Sub
