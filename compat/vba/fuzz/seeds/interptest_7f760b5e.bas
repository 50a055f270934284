Sub Main()
 With Child(1)
  .Count = 4
  Report CStr(.Count + 1)
 End With
 Dim c As Object
 Set c = Child(2)
 c.Count = 7
 Report CStr(Child(2).Count)
End Sub
