// The data mapper's part, played by a script: creates the reader by its
// ProgID, opens a results file, asks for everything in the order of
// qxsimread dump (docs/cli.md) and writes the same JSON, then closes.
//
//   cscript //nologo dump.js RESULTS VERSION OUT.json SHOWN [RUNS]
//
// RESULTS is the results file (.prz, .pr1 or a .xml trace), VERSION the
// installed simulator version the host's settings hold ("10.2" records
// through the database server, "DEBUG1" replays a trace), OUT the JSON file
// (UTF-16, as the script host writes text), SHOWN the text of its "file"
// member. With RUNS, the one reader opens and closes the file that many times
// one after the other, and every run must give the first one's JSON. Each request that raises is reported (on standard output: Wine's script host has no standard error) with its
// number and text, and the run goes on; the exit status counts them (Wine's
// cscript hides a script error and exits 0, so nothing is left to it).
var failures = 0;
var args = WScript.Arguments;
if (args.length != 4 && args.length != 5) {
  WScript.Echo("usage: dump.js RESULTS VERSION OUT.json SHOWN [RUNS]");
  WScript.Quit(2);
}
var results = args(0), version = args(1), out = args(2), shown = args(3);
var runs = args.length == 5 ? parseInt(args(4), 10) : 1;
var shell = WScript.CreateObject("WScript.Shell");
var files = WScript.CreateObject("Scripting.FileSystemObject");

