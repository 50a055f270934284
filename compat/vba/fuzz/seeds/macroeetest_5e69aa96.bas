Sub Go()
    Debug.Print "torva says"; 5; "and", 2.5
End Sub
