#!/usr/bin/env node
// Benchmark peer: merges JSON or TOML layers the way plyx does and prints the
// result.
//
// Usage: node merge.js --to pretty|compact|toml LAYER...
//
// A layer named *.toml is read with smol-toml (installed by `make bench` into
// build/bench-peers; NODE_PATH must point at its node_modules), anything else
// with JSON.parse. Objects merge key by key, recursively; arrays, scalars and
// null in a later layer replace the earlier value whole. `pretty` is
// JSON.stringify with a two-space indent, `compact` without one, `toml` is
// smol-toml's stringify.
'use strict';
const fs = require('fs');

const [flag, to, ...layers] = process.argv.slice(2);
if (flag !== '--to' || !['pretty', 'compact', 'toml'].includes(to) || layers.length === 0) {
  process.stderr.write('usage: node merge.js --to pretty|compact|toml LAYER...\n');
  process.exit(2);
}

let toml;
function read(path) {
  const text = fs.readFileSync(path, 'utf8');
  if (!path.endsWith('.toml')) return JSON.parse(text);
  toml ??= require('smol-toml');
  return toml.parse(text);
}

// A TOML date-time is an object too, but a value rather than a table.
function isTable(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && !(value instanceof Date);
}

function merge(into, layer) {
  if (!isTable(into) || !isTable(layer)) return layer;
  for (const key of Object.keys(layer)) {
    into[key] = Object.hasOwn(into, key) ? merge(into[key], layer[key]) : layer[key];
  }
  return into;
}

let document = read(layers[0]);
for (const path of layers.slice(1)) document = merge(document, read(path));

let text;
if (to === 'toml') {
  toml ??= require('smol-toml');
  text = toml.stringify(document);
} else {
  text = JSON.stringify(document, null, to === 'pretty' ? 2 : undefined);
}
process.stdout.write(text.endsWith('\n') ? text : text + '\n');
