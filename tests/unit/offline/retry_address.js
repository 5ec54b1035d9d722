// Reads an offline page on standard input, runs its script as a browser would and prints, as
// JSON, the address its button and its timer go to.
'use strict';
const vm = require('node:vm');
const html = require('node:fs').readFileSync(0, 'utf8');
const open = html.indexOf('<script>');
// The HTML tokenizer ends a script element at the first "</script", whatever the script says.
const close = html.toLowerCase().indexOf('</script', open);
const code = html.slice(open + '<script>'.length, close);
const seen = { replaced: [], intervals: [] };
const button = {};
vm.runInNewContext(code, {
  location: { replace: (u) => seen.replaced.push(u) },
  document: { getElementById: (id) => (id === 'r' ? button : null) },
  setInterval: (fn, ms) => seen.intervals.push([fn, ms]),
});
button.onclick();
for (const [fn] of seen.intervals) fn();
process.stdout.write(
  JSON.stringify({ replaced: seen.replaced, periods: seen.intervals.map((i) => i[1]) })
);