// The host's settings: the installed version and the reader's SCHEMA and
// CONFIG, written to the registry export the stand-in host library reads,
// named by QXSIM_SETTINGS (which the caller sets: Wine's script host cannot
// change its own environment).
function regText(s) { return s.replace(/\\/g, "\\\\").replace(/"/g, '\\"'); }
var settings = shell.Environment("PROCESS")("QXSIM_SETTINGS");
if (settings == "") {
  WScript.Echo("dump.js: QXSIM_SETTINGS names no file for the host's settings");
  WScript.Quit(2);
}
var reg = files.CreateTextFile(settings, true, false);
reg.Write("Windows Registry Editor Version 5.00\r\n\r\n" +
          "[HKEY_CURRENT_USER\\Software\\QXMapper\\Simulators\\Sim]\r\n" +
          "\"Version\"=\"" + regText(version) + "\"\r\n\r\n" +
          "[HKEY_CURRENT_USER\\Software\\QXMapper\\Readers\\QXSimRead]\r\n" +
          "\"SCHEMA\"=\"" + regText(results) + "\"\r\n" +
          "\"CONFIG\"=\"" + regText(results) + "\"\r\n");
reg.Close();

// A request that raises: its number (the run-time error's, from the HRESULT
// the reader gave) and its text, and the run goes on.
function attempt(what, body) {
  try {
    body();
  } catch (e) {
    ++failures;
    WScript.Echo("dump.js: " + what + ": error " + (e.number & 0xFFFF) + ": " + e.description);
  }
}

// JSON text as qxsimread writes it: two-space layout, UTF-8 as it stands,
// quote, backslash and control characters escaped.
function quote(s) {
  var t = '"';
  for (var i = 0; i < s.length; ++i) {
    var c = s.charAt(i), n = s.charCodeAt(i);
    if (c == '"') t += '\\"';
    else if (c == "\\") t += "\\\\";
    else if (c == "\b") t += "\\b";
    else if (c == "\f") t += "\\f";
    else if (c == "\n") t += "\\n";
    else if (c == "\r") t += "\\r";
    else if (c == "\t") t += "\\t";
    else if (n < 0x20) t += "\\u00" + (n < 16 ? "0" : "") + n.toString(16);
    else t += c;
  }
  return t + '"';
}
function indent(depth) { var s = ""; for (var i = 0; i < depth; ++i) s += "  "; return s; }
// value: a string, an array, or an object given as [[name, value], ...] with
// the tag "object"; arrays and objects that are empty close at once.
function json(v, depth) {
  if (typeof v == "string") return quote(v);
  var object = v.tag == "object", items = object ? v.members : v;
  if (items.length == 0) return object ? "{}" : "[]";
  var s = object ? "{" : "[";
  for (var i = 0; i < items.length; ++i) {
    s += (i ? "," : "") + "\n" + indent(depth + 1);
    s += object ? quote(items[i][0]) + ": " + json(items[i][1], depth + 1) : json(items[i], depth + 1);
  }
  return s + "\n" + indent(depth) + (object ? "}" : "]");
}
function obj(members) { return { tag: "object", members: members }; }
function entries(set) {
  var list = [];
  if (set == null) return list;
  for (var i = 1; i <= set.Count; ++i) {
    var e = set.Item(i);
    list.push(obj([["name", e.Name], ["value", e.Value], ["units", e.Units], ["qualifier", e.Qualifier]]));
  }
  return list;
}

var reader = WScript.CreateObject("QXSimRead.SimReader");
// One run: open, ask for everything, close; its JSON, or null when it did not open.
function dumpOnce() {
  var run = obj([["name", ""], ["date", ""], ["description", ""]]);
  var components = [], streams = [], blocks = [];
  var opened = false;
  attempt("open", function () {
    opened = reader.OpenResultsFile(results, "Software\\QXMapper\\Readers\\QXSimRead");
  });
  if (!opened) {
    WScript.Echo("dump.js: the reader could not open " + results);
    return null;
  }
  run = obj([["name", reader.RunName()], ["date", reader.RunDate()], ["description", reader.RunDescription()]]);

  var listed = [];
  attempt("component list", function () {
    var l = reader.ComponentIDs();
    for (var i = 1; i <= l.Count; ++i) listed.push(new VBArray(l.Item(i)).toArray());
  });
  for (var i = 0; i < listed.length; ++i) {
    var c = listed[i], found = [];
    attempt("component " + c[0], function () { found = entries(reader.ComponentResults(c[0])); });
    components.push(obj([["name", c[0]], ["libraryId", c[1]], ["results", found]]));
  }

  listed = [];
  attempt("stream list", function () {
    var l = reader.StreamIDS();
    for (var i = 1; i <= l.Count; ++i) listed.push(l.Item(i));
  });
  for (var i = 0; i < listed.length; ++i) {
    var id = listed[i], found = [];
    attempt("stream " + id, function () { found = entries(reader.StreamResults(id)); });
    streams.push(obj([["id", id], ["results", found]]));
  }

  listed = [];
  attempt("block list", function () {
    var l = reader.BlockIDS();
    for (var i = 1; i <= l.Count; ++i) listed.push(new VBArray(l.Item(i)).toArray());
  });
  for (var i = 0; i < listed.length; ++i) {
    var b = listed[i], found = [], feeds = [], products = [];
    attempt("block " + b[0], function () { found = entries(reader.BlockResults(b[0], "", b[2])); });
    attempt("connectivity of block " + b[0], function () {
      var conn = reader.Connectivity(b[0], b[2], "");
      if (conn == null) return;
      for (var k = 1; k <= conn.Count; ++k) {
        var link = new VBArray(conn.Item(k)).toArray();
        (link[2] ? feeds : products).push(link[0]);
      }
    });
    blocks.push(obj([["id", b[0]], ["class", b[2]], ["results", found], ["feeds", feeds], ["products", products]]));
  }
  attempt("close", function () { reader.CloseResultsFile(); });

  return json(obj([["file", shown], ["run", run], ["components", components], ["streams", streams],
                     ["blocks", blocks]]), 0) + "\n";
}

var text = null;
for (var n = 1; n <= runs; ++n) {
  var got = dumpOnce();
  if (got == null) WScript.Quit(failures + 1);
  if (text == null) text = got;
  else if (got != text) {
    ++failures;
    WScript.Echo("dump.js: run " + n + " of the one reader gave other results than the first");
  }
}
var file = files.CreateTextFile(out, true, true);
file.Write(text);
file.Close();
WScript.Quit(failures);
