Sub Main()
 Report ("abc" Like "a*") & ("abc" Like "a?c") & ("a1c" Like "a#c") & ("ABC" Like "abc")
 Report ("b" Like "[a-c]") & ("d" Like "[!a-c]") & ("a*c" Like "a[*]c") & ("" Like "*")
 Report (Child(1) Is Child(1)) & (Child(1) Is Child(2)) & (Nothing Is Nothing)
End Sub
