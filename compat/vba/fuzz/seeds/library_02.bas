Sub Main()
 Dim v
 On Error Resume Next
 v = Right$("abcdef", 2)
 Report TypeName(v)
 v = Right("ab", -1)
 Report TypeName(v)
 v = Mid("abcdef", 2, 3)
 Report TypeName(v)
 v = Mid$("abc", 5)
 Report TypeName(v)
 v = Mid("abc", 0)
 Report TypeName(v)
 v = Len("héllo")
 Report TypeName(v)
 v = Len(12345)
 Report TypeName(v)
 v = LTrim("  a  ") & "|"
 Report TypeName(v)
 v = RTrim$("  a  ") & "|"
 Report TypeName(v)
 v = Trim("  a b  ") & "|"
 Report TypeName(v)
 v = "[" & Space(3) & "]"
 Report TypeName(v)
 v = Space(-1)
 Report TypeName(v)
End Sub
