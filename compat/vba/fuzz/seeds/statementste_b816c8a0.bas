Dim total As Long
Sub Main()
 Static calls As Long
 calls = calls + 1
 total = total + 10
 Report calls & " " & total
End Sub
