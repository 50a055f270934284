 Next
End Sub
