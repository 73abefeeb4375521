/*
 * Holds the report's look and its stream table behaviour as two string constants. In the table
 * each stream is a column and each property a row, so the script sorts and filters columns: it
 * collects the cells of every row once, then moves or hides them in all rows alike, which needs
 * equally long rows. Values come from the cells' data-v attributes; equal values keep the page's
 * order, and a second click on the same row name reverses the direction. Filtering looks at the
 * first row only and leaves the order alone. The controls are revealed by the script itself.
 */
#pragma once
// The page's one style sheet and one script, inline in every report. Their
// SHA-256 hashes go into the page's Content-Security-Policy, so a change here
// needs nothing else.
namespace qxsim::report {

// The class names are shared with the markup: Chart.cpp writes chart, frame, ticks, axis-label,
// series and nodata, and a series without a colour class known here gets no stroke. The raw
// literal starts with a line break, which belongs to the text, so the hash matches only if the
// page holds every byte between its style tags. The header corner needs a higher z-index than the
// sticky row names that slide under it. The print rules must stay last to override equally
// specific rules above; they also undo content-visibility, which lets a browser skip rendering
// off-screen blocks.
inline constexpr const char* kStyle = R"CSS(
:root{--fg:#1d232a;--muted:#5b6570;--line:#d5dae0;--head:#eef1f4;--hot:#c0392b;--cold:#1f6fb2}
*{box-sizing:border-box}
body{font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:var(--fg);margin:0 auto;max-width:1200px;padding:0 20px 40px}
header{border-bottom:2px solid var(--fg);margin-bottom:12px}
h1{font-size:22px;margin:18px 0 4px}
h2{font-size:18px;margin:28px 0 8px;border-bottom:1px solid var(--line);padding-bottom:2px}
h3{font-size:15px;margin:20px 0 6px}
nav a{margin-right:14px}
a{color:#1a5fa0}
.muted,.unit,.class{color:var(--muted);font-weight:normal}
.unit{font-size:11px;margin-left:4px}
table{border-collapse:collapse;font-size:13px}
th,td{border:1px solid var(--line);padding:2px 6px;text-align:left;vertical-align:top}
thead th{background:var(--head)}
td.num,td[data-v],table.figures td,table.results td:nth-child(2){text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
table.kv th{background:var(--head);width:14em}
.scroll{overflow-x:auto;max-width:100%;border:1px solid var(--line)}
.stream-table th.rowname{position:sticky;left:0;background:#fff;z-index:1;white-space:nowrap;cursor:pointer}
.stream-table thead th{white-space:nowrap}
.stream-table thead th.rowname{background:var(--head);z-index:2}
.stream-table th.sorted{text-decoration:underline}
.controls{margin:6px 0}
.controls input{font:inherit;padding:2px 6px;width:16em}
.controls button{font:inherit}
figure.chart{display:inline-block;margin:6px 12px 12px 0;width:calc(50% - 12px);min-width:320px;vertical-align:top}
figure.chart figcaption{font-weight:600;margin-bottom:2px}
figure.chart svg{width:100%;height:auto;display:block}
svg .frame{fill:#fff;stroke:#9aa3ad}
svg .ticks line{stroke:#e6e9ed}
svg text{font-size:11px;fill:var(--fg)}
svg .axis-label{font-size:12px}
svg .series path{fill:none;stroke-width:2}
svg .series rect{stroke:none}
.series.hot path{stroke:var(--hot)}.series.hot circle,.series.hot rect{fill:var(--hot)}
.series.cold path{stroke:var(--cold)}.series.cold circle,.series.cold rect{fill:var(--cold)}
.series.c0 path{stroke:#1f6fb2}.series.c0 circle,.series.c0 rect{fill:#1f6fb2}
.series.c1 path{stroke:#d35400}.series.c1 circle,.series.c1 rect{fill:#d35400}
.series.c2 path{stroke:#27ae60}.series.c2 circle,.series.c2 rect{fill:#27ae60}
.series.c3 path{stroke:#8e44ad}.series.c3 circle,.series.c3 rect{fill:#8e44ad}
.series.dash path{stroke-dasharray:5 3}
.nodata{color:var(--muted);font-style:italic}
.block{border-top:1px solid var(--line);margin-top:16px}
.block,.curves{content-visibility:auto;contain-intrinsic-size:auto 900px}
.flowsheet-diagram svg{max-width:100%;height:auto}
details{margin:6px 0}
summary{cursor:pointer;color:#1a5fa0}
@media print{
  body{max-width:none;padding:0;font-size:11px}
  nav,.controls{display:none}
  .scroll{overflow:visible;border:none}
  .stream-table th.rowname{position:static}
  table{font-size:9px}
  figure.chart,tr{break-inside:avoid}
  .block,.curves{content-visibility:visible}
  h2{break-after:avoid}
  a{color:inherit;text-decoration:none}
}
)CSS";

// Sorting and filtering of the stream table; everything else works without
// it. It marks the page when it ran, so a test can tell that the policy let
// it run.
inline constexpr const char* kScript = R"JS(
(function () {
  'use strict';
  var table = document.getElementById('stream-table');
  if (table) {
    var rows = [table.tHead.rows[0]].concat(Array.prototype.slice.call(table.tBodies[0].rows));
    var cols = rows.map(function (r) { return Array.prototype.slice.call(r.cells, 1); });
    var count = cols[0].length, original = [];
    for (var k = 0; k < count; k++) original.push(k);
    var sortedBy = -1, direction = 1, status = document.getElementById('stream-count');
    var apply = function (order) {
      rows.forEach(function (r, ri) { order.forEach(function (c) { r.appendChild(cols[ri][c]); }); });
    };
    var mark = function (ri) {
      rows.forEach(function (r, i) { r.cells[0].classList.toggle('sorted', i === ri); });
    };
    var key = function (ri, c) { return cols[ri][c].getAttribute('data-v'); };
    var sortBy = function (ri) {
      direction = sortedBy === ri ? -direction : 1;
      sortedBy = ri;
      var order = original.slice().sort(function (a, b) {
        var x = key(ri, a), y = key(ri, b);
        var xm = x === null || x === '', ym = y === null || y === '';
        if (xm || ym) return xm && ym ? a - b : (xm ? 1 : -1);  // no value: last either way
        var fx = Number(x), fy = Number(y);
        var d = (isNaN(fx) || isNaN(fy)) ? x.localeCompare(y, undefined, {numeric: true}) : fx - fy;
        return direction * d || a - b;
      });
      apply(order);
      mark(ri);
    };
    table.addEventListener('click', function (ev) {
      var th = ev.target.closest('th.rowname');
      if (th) sortBy(rows.indexOf(th.parentNode));
    });
    var reset = document.getElementById('stream-order');
    reset.addEventListener('click', function () { sortedBy = -1; apply(original); mark(-1); });
    var filter = document.getElementById('stream-filter');
    filter.addEventListener('input', function () {
      var q = filter.value.trim().toLowerCase(), shown = 0;
      for (var c = 0; c < count; c++) {
        var hide = q !== '' && cols[0][c].getAttribute('data-v').toLowerCase().indexOf(q) < 0;
        if (!hide) shown++;
        for (var ri = 0; ri < rows.length; ri++) cols[ri][c].hidden = hide;
      }
      status.textContent = shown + ' of ' + count + ' streams';
    });
    document.getElementById('stream-controls').hidden = false;
  }
  document.documentElement.setAttribute('data-script', 'ready');
})();
)JS";

}  // namespace qxsim::report
