// Each creatable class of QXSimRead made by its ProgID, with and without its
// version, and called by name as a late-bound host calls it; then a replay
// through the mock application's database and one of its objects.
//
//   cscript //nologo classes.js TRACE
//
// TRACE is a call trace without its .xml. Each failure is told on standard
// output; the exit status counts them (Wine's cscript hides a script error
// and exits 0, so nothing is left to it).
var failures = 0;
if (WScript.Arguments.length != 1) {
  WScript.Echo("usage: classes.js TRACE");
  WScript.Quit(2);
}
var trace = WScript.Arguments(0);

function check(what, body) {
  try {
    if (body() !== true) {
      ++failures;
      WScript.Echo("classes.js: " + what + ": answered wrongly");
    }
  } catch (e) {
    ++failures;
    WScript.Echo("classes.js: " + what + ": error " + (e.number & 0xFFFF) + ": " + e.description);
  }
}

var classes = [
  ["SimReader", function (o) { return o.ScaleFactor() == 1; }],
  ["clsSimClasses", function (o) { return o.Streams.Item(1) == "Stream" && o.Blocks.Count > 0; }],
  ["SimMockApp", function (o) { return o.Status == 0; }],
  ["SimDatabase", function (o) {
    o.SetDebug(true);
    return o.OpenFile(trace) == true && o.GetObjectNames("HcurveIn", 0) == "HC1";
  }],
  ["SimObject", function (o) {
    o.SetObjectInfo("Stream", "S1");
    return o.ClassName == "Stream" && o.ObjectId == "S1";
  }]
];
for (var i = 0; i < classes.length; ++i) {
  var progIds = ["QXSimRead." + classes[i][0], "QXSimRead." + classes[i][0] + ".1"];
  for (var j = 0; j < progIds.length; ++j) {
    (function (progId, call) {
      check(progId, function () { return call(new ActiveXObject(progId)); });
    })(progIds[j], classes[i][1]);
  }
}

check("SimMockApp.OpenDatabase", function () {
  var app = new ActiveXObject("QXSimRead.SimMockApp");
  app.Initialize();
  var title = app.OpenDatabase(trace).ActivateObject("Title", "1");
  return title.ClassName == "Title" && title.GetAttribute("InProject") == "GASPLANT";
});
WScript.Quit(failures);
