' The host's first step as a VBScript host takes it: create the reader by its
' ProgID and ask it something that needs no open run; then each other class
' of the component by its ProgID, called by name with variables, which
' VBScript passes by reference.
'
'   cscript //nologo create.vbs TRACE
'
' TRACE is a call trace without its .xml. A failure ends the script with
' exit status 1.
On Error Resume Next
Sub Check(what, ok)
  If Err.Number <> 0 Then
    WScript.Echo "create.vbs: " & what & ": error " & Err.Number & ": " & Err.Description
    WScript.Quit 1
  End If
  If Not ok Then
    WScript.Echo "create.vbs: " & what & " answered wrongly"
    WScript.Quit 1
  End If
End Sub
Dim trace
trace = WScript.Arguments(0)

Dim reader
Set reader = CreateObject("QXSimRead.SimReader")
Check "CreateObject", True
Check "an idle reader", reader.ScaleFactor = 1 And reader.CloseResultsFile = True And reader.RunName = ""
' A text passed by reference (a variable) and by value (an expression).
Dim path
path = "C:\nowhere\results.pr1"
Check "OpenGraphicsFile", reader.OpenGraphicsFile(path) = False And reader.OpenGraphicsFile((path)) = False

Dim classes
Set classes = CreateObject("QXSimRead.clsSimClasses")
Check "clsSimClasses.Streams", classes.Streams.Item(1) = "Stream" And classes.Streams(1) = "Stream"
Dim name, walked
walked = 0
For Each name In classes.Blocks
  walked = walked + 1
  If name <> classes.Blocks(walked) Then walked = -1000
Next
Check "For Each over clsSimClasses.Blocks", walked = classes.Blocks.Count And walked > 0

Dim app
Set app = CreateObject("QXSimRead.SimMockApp.1")
Check "SimMockApp.Status", app.Status = 0

Dim db, loaded
Set db = CreateObject("QXSimRead.SimDatabase")
db.SetDebug True
loaded = db.OpenFile(trace)
Check "SimDatabase.OpenFile", loaded = True

' An object wrapper set up by hand over that database: the database goes by reference.
Dim obj, cls, id, prop
Set obj = CreateObject("QXSimRead.SimObject")
obj.SetDebug True
obj.SetParent db
cls = "Title"
id = "1"
prop = "InProject"
obj.SetObjectInfo cls, id
Check "SimObject.GetAttribute", obj.GetAttribute(prop) = "GASPLANT"
WScript.Quit 0
