Type Rec
 n As Long
 s As String
End Type
Sub Go()
 Dim f As Integer, line As String, total As Double, r As Rec, v
 On Error Resume Next
 f = FreeFile
 Open "res.txt" For Output As #f
 Print #f, "1.5"; Spc(2); Tab(20); 2.5, -3
 Write #f, "a,b", 4.25, True
 Close #f
 Open "res.txt" For Input As #f
 Do While Not EOF(f)
  Line Input #f, line
  total = total + Val(line)
 Loop
 Seek #f, 1
 Input #f, v
 Debug.Print Input(2, #f); LOF(f); Loc(f)
 Close
 Open "r.dat" For Random As 2 Len = 16
 r.n = 7: r.s = "x"
 Put #2, 3, r
 Get #2, 3, r
 Close 2
 Name "r.dat" As "s.dat"
 FileCopy "s.dat", "t.dat"
 Debug.Print Dir("*.dat"); Dir; FileLen("t.dat"); GetAttr("t.dat"); CurDir
 Kill "*.dat"
 MkDir "sub": ChDir "sub": ChDir "..": RmDir "sub"
 Open "..\..\x.txt" For Output As 3
 Open "out\x.txt" For Append As 3
 Kill "out\*"
End Sub
