Function Run()
 Run = ("abc" Like "a?c") & ("x1" Like "[a-z]#") & (Nothing Is Nothing)
End Function
