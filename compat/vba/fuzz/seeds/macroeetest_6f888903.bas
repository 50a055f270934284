Sub Calls()
    x = 1
    Foo 1
End Sub
