Sub Main()
 Debug.Print "a"; 5; -2
 Debug.Print "x", "y"
 Debug.Print
 Debug.Print "open ";
 Debug.Print "closed"
 If True Then Debug.Print 1.5
 Debug.Print "end";
End Sub
