Type R
 n As Long
End Type
Sub Bump(x As Long)
 x = x + 1
End Sub
Sub Tag(x)
 x = "tag"
End Sub
Sub Main()
 Dim c(1 To 2) As Long, r As R, w(1 To 2)
 Bump c(1)
 Bump c(1)
 Bump r.n
 Tag w(2)
 Report c(1) & r.n & w(2)
End Sub
