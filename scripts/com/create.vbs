' The host's first step as a VBScript host takes it: create the reader by its
' ProgID and ask it something that needs no open run. A failure ends the
' script with the run-time error's number as its exit status.
On Error Resume Next
Dim reader
Set reader = CreateObject("QXSimRead.SimReader")
If Err.Number <> 0 Then
  WScript.Echo "create.vbs: CreateObject: error " & Err.Number & ": " & Err.Description
  WScript.Quit 1
End If
If reader.ScaleFactor <> 1 Or reader.CloseResultsFile <> True Or reader.RunName <> "" Then
  WScript.Echo "create.vbs: an idle reader answered wrongly"
  WScript.Quit 1
End If
' A text passed by reference (a variable) and by value (an expression).
Dim path
path = "C:\nowhere\results.pr1"
If reader.OpenGraphicsFile(path) <> False Or reader.OpenGraphicsFile((path)) <> False Then
  WScript.Echo "create.vbs: OpenGraphicsFile answered wrongly"
  WScript.Quit 1
End If
If Err.Number <> 0 Then
  WScript.Echo "create.vbs: error " & Err.Number & ": " & Err.Description
  WScript.Quit 1
End If
WScript.Quit 0
