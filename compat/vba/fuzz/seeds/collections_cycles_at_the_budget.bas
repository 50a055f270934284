' Collections that hold only one another, let go of while the budget fills:
' a charge it would refuse sweeps them first, and the loop goes on.
Sub Main()
 Dim k As Long, a As Collection, b As Collection
 On Error GoTo Full
 For k = 1 To 40
  Set a = New Collection
  Set b = New Collection
  a.Add b
  b.Add a, "back"
  a.Add Space(4000)
  Set a = Nothing
  Set b = Nothing
 Next
Full:
 Debug.Print Err.Number; k
End Sub
