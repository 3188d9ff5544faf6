/*
 * Holds the console's style sheet and browser script as texts that the server sends as two
 * resources of their own. Both depend on the markup the console's pages build: element ids, class
 * names, data attributes and the order of the values in a board row. The script fetches the
 * board's rows, keeps one element per member, and sorts, filters and counts them in the browser. A
 * renamed id, state or column therefore has to be changed here and in the page code together.
 */
#include "assets.h"

namespace vorlesk {

// The text is built on the first call and lives until the program ends, so callers may keep the
// reference. Initialising a local static is thread-safe in C++, so requests arriving together need
// no lock.
const std::string &consoleStyleSheet()
{
    // Two rules tie this sheet to the board. The grid template has nine columns, one for each
    // heading and for each cell the script makes; another column needs a width here. State colours
    // hang on a class made of "s-" and the state name and apply to the third cell, where the state
    // stands. The rule for hidden rows is needed because display: grid would otherwise override
    // the browser's own hiding of the hidden attribute, and the filter would have no visible
    // effect.
    static const std::string css = R"CSS(
* { box-sizing: border-box; }
body { margin: 0; font-family: "Noto Naskh Arabic", "Noto Sans Arabic", "DejaVu Sans", sans-serif;
  font-size: 15px; color: #1d2430; background: #f4f5f7; }
header { display: flex; justify-content: space-between; align-items: center; background: #1f3a5f;
  color: #fff; padding: 6px 16px; }
header nav a { color: #fff; margin-left: 18px; text-decoration: none; font-weight: bold; }
header .who { margin-left: 10px; }
main { padding: 12px 18px; }
h1 { font-size: 22px; margin: 6px 0 10px; }
h2 { font-size: 18px; margin: 18px 0 6px; }
a { color: #1f4f8f; }
form.inline, .logout { display: inline; }
.display { margin: 8px 0; }
button, .button { font: inherit; padding: 3px 12px; border: 1px solid #1f3a5f; border-radius: 4px;
  background: #fff; color: #1f3a5f; cursor: pointer; text-decoration: none; display: inline-block; }
header button { background: transparent; color: #fff; border-color: #fff; }
input, select, textarea { font: inherit; padding: 2px 6px; }
.login { display: flex; flex-direction: column; gap: 10px; max-width: 340px; background: #fff;
  padding: 16px; border-radius: 6px; }
.login label { display: flex; flex-direction: column; }
.error { color: #a31515; font-weight: bold; }
.empty, .meta, .updated { color: #5a6372; }
.filter { display: flex; flex-wrap: wrap; gap: 14px; align-items: center; margin: 8px 0; }
.links a, .links strong { margin-left: 16px; }
table.list { border-collapse: collapse; background: #fff; width: 100%; }
table.list th, table.list td { border: 1px solid #d5d9e0; padding: 3px 8px; text-align: right; white-space: nowrap; }
table.list th { background: #e6eaf0; position: sticky; top: 0; }
table.board th { cursor: pointer; user-select: none; }
/* The board is a grid of rows rather than a table: rows off the screen
   are neither laid out nor painted (content-visibility), so ten thousand
   members cost what a screenful costs. */
.board-table { background: #fff; border: 1px solid #d5d9e0; }
.board-head, .board-row { display: grid;
  grid-template-columns: 6em minmax(12em, 2fr) 8em 11em 11em 11em 6em 5em 7em; }
.board-head > *, .board-row > * { padding: 3px 8px; border-bottom: 1px solid #d5d9e0; border-left: 1px solid #d5d9e0;
  white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.board-head { position: sticky; top: 0; background: #e6eaf0; font-weight: bold; z-index: 1; }
.board-head > * { cursor: pointer; user-select: none; }
.board-row { content-visibility: auto; contain-intrinsic-size: auto 29px; }
.board-row[hidden] { display: none; }
.board-head .sorted-up::after { content: " ▲"; }
.board-head .sorted-down::after { content: " ▼"; }
.board-row > .t { direction: ltr; text-align: right; unicode-bidi: isolate; }
td.num { direction: ltr; }
td.t { direction: ltr; text-align: right; unicode-bidi: isolate; }
.counts { display: flex; gap: 10px; list-style: none; padding: 0; margin: 8px 0; flex-wrap: wrap; }
.counts li { background: #fff; border: 1px solid #d5d9e0; border-radius: 6px; padding: 6px 14px; }
.counts .n { font-size: 22px; font-weight: bold; display: block; text-align: center; }
.s-not-seen > :nth-child(3), .counts li[data-state="not-seen"] { color: #5a6372; }
.s-identified > :nth-child(3), .counts li[data-state="identified"] { color: #8a5a00; }
.s-received > :nth-child(3), .counts li[data-state="received"] { color: #1f4f8f; }
.s-handed-in > :nth-child(3), .counts li[data-state="handed-in"] { color: #17693a; }
.s-absent > :nth-child(3), .counts li[data-state="absent"] { color: #a31515; }
.board-row.s-handed-in { background: #eef8f1; }
.board-row.s-absent { background: #fbeeee; }
textarea { width: 100%; direction: ltr; }
.sheet { page-break-after: always; padding: 2em; background: #fff; }
@media print { header, .noprint { display: none; } body { background: #fff; } }
)CSS";
    return css;
}

// The script runs on the board page and on the members page. Its first part copies a chosen file
// into the text area named by data-into, since it is that text the form posts. It then stops when
// there is no element with the id "board". On the board, poll() starts the next request two
// seconds after the last one has ended, well or badly, so requests do not pile up. A 401 sends the
// browser to the login page; other failed answers leave the old rows standing until the next try.
const std::string &consoleScript()
{
    // A row arrives as an array read by position: number, name, state, three times, late minutes,
    // versions, key id, extra minutes, then the graded flag. apply() compares its JSON text with
    // the one kept, so an unchanged member costs no change to the page. It sorts again after a new
    // row, or after a changed one unless the order is by number or name. States sort by rank, from
    // "absent" as 0 to "handed-in" as 4, with equal keys ordered by member number. Clicking the
    // sorted heading flips the direction; another heading starts ascending.
    static const std::string js = R"JS(
(function () {
  'use strict';
  // The import form: a chosen file fills the text it posts.
  document.querySelectorAll('input[type=file][data-into]').forEach(function (input) {
    input.addEventListener('change', function () {
      var f = input.files[0];
      if (!f) return;
      var reader = new FileReader();
      reader.onload = function () { document.getElementById(input.getAttribute('data-into')).value = reader.result; };
      reader.readAsText(f, 'utf-8');
    });
  });
  var board = document.getElementById('board');
  if (!board) return;
  var exam = board.getAttribute('data-exam');
  var tbody = document.getElementById('rows');
  var stateSelect = document.getElementById('state');
  var search = document.getElementById('search');
  var labels = {};
  Array.prototype.forEach.call(stateSelect.options, function (o) { if (o.value) labels[o.value] = o.textContent; });
  var rows = new Map();  // member number -> {tr, d, sig}
  var sortCol = 0, sortDir = 1, firstDone = false;

  function shown(d, i) {
    if (i === 2) return labels[d[2]] || d[2];
    if (i >= 6 && i <= 8) return d[i] ? String(d[i]) : '';
    return String(d[i]);
  }
  function fill(r) {
    var d = r.d, tds = r.tr.children;
    r.tr.className = 'board-row s-' + d[2];
    for (var i = 0; i < 9; ++i) {
      var t = shown(d, i);
      if (i === 1) {
        var a = tds[1].firstChild;
        if (a.textContent !== t) a.textContent = t;
      } else if (tds[i].textContent !== t) {
        tds[i].textContent = t;
      }
    }
    if (d[9]) tds[5].title = '+' + d[9];
  }
  function make(d) {
    var tr = document.createElement('div');
    tr.setAttribute('role', 'row');
    for (var i = 0; i < 9; ++i) {
      var td = document.createElement('div');
      td.setAttribute('role', 'cell');
      if (i >= 3 && i <= 5) td.className = 't';
      tr.appendChild(td);
    }
    var a = document.createElement('a');
    a.href = 'member?exam=' + encodeURIComponent(exam) + '&member=' + encodeURIComponent(d[0]);
    tr.children[1].appendChild(a);
    return tr;
  }
  function key(r) {
    var v = r.d[sortCol];
    if (sortCol === 2) v = ['absent', 'not-seen', 'identified', 'received', 'handed-in'].indexOf(v);
    return v;
  }
  function sort() {
    var list = Array.from(rows.values());
    list.sort(function (a, b) {
      var x = key(a), y = key(b);
      if (x < y) return -sortDir;
      if (x > y) return sortDir;
      return a.d[0] - b.d[0];
    });
    var frag = document.createDocumentFragment();
    list.forEach(function (r) { frag.appendChild(r.tr); });
    tbody.appendChild(frag);
    document.querySelectorAll('[data-sort]').forEach(function (th) {
      th.className = +th.getAttribute('data-sort') === sortCol ? (sortDir > 0 ? 'sorted-up' : 'sorted-down') : '';
    });
  }
  function matches(r) {
    var s = stateSelect.value, q = search.value.trim();
    if (s && r.d[2] !== s) return false;
    if (q && String(r.d[0]).indexOf(q) < 0 && r.d[1].indexOf(q) < 0) return false;
    return true;
  }
  function filter() { rows.forEach(function (r) { var h = !matches(r); if (r.tr.hidden !== h) r.tr.hidden = h; }); }
  function apply(data) {
    var t0 = performance.now(), added = false, changed = false, seen = new Set(), counts = {};
    data.rows.forEach(function (d) {
      seen.add(d[0]);
      counts[d[2]] = (counts[d[2]] || 0) + 1;
      var sig = JSON.stringify(d), r = rows.get(d[0]);
      if (!r) {
        r = {tr: make(d), d: d, sig: sig};
        rows.set(d[0], r);
        fill(r);
        added = true;
      } else if (r.sig !== sig) {
        r.d = d; r.sig = sig; fill(r); changed = true;
      }
    });
    rows.forEach(function (r, n) { if (!seen.has(n)) { r.tr.remove(); rows.delete(n); } });
    if (added || (changed && sortCol !== 0 && sortCol !== 1)) sort();
    filter();
    document.querySelectorAll('#counts li').forEach(function (li) {
      li.querySelector('.n').textContent = counts[li.getAttribute('data-state')] || 0;
    });
    document.getElementById('updated').textContent = 'آخر تحديث \u2066' + data.now + '\u2069';
    // The layout too, which the browser would do next anyway: the figure is the whole update's.
    void tbody.offsetHeight;
    var work = performance.now() - t0;
    board.setAttribute('data-updates', +(board.getAttribute('data-updates') || 0) + 1);
    board.setAttribute('data-last-work-ms', work.toFixed(1));
    if (!firstDone) {
      firstDone = true;
      requestAnimationFrame(function () {
        board.setAttribute('data-first-paint-ms', performance.now().toFixed(1));
      });
    }
  }
  function poll() {
    fetch('board.json?exam=' + encodeURIComponent(exam), {credentials: 'same-origin', cache: 'no-store'})
      .then(function (r) {
        if (r.status === 401) { location.href = 'login'; return null; }
        return r.ok ? r.json() : null;
      })
      .then(function (d) { if (d) apply(d); })
      .catch(function () {})
      .then(function () { setTimeout(poll, 2000); });
  }
  document.querySelectorAll('[data-sort]').forEach(function (th) {
    th.addEventListener('click', function () {
      var c = +th.getAttribute('data-sort');
      sortDir = c === sortCol ? -sortDir : 1;
      sortCol = c;
      sort();
    });
  });
  stateSelect.addEventListener('change', filter);
  search.addEventListener('input', filter);
  document.getElementById('filter').addEventListener('submit', function (e) { e.preventDefault(); });
  poll();
})();
)JS";
    // The raw string passes backslashes through untouched, so the escapes 2066 and 2069 around the
    // update time reach the browser as written and are turned into direction marks there. Values
    // are put into the cells as textContent, so a name containing markup is shown as text. A zero
    // in the late, versions or key column is shown as a blank cell.
    return js;
}

} // namespace vorlesk
