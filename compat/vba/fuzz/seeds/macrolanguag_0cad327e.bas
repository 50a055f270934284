Enum Level
 Low = 1
 High
End Enum
Function Run()
 Run = Low & Level.High
End Function
